#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

namespace testsupport {

// A small HTTP server on loopback for web page tests: each path answers its page (HTTP/1.1, with
// its length, connection closed after the reply); an unknown path is 404. A path added with
// `addSilent` takes the request and never answers.
class PageServer {
public:
    PageServer();
    bool isListening() const { return m_server.isListening(); }
    QString url(const QString &path) const;
    void add(const QString &path, const QByteArray &body, const QByteArray &contentType = "text/html; charset=utf-8");
    void addSilent(const QString &path);
    // Requests taken so far, by path.
    int hits(const QString &path) const { return m_hits.value(path); }

private:
    struct Page {
        QByteArray body, contentType;
        bool silent = false;
    };
    QTcpServer m_server;
    QHash<QString, Page> m_pages;
    QHash<QString, int> m_hits;
};

} // namespace testsupport
