#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

// An object waiting for another application's answer: it takes the callback URLs whose scheme is
// its key.
class HandleOpenURLDelegate {
public:
    virtual ~HandleOpenURLDelegate() = default;
    // Whether the handler took the URL.
    virtual bool handleOpenURL(const QUrl &url) = 0;
    // The scheme of the callback URLs meant for this handler; empty for none.
    virtual QString getKey() const = 0;
};

// The URL-callback dispatcher: every URL the application is opened with comes here and goes to
// the first registered handler whose key is the URL's scheme. The list keeps its handlers alive
// while they wait. Main thread only.
class HandleOpenURLHelper : public QObject {
    Q_OBJECT
public:
    static HandleOpenURLHelper &shared();

    // Appends the handler (the same one may stand in the list more than once).
    void addHandleDelegate(const std::shared_ptr<HandleOpenURLDelegate> &handler);
    // A new attempt: every handler with the same key leaves first, so an earlier, stale one can
    // never take the answer meant for this one; then the handler is appended.
    void replaceHandleDelegate(const std::shared_ptr<HandleOpenURLDelegate> &handler);
    // Removes every occurrence of the handler.
    void removeHandleDelegate(const HandleOpenURLDelegate *handler);

    // Hands the URL to the first handler whose key equals its scheme (schemes compare without
    // regard to case, as URLs define them) and answers that handler's answer; false when none.
    bool handleOpenURL(const QUrl &url);

    bool contains(const HandleOpenURLDelegate *handler) const;
    int count() const { return int(m_handles.size()); }
    // Tests: forgets every handler.
    void removeAll();

private:
    HandleOpenURLHelper();
    QList<std::shared_ptr<HandleOpenURLDelegate>> m_handles;
};
