#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <vector>

namespace testsupport {

// A small HTTP server on loopback for web page tests: each path answers its page (HTTP/1.1, with
// its length, connection closed after the reply); an unknown path is 404. A path added with
// `addSilent` takes the request and never answers. Each path keeps the head of its last request.
class PageServer {
public:
    PageServer();
    bool isListening() const { return m_server.isListening(); }
    QString url(const QString &path) const;
    void add(const QString &path, const QByteArray &body, const QByteArray &contentType = "text/html; charset=utf-8",
             const QByteArray &extraHeaders = {});
    void addSilent(const QString &path);
    // Requests taken so far, by path.
    int hits(const QString &path) const { return m_hits.value(path); }
    // The value of header `name` in the last request for `path` ("" when it had none).
    QByteArray lastHeader(const QString &path, const QByteArray &name) const;

private:
    struct Page {
        QByteArray body, contentType, extraHeaders;
        bool silent = false;
    };
    QTcpServer m_server;
    QHash<QString, Page> m_pages;
    QHash<QString, int> m_hits;
    QHash<QString, QByteArray> m_lastHead;
};

// Pages that go on to "/landing.html" (title "landing") by themselves once loaded: a script's
// click() on a link, a script's submit() of a form, location set after load, a meta refresh.
struct SelfNavigatingPage {
    const char *name;
    QByteArray html;
};
const std::vector<SelfNavigatingPage> &selfNavigatingPages();

// The processes the browser engine's zygotes have started for this program (its renderers), with
// the engine's sandbox on or off, those that only wait to be reaped left out; never another
// program's, of the same user or not.
QList<qint64> rendererProcesses();

} // namespace testsupport
