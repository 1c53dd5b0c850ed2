#pragma once
#include "tools/devservice/core/Http.h"

#include <QObject>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace devservice {

// HTTP/1.1 over QTcpServer on 127.0.0.1: parses requests (Content-Length or chunked bodies,
// keep-alive, one request at a time per connection) and hands each to the dispatcher, which
// answers through the Responder now, later or never.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Dispatcher = std::function<void(const Request &, const Responder &)>;

    explicit HttpServer(Dispatcher dispatcher, QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    void close();

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

private:
    QTcpServer m_server;
    Dispatcher m_dispatcher;
};

// One client connection.
class Connection : public QObject {
    Q_OBJECT
public:
    Connection(QTcpSocket *socket, HttpServer::Dispatcher dispatcher, QObject *parent);

private:
    enum class Parse { Incomplete, Done, Error };
    void onReadyRead();
    void process();
    Parse parseOne(Request *request, int *errorStatus);
    void send(const Reply &reply, bool close);

    QTcpSocket *m_socket;
    HttpServer::Dispatcher m_dispatcher;
    QByteArray m_buffer;
    bool m_busy = false;       // a request is waiting for its answer
    bool m_closeAfter = false; // the client asked for Connection: close
    bool m_sentContinue = false;
    quint64 m_sequence = 0;
};

} // namespace devservice
