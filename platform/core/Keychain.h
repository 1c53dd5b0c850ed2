#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace core {

// The keychain of generic-password items: each item is a set of text attributes (service,
// account, generic identifier, label, ...) and a secret. The secret is never stored as an
// attribute. Items live in the Secret Service (libsecret) under the app's own schema name; an
// in-memory store stands in for tests.
//
// The window's thread never blocks on the service: every call runs on a worker thread of the
// keychain's own, and the caller waits for it at most 1.5 s while its event loop keeps running
// (user input held back). When no Secret Service answers in that time (no session bus, no default
// collection, a locked collection, a service that is stopped), the keychain switches to its
// in-memory stand-in and logs it once; nothing prompts the user and nothing starts a bus. The
// stand-in keeps what is written for this run only, so a write it takes is a failure to the
// caller (add, update and remove answer false), who tells the user what that costs. The writes
// wait, in order, for the service: it is tried again on the scheduler (after 5 s, then less often,
// up to every minute) on a worker of its own, and once it takes them all the keychain uses it again.
class Keychain {
public:
    using Attributes = QMap<QString, QString>;
    struct Item {
        Attributes attributes;
        QByteArray secret;
    };

    // Attribute names of a generic-password item. Any other name may be used as well.
    static const QString Service;
    static const QString Account;
    static const QString Generic;
    static const QString Label;
    static const QString Description;
    static const QString AccessGroup;
    static const QString Accessible;

    // The first item (the oldest) whose attributes include every attribute of `query`.
    // An empty query finds nothing.
    static std::optional<Item> find(const Attributes &query);
    // Adds an item; an item with exactly the same attributes is replaced. False when it did not
    // reach the Secret Service (kept by the stand-in until the service answers).
    static bool add(const Attributes &attributes, const QByteArray &secret);
    // Every item matching `query` takes the given attributes (others stay) and, when given, the
    // new secret. Answers false when nothing matched, the change failed or only the stand-in took it.
    static bool update(const Attributes &query, const Attributes &attributes,
                       const std::optional<QByteArray> &secret = std::nullopt);
    // Deletes every item matching `query` (never all items: an empty query deletes nothing).
    // Answers true when something was deleted on the Secret Service (or the chosen memory store).
    static bool remove(const Attributes &query);

    // Keeps items in memory only (tests), or goes back to the Secret Service. A chosen memory store
    // is no stand-in: its writes answer true.
    static void useInMemoryStore(bool inMemory);
    // True while items are kept in memory: chosen, or after the Secret Service failed.
    static bool isUsingInMemoryStore();
    // Forgets the in-memory items, the counts and any earlier failure, and drops the connection
    // to the Secret Service (the next call connects again to DBUS_SESSION_BUS_ADDRESS).
    static void resetForTests();
    // Writes the stand-in took that wait for the Secret Service.
    static bool hasPendingWrites();
    // Tries the Secret Service with the waiting writes now, without waiting for the next try.
    static void retryNow();
    // The items of the in-memory store, oldest first.
    static QList<Item> memoryItems();

    // How many calls of each kind were made since the last reset (any store).
    struct Counts {
        int finds = 0;
        int adds = 0;
        int updates = 0;
        int removes = 0;
        int writes() const { return adds + updates + removes; }
    };
    static Counts counts();
};

} // namespace core
