#include "platform/net/CurlReply.h"

#include "platform/net/BodyDecoder.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cstring>

namespace net {

namespace {

QNetworkReply::NetworkError errorOf(CURLcode code, bool redirected)
{
    switch (code) {
    case CURLE_OK:
        return QNetworkReply::NoError;
    case CURLE_COULDNT_CONNECT:
        return QNetworkReply::ConnectionRefusedError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_TOO_MANY_REDIRECTS:
        return QNetworkReply::TooManyRedirectsError;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only https may follow https (Qt's rule for redirects too).
        return redirected ? QNetworkReply::InsecureRedirectError : QNetworkReply::ProtocolUnknownError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return QNetworkReply::ProtocolFailure;
    case CURLE_PROXY:
        return QNetworkReply::ProxyConnectionRefusedError;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return QNetworkReply::OperationCanceledError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Qt's words for an HTTP error status, so a reply from here reads as one from Qt's stack.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::UnknownContentError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 500)
            return QNetworkReply::UnknownServerError;
        return status >= 400 ? QNetworkReply::UnknownContentError : QNetworkReply::NoError;
    }
}

} // namespace

// ---- CurlReply

CurlReply::CurlReply(CurlEngine &engine, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                     const QByteArray &verb, QByteArray body, qint64 timeoutMs, QObject *parent)
    : QNetworkReply(parent), m_engine(engine), m_t(std::make_shared<CurlTransfer>())
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    CurlTransfer::Setup &s = m_t->setup;
    const QUrl target = request.url();
    s.url = target.toEncoded();
    s.verb = verb;
    s.body = std::move(body);
    s.op = op;
    s.timeoutMs = long(std::max<qint64>(0, timeoutMs));
    // Redirects as Qt's default: followed, never from https to http.
    const auto policy = QNetworkRequest::RedirectPolicy(
        request.attribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy).toInt());
    s.follows = policy != QNetworkRequest::ManualRedirectPolicy;
    s.maxRedirects = long(request.maximumRedirectsAllowed());
    const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    s.redirectProtocols = "http,https";
    if (policy == QNetworkRequest::SameOriginRedirectPolicy)
        s.redirectProtocols = secure ? "https" : "http";
    else if (secure)
        s.redirectProtocols = "https";
    s.proxy = proxyFor(target, &s.proxyUser, &s.proxyPassword);
    m_usesProxy = !s.proxy.isEmpty();
    s.extraCertificates = m_engine.extraCertificates();

    // The request's own headers, as given (AccessManager has refused values that would split them).
    // No "Expect: 100-continue": a server that ignores it would hold a post for a second.
    bool asksEncoding = false;
    for (const QByteArray &name : request.rawHeaderList()) {
        asksEncoding = asksEncoding || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
        const QByteArray value = request.rawHeader(name);
        s.headers.append(value.isEmpty() ? name + ";" : name + ": " + value);
    }
    s.headers.append("Expect:");
    // Asked for and decoded here unless the caller asked for an encoding of its own, whose bytes it
    // then gets as sent (as with Qt's stack). Not by libcurl: it decodes a whole socket read at once
    // whatever the reader has taken, a thousandfold for a deflate bomb.
    m_decodes = !asksEncoding;
    if (m_decodes)
        s.headers.append("Accept-Encoding: gzip, deflate");

    m_t->reply = this;
    // Started from this thread's loop, once the caller has set the read buffer and connected.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_aborted && !isFinished())
                m_engine.start(m_t);
        },
        Qt::QueuedConnection);
}

CurlReply::~CurlReply()
{
    {
        std::lock_guard lock(m_t->mutex);
        m_t->reply = nullptr;
    }
    m_engine.cancel(m_t);
}

void CurlReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    m_readBuffer = std::max<qint64>(0, size);
    {
        std::lock_guard lock(m_t->mutex);
        m_t->bound = bound();
    }
    schedulePull();
}

void CurlReply::limitEncodedBody(qint64 limit, std::function<void()> passed)
{
    m_encodedLimit = std::max<qint64>(0, limit);
    m_encodedPassed = std::move(passed);
}

void CurlReply::schedulePull()
{
    if (isFinished())
        return;
    std::lock_guard lock(m_t->mutex);
    m_t->notifyLocked();
}

