#pragma once
#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

class QNetworkReply;

namespace net {

// A reply's body taken as it arrives, never more than `limit` bytes of it held, whatever the
// reply's framing (Content-Length, chunked or close-delimited). The reply's read buffer is set to
// kReadAhead (or the limit, when smaller): a SocketReply (what AccessManager makes for http and
// https) then reads no further than that ahead of us from its socket, from its first byte on,
// since it reads on our thread. (Qt's own HTTP stack reads on a thread of its own and may read
// without bound until the size reaches it, so it is not used for capped transfers.) `overLimit`
// runs once, as soon as the announced length or the bytes received pass the limit; the caller
// aborts the reply there. Lives as a child of the reply.
class BoundedBody : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadAhead = 256 * 1024;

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
