#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// Keys of a keychain item's dictionary: its attributes, its secret (kSecValueData, text in memory,
// UTF-8 bytes in the keychain) and the search controls.
inline const QString kSecClass = QStringLiteral("kSecClass");
inline const QString kSecClassGenericPassword = QStringLiteral("kSecClassGenericPassword");
inline const QString kSecAttrAccount = QStringLiteral("kSecAttrAccount");
inline const QString kSecAttrService = QStringLiteral("kSecAttrService");
inline const QString kSecAttrGeneric = QStringLiteral("kSecAttrGeneric");
inline const QString kSecAttrLabel = QStringLiteral("kSecAttrLabel");
inline const QString kSecAttrDescription = QStringLiteral("kSecAttrDescription");
inline const QString kSecAttrAccessGroup = QStringLiteral("kSecAttrAccessGroup");
inline const QString kSecAttrAccessible = QStringLiteral("kSecAttrAccessible");
inline const QString kSecValueData = QStringLiteral("kSecValueData");
inline const QString kSecMatchLimit = QStringLiteral("kSecMatchLimit");
inline const QString kSecMatchLimitOne = QStringLiteral("kSecMatchLimitOne");
inline const QString kSecReturnAttributes = QStringLiteral("kSecReturnAttributes");
inline const QString kSecReturnData = QStringLiteral("kSecReturnData");

// One generic-password item of the keychain (core::Keychain), found by its generic attribute (the
// identifier) inside an optional access group, held as an in-memory dictionary of attributes and
// written through to the keychain on every change. Reads never touch the keychain. A failed write
// leaves the dictionary with the new values and is answered to the caller (false), who may tell
// the user what it costs. Main thread only.
class QRVKeychainItemWrapper : public QObject {
    Q_OBJECT
public:
    // Opens the item; an empty access group means none. Nothing is written until a value changes.
    explicit QRVKeychainItemWrapper(const QString &identifier, const QString &accessGroup = {},
                                    QObject *parent = nullptr);

    // The held value, or an invalid QVariant (nil).
    QVariant objectForKey(const QString &key) const;
    // An invalid value is ignored, an equal one changes nothing; otherwise stored and written.
    // False when the write did not reach the keychain (core::Keychain kept it in memory only).
    bool setObject(const QVariant &value, const QString &key);
    // Deletes the item and sets account, label, description and value to "" (other keys stay).
    void resetKeychainItem();
    // Adds the item, or updates it when it exists; false when that did not reach the keychain.
    bool writeToKeychain();

    // The dictionary as the keychain takes it: kSecClass set, kSecValueData as UTF-8 bytes.
    QVariantMap dictionaryToSecItemFormat(const QVariantMap &dictionaryToConvert) const;
    // Attributes returned by the keychain, with the item's secret added as text under kSecValueData.
    QVariantMap secItemFormatToDictionary(const QVariantMap &dictionaryToConvert) const;

    QVariantMap keychainItemData() const { return m_keychainItemData.value_or(QVariantMap()); }
    QVariantMap genericPasswordQuery() const { return m_genericPasswordQuery; }

private:
    std::optional<QVariantMap> m_keychainItemData;
    QVariantMap m_genericPasswordQuery;
};
