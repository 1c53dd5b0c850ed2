/*
 * Serves fixed pages to web tests from a QTcpServer on the loopback address, answering each
 * request from the page table and then closing the connection. It also provides the
 * self-navigating test pages and finds the engine's renderer processes by reading /proc. Every
 * request feeds two tables that a test reads afterwards: the hit count per path and the head of
 * the last request per path. Pages can be added or replaced at any time before their request
 * arrives, because the reply looks its path up only once the full head is in.
 */
#include "tests/support/PageServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpSocket>
#include <QUrl>

namespace testsupport {

PageServer::PageServer()
{
    m_server.listen(QHostAddress::LocalHost);
    // Drains every pending connection on each signal, since one signal can stand for several; each
    // socket deletes itself once it is disconnected.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Peeks instead of reading, so a head split over several packets stays buffered
                // until its blank line arrives, and a later readyRead sees it whole.
                const QByteArray head = s->peek(64 * 1024);
                if (!head.contains("\r\n\r\n"))
                    return;
                // The head is complete; everything buffered is dropped, including any body bytes
                // already here.
                s->readAll();
                const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
                // The query is cut off, so the form page's "/landing.html?q=1" counts under
                // "/landing.html"; a request line without a target gives the empty path.
                const QString path = QUrl(QString::fromLatin1(line.value(1))).path();
                // Counted and recorded before the silent check, so a silent path still shows its
                // hits and its last head.
                ++m_hits[path];
                m_lastHead.insert(path, head.left(head.indexOf("\r\n\r\n")));
                const auto it = m_pages.constFind(path);
                // A silent page leaves the socket open with nothing written, so the client waits
                // until it gives up.
                if (it != m_pages.constEnd() && it->silent)
                    return;
                const bool found = it != m_pages.constEnd();
                const QByteArray body = found ? it->body : QByteArray("<title>404</title>not here");
                s->write((found ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n")) +
                         "Content-Type: " + (found ? it->contentType : QByteArray("text/html")) +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nCache-Control: no-store\r\nConnection: close\r\n" + (found ? it->extraHeaders : QByteArray()) +
                         "\r\n" + body);
                // Closing straight after the write is enough: the socket first sends what is still
                // buffered, as the Connection: close header announced.
                s->disconnectFromHost();
            });
        }
    });
}

QString PageServer::url(const QString &path) const
{
    // The path is appended as given, so it must begin with a slash.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void PageServer::add(const QString &path, const QByteArray &body, const QByteArray &contentType,
                     const QByteArray &extraHeaders)
{
    // Adding the same path again replaces its page.
    m_pages.insert(path, Page{body, contentType, extraHeaders, false});
}

void PageServer::addSilent(const QString &path) { m_pages.insert(path, Page{{}, {}, {}, true}); }

QByteArray PageServer::lastHeader(const QString &path, const QByteArray &name) const
{
    // Lines end in CR LF; splitting on LF and trimming removes the CR. The first header with a
    // matching name wins, and a path never requested has an empty head, so the result is empty.
    for (const QByteArray &line : m_lastHead.value(path).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

const std::vector<SelfNavigatingPage> &selfNavigatingPages()
{
    // Built once, on the first call, and kept for the program's life, so the returned reference
    // stays valid.
    static const std::vector<SelfNavigatingPage> pages = {
        {"click()", "<a id=a href=\"/landing.html\">x</a><script>onload = () => document.getElementById('a').click()</script>"},
        {"submit()", "<form action=\"/landing.html\"><input name=q value=1></form><script>onload = () => document.forms[0].submit()</script>"},
        {"location", "<script>setTimeout(() => { location.href = '/landing.html' }, 300)</script>"},
        {"meta refresh", "<meta http-equiv=refresh content=\"0;url=/landing.html\"><p>soon</p>"},
    };
    return pages;
}

QList<qint64> rendererProcesses()
{
    // The engine's processes descend from this program: its zygotes are its children (with the
    // sandbox on, one is an init process whose child is the zygote), and a renderer is forked by a
    // zygote and keeps its command line. A zygote stays single-threaded (it must, to fork); a
    // renderer runs threads. Only descendants count: other programs of the same user run engines.
    struct Process {
        qint64 parent = 0;
        int threads = 0;
    };
    QHash<qint64, Process> processes;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Non-numeric entries are skipped, and so are processes that ended between the listing and
        // the open.
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ... num_threads (the 20th field)": the name may hold spaces and
        // parentheses. Those that only wait to be reaped are left out.
        const QByteArray line = stat.readAll();
        // Fields are counted from after the closing parenthesis and its space, so index 0 is the
        // state (field 3), index 1 the parent id (field 4) and index 17 the thread count (field
        // 20, since 20 − 3 = 17).
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 18 && fields.at(0) != "Z")
            processes.insert(pid, {fields.at(1).toLongLong(), fields.at(17).toInt()});
    }
    const qint64 self = QCoreApplication::applicationPid();
    auto descends = [&](qint64 pid) {
        // Walks the parent chain up from the process itself. A pid missing from the table gives
        // parent 0 and ends the walk, as reaching pid 1 does, and 64 steps bound it.
        for (int depth = 0; depth < 64 && pid > 1; ++depth) {
            pid = processes.value(pid).parent;
            if (pid == self)
                return true;
        }
        return false;
    };
    QList<qint64> renderers;
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        // The cheap thread-count test runs before the parent walk and the cmdline read.
        if (it.value().threads < 2 || !descends(it.key()))
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
        if (command.open(QIODevice::ReadOnly) && command.readAll().split('\0').contains("--type=zygote"))
            renderers << it.key();
    }
    return renderers;
}

} // namespace testsupport
