#pragma once
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>
#include <QSslCertificate>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QSocketNotifier;
class QThread;
class QTimer;
struct x509_store_st;

namespace net {

class CurlReply;

// The proxy Qt's factory names for `url` (the system's settings, or the application's proxy),
// as libcurl writes it; empty for none, which also keeps libcurl from reading the variables itself.
QByteArray proxyFor(const QUrl &url, QByteArray *user, QByteArray *password);

// One transfer as both sides see it: its reply on the caller's thread, the engine on the network
// thread. What crosses is guarded by `mutex`; the rest belongs to one side, as marked.
struct CurlTransfer : std::enable_shared_from_this<CurlTransfer> {
    // Written by the reply before the transfer starts; by the engine only afterwards (a redirect
    // to a hop of another proxy).
    struct Setup {
        QByteArray url;
        QByteArray verb;
        QByteArray body;
        QList<QByteArray> headers;
        QByteArray proxy, proxyUser, proxyPassword;
        QByteArray redirectProtocols;
        QByteArray extraCertificates; // PEM trusted beyond the system's store
        QNetworkAccessManager::Operation op = QNetworkAccessManager::GetOperation;
        bool follows = true;
        long maxRedirects = 50;
        long timeoutMs = 0; // no byte for this long fails the transfer; 0: none
    } setup;
    // Set by the caller's side (abort, deletion) and by the engine's end; read inside libcurl.
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    // Guarded: the reply (null once gone) and what waits for it.
    CurlReply *reply = nullptr;
    bool notifyQueued = false;
    QList<QUrl> redirects;
    bool headReady = false;
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray effectiveUrl;
    QByteArray body; // as it came, not yet taken by the reply
    qint64 received = 0;
    qint64 total = -1;
    bool ended = false;
    CURLcode result = CURLE_OK;
    QString errorText;
    long redirectCount = 0;
    long connectCode = 0; // the proxy's answer to CONNECT
    bool timedOut = false;
    bool hogged = false;
    bool headTooLarge = false; // a head (or one line of it) past libcurl's bounds
    bool inProxyAnswer = false; // ended while reading the proxy's answer to CONNECT
    // Guarded: the reply's side of the read buffer, and the pause it lets go.
    qint64 bound = std::numeric_limits<qint64>::max();
    qint64 callerHeld = 0;
    bool paused = false;
    bool resumePosted = false;

    // Network thread only.
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE + 1] = {};
    int currentStatus = 0;
    QByteArray currentReason;
    QList<QPair<QByteArray, QByteArray>> currentHeaders;
    bool currentComplete = false;
    std::chrono::steady_clock::time_point lastActivity;
    // A redirect whose hop goes through another proxy (or none), taken by the engine itself.
    struct Hop {
        QUrl to;
        QByteArray proxy, user, password;
        int status = 0;
        bool signalled = false; // `redirected` already sent for it
    };
    std::optional<Hop> rehop;
    // The redirect whose body libcurl reads now (to keep the connection) before it follows it.
    std::optional<Hop> redirectBody;
    bool rehopRefused = false;
    long earlierRedirects = 0; // followed by the engine before this handle
    curl_off_t lastDown = 0, lastUp = 0;
    // Taken out of libcurl unharmed, to start again once its proxy's hold is over.
    bool deferred = false;
    // Tried again on a fresh connection after the one it was given had been spoiled by its server.
    bool retried = false;

    // With `mutex` held: whether the network thread may hand over more.
    bool hasRoom() const { return body.size() + callerHeld < bound; }
    // With `mutex` held: has the reply take what is new on its own thread's next turn.
    void notifyLocked();
};

// The libcurl side of every AccessManager in the process: one multi handle (its connections kept
// and shared, at most kMaxPerHost to a host, the rest queued) and one share handle (cookies, DNS
// answers and TLS sessions), on a thread of its own: resolving, connecting, TLS set-up, transfers
// and their removal never hold the caller's thread. Its loop drives libcurl through socket
// notifiers and a timer.
class CurlEngine : public QObject {
    Q_OBJECT
public:
    static CurlEngine &shared();

