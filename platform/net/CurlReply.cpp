#include "platform/net/CurlReply.h"

#include "platform/net/BodyDecoder.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace net {

namespace {

// libcurl's global state is set up once, before the first handle (its own call is not thread-safe).
void initCurlOnce()
{
    static const bool done = [] {
        // libcurl opens the file SSLKEYLOGFILE names here and writes every TLS secret to it; ours
        // never leave the process (nor did they on Qt's stack).
        const QByteArray keyLog = qgetenv("SSLKEYLOGFILE");
        if (!keyLog.isNull())
            qunsetenv("SSLKEYLOGFILE");
        const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!keyLog.isNull())
            qputenv("SSLKEYLOGFILE", keyLog);
        return ok;
    }();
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


// ---- CurlTransfer

void CurlTransfer::notifyLocked()
{
    if (reply && !notifyQueued) {
        notifyQueued = true;
        // The reply clears `reply` under the mutex before it goes, and a QObject drops the events
        // posted to it: this call never reaches a deleted reply.
        QMetaObject::invokeMethod(reply, "pull", Qt::QueuedConnection);
    }
}

// ---- CurlEngine

CurlEngine &CurlEngine::shared()
{
    // Lives as long as the process; its thread stops with the application.
    static CurlEngine *engine = new CurlEngine;
    return *engine;
}

CurlEngine::CurlEngine()
{
    initCurlOnce();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("net"));
    moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(this, [this] { setUp(); }, Qt::QueuedConnection);
    qAddPostRoutine(&CurlEngine::stopThread);
}

CurlEngine::~CurlEngine() = default;

void CurlEngine::stopThread()
{
    CurlEngine &e = shared();
    if (!e.m_thread || e.m_quitting.exchange(true))
        return;
    // Every transfer ends at its next progress call (a stuck one included), so the thread stops
    // soon; one that does not is left to the process's end rather than holding it.
    QMetaObject::invokeMethod(
        &e,
        [&e] {
            e.shutDown();
            e.m_thread->quit();
        },
        Qt::QueuedConnection);
    e.m_thread->wait(2000);
}

void CurlEngine::setUp()
{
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

void CurlEngine::shutDown()
{
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        std::shared_ptr<CurlTransfer> t = (it++)->second;
        remove(*t);
    }
    curl_multi_cleanup(std::exchange(m_multi, nullptr));
    curl_share_cleanup(std::exchange(m_share, nullptr));
    for (auto &[socket, watch] : m_watches) {
        delete watch.read;
        delete watch.write;
    }
    m_watches.clear();
    if (m_store)
        X509_STORE_free(std::exchange(m_store, nullptr));
}

void CurlEngine::start(const std::shared_ptr<CurlTransfer> &t)
{
    QMetaObject::invokeMethod(this, [this, t] { begin(t); }, Qt::QueuedConnection);
}

void CurlEngine::cancel(const std::shared_ptr<CurlTransfer> &t)
{
    // Seen by libcurl's progress call at once, even inside a call that would not return.
    if (t->cancelled.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this, t] { remove(*t); }, Qt::QueuedConnection);
}

void CurlEngine::resume(const std::shared_ptr<CurlTransfer> &t)
{
    {
        std::lock_guard lock(t->mutex);
        if (t->resumePosted)
            return;
        t->resumePosted = true;
    }
    QMetaObject::invokeMethod(
        this,
        [t] {
            {
                std::lock_guard lock(t->mutex);
                t->resumePosted = false;
                if (!t->paused || !t->hasRoom() || !t->easy)
                    return;
                t->paused = false;
            }
            // libcurl hands over the bytes it kept right inside this call.
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
        },
        Qt::QueuedConnection);
}

void CurlEngine::begin(const std::shared_ptr<CurlTransfer> &t)
{
    if (t->cancelled || m_quitting)
        return;
    t->easy = curl_easy_init();
    if (t->easy && configure(*t) && curl_multi_add_handle(m_multi, t->easy) == CURLM_OK) {
        m_transfers.emplace(t->easy, t);
        return;
    }
    remove(*t);
    std::lock_guard lock(t->mutex);
    t->ended = true;
    t->result = CURLE_FAILED_INIT;
    t->errorText = QStringLiteral("无法开始传输。");
    t->notifyLocked();
}

