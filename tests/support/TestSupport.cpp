/*
 * Helpers shared by the tests: locating programs, entering user namespaces in a child, waiting in
 * the event loop, running code in a forked child or the current test in a fresh process, and
 * DevService, which drives a service process and reads its log and test routes. inChild and the
 * namespace runners end their children with distinct codes (90, 125, -1, -2) that callers can tell
 * apart. logged() and the scratch folder are process-wide statics; imagePath builds on the scratch
 * folder unless a variable overrides it.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The standard system folders are searched as well because sbin folders are often missing from a
// user's PATH; if nothing is found the bare name comes back, so starting it fails with the usual
// error.
QString programPath(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin"),
                                                     QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                                                     QStringLiteral("/bin")});
    return path.isEmpty() ? name : path;
}

const char *enterOwnNamespaces(int flags)
{
    // The IDs are read before unshare, because inside the new user namespace they are unmapped
    // until uid_map is written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | flags) != 0)
        return "unshare";
    // Written with plain system calls: no allocation after a fork.
    auto write = [](const char *path, const char *text, size_t size) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    char map[64];
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied, so the
    // order of these writes matters.
    if (!write("/proc/self/setgroups", "deny", 4))
        return "setgroups";
    // snprintf returns the length it wrote: uid 1000 gives "0 1000 1", 8 bytes, mapping root
    // inside to the caller outside.
    if (!write("/proc/self/uid_map", map, size_t(std::snprintf(map, sizeof map, "0 %u 1", unsigned(uid)))))
        return "uid_map";
    if (!write("/proc/self/gid_map", map, size_t(std::snprintf(map, sizeof map, "0 %u 1", unsigned(gid)))))
        return "gid_map";
    // Making every mount private and recursive keeps later mounts in the child from propagating to
    // the host.
    if ((flags & CLONE_NEWNS) && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "private mounts";
    return nullptr;
}

void childSetUpFailed(const char *what, const char *step)
{
    // errno still holds the failure of the step that called this; only write and _exit follow, so
    // nothing is allocated in a forked child.
    const char *why = ::strerrordesc_np(errno);
    for (const char *part : {what, ": ", step, ": ", why ? why : "?", "\n"})
        (void)!::write(2, part, std::strlen(part));
    ::_exit(125);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    // Sleep in the event loop until something happens; a 10 ms tick re-checks conditions that no
    // event announces (another process's state) and enforces the deadline.
    QElapsedTimer t;
    t.start();
    QTimer tick;
    // The timer's events are what wake WaitForMoreEvents at least every 10 ms.
    tick.start(10);
    while (!done()) {
        // The condition is checked once more at the deadline, so a success in the last tick still
        // counts.
        if (t.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QStringList &logged()
{
    // Filled only in children of inChild, whose message handler appends every Qt message here.
    static QStringList lines;
    return lines;
}

int inChild(const std::function<int()> &body, bool asPlainUser)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // setgid comes before setuid because, once the user ID is dropped, the group can no longer
        // be changed; failure exits with 90.
        if (asPlainUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        logged().clear();
        // _exit skips destructors and atexit handlers that belong to the parent's copy of the
        // state; the exit status keeps only the low 8 bits of body's result.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged() << text; });
        ::_exit(body());
    }
    int status = 0;
    // waitpid with WNOHANG is polled from the event loop for up to 60 s; after that the child is
    // killed and reaped, and -1 is returned. A child ended by a signal gives -2.
    if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

namespace {
QString &scratch()
{
    static QString folder;
    return folder;
}
} // namespace

void setScratchFolder(const QString &path) { scratch() = path; }

void rerunWithOwnMounts()
{
    const char kMarker[] = "VELMORA_TEST_OWN_MOUNTS";
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr);
    // The child rerun has the marker set, so a test that asks to rerun again fails here instead of
    // recursing.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty(kMarker)) << "cannot mount even with mounts of its own";
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    QByteArray out;
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    // The filter "Suite.Name" selects only the current test in the fresh process.
    EXPECT_TRUE(runTestChild(name, env, &out, 100000, true)) << out.toStdString();
}

bool runTestChild(const QString &filter, const QProcessEnvironment &env, QByteArray *out, int timeoutMs, bool ownMounts)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    // Given variables override the inherited ones of the same name.
    all.insert(env);
    child.setProcessEnvironment(all);
    if (ownMounts) {
        // In the child, before the program runs: system calls only.
        child.setChildProcessModifier([] {
            if (const char *failed = enterOwnNamespaces(CLONE_NEWNS))
                childSetUpFailed("mounts of its own", failed);
        });
    }
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    QByteArray printed;
    const bool ended = waitUntil(
        [&] {
            // Reading on every tick drains the pipe, so a talkative child never blocks on a full
            // pipe.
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
    // A skipped test counts as a failure, as does a run that printed no PASSED line.
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && printed.contains("[  PASSED  ]") &&
           !printed.contains("[  SKIPPED ]");
}

QString imagePath(const QString &name)
{
    const QString chosen = qEnvironmentVariable("VELMORA_TEST_IMAGES");
    // VELMORA_TEST_IMAGES, when set, replaces the scratch images folder; the folder is created on
    // every call.
    const QString folder = chosen.isEmpty() ? scratch() + QStringLiteral("/images") : chosen;
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

DevService::DevService() = default;

DevService::~DevService() { stop(); }

QString DevService::logPath() const { return m_dir.filePath(QStringLiteral("devservice.log")); }

bool DevService::start(const QStringList &extraArgs)
{
    // Any earlier process is stopped first, so start() can be called again to restart with new
    // arguments.
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setWorkingDirectory(m_dir.path());
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dir.path(),
                     QStringLiteral("--log"), logPath()};
    args << extraArgs;
    m_process->start(QStringLiteral(VELMORA_DEVSERVICE_BIN), args);
    if (!m_process->waitForStarted(kWaitCeilingMs)) {
        m_error = QStringLiteral("devservice did not start: ") + m_process->errorString();
        return false;
    }
    // The service prints "devservice listening on 127.0.0.1:PORT" once it accepts connections.
    static const QRegularExpression re(QStringLiteral("listening on [0-9.]+:(\\d+)"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kWaitCeilingMs) {
        if (m_process->state() != QProcess::Running)
            break;
        // Each wait lasts at most 100 ms, so an exit or the deadline is noticed soon.
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            m_port = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    // The error carries everything printed on both channels; stop() then clears the process and
    // the port.
    m_error = QStringLiteral("devservice reported no port: ") + QString::fromUtf8(out) +
              QString::fromUtf8(m_process->readAllStandardError());
    stop();
    return false;
}

void DevService::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    m_port = 0;
}

void DevService::kill()
{
    if (!m_process)
        return;
    // SIGKILL right away, with no chance to shut down.
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
    m_port = 0;
}

bool DevService::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString DevService::hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

QString DevService::baseUrl() const { return QStringLiteral("http://") + hostPort(); }

QString DevService::log() const
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QJsonObject DevService::testRoute(const QString &path) const
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(baseUrl() + path)));
    waitUntil([reply] { return reply->isFinished(); });
    // A body that is not a JSON object gives an empty object.
    const QJsonObject result = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return result;
}

QList<QJsonObject> DevService::requestsTo(const QString &path) const
{
    QList<QJsonObject> out;
    // Keeps the params of every recorded request whose path matches exactly, in the order
    // /test/requests lists them.
    for (const QJsonValue &v : testRoute(QStringLiteral("/test/requests")).value(QStringLiteral("requests")).toArray()) {
        if (v.toObject().value(QStringLiteral("path")).toString() == path)
            out << v.toObject().value(QStringLiteral("params")).toObject();
    }
    return out;
}

} // namespace testsupport
