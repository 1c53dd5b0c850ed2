#pragma once
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <curl/curl.h>
#include <limits>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;
struct z_stream_s;

namespace net {

class CurlReply;

// The libcurl side of an AccessManager: one multi handle (its connections kept and shared, at most
// kMaxPerHost to a host, the rest queued) and one share handle (cookies, DNS answers and TLS
// sessions), driven by the thread's own loop through socket notifiers and a timer.
class CurlEngine : public QObject {
    Q_OBJECT
public:
    explicit CurlEngine(QObject *parent = nullptr);
    ~CurlEngine() override;

    static constexpr long kMaxPerHost = 6;
    static constexpr long kKeptConnections = 48;

private:
    friend class CurlReply;
    bool start(CurlReply *reply);
    // Takes the reply's transfer out, wherever it stands.
    void stop(CurlReply *reply);
    // The reply has something to send; sent once libcurl's call returns.
    void post(CurlReply *reply);
    // Reads what libcurl finished and sends what the replies have.
    void drain();
    void act(curl_socket_t socket, int events);
    // The certificates this process trusts beyond the system's (QSslConfiguration's default), as PEM.
    QByteArray extraCertificates();

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long ms, void *self);

    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr;
    QTimer *m_timer = nullptr;
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    std::map<curl_socket_t, Watch> m_watches;
    std::map<CURL *, QPointer<CurlReply>> m_transfers;
    QList<QPointer<CurlReply>> m_posted;
    bool m_drainQueued = false;
    QList<QSslCertificate> m_trusted;
    QByteArray m_extraPem;
};

// One http or https transfer on libcurl, seen as a QNetworkReply. Everything happens on the thread
// of its manager: libcurl reads from the socket only when that thread's loop turns, hands the bytes
// to this reply, and stops reading (pauses the transfer) once the reply holds its read buffer's
// worth; reading from the reply lets it go on. So no more than the read buffer (plus one socket
// read) is ever taken ahead of the reader, in every framing, and abort() stops the transfer at
// once. Signals are sent outside libcurl's calls, so a slot may abort or delete any reply.
class CurlReply : public QNetworkReply {
    Q_OBJECT
public:
    // `body` is what the request sends (empty for none); `verb` its method ("GET", "POST", ...).
    CurlReply(CurlEngine *engine, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
              const QByteArray &verb, QByteArray body, QObject *parent);
    ~CurlReply() override;

    void abort() override;
    void close() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // libcurl's callbacks (write, header), as plain functions of ours.
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    friend class CurlEngine;
    // Sets the transfer up; false when libcurl refused an option.
    bool prepare(QNetworkAccessManager::Operation op, const QByteArray &verb);
    // The transfer ended with libcurl's `result` (a CURLcode); its handle is still open.
    void ended(int result);
    // Sends what happened since the last time: new headers, new bytes, the end.
    void dispatch();
    // Decodes what has arrived of a compressed body, no further than the read buffer holds; false
    // when it does not decode.
    bool inflateMore();
    // A compressed body that ends or fails while being decoded ends the reply.
    void afterInflate(bool ok);
    void finishDeferred();
    qint64 rawHeld() const { return m_raw.size() - m_rawRead; }
    qint64 bound() const { return m_readBuffer > 0 ? m_readBuffer : std::numeric_limits<qint64>::max(); }
    // The headers of the response the body belongs to, taken as the reply's.
    void applyHeaders();
    void resumeIfRoom();
    qint64 held() const { return m_buffer.size() - m_read; }

    QPointer<CurlEngine> m_engine;
    CURL *m_easy = nullptr; // while the transfer runs
    curl_slist *m_headerList = nullptr;
    QByteArray m_body;
    QByteArray m_errorText; // libcurl's words on a failure (CURL_ERROR_SIZE)
    QByteArray m_buffer;
    qsizetype m_read = 0;
    qint64 m_readBuffer = 0; // 0: no bound
    bool m_decodes = false;  // the content encoding is ours to decode (the caller asked for none)
    // A gzip or deflate body: the bytes as they came, decoded only as the reader makes room, so a
    // small body that decodes to gigabytes holds no more than the read buffer at any time.
    std::unique_ptr<z_stream_s, void (*)(z_stream_s *)> m_inflater{nullptr, nullptr};
    bool m_rawDeflate = false; // "deflate" sent without its zlib wrapper, as some servers do
    QByteArray m_raw;
    qsizetype m_rawRead = 0;
    qint64 m_rawTotal = 0;
    bool m_inflateDone = false;
    bool m_decodeFailed = false;
    bool m_endDeferred = false; // the transfer ended with bytes still to decode
    bool m_follows = true;
    bool m_paused = false;
    bool m_aborted = false;
    // The response being received: its status line and headers, and whether they are the reply's.
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    bool m_headersTaken = false;
    bool m_headersComplete = false;
    // What dispatch() has to send.
    bool m_queued = false;
    bool m_metaPending = false;
    bool m_dataPending = false;
    bool m_endPending = false;
};

} // namespace net
