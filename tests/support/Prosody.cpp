/*
 * Runs the chat server as a child process through the start-prosody script, with its data, logs
 * and service password in a temporary folder owned by the object. start chooses the port and host,
 * and launch starts the script and polls the port until it accepts. restart reuses the port, host
 * and folder, so the data survives. stop ends the process and is called before every start and by
 * the destructor.
 */
#include "tests/support/Prosody.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

namespace testsupport {

namespace {

quint16 freePort()
{
    // Port 0 lets the system choose; the listener closes on return, so the port is free again for
    // the server to bind.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

} // namespace

Prosody::Prosody() = default;

Prosody::~Prosody() { stop(); }

bool Prosody::start(const QString &host)
{
    stop();
    m_host = host;
    m_port = freePort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    return launch();
}

bool Prosody::restart()
{
    stop();
    return launch();
}

bool Prosody::launch()
{
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_dir.path());
    // Both output channels go to one file, opened in append mode so a restart's output follows
    // that of the earlier run.
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("stdout.log")), QIODevice::Append);
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("stdout.log")), QIODevice::Append);
    m_process->start(QStringLiteral(VELMORA_SOURCE_DIR "/tools/chat/start-prosody"),
                     {m_dir.path(), QString::number(m_port), m_host});
    if (!m_process->waitForStarted(kWaitCeilingMs)) {
        m_error = QStringLiteral("start-prosody did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Each round tries a connection for up to 200 ms, then waits 100 ms for the process to end;
    // this both paces the loop and lets a dead server end it early.
    while (t.elapsed() < 2 * kWaitCeilingMs) {
        if (m_process->state() != QProcess::Running)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        m_process->waitForFinished(100);
    }
    // The error carries both logs, so a failed start explains itself in the test output.
    m_error = QStringLiteral("prosody does not accept connections on port %1: %2").arg(m_port).arg(log());
    stop();
    return false;
}

void Prosody::stop()
{
    if (!m_process)
        return;
    // SIGTERM first lets the server shut down, and SIGKILL follows after ten seconds. The port and
    // host stay set, which restart relies on.
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(10000)) {
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

bool Prosody::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString Prosody::servicePassword() const
{
    QFile f(m_dir.filePath(QStringLiteral("service-password")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString Prosody::log() const
{
    QString out;
    // prosody.log comes first, then the script's output; a missing file adds nothing.
    for (const char *name : {"prosody.log", "stdout.log"}) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

} // namespace testsupport
