#pragma once
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace ui {

// What a start of the program asks for on a desktop: a URL of one of its schemes (the desktop
// file passes it after "--"), and a push payload (--push '{"pushType":1,...}').
struct LaunchRequest {
    QUrl url;
    QVariantMap push;
    QStringList problems; // arguments that were refused, for the console

    bool hasURL() const { return !url.isEmpty(); }
    bool hasPush() const { return !push.isEmpty(); }
    bool isEmpty() const { return !hasURL() && !hasPush(); }
    QByteArray toJson() const;
    // Refuses anything that is not an object with at most "url" (text) and "push" (object).
    static bool fromJson(const QByteArray &json, LaunchRequest *out);
};

// The desktop's side of starting the application: reads the command line, and keeps one client
// per user: a second start hands its request to the running one over a local socket, which only
// this user may open, and exits.
class AppEntry : public QObject {
    Q_OBJECT
public:
    explicit AppEntry(QObject *parent = nullptr);
    ~AppEntry() override;

    // Reads the arguments left after the configuration options (core::Bundle::applyOverrides).
    static LaunchRequest parse(const QStringList &arguments);
    // The socket of this user's client: in the runtime folder, named after the configuration
    // folder, so separate configurations run separate clients.
    static QString defaultServerName();

    // Second start: hands the request to the running client and waits for its answer (blocking).
    // False when no client runs there or it did not take the request.
    static bool sendToRunning(const LaunchRequest &request, const QString &serverName, int timeoutMs = 3000);

    // First start: listens for later starts; a stale socket of a dead client is replaced.
    bool listen(const QString &serverName);
    bool isListening() const;
    QString serverName() const;
    void close();

    static constexpr qint64 kMaxMessage = 64 * 1024;

signals:
    // A later start handed over its request (empty when it only asked for the window).
    void requestReceived(const ui::LaunchRequest &request);

private:
    void accept();
    void read(QLocalSocket *socket);
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ui
