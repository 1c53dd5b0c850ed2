#pragma once
#include <QNetworkAccessManager>

namespace net {

// The network access manager of every download of ours, on Qt's own HTTP stack: the system's proxy
// settings (and http_proxy, https_proxy, no_proxy) apply, connections are shared (six to a host),
// gzip is decoded and cookies are kept in the manager's jar. Each reply's read buffer is set where
// it is made, so Qt's network thread reads no further than that ahead of the reader; BoundedBody
// lowers it to a body's cap and aborts past it. A request whose header value holds CR, LF or NUL
// is never sent: its reply fails at once.
class AccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit AccessManager(QObject *parent = nullptr);

    // What Qt's stack may read ahead of the reader of a reply, in bytes.
    static constexpr qint64 kReadAhead = 256 * 1024;

    // Whether `value` may go out as a header value (no CR, LF or NUL: Qt writes them as they are,
    // and a line break would start a header or a request of the caller's choosing).
    static bool isSafeHeaderValue(const QByteArray &value);
    static bool hasSafeHeaders(const QNetworkRequest &request);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace net
