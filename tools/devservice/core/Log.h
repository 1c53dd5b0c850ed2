#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace devservice {

// The service's log file: one line per event, flushed at once. Lines carry seconds since start.
// Parameter values never go in here, so tokens and passwords stay out of it.
class Log {
public:
    bool open(const QString &path);
    void line(const QString &text);

private:
    QFile m_file;
    QElapsedTimer m_since;
};

} // namespace devservice
