/*
 * Moves values between a QObject's Qt properties and string-keyed variant maps. initWithDictionary
 * and dictionaryToObj write each map entry whose key names a property, walking the class chain up
 * to QObject. toDictionary reads the properties back class by class, turning nested objects,
 * lists, maps and gadgets into maps and lists through getObjectInternal. A property that holds
 * nothing is left out, or given the null placeholder (a variant of std::nullptr_t) when isNSNull
 * is set. The rest loads JSON and property-list files from the Qt resources or the disk, answering
 * empty results when a file cannot be read or has the wrong shape.
 */
#include "kit/QRVBaseEntity.h"

#include "platform/core/PropertyList.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaProperty>

namespace {

// Map, hash and JSON object all count, so any of them is read back through toMap.
bool isDictionary(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash || id == QMetaType::QJsonObject;
}

// A property that holds nothing: the platform's nil.
bool isAbsent(const QVariant &v)
{
    // The null placeholder counts as absent too, so a placeholder held in a property is written
    // out like an empty one.
    if (!v.isValid() || QRVBaseEntity::isNullPlaceholder(v))
        return true;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        // Only a null text is absent: QString() is left out, while an empty but non-null text is
        // kept.
        return v.toString().isNull();
    case QMetaType::QByteArray:
        return v.toByteArray().isNull();
    case QMetaType::QObjectStar:
        return v.value<QObject *>() == nullptr;
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<QSharedPointer<QObject>>())
        return v.value<QSharedPointer<QObject>>().isNull();
    return false;
}

// The object held by a value, when it is one.
const QObject *objectIn(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QObjectStar)
        return v.value<QObject *>();
    if (v.metaType() == QMetaType::fromType<QSharedPointer<QObject>>())
        return v.value<QSharedPointer<QObject>>().get();
    // Covers pointers to any QObject subclass, whose variants carry their own type id; the stored
    // pointer is read straight from the variant's data.
    if (v.metaType().flags() & QMetaType::PointerToQObject)
        return *static_cast<QObject *const *>(v.constData());
    return nullptr;
}

} // namespace

QRVBaseEntity::QRVBaseEntity(QObject *parent) : QObject(parent) {}

// The marker for a missing value in maps. isNullPlaceholder checks for this type only, so an
// invalid QVariant is not a placeholder.
QVariant QRVBaseEntity::nullPlaceholder() { return QVariant::fromValue(nullptr); }

