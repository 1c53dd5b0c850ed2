#include "tests/support/PrivateDisplay.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>

namespace testsupport {

PrivateDisplay::PrivateDisplay()
{
    // -displayfd 1: the server picks a free display and writes its number on its output.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("720x1280x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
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
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(10000);
    }
}

bool runTestChild(const QString &filter, const QProcessEnvironment &env, QByteArray *out, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(env);
    child.setProcessEnvironment(all);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    QByteArray printed;
    const bool ended = waitUntil(
        [&] {
            printed += child.readAll();
            return child.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    printed += child.readAll();
    if (out)
        *out = printed;
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && printed.contains("[  PASSED  ]") &&
           !printed.contains("[  SKIPPED ]");
}

} // namespace testsupport