bool CurlReply::takeBytes()
{
    const qint64 before = held();
    bool ended = false;
    {
        std::lock_guard lock(m_t->mutex);
        const qint64 kept = m_decoder ? m_decoder->pending() : held();
        qint64 want = bound() - kept;
        // One encoded byte past the cap is enough to know; the rest is never taken.
        if (m_decoder && m_encodedLimit >= 0)
            want = std::min(want, m_encodedLimit + 1 - m_encodedTaken);
        const qsizetype n = qsizetype(std::clamp<qint64>(want, 0, m_t->body.size()));
        if (n > 0) {
            if (m_decoder) {
                m_decoder->feed(QByteArrayView(m_t->body).first(n));
                m_encodedTaken += n;
            } else {
                m_buffer.append(m_t->body.constData(), n);
            }
            if (n == m_t->body.size())
                m_t->body.resize(0);
            else
                m_t->body.remove(0, n);
        }
        ended = m_t->ended && m_t->body.isEmpty();
    }
    m_inputEnded = ended;
    if (m_decoder && !m_decodeFailed) {
        const qint64 room = bound() - held();
        const qsizetype was = m_buffer.size();
        m_decodeFailed = !m_decoder->decode(m_buffer, room, ended);
        // A full buffer may leave decoded bytes behind: the end waits for the reader.
        m_decodeLimited = room <= 0 || m_buffer.size() - was >= room;
    }
    bool resume = false;
    {
        std::lock_guard lock(m_t->mutex);
        m_t->callerHeld = m_decoder ? m_decoder->pending() : held();
        resume = m_t->paused && m_t->hasRoom();
    }
    if (resume)
        m_engine.resume(m_t);
    return held() > before;
}

