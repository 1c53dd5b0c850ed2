#include "platform/net/CurlEngine.h"
#include "platform/net/CurlReply.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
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

} // namespace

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

// ---- CurlTransfer

void CurlTransfer::notifyLocked()
{
    if (reply && !notifyQueued) {
        notifyQueued = true;
        // The reply clears `reply` under the mutex before it goes, and a QObject drops the events
        // posted to it: this call never reaches a deleted reply.
        QMetaObject::invokeMethod(reply, &CurlReply::pull, Qt::QueuedConnection);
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
    m_heldBack.clear();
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
    if (auto held = m_heldBack.find(t->setup.proxy); held != m_heldBack.end() && awaitsTunnel(*t, t->setup.proxy)) {
        held->second.push_back(t);
        return;
    }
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
    set(CURLOPT_OPENSOCKETFUNCTION, &CurlEngine::onOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, &t);
    // A connection outlives the transfer that opened it.
    set(CURLOPT_CLOSESOCKETFUNCTION, &CurlEngine::onCloseSocket);
    set(CURLOPT_CLOSESOCKETDATA, this);
    set(CURLOPT_FRESH_CONNECT, t.retried ? 1L : 0L);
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
        for (auto &[socket, state] : m_sockets) {
            if (state.user == &t)
                state.user = nullptr;
        }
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
    dropSpoiled();
    int running = 0;
    const auto began = std::chrono::steady_clock::now();
    m_callSince = threadCpuTime();
    m_heldBy = QByteArray();
    m_inCall = true;
    curl_multi_socket_action(m_multi, socket, events, &running);
    m_inCall = false;
    drain();
    if (!m_heldBy.isEmpty()) {
        holdBack(m_heldBy, std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began));
        m_heldBy = QByteArray();
    }
}

bool CurlEngine::awaitsTunnel(CurlTransfer &t, const QByteArray &proxy)
{
    // libcurl tunnels an https request through an http proxy; one that followed a redirect inside
    // its handle may have reached a server already.
    if (proxy.isEmpty() || t.setup.proxy != proxy || !proxy.startsWith("http:") ||
        !t.setup.url.startsWith("https:"))
        return false;
    if (!t.easy)
        return true;
    long redirects = 0, connectCode = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    return redirects == 0 && (connectCode < 200 || connectCode >= 300);
}

std::shared_ptr<CurlTransfer> CurlEngine::takeOut(CurlTransfer &t)
{
    std::shared_ptr<CurlTransfer> keep = t.shared_from_this();
    remove(t);
    t.deferred = false;
    t.currentStatus = 0;
    t.currentHeaders.clear();
    t.currentComplete = false;
    t.lastDown = t.lastUp = 0;
    t.errorBuffer[0] = 0;
    return keep;
}

void CurlEngine::defer(CurlTransfer &t)
{
    m_heldBack[t.setup.proxy].push_back(takeOut(t));
}

void CurlEngine::restart(CurlTransfer &t)
{
    begin(takeOut(t));
}

bool CurlEngine::retriable(CurlTransfer &t, CURLcode result)
{
    // Qt's stack sends an idempotent request again when its kept connection fails it; here only
    // when nothing of an answer was taken, and once.
    const bool idempotent = t.setup.op == QNetworkAccessManager::GetOperation ||
                            t.setup.op == QNetworkAccessManager::HeadOperation ||
                            t.setup.op == QNetworkAccessManager::PutOperation ||
                            t.setup.op == QNetworkAccessManager::DeleteOperation;
    const bool broken = result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_WEIRD_SERVER_REPLY ||
                        result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR;
    long connects = 1;
    curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    return idempotent && broken && !t.retried && connects == 0 && t.currentStatus == 0 && t.lastDown == 0 &&
           !t.cancelled && !t.rehop;
}

