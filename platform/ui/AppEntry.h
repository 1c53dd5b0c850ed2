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
    // folder, so separate configurations run separate clients. Without a runtime folder of this
    // user's own, a private folder under the temporary one (privateFolder); "" when neither
    // can be had (the client then runs alone).
    static QString defaultServerName();
    // Makes (0700) or checks `path` as a folder that only this user can enter: a real folder, not
    // a link, owned by this user, with no rights for anyone else. False when it is not.
    static bool privateFolder(const QString &path);
    // The user id of the process at the other end of a connected local socket, or -1.
    static qint64 peerUid(qintptr socketDescriptor);

    // What a later start sent, read so far: Incomplete (wait for more, within kMaxMessage),
    // Taken (one request in *out) or Refused (too long, not one line, or not a request).
    enum class Message { Incomplete, Taken, Refused };
    static Message parseMessage(const QByteArray &buffer, LaunchRequest *out);

    // Second start: hands the request to the running client and waits for its answer (blocking).
    // False when no client runs there or it did not take the request.
    static bool sendToRunning(const LaunchRequest &request, const QString &serverName, int timeoutMs = 3000);

    // First start: listens for later starts; a stale socket of a dead client is replaced.
    bool listen(const QString &serverName);
    bool isListening() const;
    QString serverName() const;
    void close();

    static constexpr qint64 kMaxMessage = 64 * 1024;
    // The running client's answer is one short line.
    static constexpr qint64 kMaxAnswer = 64;
    // A later start that connects and then says nothing is dropped after this long.
    static constexpr int kReadTimeoutMs = 5000;

signals:
    // A later start handed over its request (empty when it only asked for the window).
    void requestReceived(const ui::LaunchRequest &request);

private:
    void accept();
    void read(QLocalSocket *socket);
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace ui