bool CurlEngine::configure(CurlTransfer &t)
{
    const CurlTransfer::Setup &s = t.setup;
    CURL *easy = t.easy;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_SHARE, m_share);
    set(CURLOPT_URL, s.url.constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    // A name still resolving when the transfer is taken out is left to its resolver thread:
    // removal never waits for a name server.
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_PRIVATE, &t);
    set(CURLOPT_ERRORBUFFER, t.errorBuffer);
    set(CURLOPT_WRITEFUNCTION, &CurlEngine::onBodyOf);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_HEADERFUNCTION, &CurlEngine::onHeaderOf);
    set(CURLOPT_HEADERDATA, &t);
    // libcurl calls this inside its loops too (a byte at a time through a proxy's answer to CONNECT):
    // an abort, the time-out and the engine's end reach a transfer wherever it stands.
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlEngine::onProgress);
    set(CURLOPT_XFERINFODATA, &t);
    // Cookies live in the share handle's jar, for this run of the client only.
    set(CURLOPT_COOKIEFILE, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // HTTP/1.1 only: this libcurl opens an HTTP/2 stream with a 32 MB window, which a peer may fill
    // while the stream is paused, and the bound on the read buffer would no longer hold.
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The trusted certificates, parsed once per engine rather than once per connection (this
    // libcurl's CA cache is off where a CA folder is configured, as Debian's is).
    set(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    // libcurl's own cache would keep the first store it saw and put it back over ours.
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, &CurlEngine::onSslContext);
    store(s.extraCertificates);
    set(CURLOPT_SSL_CTX_DATA, this);
    if (s.timeoutMs > 0)
        set(CURLOPT_CONNECTTIMEOUT_MS, s.timeoutMs);
    t.lastActivity = std::chrono::steady_clock::now();

    set(CURLOPT_FOLLOWLOCATION, s.follows ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, std::max(0L, s.maxRedirects - t.earlierRedirects));
    set(CURLOPT_REDIR_PROTOCOLS_STR, s.redirectProtocols.constData());
    set(CURLOPT_PROXY, s.proxy.constData());
    if (!s.proxyUser.isEmpty()) {
        set(CURLOPT_PROXYUSERNAME, s.proxyUser.constData());
        set(CURLOPT_PROXYPASSWORD, s.proxyPassword.constData());
    }
    for (const QByteArray &line : s.headers)
        t.headerList = curl_slist_append(t.headerList, line.constData());
    set(CURLOPT_HTTPHEADER, t.headerList);
    switch (s.op) {
    case QNetworkAccessManager::HeadOperation:
        set(CURLOPT_NOBODY, 1L);
        break;
    case QNetworkAccessManager::GetOperation:
        set(CURLOPT_HTTPGET, 1L);
        break;
    default:
        if (s.op != QNetworkAccessManager::DeleteOperation || !s.body.isEmpty()) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(s.body.size()));
            set(CURLOPT_POSTFIELDS, s.body.constData());
        }
        if (s.verb != "POST")
            set(CURLOPT_CUSTOMREQUEST, s.verb.constData());
        break;
    }
    return ok;
}

void CurlEngine::remove(CurlTransfer &t)
{
    if (t.easy) {
        CURL *easy = std::exchange(t.easy, nullptr);
        // The map may hold the last reference to `t`: it stays alive until the handle is gone.
        std::shared_ptr<CurlTransfer> keep;
        if (auto it = m_transfers.find(easy); it != m_transfers.end()) {
            keep = std::move(it->second);
            m_transfers.erase(it);
        }
        curl_multi_remove_handle(m_multi, easy);
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(std::exchange(t.headerList, nullptr));
}

std::chrono::nanoseconds CurlEngine::threadCpuTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void CurlEngine::act(curl_socket_t socket, int events)
{
    if (!m_multi)
        return;
    int running = 0;
    m_callSince = threadCpuTime();
    m_inCall = true;
    curl_multi_socket_action(m_multi, socket, events, &running);
    m_inCall = false;
    drain();
}

void CurlEngine::drain()
{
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
        std::shared_ptr<CurlTransfer> t = it->second;
        long redirects = 0, connectCode = 0;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        if (t->rehop && nextHop(*t, redirects))
            continue;
        redirects += t->earlierRedirects;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        char *effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        {
            std::lock_guard lock(t->mutex);
            if (!t->headReady && t->currentStatus > 0) {
                t->headReady = true;
                t->status = t->currentStatus;
                t->reason = t->currentReason;
                t->headers = t->currentHeaders;
            }
            if (effective)
                t->effectiveUrl = effective;
            t->ended = true;
            t->result = t->rehopRefused ? t->result : result;
            t->redirectCount = redirects;
            t->connectCode = connectCode;
            t->errorText = QString::fromUtf8(t->errorBuffer);
            if (t->errorText.isEmpty() && result != CURLE_OK)
                t->errorText = QString::fromUtf8(curl_easy_strerror(result));
            t->notifyLocked();
        }
        remove(*t);
    }
}

