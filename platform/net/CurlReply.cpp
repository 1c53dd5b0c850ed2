#include "platform/net/CurlReply.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <zlib.h>

namespace net {

namespace {

// libcurl's global state is set up once, before the first handle (its own call is not thread-safe).
void initCurlOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    Q_UNUSED(done);
}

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

// The proxy Qt's factory names for `url` (the system's settings, or the application's proxy),
// as libcurl writes it; empty for none, which also keeps libcurl from reading the variables itself.
QByteArray proxyFor(const QUrl &url, QByteArray *user, QByteArray *password)
{
    // This machine's own services are never asked through a proxy (nor were they on Qt's stack).
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        QHostAddress(host).isLoopback())
        return QByteArray();
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &p : proxies) {
        QByteArray scheme;
        switch (p.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return QByteArray();
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            scheme = "http";
            break;
        case QNetworkProxy::Socks5Proxy:
            scheme = "socks5h";
            break;
        default:
            continue;
        }
        *user = p.user().toUtf8();
        *password = p.password().toUtf8();
        QUrl u;
        u.setScheme(QString::fromLatin1(scheme));
        u.setHost(p.hostName());
        u.setPort(p.port());
        return u.toEncoded();
    }
    return QByteArray();
}

} // namespace

// ---- CurlEngine

CurlEngine::CurlEngine(QObject *parent) : QObject(parent)
{
    initCurlOnce();
    m_multi = curl_multi_init();
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxPerHost);
    // Idle connections kept for the next transfers (libcurl's own default shrinks with the number of
    // transfers running, and would close a host's six as a grid of images drains).
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlEngine::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlEngine::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlEngine::~CurlEngine()
{
    // Replies that outlive their manager (its children go right after this) just stop.
    for (const auto &[easy, reply] : m_transfers) {
        if (reply)
            reply->m_easy = nullptr;
        curl_multi_remove_handle(m_multi, easy);
        curl_easy_cleanup(easy);
    }
    m_transfers.clear();
    curl_multi_cleanup(m_multi);
    curl_share_cleanup(m_share);
    for (auto &[socket, watch] : m_watches) {
        delete watch.read;
        delete watch.write;
    }
}

bool CurlEngine::start(CurlReply *reply)
{
    curl_easy_setopt(reply->m_easy, CURLOPT_SHARE, m_share);
    const QByteArray extra = extraCertificates();
    if (!extra.isEmpty()) {
        curl_blob blob{const_cast<char *>(extra.constData()), size_t(extra.size()), CURL_BLOB_COPY};
        curl_easy_setopt(reply->m_easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (curl_multi_add_handle(m_multi, reply->m_easy) != CURLM_OK)
        return false;
    m_transfers.emplace(reply->m_easy, reply);
    return true;
}

void CurlEngine::stop(CurlReply *reply)
{
    CURL *easy = std::exchange(reply->m_easy, nullptr);
    if (!easy)
        return;
    m_transfers.erase(easy);
    curl_multi_remove_handle(m_multi, easy);
    curl_easy_cleanup(easy);
}

void CurlEngine::post(CurlReply *reply)
{
    if (!reply->m_queued) {
        reply->m_queued = true;
        m_posted.append(reply);
    }
    // Bytes can also arrive outside act() (a paused transfer let go from a read): send them on the
    // next turn of the loop.
    if (!m_drainQueued) {
        m_drainQueued = true;
        QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }
}

void CurlEngine::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    drain();
}

void CurlEngine::drain()
{
    m_drainQueued = false;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // The message is gone once its handle is removed: copy what is needed first.
        CURL *easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        auto it = m_transfers.find(easy);
        if (it == m_transfers.end())
            continue;
        QPointer<CurlReply> reply = it->second;
        if (reply) {
            reply->ended(result);
            stop(reply);
        } else {
            m_transfers.erase(it);
            curl_multi_remove_handle(m_multi, easy);
            curl_easy_cleanup(easy);
        }
    }
    // Slots may abort, delete or start any reply, or post again: take the list as it stands.
    const QList<QPointer<CurlReply>> posted = std::exchange(m_posted, {});
    for (const QPointer<CurlReply> &reply : posted) {
        if (reply) {
            reply->m_queued = false;
            reply->dispatch();
        }
    }
}

