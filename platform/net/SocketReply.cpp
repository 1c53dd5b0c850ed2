/*
 * Implements a QNetworkReply that runs one HTTP/1.1 exchange over a socket it owns. The
 * constructor queues start, which calls connectTo; once the socket is connected, or encrypted for
 * https, sendRequest writes the request. Incoming bytes flow through pump from the socket into
 * m_raw, then through HttpResponseParser into m_buffer, which readData drains; socket reads are
 * throttled by readBufferSize, and readData and setReadBufferSize queue another pump when room
 * appears. When the head completes, headReady either follows a redirect by reconnecting or
 * publishes status and headers. finishWith is the single end point, guarded by m_done.
 */
#include "platform/net/SocketReply.h"

#include <QSet>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>
#ifndef QT_NO_SSL
#include <QSslSocket>
#endif

namespace net {

namespace {

// Only these statuses are followed; any other 3xx, such as 300 or 304, is delivered as a final
// response.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isHttps(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

// The error Qt's own HTTP stack reports for a status of 400 and above.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        // Statuses without their own case split at 500, e.g. 429 gives UnknownContentError and 502
        // gives UnknownServerError.
        return status < 500 ? QNetworkReply::UnknownContentError : QNetworkReply::UnknownServerError;
    }
}

QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QByteArray verbFor(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    case QNetworkAccessManager::GetOperation:
        return "GET";
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::DeleteOperation:
        return "DELETE";
    default:
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
}

// Headers the transfer writes itself, whatever the request says.
bool isOwnHeader(const QByteArray &name)
{
    // Names are compared lowercased, so "Content-Length" or "HOST" from the request is dropped
    // whatever its case.
    static const QSet<QByteArray> own{"host", "content-length", "connection", "transfer-encoding", "keep-alive",
                                      "te", "upgrade", "proxy-connection", "accept-encoding"};
    return own.contains(name.toLower());
}

bool isHeaderSafe(const QByteArray &text)
{
    // CR, LF and NUL could end a header line early and start another, so any of them disqualifies
    // the header.
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

SocketReply::SocketReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QByteArray outgoing,
                         QNetworkRequest::RedirectPolicy defaultPolicy, QObject *parent)
    : QNetworkReply(parent), m_verb(verbFor(op, request)), m_outgoing(std::move(outgoing)),
      m_parser(op == QNetworkAccessManager::HeadOperation)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    // Opened unbuffered so each read reaches readData, which serves m_buffer directly.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    // The request's own attribute wins; the manager's policy applies only when it is unset.
    m_policy = policy.isValid() ? QNetworkRequest::RedirectPolicy(policy.toInt()) : defaultPolicy;
    // Nothing is reported before the caller has connected to the reply.
    QMetaObject::invokeMethod(this, &SocketReply::start, Qt::QueuedConnection);
}

SocketReply::~SocketReply()
{
    // Disconnecting first keeps the socket, a child deleted after this body runs, from calling
    // back into a half-destroyed reply.
    if (m_socket)
        m_socket->disconnect(this);
}

void SocketReply::start()
{
    // An abort before the queued start ran has set m_done, so no connection is opened.
    if (!m_done)
        connectTo(url());
}

