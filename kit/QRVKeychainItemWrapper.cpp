/*
 * Wraps one generic-password keychain item as an in-memory dictionary keyed by the kSec names,
 * translating those keys to and from core::Keychain attribute names. The constructor builds a
 * fixed search query from the identifier and optional access group, looks the item up, and either
 * loads its attributes and secret or starts a dictionary with blank fields. Reads come from the
 * dictionary alone. setObject stores a changed value and calls writeToKeychain, which updates the
 * stored item when the query finds one and adds it otherwise. The secret is text in the dictionary
 * and UTF-8 bytes in the keychain form that dictionaryToSecItemFormat builds.
 */
#include "kit/QRVKeychainItemWrapper.h"

#include "platform/core/Keychain.h"

#include <QHash>

using core::Keychain;

namespace {

// Dictionary keys that steer a search or carry the secret; they are never item attributes.
bool isControlKey(const QString &key)
{
    // toAttributes drops these keys, so a class, limit or return flag never reaches core::Keychain
    // as an attribute; the secret travels to it as a separate argument instead.
    return key == kSecClass || key == kSecValueData || key == kSecMatchLimit || key == kSecReturnAttributes ||
           key == kSecReturnData;
}

// Dictionary key -> keychain attribute name; any other key is stored under its own name.
const QHash<QString, QString> &attributeNames()
{
    // Built once, on the first call; dictionaryKey inverts it, so if two keys ever mapped to one
    // attribute name, the reverse lookup would keep only one of them.
    static const QHash<QString, QString> names = {
        {kSecAttrAccount, Keychain::Account},         {kSecAttrService, Keychain::Service},
        {kSecAttrGeneric, Keychain::Generic},         {kSecAttrLabel, Keychain::Label},
        {kSecAttrDescription, Keychain::Description}, {kSecAttrAccessGroup, Keychain::AccessGroup},
        {kSecAttrAccessible, Keychain::Accessible},
    };
    return names;
}

// Names outside the table come back unchanged, so unknown attributes round-trip under their own
// names.
QString dictionaryKey(const QString &attribute)
{
    // The reverse table is built once from attributeNames(), on the first lookup.
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> reverse;
        for (auto it = attributeNames().cbegin(); it != attributeNames().cend(); ++it)
            reverse.insert(it.value(), it.key());
        return reverse;
    }();
    return keys.value(attribute, attribute);
}

// Every value passes through QVariant::toString, so a non-text value such as a bool reaches the
// keychain in its string form.
Keychain::Attributes toAttributes(const QVariantMap &dictionary)
{
    Keychain::Attributes attributes;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (!isControlKey(it.key()))
            attributes.insert(attributeNames().value(it.key(), it.key()), it.value().toString());
    }
    return attributes;
}

// Keys pass through dictionaryKey, so Keychain::Account becomes kSecAttrAccount while the values
// stay as they are.
QVariantMap toDictionary(const Keychain::Attributes &attributes)
{
    QVariantMap dictionary;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        dictionary.insert(dictionaryKey(it.key()), it.value());
    return dictionary;
}

// The secret of a dictionary in keychain format; none when it holds no value.
std::optional<QByteArray> secretOf(const QVariantMap &secItem)
{
    const QVariant value = secItem.value(kSecValueData);
    // A missing key is told apart from an empty value: an empty string still gives an empty byte
    // array rather than none.
    if (!value.isValid())
        return std::nullopt;
    return value.toByteArray();
}

// The search: the first generic-password item holding the query's attributes.
std::optional<Keychain::Item> copyMatching(const QVariantMap &query)
{
    // The control keys are stripped first, so the search rests only on the attribute values of the
    // query.
    return Keychain::find(toAttributes(query));
}

} // namespace

QRVKeychainItemWrapper::QRVKeychainItemWrapper(const QString &identifier, const QString &accessGroup, QObject *parent)
    : QObject(parent)
{
    // The query holds class, identifier, optional group and search flags, and every
    // writeToKeychain reuses it to find the stored item.
    m_genericPasswordQuery.insert(kSecClass, kSecClassGenericPassword);
    m_genericPasswordQuery.insert(kSecAttrGeneric, identifier);
    if (!accessGroup.isEmpty())
        m_genericPasswordQuery.insert(kSecAttrAccessGroup, accessGroup);
    m_genericPasswordQuery.insert(kSecMatchLimit, kSecMatchLimitOne);
    m_genericPasswordQuery.insert(kSecReturnAttributes, true);

    // Found: the attributes are mapped back to dictionary keys, and a second search fetches the
    // secret.
    if (const auto found = copyMatching(m_genericPasswordQuery)) {
        m_keychainItemData = secItemFormatToDictionary(toDictionary(found->attributes));
    } else {
        // Not found: m_keychainItemData is still empty here, so resetKeychainItem only creates it
        // with blank fields. The identifier and group are then put back, so a first write
        // describes the item the query looks for.
        resetKeychainItem();
        m_keychainItemData->insert(kSecAttrGeneric, identifier);
        if (!accessGroup.isEmpty())
            m_keychainItemData->insert(kSecAttrAccessGroup, accessGroup);
    }
}

