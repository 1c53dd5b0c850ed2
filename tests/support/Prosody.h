#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// The local chat server (Prosody through tools/chat/start-prosody) on a free loopback port, in
// its own temporary folder, stopped by its process id. Viewers log in anonymously on host();
// rooms live on mucHost(); only the service account (serviceJid(), servicePassword(), a normal
// login with a password) may create rooms, and it owns those it creates.
class Prosody {
public:
    Prosody();
    ~Prosody();
    Prosody(const Prosody &) = delete;
    Prosody &operator=(const Prosody &) = delete;

    // Starts on a free port; false (and error()) when it does not accept connections in time.
    bool start(const QString &host = QStringLiteral("localhost"));
    // Stops, then starts again on the same port with the same data (the service account stays).
    bool restart();
    void stop();
    bool isRunning() const;

    QString host() const { return m_host; }
    QString mucHost() const { return QStringLiteral("conference.") + m_host; }
    QString serviceHost() const { return QStringLiteral("service.") + m_host; }
    QString serviceJid() const { return QStringLiteral("service@") + serviceHost(); }
    QString servicePassword() const;
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    QString log() const;
    QString error() const { return m_error; }

private:
    bool launch();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_host;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
