/*
 * Serves never-ending HTTP replies from loopback on a thread of its own, and reads process memory
 * and descriptor counts from Linux /proc. Each constructor builds the status and header lines;
 * serve, or the redirect constructor, then moves a context QObject to m_thread and creates the
 * QTcpServer there through a blocking queued call, so m_port is already set when the constructor
 * returns. Each socket refills itself from bytesWritten whenever less than one block is waiting,
 * which paces sending to the client's reading. The destructors delete the context's children on
 * its own thread before stopping it.
 */
#include "tests/support/EndlessHttpServer.h"

#include "platform/core/ProcessMemory.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace testsupport {

EndlessHttpServer::EndlessHttpServer(const QByteArray &contentType, Framing framing, qint64 limit)
{
    // With Head framing, the repeated unit is a 1024-byte header line (7 + 1015 + 2 bytes), so the
    // headers never end; the other framings repeat a single body byte.
    const QByteArray unit = framing == Framing::Head ? "X-Pad: " + QByteArray(1015, 'x') + "\r\n" : QByteArray("x");
    serve("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n", {}, unit, framing, limit);
}

EndlessHttpServer::EndlessHttpServer(const QByteArray &contentType, Compressed shape, Framing framing, qint64 limit)
{
    const Shape s = shapeOf(shape);
    serve("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Encoding: " + s.encoding + "\r\n", s.prefix,
          s.unit, framing, limit);
}

EndlessHttpServer::Shape EndlessHttpServer::shapeOf(Compressed shape)
{
    const QByteArray gzipHead("\x1f\x8b\x08\x00\0\0\0\0\0\x03", 10);
    const QByteArray emptyStored("\0\0\0\xff\xff", 5); // a block that is not the last, of no bytes
    Shape s{"gzip", {}, {}};
    switch (shape) {
    case Compressed::EmptyDeflateBlocks:
        // The deflate shape has no gzip head: its prefix opens the stream, and every unit is one
        // empty stored block, so however much arrives it decodes to nothing.
        s = {"deflate", "\x78\x9c", emptyStored};
        break;
    case Compressed::EndlessGzipName:
        s.prefix = gzipHead;
        s.prefix[3] = 0x08; // FNAME: a name ended by a zero byte, which never comes
        s.unit = "x";
        break;
    case Compressed::EmptyGzipMembers:
        // The head, a last fixed block of nothing, then the CRC and length of nothing.
        s.unit = gzipHead + QByteArray("\x03\0\0\0\0\0\0\0\0\0", 10);
        break;
    case Compressed::Trickle:
        s.prefix = gzipHead;
        // 6553 empty blocks of 5 bytes make 32765 bytes; with the 6-byte tail, each unit is 32771
        // bytes.
        s.unit = emptyStored.repeated(6553) + QByteArray("\0\x01\0\xfe\xffx", 6);
        break;
    }
    return s;
}