int CurlEngine::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *engine = static_cast<CurlEngine *>(self);
    Watch &watch = engine->m_watches[socket];
    // A notifier may be the one whose signal is running now: turned off and deleted later.
    auto drop = [](QSocketNotifier *&n) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
            n = nullptr;
        }
    };
    if (what == CURL_POLL_REMOVE) {
        drop(watch.read);
        drop(watch.write);
        engine->m_watches.erase(socket);
        return 0;
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    auto need = [engine, socket](QSocketNotifier *&n, QSocketNotifier::Type type, int event) {
        if (!n) {
            n = new QSocketNotifier(qintptr(socket), type, engine);
            QObject::connect(n, &QSocketNotifier::activated, engine,
                             [engine, socket, event] { engine->act(socket, event); });
        }
        n->setEnabled(true);
    };
    if (wantRead)
        need(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    else if (watch.read)
        watch.read->setEnabled(false);
    if (wantWrite)
        need(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    else if (watch.write)
        watch.write->setEnabled(false);
    return 0;
}

int CurlEngine::onTimer(CURLM *, long ms, void *self)
{
    auto *engine = static_cast<CurlEngine *>(self);
    // libcurl may not be called back from here: the timer runs it on a later turn of the loop.
    if (ms < 0)
        engine->m_timer->stop();
    else
        engine->m_timer->start(int(std::min<long>(ms, 24L * 3600 * 1000)));
    return 0;
}

QByteArray CurlEngine::extraCertificates()
{
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    if (trusted != m_trusted) {
        m_trusted = trusted;
        m_extraPem.clear();
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        for (const QSslCertificate &c : trusted) {
            if (!system.contains(c))
                m_extraPem += c.toPem();
        }
    }
    return m_extraPem;
}

// ---- CurlReply

CurlReply::CurlReply(CurlEngine *engine, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                     const QByteArray &verb, QByteArray body, QObject *parent)
    : QNetworkReply(parent), m_engine(engine), m_body(std::move(body)), m_errorText(CURL_ERROR_SIZE + 1, '\0')
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_easy = curl_easy_init();
    if (!m_easy || !prepare(op, verb) || !m_engine->start(this)) {
        if (m_easy)
            curl_easy_cleanup(std::exchange(m_easy, nullptr));
        setError(UnknownNetworkError, QStringLiteral("无法开始传输。"));
        m_endPending = true;
        m_engine->post(this);
    }
}

CurlReply::~CurlReply()
{
    if (m_engine)
        m_engine->stop(this);
    else if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

bool CurlReply::prepare(QNetworkAccessManager::Operation op, const QByteArray &verb)
{
    const QNetworkRequest req = request();
    const QUrl target = url();
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(m_easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, target.toEncoded().constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PRIVATE, this);
    set(CURLOPT_ERRORBUFFER, m_errorText.data());
    set(CURLOPT_WRITEFUNCTION, &CurlReply::onBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_HEADERFUNCTION, &CurlReply::onHeader);
    set(CURLOPT_HEADERDATA, this);
    // Cookies live in the share handle's jar, for this run of the client only.
    set(CURLOPT_COOKIEFILE, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // HTTP/1.1 only: this libcurl opens an HTTP/2 stream with a 32 MB window, which a peer may fill
    // while the stream is paused, and the bound above would no longer hold.
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));

    // Redirects as Qt's default: followed, never from https to http.
    const auto policy = QNetworkRequest::RedirectPolicy(
        req.attribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy).toInt());
    m_follows = policy != QNetworkRequest::ManualRedirectPolicy;
    set(CURLOPT_FOLLOWLOCATION, m_follows ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, long(req.maximumRedirectsAllowed()));
    const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const char *onward = "http,https";
    if (policy == QNetworkRequest::SameOriginRedirectPolicy)
        onward = secure ? "https" : "http";
    else if (secure)
        onward = "https";
    set(CURLOPT_REDIR_PROTOCOLS_STR, onward);

    QByteArray user, password;
    const QByteArray proxy = proxyFor(target, &user, &password);
    set(CURLOPT_PROXY, proxy.constData());
    if (!user.isEmpty()) {
        set(CURLOPT_PROXYUSERNAME, user.constData());
        set(CURLOPT_PROXYPASSWORD, password.constData());
    }

    // The request's own headers, as given (AccessManager has refused values that would split them).
    // No "Expect: 100-continue": a server that ignores it would hold a post for a second.
    bool asksEncoding = false;
    for (const QByteArray &name : req.rawHeaderList()) {
        asksEncoding = asksEncoding || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
        const QByteArray value = req.rawHeader(name);
        const QByteArray line = value.isEmpty() ? name + ";" : name + ": " + value;
        m_headerList = curl_slist_append(m_headerList, line.constData());
    }
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    // Asked for and decoded here unless the caller asked for an encoding of its own, whose bytes it
    // then gets as sent (as with Qt's stack). Not by libcurl: it decodes a whole socket read at once
    // whatever the reader has taken, a thousandfold for a deflate bomb.
    m_decodes = !asksEncoding;
    if (m_decodes)
        m_headerList = curl_slist_append(m_headerList, "Accept-Encoding: gzip, deflate");
    set(CURLOPT_HTTPHEADER, m_headerList);

    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        set(CURLOPT_NOBODY, 1L);
        break;
    case QNetworkAccessManager::GetOperation:
        set(CURLOPT_HTTPGET, 1L);
        break;
    default:
        if (op != QNetworkAccessManager::DeleteOperation || !m_body.isEmpty()) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
            set(CURLOPT_POSTFIELDS, m_body.constData());
        }
        if (verb != "POST")
            set(CURLOPT_CUSTOMREQUEST, verb.constData());
        break;
    }
    return ok;
}