void SocketReply::connectTo(const QUrl &target)
{
    // Also the redirect path: the old socket goes, the parser is reset and unparsed bytes from the
    // previous response are discarded.
    dropSocket();
    m_parser = HttpResponseParser(operation() == QNetworkAccessManager::HeadOperation);
    m_raw.clear();
    m_peerClosed = false;
    const bool tls = isHttps(target);
    QAbstractSocket *socket = nullptr;
    if (tls) {
#ifndef QT_NO_SSL
        auto *ssl = new QSslSocket(this);
        ssl->setSslConfiguration(request().sslConfiguration());
        // The request goes out once the peer is verified; an SSL error is never ignored, so a peer
        // that fails verification ends the transfer with SslHandshakeFailedError.
        connect(ssl, &QSslSocket::encrypted, this, &SocketReply::sendRequest);
        socket = ssl;
#else
        finishWith(ProtocolUnknownError, QStringLiteral("TLS is not available"));
        return;
#endif
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &SocketReply::sendRequest);
    }
    // Bounded before any byte can arrive: the socket reads no more than this ahead of us.
    socket->setReadBufferSize(kSocketBuffer);
    connect(socket, &QAbstractSocket::readyRead, this, &SocketReply::pump);
    // The close only marks end of input; pump still drains what the socket holds before the parser
    // is told the input ended.
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        m_peerClosed = true;
        pump();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, &SocketReply::onSocketError);
    m_socket = socket;
    // Falls back to the scheme's default port when the URL has none.
    const quint16 port = quint16(target.port(tls ? 443 : 80));
#ifndef QT_NO_SSL
    if (tls) {
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(target.host(), port);
        return;
    }
#endif
    socket->connectToHost(target.host(), port);
}

void SocketReply::sendRequest()
{
    if (!m_socket || m_done)
        return;
    const QUrl u = url();
    QByteArray target = u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = u.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (u.port() != -1 && u.port() != (isHttps(u) ? 443 : 80))
        host += ':' + QByteArray::number(u.port());

    QByteArray head = m_verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    const QNetworkRequest &req = request();
    for (const QByteArray &name : req.rawHeaderList()) {
        const QByteArray value = req.rawHeader(name);
        // A header that would break the request's lines is not sent.
        if (isOwnHeader(name) || !isHeaderSafe(name) || !isHeaderSafe(value))
            continue;
        head += name + ": " + value + "\r\n";
    }
    // A body always gets a length, and POST and PUT get one even when empty, e.g. "Content-Length:
    // 0".
    if (!m_outgoing.isEmpty() || m_verb == "POST" || m_verb == "PUT")
        head += "Content-Length: " + QByteArray::number(m_outgoing.size()) + "\r\n";
    // One connection per transfer, so the peer's close can end a body that has no length.
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    if (!m_outgoing.isEmpty())
        m_socket->write(m_outgoing);
}

void SocketReply::schedulePump()
{
    // At most one pump is queued at a time, and none after the end.
    if (m_pumpQueued || m_done)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpQueued = false;
            pump();
        },
        Qt::QueuedConnection);
}

void SocketReply::pump()
{
    // Signals emitted inside (readyRead, metaDataChanged) may lead back here through readData or a
    // queued call; m_pumping makes such a nested call return, and the QPointer notices a slot that
    // deletes the reply.
    if (m_done || !m_socket || m_pumping)
        return;
    QPointer<SocketReply> self(this);
    m_pumping = true;
    bool grew = false;
    // Emits one progress and one readyRead for all bytes added since the last call, and answers
    // whether the loop may go on: the reply still exists and is not finished.
    const auto announce = [&] {
        // What arrived is announced before the end, as Qt does.
        if (grew) {
            grew = false;
            emit downloadProgress(m_received, m_parser.contentLength());
            if (self)
                emit readyRead();
        }
        return self && !m_done;
    };
    for (;;) {
        if (m_parser.failed()) {
            // A truncated response means the peer closed mid-reply, reported as
            // RemoteHostClosedError; any other parser failure is a ProtocolFailure carrying the
            // parser's text.
            const bool truncated = m_parser.failure() == HttpResponseParser::Failure::Truncated;
            if (announce())
                finishWith(truncated ? RemoteHostClosedError : ProtocolFailure,
                           truncated ? QStringLiteral("Connection closed")
                                     : QStringLiteral("Protocol failure: ") + m_parser.errorString());
            break;
        }
        if (m_parser.done()) {
            if (announce())
                complete();
            break;
        }
        // The head is small and bounded by the parser; the body only as far as there is room.
        qint64 room = kSocketBuffer;
        if (m_parser.headComplete() && readBufferSize() > 0)
            room = std::min(room, readBufferSize() - m_buffer.size());
        if (room <= 0)
            break;
        // Leftover raw bytes are fed before anything new is read from the socket.
        if (m_raw.isEmpty())
            m_raw = m_socket->read(room);
        if (m_raw.isEmpty()) {
            // Input ends only when the peer closed and the socket is empty; the next turn then
            // sees the parser done or failed.
            if (m_peerClosed && m_socket->bytesAvailable() == 0) {
                m_parser.endOfInput();
                continue;
            }
            break;
        }
        const bool hadHead = m_parser.headComplete();
        const qint64 before = m_buffer.size();
        // At most room bytes are fed; whatever the parser does not consume stays in m_raw for a
        // later turn.
        const qint64 used = m_parser.feed(m_raw.constData(), std::min<qint64>(room, m_raw.size()), m_buffer);
        m_raw.remove(0, used);
        m_received += m_buffer.size() - before;
        grew = grew || m_buffer.size() > before;
        // Runs once, as the head first completes; false means a redirect was followed or refused,
        // or a slot aborted the reply.
        if (!hadHead && m_parser.headComplete()) {
            if (!headReady() || !self || m_done)
                break;
        }
    }
    // When a slot deleted the reply, no member is touched.
    if (self) {
        m_pumping = false;
        // Announces bytes added in the last round before the loop broke off.
        if (!m_done)
            announce();
    }
}