void EndlessHttpServer::serve(QByteArray head, const QByteArray &prefix, const QByteArray &unit, Framing framing,
                              qint64 limit)
{
    // The context is moved before the thread starts, and the server and sockets are made its
    // children, so they are created and destroyed on m_thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    const bool chunked = framing == Framing::Chunked;
    if (framing == Framing::Head)
        ; // the units are header lines
    else if (chunked)
        head += "Transfer-Encoding: chunked\r\n\r\n";
    else if (framing == Framing::Announced)
        head += "Content-Length: " + QByteArray::number(limit) + "\r\n\r\n";
    else
        head += "Connection: close\r\n\r\n";
    // About 1 MiB of body at a time, whole units; chunked, in chunks of 16 KiB.
    const QByteArray raw = unit.repeated(std::max<qsizetype>(1, (1 << 20) / unit.size()));
    // Splits bytes into chunks of at most 16 KiB, each preceded by its size in hex; an empty
    // prefix frames to nothing rather than to a zero chunk. Framing happens once, so every refill
    // reuses the same framed block.
    const auto frame = [chunked](const QByteArray &bytes) {
        if (!chunked)
            return bytes;
        QByteArray out;
        for (qsizetype at = 0; at < bytes.size(); at += 16 << 10) {
            const QByteArray piece = bytes.mid(at, 16 << 10);
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        return out;
    };
    const QByteArray first = frame(prefix), block = frame(raw);
    // Counts body bytes only, so chunk size lines are not included in sent() or in the limit.
    const qint64 bodyPerBlock = raw.size();
    QMetaObject::invokeMethod(
        m_context,
        [this, head = head + first, block, bodyPerBlock, chunked, limit, sentFirst = qint64(prefix.size())] {
            auto *server = new QTcpServer(m_context);
            // If listen fails, the port stays 0 and isListening() reports false.
            if (!server->listen(QHostAddress::LocalHost))
                return;
            m_port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [=, this] {
                while (QTcpSocket *s = server->nextPendingConnection()) {
                    ++m_connections;
                    s->write(head);
                    // The count sits in a shared_ptr because the refill lambda is copied into the
                    // connection and must update the same value on every signal.
                    auto sentHere = std::make_shared<qint64>(sentFirst);
                    m_sent += sentFirst;
                    auto more = [this, s, block, bodyPerBlock, sentHere, limit, chunked] {
                        // A count above the limit marks a finished reply, so later bytesWritten
                        // signals write nothing.
                        if (*sentHere > limit)
                            return; // ended
                        // At the limit, the reply ends with the chunked terminator when chunked,
                        // then a graceful close; the count is pushed past the limit so this runs
                        // once.
                        if (*sentHere >= limit) {
                            *sentHere = limit + 1;
                            if (chunked)
                                s->write("0\r\n\r\n");
                            s->disconnectFromHost();
                            return;
                        }
                        // Queues a new block only when less than one block is still waiting. For
                        // example, with a limit of 3 MiB, 1 MiB blocks and no prefix, three
                        // refills bring the count to 3 MiB and the next signal ends the reply.
                        if (s->bytesToWrite() < block.size()) {
                            *sentHere = std::min(limit, *sentHere + bodyPerBlock);
                            m_sent += bodyPerBlock;
                            s->write(block);
                        }
                    };
                    // The head's own bytesWritten triggers the first refill; the socket is the
                    // slot's context, so the slot dies with the socket.
                    QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

EndlessHttpServer::~EndlessHttpServer()
{
    // The server and sockets belong to m_thread and are deleted there, so this must happen before
    // the thread quits.
    QMetaObject::invokeMethod(m_context, [this] { qDeleteAll(m_context->children()); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Deleted only once the thread has stopped and nothing runs on it.
    delete m_context;
}

QString EndlessHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

EndlessRedirectServer::EndlessRedirectServer(const QByteArray &location)
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this, location] {
            auto *server = new QTcpServer(m_context);
            if (!server->listen(QHostAddress::LocalHost))
                return;
            m_port = server->serverPort();
            const QByteArray head = "HTTP/1.1 302 Found\r\nLocation: " + location +
                                    "\r\nContent-Type: text/html\r\nContent-Length: 1000000000000000\r\n\r\n";
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server, head] {
                while (QTcpSocket *s = server->nextPendingConnection()) {
                    s->write(head);
                    const QByteArray block(1 << 20, 'x');
                    QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s, block] {
                        // Uses the same pacing as the endless server but with no limit: a 1 MiB
                        // block whenever less than that is still queued.
                        if (s->bytesToWrite() < block.size()) {
                            m_sent += block.size();
                            s->write(block);
                        }
                    });
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

EndlessRedirectServer::~EndlessRedirectServer()
{
    QMetaObject::invokeMethod(m_context, [this] { qDeleteAll(m_context->children()); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

QString EndlessRedirectServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

qint64 peakMemory()
{
    return core::peakResidentBytes(QCoreApplication::applicationPid());
}

bool resetPeakMemory()
{
    // "5" sets the peak back to the resident size of now.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Succeeds only when the file opens and its single byte is written in full.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

int openDescriptors()
{
    // Each entry in /proc/self/fd is one open descriptor; the filters count those links and leave
    // out the dot entries.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace testsupport
