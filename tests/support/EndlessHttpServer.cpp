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
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this, contentType, framing, limit] {
            auto *server = new QTcpServer(m_context);
            if (!server->listen(QHostAddress::LocalHost))
                return;
            m_port = server->serverPort();
            const bool chunked = framing == Framing::Chunked;
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
            if (framing == Framing::Head)
                ; // the block below is header lines
            else if (framing == Framing::Chunked)
                head += "Transfer-Encoding: chunked\r\n\r\n";
            else if (framing == Framing::Announced)
                head += "Content-Length: " + QByteArray::number(limit) + "\r\n\r\n";
            else
                head += "Connection: close\r\n\r\n";
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server, head, chunked, framing, limit] {
                while (QTcpSocket *s = server->nextPendingConnection()) {
                    ++m_connections;
                    s->write(head);
                    // 1 MiB of body at a time: one block, or 64 chunks of 16 KiB.
                    const QByteArray block =
                        framing == Framing::Head ? ("X-Pad: " + QByteArray(1015, 'x') + "\r\n").repeated(1024)
                        : chunked                ? ("4000\r\n" + QByteArray(16 << 10, 'x') + "\r\n").repeated(64)
                                                 : QByteArray(1 << 20, 'x');
                    constexpr qint64 kBodyPerBlock = 1 << 20;
                    auto sentHere = std::make_shared<qint64>(0);
                    auto more = [this, s, block, sentHere, limit, chunked] {
                        if (*sentHere > limit)
                            return; // ended
                        if (*sentHere == limit) {
                            ++*sentHere;
                            if (chunked)
                                s->write("0\r\n\r\n");
                            s->disconnectFromHost();
                            return;
                        }
                        if (s->bytesToWrite() < block.size()) {
                            *sentHere = std::min(limit, *sentHere + kBodyPerBlock);
                            m_sent += kBodyPerBlock;
                            s->write(block);
                        }
                    };
                    QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

EndlessHttpServer::~EndlessHttpServer()
{
    QMetaObject::invokeMethod(m_context, [this] { qDeleteAll(m_context->children()); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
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
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace testsupport
