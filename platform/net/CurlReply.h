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
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
class QThread;
class QTimer;
struct x509_store_st;

namespace net {

class BodyDecoder;
class CurlReply;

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
    };
    std::optional<Hop> rehop;
    bool rehopRefused = false;
    long earlierRedirects = 0; // followed by the engine before this handle
    curl_off_t lastDown = 0, lastUp = 0;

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
    // One libcurl call using more of the network thread's CPU than this is a peer feeding it
    // without end (a proxy's endless answer to CONNECT, skipped a byte at a time): that transfer
    // fails, the rest go on. CPU time, not the clock: a thread the system leaves waiting on a busy
    // machine has not been held by its peer.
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
    // The response's head, taken as the reply's (mutex held).
    static void publishHeadLocked(CurlTransfer &t);

    QThread *m_thread = nullptr;
    std::atomic<bool> m_quitting{false};
    // The libcurl call running now and the thread's CPU time when it began (network thread).
    std::atomic<bool> m_inCall{false};
    std::chrono::nanoseconds m_callSince{};

    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr;
    QTimer *m_timer = nullptr;
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    std::map<curl_socket_t, Watch> m_watches;
    std::map<CURL *, std::shared_ptr<CurlTransfer>> m_transfers;
    x509_store_st *m_store = nullptr;
    QByteArray m_storeExtra;

    QMutex m_trustMutex;
    QList<QSslCertificate> m_trusted;
    QByteArray m_extraPem;
};

// One http or https transfer on libcurl, seen as a QNetworkReply on the thread that made it. The
// engine's thread hands the bytes over and pauses the transfer once this reply holds its read
// buffer's worth (a compressed body: its encoded bytes); reading lets it go on. So no more than the
// read buffer (plus one socket read) is ever taken ahead of the reader, in every framing. A
// compressed body is decoded here as the reader makes room. abort() and deletion return at once,
// in every state; signals are sent from this thread's loop, so a slot may abort or delete any reply.
class CurlReply : public QNetworkReply {
    Q_OBJECT
public:
    // `body` is what the request sends (empty for none); `verb` its method ("GET", "POST", ...).
    CurlReply(CurlEngine &engine, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
              const QByteArray &verb, QByteArray body, qint64 timeoutMs, QObject *parent);
    ~CurlReply() override;

    void abort() override;
    void close() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    // A compressed body fails once more than `limit` of its encoded bytes have come, whatever they
    // decode to; `passed` runs there first (its caller aborts the reply, as for its decoded cap).
    void limitEncodedBody(qint64 limit, std::function<void()> passed);

protected:
    qint64 readData(char *data, qint64 maxSize) override;

    // Takes what the network thread has for this reply and sends the signals for it.
    Q_INVOKABLE void pull();

private:
    // Has pull() run on the next turn of the loop.
    void schedulePull();
    // Takes bytes as far as the read buffer has room; true when any came.
    bool takeBytes();
    void applyHeaders(int status, const QByteArray &reason, const QList<QPair<QByteArray, QByteArray>> &headers,
                      const QByteArray &effectiveUrl);
    void endWith(NetworkError error, const QString &text);
    qint64 held() const { return m_buffer.size() - m_read; }
    qint64 bound() const { return m_readBuffer > 0 ? m_readBuffer : std::numeric_limits<qint64>::max(); }

    CurlEngine &m_engine;
    std::shared_ptr<CurlTransfer> m_t;
    QByteArray m_buffer;
    qsizetype m_read = 0;
    qint64 m_readBuffer = 0; // 0: no bound
    bool m_decodes = false;  // the content encoding is ours to decode (the caller asked for none)
    std::unique_ptr<BodyDecoder> m_decoder;
    bool m_headersTaken = false;
    bool m_decodeFailed = false;
    bool m_decodeLimited = false;
    qint64 m_encodedLimit = -1; // -1: none
    qint64 m_encodedTaken = 0;
    std::function<void()> m_encodedPassed;
    bool m_inputEnded = false; // the transfer had ended, and every byte was taken, at the last take
    bool m_aborted = false;
    bool m_usesProxy = false;
    qint64 m_reported = -1;
};

} // namespace net
