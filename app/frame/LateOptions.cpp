/*
 * Finds the descriptor on the command line that carries options arriving late, then reads them.
 * takeDescriptor removes the flag from the arguments. read waits on that descriptor with poll
 * until end of file and splits the bytes into one option per non-empty line. It fails on timeout,
 * on read errors, on too much input or when no line came.
 */
#include "app/frame/LateOptions.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace LateOptions {

bool read(int fd, int waitMs, QStringList *options, QString *error)
{
    options->clear();
    QByteArray input;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The deadline counts from the start and not per poll, so retries after EINTR or an empty
        // wait never extend it; with waitMs 60000 the message reads 60 s.
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0) {
            *error = QStringLiteral("the options did not come within %1 s").arg(waitMs / 1000.0);
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            *error = QStringLiteral("cannot wait for the options: ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        // A poll that timed out loops back, so the deadline check above reports the timeout.
        if (ready == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            *error = QStringLiteral("cannot read the options: ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        if (n == 0)
            break;
        input.append(buffer, n);
        // Checked after appending, so up to one 4096-byte chunk past kMaxBytes is held before this
        // fails.
        if (input.size() > kMaxBytes) {
            *error = QStringLiteral("the options are longer than %1 bytes").arg(kMaxBytes);
            return false;
        }
    }
    // A last line without its newline counts; empty lines do not.
    for (const QByteArray &line : input.split('\n')) {
        if (!line.isEmpty())
            options->append(QString::fromUtf8(line));
    }
    if (options->isEmpty()) {
        *error = QStringLiteral("no options came (the service did not start)");
        return false;
    }
    return true;
}

int takeDescriptor(QStringList &arguments)
{
    for (int i = 0; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        if (arguments.at(i) != QLatin1String("--late-options"))
            continue;
        bool ok = false;
        const int fd = i + 1 < arguments.size() ? arguments.at(i + 1).toInt(&ok) : -1;
        // The flag and its value are removed even when the value is not a number, and a trailing
        // flag is removed alone; for "--late-options 5" this returns 5, and only the first flag
        // before "--" is taken.
        arguments.remove(i, i + 1 < arguments.size() ? 2 : 1);
        return ok && fd >= 0 ? fd : -1;
    }
    return -1;
}

} // namespace LateOptions