bool SocketReply::headReady()
{
    const int status = m_parser.status();
    const QByteArray location = m_parser.header("Location");
    // Manual and UserVerified policies leave the redirect to the caller, who gets this response
    // with RedirectionTargetAttribute set; a 3xx without Location is likewise final.
    if (isRedirect(status) && !location.isEmpty() && m_policy != QNetworkRequest::ManualRedirectPolicy &&
        m_policy != QNetworkRequest::UserVerifiedRedirectPolicy)
        return followRedirect();

    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_parser.reason()));
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, isHttps(url()));
    if (status >= 300 && status < 400 && !location.isEmpty())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));
    QList<QByteArray> names;
    // Names are collected once each, case-insensitively, keeping the first spelling; each is then
    // set from the parser's lookup.
    for (const HttpResponseParser::Header &h : m_parser.headers()) {
        if (std::none_of(names.cbegin(), names.cend(),
                         [&](const QByteArray &n) { return n.compare(h.name, Qt::CaseInsensitive) == 0; }))
            names << h.name;
    }
    for (const QByteArray &name : names)
        setRawHeader(name, m_parser.header(name));
    QPointer<SocketReply> self(this);
    emit metaDataChanged();
    // A metaDataChanged slot may delete or abort the reply; false then stops pump.
    return self && !m_done;
}

bool SocketReply::followRedirect()
{
    const int status = m_parser.status();
    const QUrl location = QUrl::fromEncoded(m_parser.header("Location"));
    const QUrl from = url();
    const QUrl target = location.isRelative() ? from.resolved(location) : location;
    // A redirect not followed ends the reply with its status and where it pointed.
    const auto refuse = [&](NetworkError code, const QString &message) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_parser.reason()));
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, location);
        finishWith(code, message);
        return false;
    };
    if (!location.isValid() || !target.isValid() || target.host().isEmpty())
        return refuse(ProtocolFailure, QStringLiteral("Invalid redirect location"));
    if (!isHttpScheme(target.scheme()))
        return refuse(ProtocolUnknownError, QStringLiteral("Unsupported redirect to %1").arg(target.scheme()));
    // m_redirects counts hops already followed: with a limit of 2, the third redirect is refused.
    if (m_redirects >= request().maximumRedirectsAllowed())
        return refuse(TooManyRedirectsError, QStringLiteral("Too many redirects"));
    const bool downgrade = isHttps(from) && !isHttps(target);
    const bool otherOrigin = from.scheme().compare(target.scheme(), Qt::CaseInsensitive) != 0 ||
                             from.host() != target.host() || from.port() != target.port();
    // NoLessSafe refuses only https to http; SameOrigin refuses any change of scheme, host or
    // port; other policies follow anything that passed the checks above.
    if ((m_policy == QNetworkRequest::NoLessSafeRedirectPolicy && downgrade) ||
        (m_policy == QNetworkRequest::SameOriginRedirectPolicy && otherOrigin))
        return refuse(InsecureRedirectError, QStringLiteral("Insecure redirect"));
    ++m_redirects;
    // A POST moved by 301 or 302, and anything but HEAD moved by 303, is asked for again with GET.
    if ((status == 303 && m_verb != "HEAD") || ((status == 301 || status == 302) && m_verb == "POST")) {
        m_verb = "GET";
        m_outgoing.clear();
        setOperation(QNetworkAccessManager::GetOperation);
        QNetworkRequest next = request();
        // The body is gone, so its Content-Type goes too.
        next.setRawHeader("Content-Type", QByteArray());
        setRequest(next);
    }
    setUrl(target);
    // The new connection is already under way when redirected is emitted; returning false makes
    // pump stop handling the old response.
    connectTo(target);
    emit redirected(target);
    return false;
}

