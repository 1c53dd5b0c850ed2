// GLib's headers use `signals` as a field name; Qt may define it as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "tests/support/KeyringDaemon.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <signal.h>
#include <sys/prctl.h>

namespace testsupport {
namespace {

const char kPassword[] = "velmora-test-keyring";

// No activation directories: nothing is started on the bus but what this fixture starts.
const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The daemons end with the test program even when it crashes before stop().
std::unique_ptr<QProcess> childProcess()
{
    auto process = std::make_unique<QProcess>();
    // The modifier runs in the child before exec, so the kernel sends the daemon SIGTERM once its
    // parent goes away.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

// Signals by process id, waits up to 5 s, then sends SIGKILL and waits 2 s more. Resetting the
// pointer deletes the QProcess, so a second call on the same pointer does nothing.
void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        ::kill(pid_t(process->processId()), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(pid_t(process->processId()), SIGKILL);
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

} // namespace

KeyringDaemon::KeyringDaemon() = default;

KeyringDaemon::~KeyringDaemon() { stop(); }

// Records the reason and tears down whatever already started, so each step of start() can simply
// return fail(...).
bool KeyringDaemon::fail(const QString &why)
{
    m_error = why;
    stop();
    return false;
}

// Puts HOME and the XDG folders inside the temporary folder and drops the display variables. The
// bus address is added only once startBus has set m_address, so the bus daemon itself gets none
// while the keyring and later programs do.
QProcessEnvironment KeyringDaemon::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!m_address.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

bool KeyringDaemon::start()
{
    // A second start() replaces the running pair instead of leaving it behind.
    stop();
    m_error.clear();
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    for (const QString &dir : {home + QStringLiteral("/.local/share"), home + QStringLiteral("/.config"),
                               home + QStringLiteral("/.cache"), m_dir.filePath(QStringLiteral("run"))}) {
        QDir().mkpath(dir);
        // Each folder is made owner-only (0700).
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!startBus() || !startKeyring())
        return false;
    // The process's own variable changes only after both daemons are up. Whether it was set is
    // kept apart from its value, so stop() can tell an empty variable from an absent one.
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    m_envSet = true;
    return true;
}

// Fills %1 in the configuration with the socket path. --print-address makes the daemon print its
// address on standard output, read here in 100 ms slices until the first newline. The loop gives
// up after 10 s, or earlier if the daemon exits.
bool KeyringDaemon::startBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the bus configuration"));
    file.write(QString::fromLatin1(kBusConfig).arg(m_dir.filePath(QStringLiteral("bus"))).toUtf8());
    file.close();

    m_bus = childProcess();
    m_bus->setProcessEnvironment(environment());
    m_bus->setWorkingDirectory(m_dir.path());
    m_bus->start(programPath(QStringLiteral("dbus-daemon")),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_bus->waitForStarted(5000))
        return fail(QStringLiteral("dbus-daemon did not start: ") + m_bus->errorString());
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < 10000 && m_bus->state() == QProcess::Running) {
        m_bus->waitForReadyRead(100);
        out += m_bus->readAllStandardOutput();
    }
    if (!out.contains('\n'))
        return fail(QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_bus->readAllStandardError()));
    // Only the first line is the address; trimmed() drops the line end.
    m_address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    return true;
}