    static constexpr long kMaxPerHost = 6;
    static constexpr long kKeptConnections = 48;
    // What libcurl may read of a redirect's body before it follows the redirect on its connection;
    // past this the engine follows it on a fresh one (or fails it as libcurl would have).
    static constexpr curl_off_t kRedirectBodyLimit = 64 * 1024;
    // One libcurl call using more of the network thread's CPU than this is a peer feeding it
    // without end (a proxy's endless answer to CONNECT, skipped a byte at a time): that transfer
    // fails, the rest go on. CPU time, not the clock: a thread the system leaves waiting on a busy
    // machine has not been held by its peer. The proxy's other tunnels still waiting for its answer
    // are then taken out (before libcurl reads theirs, inside that call too) and wait as long again
    // by the clock, so every other transfer gets at least as much of the thread as the hold took.
    static constexpr std::chrono::milliseconds kHoldLimit{1000};
    // The network thread's CPU time so far.
    static std::chrono::nanoseconds threadCpuTime();

    // Any thread: the transfer starts, stops, or reads on once its reply has room again.
    void start(const std::shared_ptr<CurlTransfer> &t);
    void cancel(const std::shared_ptr<CurlTransfer> &t);
    void resume(const std::shared_ptr<CurlTransfer> &t);

    // The certificates this process trusts beyond the system's (QSslConfiguration's default), as PEM.
    QByteArray extraCertificates();

private:
    CurlEngine();
    ~CurlEngine() override;
    // On the network thread.
    void setUp();
    void begin(const std::shared_ptr<CurlTransfer> &t);
    bool configure(CurlTransfer &t);
    void remove(CurlTransfer &t);
    // Starts the transfer's next hop through its own proxy; false when the hop is refused.
    bool nextHop(CurlTransfer &t, long redirects);
    void act(curl_socket_t socket, int events);
    void drain();
    // Whether `t` is a tunnel through `proxy` still waiting for its answer to CONNECT, and may be
    // started again as it is (nothing has reached its server).
    static bool awaitsTunnel(CurlTransfer &t, const QByteArray &proxy);
    // After a hold by `proxy`: its tunnels wait `span`, then start again.
    void holdBack(const QByteArray &proxy, std::chrono::milliseconds span);
    void defer(CurlTransfer &t);
    void shutDown();
    x509_store_st *store(const QByteArray &extra);
    // On the caller's thread, at the application's end: the thread stops, its transfers with it.
    static void stopThread();

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long ms, void *self);
    static int onProgress(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static CURLcode onSslContext(CURL *easy, void *sslContext, void *self);
    static size_t onBodyOf(char *data, size_t size, size_t count, void *transfer);
    static size_t onHeaderOf(char *data, size_t size, size_t count, void *transfer);
    static curl_socket_t onOpenSocket(void *transfer, curlsocktype purpose, curl_sockaddr *address);
    static int onCloseSocket(void *self, curl_socket_t socket);
    // Idle connections that received bytes after their reply ended are made dead for libcurl, which
    // then never sends a request on them.
    void dropSpoiled();
    // Whether `t`, failed with `result`, met a connection its server had spoiled and may be sent
    // again on a fresh one as it is.
    static bool retriable(CurlTransfer &t, CURLcode result);
    // The transfer, taken out of libcurl, is set to start again from the beginning.
    std::shared_ptr<CurlTransfer> takeOut(CurlTransfer &t);
    void restart(CurlTransfer &t);
    // The response's head, taken as the reply's (mutex held).
    static void publishHeadLocked(CurlTransfer &t);

    QThread *m_thread = nullptr;
    std::atomic<bool> m_quitting{false};
    // The libcurl call running now and the thread's CPU time when it began (network thread).
    std::atomic<bool> m_inCall{false};
    std::chrono::nanoseconds m_callSince{};
    // The proxy of the transfer that held the call running now (empty: none, or no proxy).
    QByteArray m_heldBy;
    // Proxies that held the thread, and the tunnels through them waiting to start again.
    std::map<QByteArray, std::vector<std::shared_ptr<CurlTransfer>>> m_heldBack;

    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr;
    QTimer *m_timer = nullptr;
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    std::map<curl_socket_t, Watch> m_watches;
    std::map<CURL *, std::shared_ptr<CurlTransfer>> m_transfers;
    // Every socket libcurl has open: the transfer using it (null once that one has ended: the
    // connection is idle, kept for the next), and whether it was found spoiled.
    struct Socket {
        const CurlTransfer *user = nullptr;
        bool spoiled = false;
    };
    std::map<curl_socket_t, Socket> m_sockets;
    x509_store_st *m_store = nullptr;
    QByteArray m_storeExtra;

    QMutex m_trustMutex;
    QList<QSslCertificate> m_trusted;
    QByteArray m_extraPem;
};

} // namespace net