void CurlEngine::holdBack(const QByteArray &proxy, std::chrono::milliseconds span)
{
    const bool already = m_heldBack.count(proxy) > 0;
    m_heldBack[proxy];
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        std::shared_ptr<CurlTransfer> t = (it++)->second;
        if (awaitsTunnel(*t, proxy))
            defer(*t);
    }
    if (already)
        return;
    QTimer::singleShot(std::max(span, kHoldLimit), this, [this, proxy] {
        auto it = m_heldBack.find(proxy);
        if (it == m_heldBack.end())
            return;
        const std::vector<std::shared_ptr<CurlTransfer>> waiting = std::move(it->second);
        m_heldBack.erase(it);
        for (const std::shared_ptr<CurlTransfer> &t : waiting)
            begin(t);
    });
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
        if (t->deferred && !t->cancelled) {
            // Not driven past its first byte of the proxy's answer: it starts again.
            defer(*t);
            continue;
        }
        if (retriable(*t, result)) {
            t->retried = true;
            restart(*t);
            continue;
        }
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
            // libcurl fails a head past its size as a receive error, and a single line past its
            // buffer (the proxy's answer to CONNECT aside) as out of memory.
            t->inProxyAnswer = t->setup.proxy.startsWith("http:") && t->setup.url.startsWith("https:") &&
                               t->currentStatus == 0;
            t->headTooLarge = (result == CURLE_OUT_OF_MEMORY && !t->currentComplete) ||
                              (result == CURLE_RECV_ERROR &&
                               (t->errorText.startsWith(QLatin1String("Too large response headers")) ||
                                t->errorText.startsWith(QLatin1String("CONNECT response too large"))));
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
    t.redirectBody.reset();
    t.currentStatus = 0;
    t.currentHeaders.clear();
    t.currentComplete = false;
    if (!hop.signalled) {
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
        t->redirectBody.reset();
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
                t->rehop = {to, proxy, user, password, s, false};
                return 0;
            }
            // Signalled when libcurl will follow it (a scheme it may take, within the count).
            long followed = 0;
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &followed);
            const bool follows = t->earlierRedirects + followed + 1 <= t->setup.maxRedirects &&
                                 t->setup.redirectProtocols.split(',').contains(to.scheme().toLower().toLatin1());
            if (follows) {
                std::lock_guard lock(t->mutex);
                t->redirects.append(to);
                t->notifyLocked();
            }
            t->redirectBody = CurlTransfer::Hop{to, proxy, user, password, s, follows};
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

int CurlEngine::onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *)
{
    auto *engine = static_cast<CurlEngine *>(self);
    if (auto it = engine->m_sockets.find(socket); it != engine->m_sockets.end() && what != CURL_POLL_REMOVE) {
        void *user = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
        it->second.user = static_cast<const CurlTransfer *>(user);
    }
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

curl_socket_t CurlEngine::onOpenSocket(void *transfer, curlsocktype, curl_sockaddr *address)
{
    const int s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (s < 0)
        return CURL_SOCKET_BAD;
    shared().m_sockets[s] = Socket{static_cast<const CurlTransfer *>(transfer), false};
    return s;
}

int CurlEngine::onCloseSocket(void *self, curl_socket_t socket)
{
    static_cast<CurlEngine *>(self)->m_sockets.erase(socket);
    return ::close(socket);
}

void CurlEngine::dropSpoiled()
{
    std::vector<pollfd> idle;
    for (const auto &[socket, state] : m_sockets) {
        if (!state.user && !state.spoiled)
            idle.push_back(pollfd{socket, POLLIN, 0});
    }
    if (idle.empty() || ::poll(idle.data(), nfds_t(idle.size()), 0) <= 0)
        return;
    for (const pollfd &p : idle) {
        if (!p.revents)
            continue;
        // Bytes (or the end) on a connection no transfer uses: libcurl would send the next request on
        // it and read them as its answer. Its descriptor now leads to a closed socket instead, which
        // libcurl's check before reuse finds dead; libcurl closes it in its own time.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            continue;
        ::close(pair[1]);
        if (::dup3(pair[0], p.fd, O_CLOEXEC) >= 0)
            m_sockets[p.fd].spoiled = true;
        ::close(pair[0]);
        if (auto w = m_watches.find(p.fd); w != m_watches.end()) {
            for (QSocketNotifier *n : {w->second.read, w->second.write}) {
                if (n) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            }
            m_watches.erase(w);
        }
    }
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
    // A tunnel through the proxy that held this call is not driven further in it (libcurl serves
    // every transfer whose timer fell due meanwhile): taken out, it starts again later.
    if (engine.m_inCall && !engine.m_heldBy.isEmpty() && awaitsTunnel(*t, engine.m_heldBy)) {
        std::lock_guard lock(t->mutex);
        if (!t->hogged) {
            t->deferred = true;
            return 1;
        }
    }
    const auto cpu = engine.m_inCall ? threadCpuTime() : std::chrono::nanoseconds{};
    if (engine.m_inCall && cpu - engine.m_callSince > kHoldLimit) {
        // The transfers the same call serves after this one start their count afresh.
        engine.m_callSince = cpu;
        if (engine.m_heldBy.isEmpty())
            engine.m_heldBy = t->setup.proxy;
        std::lock_guard lock(t->mutex);
        t->hogged = true;
        return 1;
    }
    // libcurl reads a redirect's body to its end (one that never ends, for ever) before it follows
    // the redirect or fails it: past a small part the engine takes the hop itself.
    if (t->redirectBody && dlNow > kRedirectBodyLimit) {
        t->rehop = std::exchange(t->redirectBody, std::nullopt);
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

} // namespace net
