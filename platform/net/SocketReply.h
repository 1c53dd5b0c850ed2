#pragma once
#include "platform/net/HttpResponseParser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

class QAbstractSocket;

namespace net {

// One HTTP/1.1 transfer (http or https) over a socket read on the main thread, as a QNetworkReply.
// The socket is read only while the body not yet taken by the caller is below the reply's
// readBufferSize, and the socket's own buffer is bounded before it connects, so a caller that sets
// a read buffer size is never handed, nor made to hold, more than that, whatever the peer sends
// and however late the caller runs. One connection per transfer ("Connection: close"); identity
// bodies only (no Accept-Encoding). Redirects follow the request's RedirectPolicyAttribute (the
// manager's policy when unset) up to maximumRedirectsAllowed, to http and https only; 301, 302
// and 303 turn a POST into a GET, 307 and 308 send it again. TLS uses the request's SSL
// configuration and never ignores an error. Time-outs are the caller's (abort()).
class SocketReply : public QNetworkReply {
    Q_OBJECT
public:
    // What the socket itself may buffer, and the most read from it at once.
    static constexpr qint64 kSocketBuffer = 64 * 1024;

    SocketReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QByteArray outgoing,
                QNetworkRequest::RedirectPolicy defaultPolicy, QObject *parent = nullptr);
    ~SocketReply() override;

    void abort() override;
    // As with Qt's own HTTP replies, closing stops the download.
    void close() override { abort(); }
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void start();
    void connectTo(const QUrl &url);
    void sendRequest();
    void schedulePump();
    void pump();
    // The head of a final response is in: answers false when the transfer moved on (a redirect
    // followed or refused).
    bool headReady();
    bool followRedirect();
    void complete();
    void onSocketError();
    void finishWith(NetworkError code, const QString &message);
    void dropSocket();

    QByteArray m_verb;
    QByteArray m_outgoing;
    QNetworkRequest::RedirectPolicy m_policy;
    int m_redirects = 0;
    QAbstractSocket *m_socket = nullptr;
    HttpResponseParser m_parser;
    QByteArray m_raw;    // read from the socket, not parsed yet
    QByteArray m_buffer; // body not yet taken by the caller
    qint64 m_received = 0;
    bool m_peerClosed = false;
    bool m_pumpQueued = false;
    bool m_pumping = false;
    bool m_done = false;
};

} // namespace net
