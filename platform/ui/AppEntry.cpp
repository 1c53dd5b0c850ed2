/*
 * Passes a start's request to this user's already running instance over a local socket. parse
 * turns the command line into a LaunchRequest, and defaultServerName picks a socket path inside a
 * private folder. A later start calls sendToRunning, which checks the peer's user id, writes one
 * JSON line and waits for "ok\n". The first start calls listen; accept then rejects peers of other
 * users, read gathers each socket's bytes into a per-socket property until one line is complete,
 * answers it, and emits requestReceived only for a request it took.
 */
#include "platform/ui/AppEntry.h"

#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {
namespace {
const QString kUrlKey = QStringLiteral("url");
const QString kPushKey = QStringLiteral("push");
// The exact success reply: sendToRunning compares the whole answer with it, so "refused\n" or
// anything else counts as failure.
const QByteArray kAck = "ok\n";
} // namespace

QByteArray LaunchRequest::toJson() const
{
    QJsonObject o;
    if (hasURL())
        o.insert(kUrlKey, url.toString(QUrl::FullyEncoded));
    if (hasPush())
        o.insert(kPushKey, QJsonObject::fromVariantMap(push));
    // Compact output holds no raw newline, so the added '\n' is the only one, and parseMessage
    // takes it as the end of the message.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

bool LaunchRequest::fromJson(const QByteArray &json, LaunchRequest *out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    LaunchRequest r;
    // An unknown key, or a known key with the wrong type, refuses the whole message; an empty
    // object yields an empty request, which is still accepted.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == kUrlKey && it.value().isString())
            r.url = QUrl(it.value().toString(), QUrl::StrictMode);
        else if (it.key() == kPushKey && it.value().isObject())
            r.push = it.value().toObject().toVariantMap();
        else
            return false;
    }
    *out = r;
    return true;
}

AppEntry::AppEntry(QObject *parent) : QObject(parent) {}

AppEntry::~AppEntry() { close(); }

LaunchRequest AppEntry::parse(const QStringList &arguments)
{
    LaunchRequest r;
    bool afterDashes = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // After "--" every argument is treated as a URL candidate, even one that looks like an
        // option.
        if (!afterDashes && a == QLatin1String("--")) {
            afterDashes = true;
            continue;
        }
        if (!afterDashes && a == QLatin1String("--push")) {
            if (i + 1 >= arguments.size()) {
                r.problems << QStringLiteral("--push needs a JSON object");
                continue;
            }
            // Taking the value with ++i keeps the loop from reading the JSON again as a URL.
            const QString json = arguments.at(++i);
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                r.problems << QStringLiteral("--push: not a JSON object, ignored");
            else
                r.push = doc.object().toVariantMap();
            continue;
        }
        if (!afterDashes && a.startsWith(QLatin1String("--"))) {
            r.problems << QStringLiteral("unknown option %1, ignored").arg(a);
            continue;
        }
        if (a.isEmpty())
            continue;
        const QUrl url(a, QUrl::StrictMode);
        // A bare word such as "foo" parses as a valid relative URL with no scheme, so it is
        // refused here.
        if (!url.isValid() || url.scheme().isEmpty()) {
            r.problems << QStringLiteral("not a URL, ignored: %1").arg(a);
            continue;
        }
        // The first valid URL wins; each later one is only reported.
        if (r.hasURL())
            r.problems << QStringLiteral("only the first URL is opened; ignored: %1").arg(a);
        else
            r.url = url;
    }
    return r;
}

bool AppEntry::privateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is accepted because the lstat below checks the existing entry; the umask can only
    // remove bits from 0700.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat: a link planted at the name by someone else is refused, not followed.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // For example, mode 0755 leaves 055 after masking, so it is refused; 0700 leaves 0 and passes.
    return (st.st_mode & 077) == 0;
}

qint64 AppEntry::peerUid(qintptr socketDescriptor)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // A negative descriptor or a failed query gives -1, which never equals a real uid, so callers
    // refuse the peer.
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return qint64(cred.uid);
}

AppEntry::Message AppEntry::parseMessage(const QByteArray &buffer, LaunchRequest *out)
{
    const qsizetype end = buffer.indexOf('\n');
    // With no newline, up to kMaxMessage (65536) bytes wait for more; any longer is refused.
    if (end < 0)
        return buffer.size() > kMaxMessage ? Message::Refused : Message::Incomplete;
    // One line and nothing after it.
    if (end > kMaxMessage || end + 1 != buffer.size())
        return Message::Refused;
    return LaunchRequest::fromJson(buffer.left(end), out) ? Message::Taken : Message::Refused;
}

