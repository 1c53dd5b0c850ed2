#pragma once
#include "platform/net/CurlEngine.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <limits>
#include <memory>

namespace net {

class BodyDecoder;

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

    // Takes what the network thread has for this reply and sends the signals for it; queued by
    // its transfer.
    void pull();
    friend struct CurlTransfer;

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
