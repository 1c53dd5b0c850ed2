#pragma once
#include "platform/net/AccessManager.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

class QNetworkReply;

namespace net {

// A reply's body taken as it arrives, never more than `limit` bytes of it held, whatever the
// reply's framing (Content-Length, chunked or close-delimited). The reply's read buffer is lowered
// to the limit when that is below AccessManager::kReadAhead, so the transfer reads no further than
// that ahead of us. A compressed body's encoded bytes count too, against encodedLimit(limit).
// `overLimit` runs once, as soon as the announced length, the bytes received or the encoded bytes
// pass their limit; the caller aborts the reply there. Lives as a child of the reply.
class BoundedBody : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadAhead = AccessManager::kReadAhead;

    // What a compressed body may send to decode to at most `limit`. An honest encoder never needs
    // much more than it decodes to (stored blocks add 5 bytes in 65,535, a gzip member 18, a
    // flush 5), so twice the limit takes any body whose decoded size fits, even one flushed every
    // few bytes, while one that yields next to nothing stops after as much work as one at the cap.
    static constexpr qint64 encodedLimit(qint64 limit) { return 2 * limit + 64 * 1024; }

    // Call right after the request is sent, before the event loop runs again.
    static BoundedBody *attach(QNetworkReply *reply, qint64 limit, std::function<void()> overLimit);

    // The one attached to `reply`; null when none is.
    static BoundedBody *of(const QNetworkReply *reply);

    // Once the reply has finished: the whole body, what is left read now; none when it passed the
    // limit (`overLimit` does not run from here).
    std::optional<QByteArray> take();

private:
    BoundedBody(QNetworkReply *reply, qint64 limit, std::function<void()> overLimit);
    // Takes what has arrived; false once the body is past the limit.
    bool readMore();
    void over();

    QNetworkReply *m_reply;
    qint64 m_limit;
    std::function<void()> m_overLimit;
    QByteArray m_body;
    bool m_over = false;
};

} // namespace net