bool KeyringDaemon::startKeyring()
{
    m_keyring = childProcess();
    m_keyring->setProcessEnvironment(environment());
    m_keyring->setWorkingDirectory(m_dir.path());
    // Both streams go to one log file, stderr appending. Its contents become the error text when
    // no default collection appears.
    m_keyring->setStandardOutputFile(m_dir.filePath(QStringLiteral("keyring.log")));
    m_keyring->setStandardErrorFile(m_dir.filePath(QStringLiteral("keyring.log")), QIODevice::Append);
    m_keyring->start(programPath(QStringLiteral("gnome-keyring-daemon")),
                     {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
    if (!m_keyring->waitForStarted(5000))
        return fail(QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring->errorString());
    // It reads the password until the end of its input.
    m_keyring->write(kPassword);
    m_keyring->waitForBytesWritten(5000);
    // Closing the write channel is what gives the daemon that end of input.
    m_keyring->closeWriteChannel();
    if (!waitForDefaultCollection(15000)) {
        QFile log(m_dir.filePath(QStringLiteral("keyring.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("the keyring offered no default collection: ") + QString::fromUtf8(log.readAll()));
    }
    return true;
}

// Waits until the service's default collection (the unlocked login keyring) exists: it asks
// again whenever something happens on the bus (the keyring taking its name, a collection created
// or changed), and at the latest every 100 ms for what no signal announces.
bool KeyringDaemon::waitForDefaultCollection(int timeoutMs)
{
    // With its own context made thread-default, the connection's signal callbacks and the timeout
    // source are dispatched only by the iterations below.
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        m_address.toUtf8().constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ready = false;
    if (bus) {
        // Stops a closed connection from ending the test program.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        bool happened = false;
        // Null sender, interface, member, path and argument match every signal on the bus. The
        // callback only raises `happened`.
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *, gpointer flag) {
                *static_cast<bool *>(flag) = true;
            },
            &happened, nullptr);
        QElapsedTimer t;
        t.start();
        // The loop also ends when the keyring process exits, instead of waiting out the timeout.
        while (!ready && t.elapsed() < timeoutMs && m_keyring->state() == QProcess::Running) {
            happened = false;
            // Before the keyring owns its name, the call fails and the error is just cleared. Each
            // attempt is bounded to 2 s.
            GVariant *reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                2000, nullptr, &error);
            if (reply) {
                const gchar *path = nullptr;
                g_variant_get(reply, "(&o)", &path);
                // The Secret Service answers "/" for an alias that does not exist yet, so only a
                // real object path counts as ready.
                ready = path && qstrcmp(path, "/") != 0;
                g_variant_unref(reply);
            }
            g_clear_error(&error);
            if (ready)
                break;
            bool tick = false;
            // The 100 ms source is the fallback wake-up. A blocking iteration returns after any
            // dispatch, so the inner loop repeats until one of the two flags is set.
            GSource *guard = g_timeout_source_new(100);
            g_source_set_callback(
                guard,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool *>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &tick, nullptr);
            g_source_attach(guard, context);
            while (!happened && !tick)
                g_main_context_iteration(context, TRUE);
            // Destroying the source before `tick` leaves scope keeps a late firing from writing to
            // a dead variable.
            g_source_destroy(guard);
            g_source_unref(guard);
        }
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_clear_error(&error);
    // Let what the closed connection queued run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return ready;
}

// Opens its own short-lived connection to the private bus and calls Lock on the default alias
// path. Any reply counts as locked, whatever objects it lists. A failed connection or call leaves
// the message in m_error. It needs start() to have set m_address.
bool KeyringDaemon::lockDefaultCollection()
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        m_address.toUtf8().constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        m_error = QString::fromUtf8(error ? error->message : "no bus");
        g_clear_error(&error);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // With "^ao", g_variant_new takes this null-terminated string array as an array of object
    // paths.
    const gchar *paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    const bool locked = reply != nullptr;
    if (reply)
        g_variant_unref(reply);
    else
        m_error = QString::fromUtf8(error ? error->message : "no answer");
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return locked;
}

// Only the keyring stops. The bus keeps running and still routes calls to its owned name, so they
// wait unanswered.
void KeyringDaemon::pause()
{
    if (m_keyring && m_keyring->state() == QProcess::Running)
        ::kill(pid_t(m_keyring->processId()), SIGSTOP);
}

void KeyringDaemon::resume()
{
    if (m_keyring && m_keyring->state() == QProcess::Running)
        ::kill(pid_t(m_keyring->processId()), SIGCONT);
}

void KeyringDaemon::stop()
{
    resume(); // a stopped process would not see the SIGTERM
    stopProcess(m_keyring);
    // The keyring goes first, then the bus it is connected to.
    stopProcess(m_bus);
    // The environment is restored only when start() changed it. A failed start never changed it.
    if (m_envSet) {
        if (m_hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_envSet = false;
    }
    m_address.clear();
}

bool KeyringDaemon::isRunning() const
{
    // Both daemons must still be running. An exited or never-started one gives false.
    return m_bus && m_bus->state() == QProcess::Running && m_keyring && m_keyring->state() == QProcess::Running;
}

} // namespace testsupport