bool QRVBaseEntity::isNullPlaceholder(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

void QRVBaseEntity::initWithDictionary(const QVariantMap &dict)
{
    // Uses the dynamic metaObject, so a subclass gets its own properties filled as well as the
    // base ones.
    if (!dict.isEmpty())
        dictionaryToObj(this, metaObject(), dict);
}

void QRVBaseEntity::dictionaryToObj(QObject *object, const QMetaObject *cls, const QVariantMap &dict)
{
    if (!object || !cls || dict.isEmpty())
        return;
    // Each pass takes only the properties the class itself declares, from its offset on, so
    // QObject's own properties, such as objectName, are never written.
    for (; cls && cls != &QObject::staticMetaObject; cls = cls->superClass()) {
        for (int i = cls->propertyOffset(); i < cls->propertyCount(); ++i) {
            const QMetaProperty prop = cls->property(i);
            const auto it = dict.constFind(QString::fromLatin1(prop.name()));
            // Nested maps, placeholders and invalid values are skipped, leaving the property as it
            // was.
            if (it == dict.constEnd() || isNullPlaceholder(*it) || isDictionary(*it) || !it->isValid())
                continue;
            // A value of a kind the property cannot take is passed over.
            prop.write(object, *it);
        }
    }
}

QVariantMap QRVBaseEntity::toDictionary(bool isNSNull) const { return toDictionary(this, isNSNull); }

QVariantMap QRVBaseEntity::toDictionary(const QObject *object, bool isNSNull)
{
    return toDictionary(object, object ? object->metaObject() : nullptr, isNSNull);
}

QVariantMap QRVBaseEntity::toDictionary(const QObject *object, const QMetaObject *cls, bool isNSNull)
{
    QVariantMap dict;
    // Stops at QObject, so its own properties never appear.
    if (!object || !cls || cls == &QObject::staticMetaObject)
        return dict;
    // Reads only this class's own properties; the base classes follow through the recursion below.
    for (int i = cls->propertyOffset(); i < cls->propertyCount(); ++i) {
        const QMetaProperty prop = cls->property(i);
        const QVariant value = prop.read(object);
        const QString name = QString::fromLatin1(prop.name());
        if (!isAbsent(value))
            dict.insert(name, getObjectInternal(value, isNSNull));
        else if (isNSNull)
            dict.insert(name, nullPlaceholder());
    }
    const QMetaObject *super = cls->superClass();
    if (super && super != &QObject::staticMetaObject) {
        // Base-class entries win; a null placeholder from the base removes the key.
        const QVariantMap base = toDictionary(object, super, isNSNull);
        for (auto it = base.constBegin(); it != base.constEnd(); ++it) {
            if (isNullPlaceholder(it.value()))
                dict.remove(it.key());
            else
                dict.insert(it.key(), it.value());
        }
    }
    return dict;
}

QVariant QRVBaseEntity::getObjectInternal(const QVariant &value, bool isNSNull)
{
    const int id = value.metaType().id();
    // Lists are rebuilt element by element; a QStringList becomes a plain list of texts.
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        QVariantList out;
        for (const QVariant &v : value.toList())
            out.append(getObjectInternal(v, isNSNull));
        return out;
    }
    if (isDictionary(value)) {
        const QVariantMap in = value.toMap();
        QVariantMap out;
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), getObjectInternal(it.value(), isNSNull));
        return out;
    }
    // Nested objects become maps by their own dynamic class, with the same isNSNull choice.
    if (const QObject *object = objectIn(value))
        return toDictionary(object, isNSNull);
    if (value.metaType().flags() & QMetaType::IsGadget) {
        QVariantMap out;
        const QMetaObject *mo = value.metaType().metaObject();
        // Gadgets have no QObject base, so their properties are read from 0.
        for (int i = 0; mo && i < mo->propertyCount(); ++i) {
            const QMetaProperty prop = mo->property(i);
            out.insert(QString::fromLatin1(prop.name()),
                       getObjectInternal(prop.readOnGadget(value.constData()), isNSNull));
        }
        return out;
    }
    // Texts, numbers, flags, null placeholders and other plain values stay as they are.
    return value;
}

QString QRVBaseEntity::description() const
{
    const QString base = QStringLiteral("<%1: 0x%2>")
                             .arg(QString::fromLatin1(metaObject()->className()))
                             .arg(quintptr(this), 0, 16);
    // Placeholders on, so the class's own absent properties show in the JSON as well.
    const QJsonDocument doc = QJsonDocument::fromVariant(toDictionary(true));
    return base + QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

QString QRVBaseEntity::resourcePath(const QString &name, const QString &type)
{
    // "icon" with "png" looks for icon.png; an empty type uses the name as given.
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    if (file.isEmpty())
        return {};
    const QString direct = QStringLiteral(":/") + file;
    // The root of the resources is tried first, then every resource directory below it, and the
    // first file of that name the iterator reaches wins.
    if (QFileInfo(direct).isFile())
        return direct;
    QDirIterator it(QStringLiteral(":/"), {file}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// Anything but a map, hash or JSON object gives an empty map.
QVariantMap QRVBaseEntity::asDictionary(const QVariant &v) { return isDictionary(v) ? v.toMap() : QVariantMap(); }

QVariantList QRVBaseEntity::plistArray(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QVariant> value = core::PropertyList::fromData(file.readAll());
    // Only a top-level array is answered; a dictionary, an unreadable file or an empty path all
    // give an empty list, the same as an empty array.
    if (!value || value->metaType().id() != QMetaType::QVariantList)
        return {};
    return value->toList();
}

std::optional<QVariant> QRVBaseEntity::jsonResource(const QString &name, const QString &type)
{
    const QString path = resourcePath(name, type);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error gives nullopt, as does a missing or unreadable resource; otherwise the
    // document's object or array comes back as a variant map or list.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc.toVariant();
}
