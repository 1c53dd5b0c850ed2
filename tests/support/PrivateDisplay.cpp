/*
 * Starts a private Xvfb in the constructor, reads the display number it chose from its standard
 * output, and keeps it as ":N"; the destructor stops the server.
 */
#include "tests/support/PrivateDisplay.h"

#include "tests/support/TestSupport.h"

namespace testsupport {

PrivateDisplay::PrivateDisplay()
{
    // -displayfd 1: the server picks a free display and writes its number on its output.
    m_server.start(programPath(QStringLiteral("Xvfb")),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("720x1280x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    // Collects output until a full line arrives or the server exits; a server that exits first
    // leaves no number, which ends in the error below.
    waitUntil([&] {
        number += m_server.readAllStandardOutput();
        return number.contains('\n') || m_server.state() == QProcess::NotRunning;
    });
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_name = QStringLiteral(":%1").arg(display);
}

PrivateDisplay::~PrivateDisplay()
{
    // Terminates first and kills only when the server has not ended within ten seconds, then waits
    // again so the process is reaped.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(10000);
    }
}

} // namespace testsupport
