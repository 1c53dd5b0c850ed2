#pragma once
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// A private Secret Service for keychain tests: a session bus (dbus-daemon) and gnome-keyring's
// secrets component on it, unlocked with a password fed on standard input, with HOME and the XDG
// folders in a temporary folder. While running, DBUS_SESSION_BUS_ADDRESS of this process points
// at the private bus; stop() stops both programs by process id and restores the variable.
class KeyringDaemon {
public:
    KeyringDaemon();
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;

    // Answers false (and fills error()) when the bus or the keyring did not come up in time.
    bool start();
    void stop();
    bool isRunning() const;
    // Stops the keyring process (SIGSTOP) with its bus name still owned, so calls are accepted
    // and never answered, as with a keyring that hangs; resume() lets it go on.
    void pause();
    void resume();
    // Locks the default collection, as a session's screen lock does; false (error()) when refused.
    bool lockDefaultCollection();

    QString busAddress() const { return m_address; }
    QString folder() const { return m_dir.path(); }
    QString error() const { return m_error; }
    // The environment for other programs that should reach this keyring (secret-tool).
    QProcessEnvironment environment() const;

private:
    bool startBus();
    bool startKeyring();
    bool waitForDefaultCollection(int timeoutMs);
    bool fail(const QString &why);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QString m_error;
    bool m_envSet = false;
    bool m_hadAddress = false;
    QByteArray m_savedAddress;
};

} // namespace testsupport
