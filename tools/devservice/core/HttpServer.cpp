/*
 * Accepts loopback TCP connections and gives each socket to its own Connection. A Connection
 * buffers the incoming bytes, parses one request at a time and passes it to the dispatcher along
 * with a responder. The responder writes the reply and queues parsing of any pipelined request
 * still in the buffer, while a sequence number and the busy flag make late or repeated answers do
 * nothing. A Connection deletes itself on disconnect and owns its socket.
 */
#include "tools/devservice/core/HttpServer.h"

#include <QPointer>
#include <QTcpSocket>

namespace devservice {

HttpServer::HttpServer(Dispatcher dispatcher, QObject *parent) : QObject(parent), m_dispatcher(std::move(dispatcher))
{
    // One newConnection signal can stand for several sockets, so all pending ones are drained.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection())
            new Connection(s, m_dispatcher, this);
    });
}

bool HttpServer::listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }

void HttpServer::close() { m_server.close(); }

Connection::Connection(QTcpSocket *socket, HttpServer::Dispatcher dispatcher, QObject *parent)
    : QObject(parent), m_socket(socket), m_dispatcher(std::move(dispatcher))
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes that arrived before readyRead was connected would otherwise wait for more data.
    if (socket->bytesAvailable() > 0)
        onReadyRead();
}

void Connection::onReadyRead()
{
    m_buffer += m_socket->readAll();
    process();
}

void Connection::process()
{
    // Waiting while busy keeps replies in request order.
    while (!m_busy && !m_buffer.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
        Request request;
        int errorStatus = 400;
        const Parse p = parseOne(&request, &errorStatus);
        if (p == Parse::Incomplete)
            return;
        // Framing is lost after a bad request, so the buffer is dropped and the connection closed
        // after the error reply (400 unless parseOne set 431 or 413).
        if (p == Parse::Error) {
            m_buffer.clear();
            send(Reply::text(Reply::reasonPhrase(errorStatus) + "\n", errorStatus), true);
            return;
        }
        m_busy = true;
        m_sentContinue = false;
        // The responder acts only if the number still matches and the connection is busy. A second
        // call, or a call after the connection is gone (null QPointer), does nothing.
        const quint64 seq = ++m_sequence;
        QPointer<Connection> self(this);
        m_dispatcher(request, [self, seq](const Reply &reply) {
            if (!self || self->m_sequence != seq || !self->m_busy)
                return;
            self->m_busy = false;
            self->send(reply, self->m_closeAfter);
            // The next pipelined request, if any, after this turn of the loop.
            QMetaObject::invokeMethod(self.data(), [self] {
                if (self)
                    self->process();
            }, Qt::QueuedConnection);
        });
    }
}

Connection::Parse Connection::parseOne(Request *request, int *errorStatus)
{
    // Incomplete leaves the buffer untouched, so every call reparses from the start and only Done
    // removes the request's bytes. More than 64 KiB without a blank line is a 431.
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > HttpServer::kMaxHeaderBytes) {
            *errorStatus = 431;
            return Parse::Error;
        }
        return Parse::Incomplete;
    }
    if (headEnd > HttpServer::kMaxHeaderBytes) {
        *errorStatus = 431;
        return Parse::Error;
    }
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    // Needs exactly three tokens, e.g. "GET /a?b=1 HTTP/1.1", and the target must start with "/".
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1."))
        return Parse::Error;
    request->method = first.at(0).toUpper();
    const QByteArray target = first.at(1);
    if (!target.startsWith('/'))
        return Parse::Error;
    const qsizetype q = target.indexOf('?');
    request->rawPath = q < 0 ? target : target.left(q);
    request->rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    request->path = percentDecode(request->rawPath, false);
    request->query = parseUrlEncoded(request->rawQuery);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines.at(i).trimmed();
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        // Repeated headers merge into one value: "Accept: a" and "Accept: b" give "a, b".
        if (request->headers.contains(name))
            request->headers[name] += ", " + value;
        else
            request->headers.insert(name, value);
    }
    // HTTP/1.0 is always closed after the reply, even when the client asks for keep-alive.
    m_closeAfter = request->header("connection").toLower().contains("close") || first.at(2) == "HTTP/1.0";

    const qsizetype bodyStart = headEnd + 4;
    // Chunk sizes are hex and ";extensions" are ignored. For "5\r\nhello\r\n0\r\n\r\n", "hello" is
    // taken, pos moves from 3 to 10, the zero chunk ends at 13, and an empty trailer line leaves
    // pos at 15 bytes past the head.
    if (request->header("transfer-encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype pos = bodyStart;
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return Parse::Incomplete;
            bool ok = false;
            const qlonglong size = m_buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return Parse::Error;
            // The cap is checked before the chunk's data has arrived, so the size line alone can
            // earn a 413.
            if (body.size() + size > HttpServer::kMaxBodyBytes) {
                *errorStatus = 413;
                return Parse::Error;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                // Trailers (ignored) end with an empty line.
                const qsizetype end = m_buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return Parse::Incomplete;
                if (end == pos) {
                    pos = end + 2;
                    break;
                }
                const qsizetype trailersEnd = m_buffer.indexOf("\r\n\r\n", pos);
                if (trailersEnd < 0)
                    return Parse::Incomplete;
                pos = trailersEnd + 4;
                break;
            }
            if (m_buffer.size() < pos + size + 2)
                return Parse::Incomplete;
            body += m_buffer.mid(pos, size);
            pos += size + 2;
        }
        request->body = body;
        m_buffer.remove(0, pos);
    } else {
        bool ok = true;
        const QByteArray lengthHeader = request->header("content-length");
        // With no Content-Length the body is empty. A non-numeric or negative value is a 400.
        const qlonglong length = lengthHeader.isEmpty() ? 0 : lengthHeader.toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Error;
        if (length > HttpServer::kMaxBodyBytes) {
            *errorStatus = 413;
            return Parse::Error;
        }
        if (m_buffer.size() < bodyStart + length) {
            // Sent once per request, since process() resets the flag only when the next request
            // starts.
            if (!m_sentContinue && request->header("expect").toLower() == "100-continue") {
                m_sentContinue = true;
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return Parse::Incomplete;
        }
        request->body = m_buffer.mid(bodyStart, length);
        m_buffer.remove(0, bodyStart + length);
    }

    const QByteArray contentType = request->header("content-type");
    const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
    // Only form and multipart bodies fill params and files; other types leave just the raw body.
    if (mediaType == "application/x-www-form-urlencoded") {
        request->params = parseUrlEncoded(request->body);
    } else if (mediaType == "multipart/form-data") {
        if (!parseMultipart(request->body, headerParameter(contentType, "boundary"), &request->parts))
            return Parse::Error;
        for (const Part &part : request->parts) {
            if (part.isFile)
                request->files.append({part.name, part.fileName, part.mediaType, part.data});
            else
                request->params.append({part.name, QString::fromUtf8(part.data)});
        }
    }
    return Parse::Done;
}

void Connection::send(const Reply &reply, bool close)
{
    // Content-Length is always written so that a kept-alive client can find where the body ends.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + Reply::reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += reply.body;
    m_socket->write(out);
    if (close)
        m_socket->disconnectFromHost();
}

} // namespace devservice