QVariant QRVKeychainItemWrapper::objectForKey(const QString &key) const
{
    // Before any dictionary exists, the answer is an invalid QVariant, just as it is for a key
    // that was never set.
    return m_keychainItemData ? m_keychainItemData->value(key) : QVariant();
}

bool QRVKeychainItemWrapper::setObject(const QVariant &value, const QString &key)
{
    // An invalid value counts as success and writes nothing.
    if (!value.isValid())
        return true;
    if (!m_keychainItemData)
        m_keychainItemData.emplace();
    // An equal value that is already held skips the keychain write.
    const auto held = m_keychainItemData->constFind(key);
    if (held != m_keychainItemData->cend() && *held == value)
        return true;
    // The value is stored before the write, so after a failed write the dictionary keeps it and
    // the call answers false.
    m_keychainItemData->insert(key, value);
    return writeToKeychain();
}

void QRVKeychainItemWrapper::resetKeychainItem()
{
    // An existing dictionary is removed from the keychain by its attributes in keychain form. The
    // dictionary itself stays, and only the four keys below are blanked.
    if (m_keychainItemData)
        Keychain::remove(toAttributes(dictionaryToSecItemFormat(*m_keychainItemData)));
    else
        m_keychainItemData.emplace();
    // kSecValueData is blanked too, so the next write carries an empty secret.
    for (const QString &key : {kSecAttrAccount, kSecAttrLabel, kSecAttrDescription, kSecValueData})
        m_keychainItemData->insert(key, QString());
}

bool QRVKeychainItemWrapper::writeToKeychain()
{
    // Nothing held means nothing to write, which counts as success.
    if (!m_keychainItemData)
        return true;
    QVariantMap secItem = dictionaryToSecItemFormat(*m_keychainItemData);
    const std::optional<QByteArray> secret = secretOf(secItem);
    // The item is searched again with the constructor's query, so an item added by an earlier
    // write is updated rather than added twice.
    if (const auto found = copyMatching(m_genericPasswordQuery)) {
        // The match for the update is the found item's own attributes plus the class, which
        // narrows it to that one item.
        QVariantMap query = toDictionary(found->attributes);
        query.insert(kSecClass, m_genericPasswordQuery.value(kSecClass));
        secItem.remove(kSecClass);
        // A value that could not be read is left as stored, never overwritten with nothing.
        return Keychain::update(toAttributes(query), toAttributes(secItem), secret);
    }
    // Not found: the item is added, with an empty secret when the dictionary holds no value.
    return Keychain::add(toAttributes(secItem), secret.value_or(QByteArray()));
}

QVariantMap QRVKeychainItemWrapper::dictionaryToSecItemFormat(const QVariantMap &dictionaryToConvert) const
{
    QVariantMap returnDictionary = dictionaryToConvert;
    // The class is set whatever the copy held. A held value is turned from text into UTF-8 bytes,
    // so the text "ab" becomes the bytes 0x61 0x62.
    returnDictionary.insert(kSecClass, kSecClassGenericPassword);
    const QVariant value = dictionaryToConvert.value(kSecValueData);
    if (value.isValid())
        returnDictionary.insert(kSecValueData, value.toString().toUtf8());
    return returnDictionary;
}

QVariantMap QRVKeychainItemWrapper::secItemFormatToDictionary(const QVariantMap &dictionaryToConvert) const
{
    QVariantMap returnDictionary = dictionaryToConvert;
    // kSecReturnData makes the search bring back the secret as well.
    returnDictionary.insert(kSecReturnData, true);
    returnDictionary.insert(kSecClass, kSecClassGenericPassword);
    const auto found = copyMatching(returnDictionary);
    // The search flag is no attribute; it leaves the dictionary also when the data is missing, so
    // later writes still describe the item.
    returnDictionary.remove(kSecReturnData);
    // On a match, the secret goes back in as text decoded from UTF-8; with no match, kSecValueData
    // stays as the input had it.
    if (found)
        returnDictionary.insert(kSecValueData, QString::fromUtf8(found->secret));
    return returnDictionary;
}
