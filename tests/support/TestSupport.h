#pragma once
#include "tests/support/EndlessHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace testsupport {

// How long a wait for an event goes on before the test gives up: a guard against an event that
// never comes, long enough for a machine under full load (a passing test never waits it out).
constexpr int kWaitCeilingMs = 30000;

// Where the program `name` is installed: found through PATH, else in the folders Debian installs
// programs in (a login's PATH for an ordinary user holds no sbin folder, where nginx lives).
// Answers `name` itself when it is nowhere, so starting it fails with the system's own error.
// (tools/programs.sh does the same for the scripts.)
QString programPath(const QString &name);

// Puts the calling process into new namespaces (`flags`: CLONE_NEWNET, CLONE_NEWNS...) inside a
// user namespace of its own where it is root, as an ordinary user may; its mounts are made
// private. System calls only, so a forked child of a threaded program may call it. Answers null,
// or the step that failed (errno tells why).
const char *enterOwnNamespaces(int flags);
// Ends a forked child that could not set itself up, saying "`what`: `step`: <errno's text>" on its
// error output, with status 125. System calls only.
[[noreturn]] void childSetUpFailed(const char *what, const char *step);

// Runs the Qt event loop until `done` answers true or `timeoutMs` of real time pass; answers
// whether `done` became true. For waiting on real peers (network replies), never for timing, and
// never to show that something did not happen: wait instead for an event that proves it (a later
// reply, an engine finished, a marker sent after it).
bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitCeilingMs);

// Runs `body` in a child process and answers its exit code, or -1 when it had not ended by the
// guard (60 s, under ctest's time-out; the child is then killed). `asPlainUser`: the child gives
// up root first, whose reads no file mode refuses, so a mode-000 file fails for it as for a user.
// `logged` (the child's own copy) holds every line it logged.
int inChild(const std::function<int()> &body, bool asPlainUser = false);
QStringList &logged();

// Runs this test program again with `filter` as its only tests and `env` added to its environment;
// the event loop turns meanwhile (the child may use the caller's servers). Answers whether it ran
// and passed; `out` gets what it printed. With `ownMounts` the child is root of a user namespace
// of its own with mounts of its own (enterOwnNamespaces), where an ordinary user may mount.
bool runTestChild(const QString &filter, const QProcessEnvironment &env, QByteArray *out, int timeoutMs = 100000,
                  bool ownMounts = false);

// For a test that needs to mount (FullDisk) where this program may not: runs the running test
// again in a child with mounts of its own (runTestChild) and fails unless it passed there. Fails
// at once when it is that child already.
void rerunWithOwnMounts();

// Where a test leaves a picture for a look by eye: in the folder VELMORA_TEST_IMAGES names when it
// is set, else in the test program's own temporary folder (removed when the program ends), never
// under a fixed name in the shared temporary folder, where runs and users would overwrite each other.
QString imagePath(const QString &name);
// The test program's own temporary folder (set by the test main).
void setScratchFolder(const QString &path);

// The start of manual time in every test: 2026-01-15 10:00:00 UTC.
constexpr double kManualEpoch = 1768471200.0;

// The local service (tools/devservice) on a free loopback port, started in its own temporary
// folder and stopped by its process id.
class DevService {
public:
    DevService();
    ~DevService();
    DevService(const DevService &) = delete;
    DevService &operator=(const DevService &) = delete;

    // Starts the service with extra arguments; answers false (and fills error()) when it did not
    // report its port in time.
    bool start(const QStringList &extraArgs = {});
    void stop();
    // Ends it at once (SIGKILL), as a crash or a power cut would: nothing runs on the way out.
    void kill();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString hostPort() const; // "127.0.0.1:PORT"
    QString baseUrl() const;  // "http://127.0.0.1:PORT"
    QString folder() const { return m_dir.path(); }
    QString logPath() const;
    QString log() const; // what the service logged so far
    QString error() const { return m_error; }

    // GETs one of the service's /test/ routes and answers its JSON object (empty on failure).
    QJsonObject testRoute(const QString &path) const;
    // The parameters of every recorded request to `path`, oldest first.
    QList<QJsonObject> requestsTo(const QString &path) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