void SocketReply::complete()
{
    const int status = m_parser.status();
    // Called only once the parser is done, so for 4xx and 5xx the whole body has been delivered
    // before the mapped error.
    if (status >= 400) {
        finishWith(errorForStatus(status), QStringLiteral("Error transferring %1 - server replied: %2")
                                               .arg(url().toString(), QString::fromLatin1(m_parser.reason())));
        return;
    }
    finishWith(NoError, QString());
}

void SocketReply::onSocketError()
{
    if (!m_socket || m_done)
        return;
    const QAbstractSocket::SocketError e = m_socket->error();
    // The peer closing is an end of stream, not a failure: the parser decides whether the response
    // was complete.
    if (e == QAbstractSocket::RemoteHostClosedError) {
        // The end of the reply: what is still buffered is read first.
        m_peerClosed = true;
        pump();
        return;
    }
    finishWith(errorForSocket(e), m_socket->errorString());
}

void SocketReply::finishWith(NetworkError code, const QString &message)
{
    // m_done makes the end happen once; later errors, pumps and sendRequest calls return early.
    if (m_done)
        return;
    m_done = true;
    dropSocket();
    m_raw.clear();
    QPointer<SocketReply> self(this);
    // errorOccurred comes before finished; a slot that deletes the reply suppresses the rest.
    if (code != NoError) {
        setError(code, message);
        emit errorOccurred(code);
        if (!self)
            return;
    }
    setFinished(true);
    emit readChannelFinished();
    if (self)
        emit finished();
}

void SocketReply::abort()
{
    // Already finished: only the device is closed.
    if (m_done) {
        QNetworkReply::close();
        return;
    }
    // Unread body is discarded, so readData answers -1 afterwards.
    m_buffer.clear();
    QNetworkReply::close();
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

void SocketReply::dropSocket()
{
    if (!m_socket)
        return;
    // m_socket is cleared first, so handlers reached during abort see no socket; deleteLater
    // because this may run inside the socket's own signal.
    QAbstractSocket *s = std::exchange(m_socket, nullptr);
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

// Body parsed but not yet read is added to the base class's count.
qint64 SocketReply::bytesAvailable() const { return QNetworkReply::bytesAvailable() + m_buffer.size(); }

void SocketReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    // A larger or zero limit may open room, so a pump is queued.
    schedulePump();
}

qint64 SocketReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_buffer.size());
    // 0 while the transfer runs means no data yet; -1 once done marks the end of the stream.
    if (n <= 0)
        return m_done ? -1 : 0;
    std::memcpy(data, m_buffer.constData(), size_t(n));
    m_buffer.remove(0, n);
    // Room again: more may be taken from the socket.
    schedulePump();
    return n;
}

} // namespace net
