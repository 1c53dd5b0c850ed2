#include "tests/support/PageServer.h"

#include <QTcpSocket>
#include <QUrl>

namespace testsupport {

PageServer::PageServer()
{
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const QByteArray head = s->peek(64 * 1024);
                if (!head.contains("\r\n\r\n"))
                    return;
                s->readAll();
                const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
                const QString path = QUrl(QString::fromLatin1(line.value(1))).path();
                ++m_hits[path];
                const auto it = m_pages.constFind(path);
                if (it != m_pages.constEnd() && it->silent)
                    return;
                const bool found = it != m_pages.constEnd();
                const QByteArray body = found ? it->body : QByteArray("<title>404</title>not here");
                s->write((found ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n")) +
                         "Content-Type: " + (found ? it->contentType : QByteArray("text/html")) +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        }
    });
}

QString PageServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void PageServer::add(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    m_pages.insert(path, Page{body, contentType, false});
}

void PageServer::addSilent(const QString &path) { m_pages.insert(path, Page{{}, {}, true}); }

} // namespace testsupport
