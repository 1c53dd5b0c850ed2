/*
 * Writes timestamped lines to a file in append mode, or to stderr when there is no path. The timer
 * starts in open(), so stamps count from then.
 */
#include "tools/devservice/core/Log.h"

#include <cstdio>

namespace devservice {

bool Log::open(const QString &path)
{
    m_since.start();
    if (path.isEmpty())
        return true;
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void Log::line(const QString &text)
{
    char stamp[32];
    // 1234 ms gives "[     1.234] ".
    std::snprintf(stamp, sizeof stamp, "[%10.3f] ", double(m_since.elapsed()) / 1000.0);
    const QByteArray out = QByteArray(stamp) + text.toUtf8() + '\n';
    if (m_file.isOpen()) {
        m_file.write(out);
        m_file.flush();
    } else {
        std::fputs(out.constData(), stderr);
    }
}

} // namespace devservice