QString AppEntry::defaultServerName()
{
    // The shared temporary folder is never used directly: anyone could listen at a name there
    // and be handed the URL (an OAuth callback with its code).
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!privateFolder(runtime)) {
        // The uid in the name gives each user a separate fallback folder, which privateFolder must
        // then accept.
        runtime = QDir::tempPath() + QStringLiteral("/velmora-") + QString::number(::getuid());
        if (!privateFolder(runtime))
            return {};
    }
    // The first 16 hex digits of the configuration path's hash: one configuration always maps to
    // the same socket name.
    const QByteArray id = QCryptographicHash::hash(core::Paths::config().toUtf8(), QCryptographicHash::Sha256)
                              .toHex()
                              .left(16);
    return QDir(runtime).filePath(core::Bundle::executableName() + QLatin1Char('-') + QString::fromLatin1(id) +
                                  QStringLiteral(".sock"));
}

bool AppEntry::sendToRunning(const LaunchRequest &request, const QString &serverName, int timeoutMs)
{
    if (serverName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Only a client of this same user gets the request.
    if (peerUid(socket.socketDescriptor()) != qint64(::getuid()))
        return false;
    socket.write(request.toJson());
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The whole answer within the time and a few bytes: a peer that talks on is cut off.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray answer;
    // Each read is capped so the answer never exceeds kMaxAnswer + 1 bytes; the next pass then
    // fails the size test.
    while (!answer.contains('\n')) {
        if (answer.size() > kMaxAnswer || deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        answer += socket.read(kMaxAnswer + 1 - answer.size());
    }
    socket.disconnectFromServer();
    return answer == kAck;
}

bool AppEntry::listen(const QString &serverName)
{
    // Closing first means a repeated listen drops the previous server.
    close();
    if (serverName.isEmpty())
        return false;
    // With access options the server replaces whatever file is at the name, so ask first
    // whether a client answers there; a socket left by a client that died is taken over.
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        // A server answering within 500 ms means another instance is live, so this one does not
        // take over the name.
        if (probe.waitForConnected(500))
            return false;
    }
    // Nobody answered, so any file left at the name is stale and is removed before listening.
    QLocalServer::removeServer(serverName);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure m_server is reset, so isListening and serverName report no server.
    if (!m_server->listen(serverName)) {
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &AppEntry::accept);
    return true;
}

bool AppEntry::isListening() const { return m_server && m_server->isListening(); }

QString AppEntry::serverName() const { return m_server ? m_server->fullServerName() : QString(); }

void AppEntry::close()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

void AppEntry::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Parented to this object, pending sockets are destroyed along with it.
        socket->setParent(this);
        // The folder is private already; the peer check also covers a socket given by name.
        if (peerUid(socket->socketDescriptor()) != qint64(::getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kMaxMessage + 1);
        // The timer uses the socket as its context, so it is dropped if the socket is already
        // gone; abort triggers disconnected and deleteLater.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes may have arrived before readyRead was connected, and no new signal would report
        // them.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void AppEntry::read(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("velmoraBuffer").toByteArray();
    // The cap of kMaxMessage + 2 lets parseMessage see a line that is too long instead of a
    // truncated one.
    buffer += socket->read(kMaxMessage + 2 - buffer.size());
    LaunchRequest request;
    const Message m = parseMessage(buffer, &request);
    if (m == Message::Incomplete) {
        socket->setProperty("velmoraBuffer", buffer);
        return;
    }
    socket->setProperty("velmoraBuffer", QByteArray());
    // The largest acceptable message is kMaxMessage bytes plus the newline; a bigger buffer is cut
    // off with no answer.
    if (buffer.size() > kMaxMessage + 1) {
        socket->abort();
        return;
    }
    const bool ok = m == Message::Taken;
    socket->write(ok ? kAck : QByteArray("refused\n"));
    socket->flush();
    socket->disconnectFromServer();
    // The signal goes out after the reply is written and the disconnect begun, so the later start
    // has its "ok" first.
    if (ok)
        emit requestReceived(request);
}

} // namespace ui
