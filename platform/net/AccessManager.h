#pragma once
#include <QNetworkAccessManager>

namespace net {

class CurlEngine;

// The network access manager of every download of ours. Its http and https transfers run on
// libcurl (CurlReply), on the network thread of the one CurlEngine; the replies stay on this
// thread. The system's proxy settings (and http_proxy, https_proxy, no_proxy, through Qt's proxy
// factory) or the application's proxy apply, connections are kept and shared (six to a host),
// gzip and deflate are decoded as the reader reads and cookies are kept for the run. Each reply's
// read buffer is set where it is made, and no more than that is ever read ahead of the reader;
// BoundedBody lowers it to a body's cap and aborts past it. (Qt's own HTTP stack parses a chunked
// body on its network thread in a loop that neither the read buffer nor abort() reaches.) Other
// schemes stay on Qt's stack. A request whose header value holds CR, LF or NUL, or that brings TLS
// settings of its own, is never sent: its reply fails at once. A transfer time-out (the request's,
// else the manager's) fails a transfer that moves no byte for that long.
class AccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit AccessManager(QObject *parent = nullptr);

    // What a transfer may read ahead of the reader of its reply, in bytes.
    static constexpr qint64 kReadAhead = 256 * 1024;

    // Whether `value` may go out as a header value (no CR, LF or NUL: Qt writes them as they are,
    // and a line break would start a header or a request of the caller's choosing).
    static bool isSafeHeaderValue(const QByteArray &value);
    static bool hasSafeHeaders(const QNetworkRequest &request);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    CurlEngine *m_curl;
};

} // namespace net
