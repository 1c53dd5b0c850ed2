#pragma once
#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

class QNetworkReply;

namespace net {

// A reply's body taken as it arrives, never more than `limit` bytes of it held, whatever the
// reply's framing (Content-Length, chunked or close-delimited). Qt reads no further than
// kReadAhead bytes ahead of us from the socket; without that bound its network thread reads as
// fast as the peer sends, queues the data for the main thread and holds readyRead back while more
// is queued, so a fast endless body grows with no readyRead to stop it. `overLimit` runs once, as
// soon as the announced length or the bytes received pass the limit; the caller aborts the reply
// there. Lives as a child of the reply.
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