size_t CurlReply::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *reply = static_cast<CurlReply *>(self);
    const size_t n = size * count;
    if (!reply->m_headersTaken)
        reply->applyHeaders();
    if (reply->m_inflater) {
        if (reply->rawHeld() >= reply->bound()) {
            reply->m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        reply->m_raw.append(data, qsizetype(n));
        reply->m_rawTotal += qint64(n);
        // Anything but n ends the transfer with a write error, read in ended().
        return reply->inflateMore() ? n : 0;
    }
    // A full read buffer pauses the transfer: libcurl keeps these bytes and reads nothing more from
    // the socket until a read makes room.
    if (reply->m_readBuffer > 0 && reply->held() >= reply->m_readBuffer) {
        reply->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    reply->m_buffer.append(data, qsizetype(n));
    reply->m_dataPending = true;
    if (reply->m_engine)
        reply->m_engine->post(reply);
    return n;
}

size_t CurlReply::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *reply = static_cast<CurlReply *>(self);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response: an interim one, one of a redirect, or the final one.
        reply->m_headers.clear();
        reply->m_headersComplete = false;
        const QList<QByteArray> parts = line.split(' ');
        reply->m_status = parts.value(1).toInt();
        reply->m_reason = parts.size() > 2 ? line.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray();
    } else if (line.isEmpty()) {
        reply->m_headersComplete = true;
        const bool interim = reply->m_status >= 100 && reply->m_status < 200;
        bool redirect = false;
        if (reply->m_follows) {
            const int s = reply->m_status;
            const bool hasLocation =
                std::any_of(reply->m_headers.begin(), reply->m_headers.end(), [](const auto &h) {
                    return h.first.compare("Location", Qt::CaseInsensitive) == 0;
                });
            redirect = hasLocation && (s == 301 || s == 302 || s == 303 || s == 307 || s == 308);
        }
        // The final response's headers are known before its body: a length past a cap shows now.
        if (!interim && !redirect && !reply->m_headersTaken)
            reply->applyHeaders();
    } else if (!reply->m_headersComplete) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply->m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

