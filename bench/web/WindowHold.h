#pragma once
#include <QUrl>

namespace webbench {

// Pings X window `window` every 5 ms for `ms` and prints the longest wait for an answer, the median
// one (ms), the answers and the pings sent.
int probeWindow(quint32 window, int ms);
// A bare window that opens `url` in a bare QWebEngineView `delayMs` after it shows (drawn in
// software as the client's pages are).
int bareWindow(const QUrl &url, int delayMs);

} // namespace webbench
