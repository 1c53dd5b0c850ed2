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
// (user input held back). Failures are quiet: when no Secret Service answers in that time (no
// session bus, no default collection, a locked collection, a service that is stopped), the
// keychain switches to its in-memory store, logs it once, and the items kept there are what the
// app sees for the rest of the run. Nothing prompts the user and nothing starts a bus.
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
    // Adds an item; an item with exactly the same attributes is replaced.
    static bool add(const Attributes &attributes, const QByteArray &secret);
    // Every item matching `query` takes the given attributes (others stay) and, when given, the
    // new secret. Answers false when nothing matched or the change failed.
    static bool update(const Attributes &query, const Attributes &attributes,
                       const std::optional<QByteArray> &secret = std::nullopt);
    // Deletes every item matching `query` (never all items: an empty query deletes nothing).
    // Answers true when something was deleted.
    static bool remove(const Attributes &query);

    // Keeps items in memory only (tests), or goes back to the Secret Service.
    static void useInMemoryStore(bool inMemory);
    // True while items are kept in memory: chosen, or after the Secret Service failed.
    static bool isUsingInMemoryStore();
    // Forgets the in-memory items, the counts and any earlier failure, and drops the connection
    // to the Secret Service (the next call connects again to DBUS_SESSION_BUS_ADDRESS).
    static void resetForTests();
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
