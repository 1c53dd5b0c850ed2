#pragma once
// Options that arrive after the start: ./run starts the client while the local service is still
// starting, and hands over where the service listens once it does. The client loads its libraries
// meanwhile and waits for them only before its first screen, whose requests need the service.

#include <QString>
#include <QStringList>

namespace LateOptions {

// Longest wait and most input accepted on the descriptor.
inline constexpr int kWaitMs = 60000;
inline constexpr qsizetype kMaxBytes = 64 * 1024;

// Reads options, one a line, from descriptor `fd` until its writer closes it, within `waitMs`.
// Returns false with `error` set when nothing came before the close, the time ran out, or the
// input grew past kMaxBytes; `options` then holds nothing.
bool read(int fd, int waitMs, QStringList *options, QString *error);

// Takes "--late-options N" out of `arguments`; -1 when it is not there (or N is not a descriptor).
int takeDescriptor(QStringList &arguments);

} // namespace LateOptions
