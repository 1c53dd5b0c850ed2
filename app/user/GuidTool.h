#pragma once
#include <QString>
#include <QVariant>

// Keychain items holding one archived value each, found by a key used as both service and account.
class TYKeyChain {
public:
    static QVariantMap getKeychainQuery(const QString &key);
    static void save(const QString &key, const QVariant &data);
    // The stored value, or an invalid QVariant when there is none or it cannot be read.
    static QVariant load(const QString &key);
    static void remove(const QString &key); // "delete:"
};

// The device identifier: a UUID text made once and kept in the keychain item
// "com.tidemark.app.allinfo" under "com.tidemark.app.guid". Kept in memory for the run once made or
// read, so it cannot change between requests when the keychain fails.
class GuidTool {
public:
    static QString Guid();
    static void saveGuid(const QString &guid);
    static QString makeGuid();
    static void deleteGuid();
    // Tests: forget the identifier held for this run.
    static void resetForTests();
};
