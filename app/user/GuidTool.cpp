/*
 * Keeps one device identifier per app install. Guid() answers from a copy held in memory for the
 * run, then from a keychain item, and otherwise makes a new uppercase UUID text and stores it.
 * TYKeyChain stores any QVariant by wrapping it in a map under "root" and writing that map as an
 * XML property list into a generic-password item. GuidTool keeps its identifier inside a map in
 * one such item. deleteGuid and resetForTests clear the in-memory copy, so the next Guid() reads
 * or makes the identifier again.
 */
#include "app/user/GuidTool.h"

#include "platform/core/Keychain.h"
#include "platform/core/PropertyList.h"

#include <QDebug>
#include <QUuid>

namespace {
const QString kAllInfo = QStringLiteral("com.tidemark.app.allinfo");
const QString kGuidKey = QStringLiteral("com.tidemark.app.guid");
const QString kAccessibleAfterFirstUnlock = QStringLiteral("kSecAttrAccessibleAfterFirstUnlock");

// A function-local static shared by Guid, deleteGuid and resetForTests; an empty value means no
// identifier is held yet.
QString &cachedGuid()
{
    static QString guid;
    return guid;
}

core::Keychain::Attributes attributesOf(const QVariantMap &query)
{
    core::Keychain::Attributes a;
    a.insert(core::Keychain::Service, query.value(QStringLiteral("kSecAttrService")).toString());
    a.insert(core::Keychain::Account, query.value(QStringLiteral("kSecAttrAccount")).toString());
    a.insert(core::Keychain::Accessible, query.value(QStringLiteral("kSecAttrAccessible")).toString());
    return a;
}
} // namespace

QVariantMap TYKeyChain::getKeychainQuery(const QString &key)
{
    return {{QStringLiteral("kSecClass"), QStringLiteral("kSecClassGenericPassword")},
            {QStringLiteral("kSecAttrService"), key},
            {QStringLiteral("kSecAttrAccount"), key},
            {QStringLiteral("kSecAttrAccessible"), kAccessibleAfterFirstUnlock}};
}

void TYKeyChain::save(const QString &key, const QVariant &data)
{
    const auto attributes = attributesOf(getKeychainQuery(key));
    // Removing first turns save into a replace, so any earlier value for the key is gone before
    // the new one is added.
    core::Keychain::remove(attributes);
    // The value is archived as a property list inside the item's secret.
    core::Keychain::add(attributes, core::PropertyList::toXml(QVariantMap{{QStringLiteral("root"), data}}));
}

QVariant TYKeyChain::load(const QString &key)
{
    const auto item = core::Keychain::find(attributesOf(getKeychainQuery(key)));
    if (!item)
        return {};
    QString error;
    const auto archive = core::PropertyList::fromData(item->secret, &error);
    // Anything other than a map with a "root" entry counts as unreadable and answers an invalid
    // QVariant, just as a missing item does.
    if (!archive || archive->typeId() != QMetaType::QVariantMap || !archive->toMap().contains(QStringLiteral("root"))) {
        qWarning().noquote() << QStringLiteral("Unarchive of %1 failed: %2")
                                    .arg(key, error.isEmpty() ? QStringLiteral("not an archive") : error);
        return {};
    }
    return archive->toMap().value(QStringLiteral("root"));
}

void TYKeyChain::remove(const QString &key) { core::Keychain::remove(attributesOf(getKeychainQuery(key))); }

QString GuidTool::Guid()
{
    if (!cachedGuid().isEmpty())
        return cachedGuid();
    const QString stored = TYKeyChain::load(kAllInfo).toMap().value(kGuidKey).toString();
    // A missing item or map gives an empty text. Only stored texts longer than nine characters are
    // accepted; anything shorter is replaced by a new identifier.
    if (stored.size() > 9) {
        cachedGuid() = stored;
        return stored;
    }
    const QString guid = makeGuid();
    saveGuid(guid);
    cachedGuid() = guid;
    return guid;
}

// Writes a map holding only the identifier, replacing the whole item under kAllInfo.
void GuidTool::saveGuid(const QString &guid) { TYKeyChain::save(kAllInfo, QVariantMap{{kGuidKey, guid}}); }

QString GuidTool::makeGuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void GuidTool::deleteGuid()
{
    TYKeyChain::remove(kAllInfo);
    cachedGuid().clear();
}

void GuidTool::resetForTests() { cachedGuid().clear(); }