bool CurlEngine::nextHop(CurlTransfer &t, long redirects)
{
    const CurlTransfer::Hop hop = *std::exchange(t.rehop, std::nullopt);
    CurlTransfer::Setup &s = t.setup;
    const long used = t.earlierRedirects + redirects + 1;
    const QString scheme = hop.to.scheme().toLower();
    CURLcode refused = CURLE_OK;
    if (used > s.maxRedirects)
        refused = CURLE_TOO_MANY_REDIRECTS;
    else if (!s.redirectProtocols.split(',').contains(scheme.toLatin1()))
        refused = CURLE_UNSUPPORTED_PROTOCOL;
    if (refused != CURLE_OK) {
        // Ended as libcurl would have ended it on that hop.
        std::lock_guard lock(t.mutex);
        t.result = refused;
        qstrncpy(t.errorBuffer, curl_easy_strerror(refused), sizeof t.errorBuffer);
        t.rehopRefused = true;
        return false;
    }
    const QString fromHost = QUrl::fromEncoded(s.url).host();
    remove(t);
    // libcurl's rules for the method: 303 asks for a GET, and so do 301 and 302 after a POST.
    if ((hop.status == 303 && s.op != QNetworkAccessManager::HeadOperation) ||
        ((hop.status == 301 || hop.status == 302) && s.verb == "POST")) {
        s.op = QNetworkAccessManager::GetOperation;
        s.verb = "GET";
        s.body.clear();
    }
    // Credentials the caller set go to the host it named only.
    if (hop.to.host().compare(fromHost, Qt::CaseInsensitive) != 0) {
        s.headers.removeIf([](const QByteArray &line) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            return name == "authorization" || name == "cookie";
        });
    }
    s.url = hop.to.toEncoded();
    s.proxy = hop.proxy;
    s.proxyUser = hop.user;
    s.proxyPassword = hop.password;
    t.earlierRedirects = used;
    t.currentStatus = 0;
    t.currentHeaders.clear();
    t.currentComplete = false;
    {
        std::lock_guard lock(t.mutex);
        t.redirects.append(hop.to);
        t.notifyLocked();
    }
    std::shared_ptr<CurlTransfer> keep = t.shared_from_this();
    begin(keep);
    return true;
}

size_t CurlEngine::onBodyOf(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const size_t n = size * count;
    if (t->cancelled)
        return 0;
    std::lock_guard lock(t->mutex);
    if (!t->headReady)
        publishHeadLocked(*t);
    // A reply that holds its read buffer pauses the transfer: libcurl keeps these bytes and reads
    // nothing more from the socket until the reader makes room.
    if (!t->hasRoom()) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->body.append(data, qsizetype(n));
    t->notifyLocked();
    return n;
}

void CurlEngine::publishHeadLocked(CurlTransfer &t)
{
    t.headReady = true;
    t.status = t.currentStatus;
    t.reason = t.currentReason;
    t.headers = t.currentHeaders;
    char *effective = nullptr;
    if (t.easy && curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        t.effectiveUrl = effective;
    t.notifyLocked();
}

size_t CurlEngine::onHeaderOf(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response: an interim one, one of a redirect, or the final one.
        t->currentHeaders.clear();
        t->currentComplete = false;
        const QList<QByteArray> parts = line.split(' ');
        t->currentStatus = parts.value(1).toInt();
        t->currentReason = parts.size() > 2 ? line.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray();
    } else if (line.isEmpty()) {
        t->currentComplete = true;
        const int s = t->currentStatus;
        const bool interim = s >= 100 && s < 200;
        QByteArray location;
        for (const auto &h : t->currentHeaders) {
            if (h.first.compare("Location", Qt::CaseInsensitive) == 0)
                location = h.second;
        }
        const bool redirect = t->setup.follows && !location.isEmpty() &&
                              (s == 301 || s == 302 || s == 303 || s == 307 || s == 308);
        if (redirect) {
            char *effective = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
            const QUrl from = QUrl::fromEncoded(effective ? QByteArray(effective) : t->setup.url);
            const QUrl to = from.resolved(QUrl::fromEncoded(location));
            // The proxy is chosen for each hop, as Qt's stack chooses it: a hop whose proxy differs
            // ends this transfer here and the engine starts the next one itself.
            QByteArray user, password;
            const QByteArray proxy = proxyFor(to, &user, &password);
            if (proxy != t->setup.proxy || user != t->setup.proxyUser || password != t->setup.proxyPassword) {
                t->rehop = {to, proxy, user, password, s};
                return 0;
            }
            // Signalled when libcurl will follow it (a scheme it may take, within the count).
            long followed = 0;
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &followed);
            if (t->earlierRedirects + followed + 1 <= t->setup.maxRedirects &&
                t->setup.redirectProtocols.split(',').contains(to.scheme().toLower().toLatin1())) {
                std::lock_guard lock(t->mutex);
                t->redirects.append(to);
                t->notifyLocked();
            }
            return n;
        }
        std::lock_guard lock(t->mutex);
        if (!interim && !t->headReady) {
            // The final response's headers are known before its body: a length past a cap shows now.
            publishHeadLocked(*t);
        }
    } else if (!t->currentComplete) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            t->currentHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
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