void CurlReply::applyHeaders(int status, const QByteArray &reason, const QList<QPair<QByteArray, QByteArray>> &headers,
                             const QByteArray &effectiveUrl)
{
    m_headersTaken = true;
    if (!effectiveUrl.isEmpty())
        setUrl(QUrl::fromEncoded(effectiveUrl));
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    QByteArray encoding;
    for (const auto &h : headers) {
        if (h.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            encoding = h.second.trimmed().toLower();
    }
    const bool encoded = m_decodes && (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate");
    if (encoded)
        m_decoder = std::make_unique<BodyDecoder>();
    // Headers named twice are joined as Qt joins them (cookies one a line).
    QList<QByteArray> names;
    QMap<QByteArray, QByteArray> values;
    for (const auto &[name, value] : headers) {
        // A decoded body is longer than the length of the encoded one.
        if (encoded && name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        const QByteArray key = name.toLower();
        if (!values.contains(key)) {
            names.append(name);
            values.insert(key, value);
        } else {
            values[key] += (key == "set-cookie" ? "\n" : ", ") + value;
        }
    }
    for (const QByteArray &name : names)
        setRawHeader(name, values.value(name.toLower()));
}

void CurlReply::pull()
{
    if (m_aborted || isFinished())
        return;
    QPointer<CurlReply> self(this);
    QList<QUrl> redirects;
    bool newHead = false;
    int status = 0;
    QByteArray reason, effectiveUrl;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 received = 0, total = -1;
    {
        std::lock_guard lock(m_t->mutex);
        m_t->notifyQueued = false;
        redirects = std::exchange(m_t->redirects, {});
        if (m_t->headReady && !m_headersTaken) {
            newHead = true;
            status = m_t->status;
            reason = m_t->reason;
            headers = m_t->headers;
            effectiveUrl = m_t->effectiveUrl;
        }
        received = m_t->received;
        total = m_t->total;
    }
    for (const QUrl &to : redirects) {
        emit redirected(to);
        if (!self || m_aborted)
            return;
    }
    if (newHead)
        applyHeaders(status, reason, headers, effectiveUrl);
    const bool more = takeBytes();
    if (newHead) {
        emit metaDataChanged();
        if (!self || m_aborted)
            return;
    }
    if (more) {
        emit readyRead();
        if (!self || m_aborted)
            return;
    }
    if (received != m_reported) {
        m_reported = received;
        // A decoded body's length is known only at its end.
        emit downloadProgress(received, m_decoder ? -1 : total);
        if (!self || m_aborted)
            return;
    }
    if (m_decodeFailed) {
        m_engine.cancel(m_t);
        endWith(ProtocolFailure, QStringLiteral("内容解码失败。"));
        return;
    }
    if (m_decoder && m_encodedLimit >= 0 && m_encodedTaken > m_encodedLimit) {
        m_engine.cancel(m_t);
        if (auto passed = std::exchange(m_encodedPassed, nullptr))
            passed();
        if (self && !m_aborted && !isFinished())
            endWith(ProtocolFailure, QStringLiteral("压缩的内容超出上限。"));
        return;
    }
    CURLcode result = CURLE_OK;
    QString text;
    long redirectCount = 0, connectCode = 0;
    bool timedOut = false, hogged = false, headTooLarge = false, inProxyAnswer = false;
    {
        std::lock_guard lock(m_t->mutex);
        // The end is sent once every byte is taken, and decoded as far as the reader has made room
        // (an end that came after takeBytes() sends another pull).
        if (!m_inputEnded || (m_decoder && !m_decoder->done() && m_decodeLimited))
            return;
        result = m_t->result;
        text = m_t->errorText;
        redirectCount = m_t->redirectCount;
        connectCode = m_t->connectCode;
        timedOut = m_t->timedOut;
        hogged = m_t->hogged;
        headTooLarge = m_t->headTooLarge;
        inProxyAnswer = m_t->inProxyAnswer;
    }
    if ((hogged && m_usesProxy) || (headTooLarge && inProxyAnswer)) {
        // The proxy's answer to CONNECT (read a byte at a time) that never ends or is past bounds.
        endWith(UnknownProxyError, QStringLiteral("代理服务器的回应无法读取。"));
    } else if (hogged) {
        endWith(RemoteHostClosedError, QStringLiteral("对方的回应没有尽头，传输已停止。"));
    } else if (timedOut) {
        endWith(TimeoutError, QStringLiteral("传输超时。"));
    } else if (result != CURLE_OK) {
        NetworkError e = errorOf(result, redirectCount > 0);
        if (headTooLarge) {
            e = ProtocolFailure;
            text = QStringLiteral("对方的响应头过大。");
        } else if (connectCode == 407) {
            e = ProxyAuthenticationRequiredError;
        } else if (m_usesProxy && (connectCode >= 300 || result == CURLE_COULDNT_CONNECT)) {
            e = ProxyConnectionRefusedError;
        }
        endWith(e, text);
    } else {
        const int code = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_decoder && !m_decoder->complete()) {
            // All that came is decoded; a stream that stops short of its end was cut.
            endWith(RemoteHostClosedError, QStringLiteral("压缩的内容不完整。"));
        } else if (const NetworkError e = errorOfStatus(code); e != NoError) {
            endWith(e, QStringLiteral("Error transferring %1 - server replied: %2")
                           .arg(url().toString(),
                                QString::fromLatin1(attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())));
        } else {
            endWith(NoError, QString());
        }
    }
}

void CurlReply::endWith(NetworkError error, const QString &text)
{
    if (error != NoError)
        setError(error, text);
    setFinished(true);
    QPointer<CurlReply> self(this);
    if (error != NoError) {
        emit errorOccurred(error);
        if (!self)
            return;
    }
    emit finished();
}

qint64 CurlReply::bytesAvailable() const { return held() + QNetworkReply::bytesAvailable(); }

qint64 CurlReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, held());
    if (n <= 0)
        return isFinished() || m_aborted ? -1 : 0;
    memcpy(data, m_buffer.constData() + m_read, size_t(n));
    m_read += qsizetype(n);
    if (m_read == m_buffer.size()) {
        // Emptied, its room kept: the next bytes need no allocation.
        m_buffer.resize(0);
        m_read = 0;
    } else if (m_read > 64 * 1024 && m_read > m_buffer.size() / 2) {
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    // Room made: what waits comes on the next turn of the loop (never inside a read).
    if (!isFinished()) {
        std::lock_guard lock(m_t->mutex);
        if (m_t->paused || !m_t->body.isEmpty() || m_t->ended || m_decoder)
            m_t->notifyLocked();
    }
    return n;
}

void CurlReply::abort()
{
    if (m_aborted || isFinished())
        return;
    m_aborted = true;
    m_engine.cancel(m_t);
    m_buffer.clear();
    m_read = 0;
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    setFinished(true);
    QPointer<CurlReply> self(this);
    emit errorOccurred(OperationCanceledError);
    if (!self)
        return;
    emit finished();
}

void CurlReply::close()
{
    abort();
    QNetworkReply::close();
}

} // namespace net