void CurlReply::applyHeaders()
{
    m_headersTaken = true;
    char *effective = nullptr;
    if (m_easy && curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        setUrl(QUrl::fromEncoded(effective));
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    QByteArray encoding;
    for (const auto &h : m_headers) {
        if (h.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            encoding = h.second.trimmed().toLower();
    }
    const bool encoded = m_decodes && (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate");
    if (encoded && !m_inflater) {
        m_inflater = {new z_stream{}, [](z_stream_s *z) {
                          inflateEnd(z);
                          delete z;
                      }};
        // 15 + 32: a gzip or a zlib stream, told apart by its first bytes.
        if (inflateInit2(m_inflater.get(), 15 + 32) != Z_OK)
            m_decodeFailed = true;
    }
    // Headers named twice are joined as Qt joins them (cookies one a line).
    QList<QByteArray> names;
    QMap<QByteArray, QByteArray> values;
    for (const auto &[name, value] : m_headers) {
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
    m_metaPending = true;
    if (m_engine)
        m_engine->post(this);
}

void CurlReply::ended(int result)
{
    const auto code = CURLcode(result);
    if (!m_headersTaken && m_status > 0)
        applyHeaders();
    long redirects = 0;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (m_decodeFailed) {
        setError(ProtocolFailure, QStringLiteral("内容解码失败。"));
    } else if (code != CURLE_OK) {
        QString text = QString::fromUtf8(m_errorText.constData());
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(code));
        setError(errorOf(code, redirects > 0), text);
    } else {
        if (const NetworkError e = errorOfStatus(m_status); e != NoError)
            setError(e, QStringLiteral("Error transferring %1 - server replied: %2")
                            .arg(url().toString(), QString::fromLatin1(m_reason)));
        if (m_inflater && !m_inflateDone && m_rawTotal > 0) {
            // Bytes still to decode: the reply ends once the reader has taken them.
            m_endDeferred = true;
            finishDeferred();
            return;
        }
    }
    m_endPending = true;
    if (m_engine)
        m_engine->post(this);
}

void CurlReply::dispatch()
{
    if (m_aborted)
        return;
    QPointer<CurlReply> self(this);
    if (std::exchange(m_metaPending, false)) {
        emit metaDataChanged();
        if (!self || m_aborted)
            return;
    }
    if (std::exchange(m_dataPending, false) && held() > 0) {
        emit readyRead();
        if (!self || m_aborted)
            return;
    }
    if (std::exchange(m_endPending, false) && !isFinished()) {
        setFinished(true);
        if (error() != NoError) {
            emit errorOccurred(error());
            if (!self)
                return;
        }
        emit finished();
    }
}

bool CurlReply::inflateMore()
{
    if (m_decodeFailed)
        return false;
    z_stream &z = *m_inflater;
    qint64 room = bound() - held();
    bool produced = false;
    while (room > 0 && rawHeld() > 0 && !m_inflateDone) {
        const qsizetype chunk = qsizetype(std::min<qint64>(room, 64 * 1024));
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + chunk);
        z.next_in = reinterpret_cast<Bytef *>(m_raw.data() + m_rawRead);
        z.avail_in = uInt(std::min<qint64>(rawHeld(), std::numeric_limits<uInt>::max()));
        z.next_out = reinterpret_cast<Bytef *>(m_buffer.data() + at);
        z.avail_out = uInt(chunk);
        const uInt inBefore = z.avail_in;
        int rc = inflate(&z, Z_NO_FLUSH);
        // "deflate" without its zlib wrapper: the same bytes again as raw deflate.
        if (rc == Z_DATA_ERROR && !m_rawDeflate && z.total_out == 0 && m_rawRead == 0) {
            m_buffer.resize(at);
            m_rawDeflate = true;
            if (inflateReset2(&z, -15) != Z_OK)
                return false;
            continue;
        }
        const qsizetype consumed = qsizetype(inBefore - z.avail_in);
        const qsizetype out = chunk - qsizetype(z.avail_out);
        m_rawRead += consumed;
        m_buffer.resize(at + out);
        room -= out;
        produced = produced || out > 0;
        if (rc == Z_STREAM_END) {
            // A gzip body may hold several members; anything else after the end is ignored.
            if (!m_rawDeflate && rawHeld() >= 2 && quint8(m_raw.at(m_rawRead)) == 0x1f &&
                quint8(m_raw.at(m_rawRead + 1)) == 0x8b && inflateReset(&z) == Z_OK)
                continue;
            m_inflateDone = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            m_decodeFailed = true;
            return false;
        }
        if (consumed == 0 && out == 0)
            break;
    }
    if (m_inflateDone || m_rawRead == m_raw.size()) {
        m_raw.resize(0);
        m_rawRead = 0;
    } else if (m_rawRead > 64 * 1024 && m_rawRead > m_raw.size() / 2) {
        m_raw.remove(0, m_rawRead);
        m_rawRead = 0;
    }
    if (produced) {
        m_dataPending = true;
        if (m_engine)
            m_engine->post(this);
    }
    return true;
}

void CurlReply::afterInflate(bool ok)
{
    if (!ok && !isFinished() && !m_endPending) {
        // Outside libcurl's calls: the transfer can be taken out here.
        if (m_engine)
            m_engine->stop(this);
        m_endDeferred = false;
        setError(ProtocolFailure, QStringLiteral("内容解码失败。"));
        m_endPending = true;
        if (m_engine)
            m_engine->post(this);
        return;
    }
    finishDeferred();
}

void CurlReply::finishDeferred()
{
    if (!m_endDeferred || (rawHeld() > 0 && !m_inflateDone))
        return;
    m_endDeferred = false;
    // All that came is decoded; a stream that stops short of its end was cut.
    if (!m_inflateDone)
        setError(RemoteHostClosedError, QStringLiteral("压缩的内容不完整。"));
    m_endPending = true;
    if (m_engine)
        m_engine->post(this);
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
    if (m_inflater && !isFinished())
        afterInflate(inflateMore());
    resumeIfRoom();
    return n;
}

void CurlReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    m_readBuffer = std::max<qint64>(0, size);
    if (m_inflater && !isFinished())
        afterInflate(inflateMore());
    resumeIfRoom();
}

void CurlReply::resumeIfRoom()
{
    if (!m_paused || !m_easy || (m_inflater ? rawHeld() : held()) >= bound())
        return;
    m_paused = false;
    // libcurl may hand over the bytes it kept right inside this call; they are sent from the loop.
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

void CurlReply::abort()
{
    if (m_aborted || isFinished())
        return;
    m_aborted = true;
    if (m_engine)
        m_engine->stop(this);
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