int CurlEngine::onProgress(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t ulNow)
{
    auto *t = static_cast<CurlTransfer *>(self);
    CurlEngine &engine = shared();
    if (t->cancelled || engine.m_quitting)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    const auto cpu = engine.m_inCall ? threadCpuTime() : std::chrono::nanoseconds{};
    if (engine.m_inCall && cpu - engine.m_callSince > kHoldLimit) {
        // The transfers the same call serves after this one start their count afresh.
        engine.m_callSince = cpu;
        std::lock_guard lock(t->mutex);
        t->hogged = true;
        return 1;
    }
    if (dlNow != t->lastDown || ulNow != t->lastUp) {
        t->lastDown = dlNow;
        t->lastUp = ulNow;
        t->lastActivity = now;
        std::lock_guard lock(t->mutex);
        t->received = qint64(dlNow);
        t->total = dlTotal > 0 ? qint64(dlTotal) : -1;
        t->notifyLocked();
    } else if (t->setup.timeoutMs > 0 && now - t->lastActivity > std::chrono::milliseconds(t->setup.timeoutMs)) {
        std::lock_guard lock(t->mutex);
        t->timedOut = true;
        return 1;
    }
    return 0;
}

x509_store_st *CurlEngine::store(const QByteArray &extra)
{
    if (m_store && extra == m_storeExtra)
        return m_store;
    // The system's store (SSL_CERT_FILE and SSL_CERT_DIR honoured), then what the process trusts
    // beyond it. Connections already set up keep the store they took.
    X509_STORE *fresh = X509_STORE_new();
    X509_STORE_set_default_paths(fresh);
    if (!extra.isEmpty()) {
        BIO *bio = BIO_new_mem_buf(extra.constData(), int(extra.size()));
        while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(fresh, cert);
            X509_free(cert);
        }
        ERR_clear_error();
        BIO_free(bio);
    }
    if (m_store)
        X509_STORE_free(m_store);
    m_store = fresh;
    m_storeExtra = extra;
    return m_store;
}

CURLcode CurlEngine::onSslContext(CURL *, void *sslContext, void *self)
{
    // The store as it stands now (the one set up with this transfer may have been replaced since).
    X509_STORE *s = static_cast<CurlEngine *>(self)->m_store;
    X509_STORE_up_ref(s);
    SSL_CTX_set_cert_store(static_cast<SSL_CTX *>(sslContext), s);
    return CURLE_OK;
}

QByteArray CurlEngine::extraCertificates()
{
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    QMutexLocker lock(&m_trustMutex);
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
    bool timedOut = false, hogged = false;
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
    }
    if (hogged) {
        endWith(m_usesProxy ? ProxyConnectionClosedError : RemoteHostClosedError,
                QStringLiteral("对方的回应没有尽头，传输已停止。"));
    } else if (timedOut) {
        endWith(TimeoutError, QStringLiteral("传输超时。"));
    } else if (result != CURLE_OK) {
        NetworkError e = errorOf(result, redirectCount > 0);
        if (result == CURLE_RECV_ERROR && text.startsWith(QLatin1String("Too large response headers")))
            e = ProtocolFailure;
        else if (connectCode == 407)
            e = ProxyAuthenticationRequiredError;
        else if (m_usesProxy && connectCode >= 300)
            e = ProxyConnectionRefusedError;
        else if (m_usesProxy && result == CURLE_COULDNT_CONNECT)
            e = ProxyConnectionRefusedError;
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
