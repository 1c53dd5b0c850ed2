#pragma once
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <optional>

// A reflective entity base: fills a subclass's declared properties (Q_PROPERTY, read through
// QMetaObject) from a dictionary and turns them back into one. The most derived class's
// properties are handled first, then each base class's, up to this class.
class QRVBaseEntity : public QObject {
    Q_OBJECT
public:
    explicit QRVBaseEntity(QObject *parent = nullptr);

    // The dictionaries' null placeholder (what a JSON null becomes in a QVariant).
    static QVariant nullPlaceholder();
    static bool isNullPlaceholder(const QVariant &value);

    // Fills this object from `dict` (nothing when it is empty).
    void initWithDictionary(const QVariantMap &dict);

    template <typename T>
    static QSharedPointer<T> initWithDictionary(const QVariantMap &dict)
    {
        auto object = QSharedPointer<T>::create();
        dictionaryToObj(object.get(), &T::staticMetaObject, dict);
        return object;
    }

    // One new instance per element, in order; an element that is not a dictionary gives an
    // unfilled instance.
    template <typename T>
    static QList<QSharedPointer<T>> initWithsDictionarys(const QVariantList &list)
    {
        QList<QSharedPointer<T>> out;
        out.reserve(list.size());
        for (const QVariant &v : list)
            out.append(initWithDictionary<T>(asDictionary(v)));
        return out;
    }

    // The property-list file read as an array; empty when it is missing or holds no array.
    template <typename T>
    static QList<QSharedPointer<T>> initWithsContentsOfPlistFile(const QString &path)
    {
        return initWithsDictionarys<T>(plistArray(path));
    }
    template <typename T>
    static QList<QSharedPointer<T>> initWithsPlistResource(const QString &name, const QString &type)
    {
        return initWithsContentsOfPlistFile<T>(resourcePath(name, type));
    }
    // The resource's JSON as an array of entities, or nullopt when it is missing, unreadable,
    // not JSON or not an array.
    template <typename T>
    static std::optional<QList<QSharedPointer<T>>> initWithsJsonResource(const QString &name, const QString &type)
    {
        const std::optional<QVariant> json = jsonResource(name, type);
        if (!json || json->metaType().id() != QMetaType::QVariantList)
            return std::nullopt;
        return initWithsDictionarys<T>(json->toList());
    }
    template <typename T>
    static QSharedPointer<T> initWithJsonResource(const QString &name, const QString &type)
    {
        const std::optional<QVariant> json = jsonResource(name, type);
        if (!json || json->metaType().id() != QMetaType::QVariantMap)
            return {};
        return initWithDictionary<T>(json->toMap());
    }

    // Sets each declared property of `cls` (then of its bases) found in `dict`; null placeholders
    // and nested dictionaries are never set. Nothing happens unless all three are given.
    static void dictionaryToObj(QObject *object, const QMetaObject *cls, const QVariantMap &dict);

    QVariantMap toDictionary(bool isNSNull) const;
    static QVariantMap toDictionary(const QObject *object, bool isNSNull);
    static QVariantMap toDictionary(const QObject *object, const QMetaObject *cls, bool isNSNull);
    // Texts, numbers and null placeholders as they are, lists and dictionaries converted element
    // by element, objects as their own dictionaries.
    static QVariant getObjectInternal(const QVariant &value, bool isNSNull);

    // The class name and address followed by the pretty-printed dictionary.
    QString description() const;

    // Where a named resource of the application lives: the compiled-in resources, searched from
    // their root. Empty when there is none.
    static QString resourcePath(const QString &name, const QString &type);

private:
    static QVariantMap asDictionary(const QVariant &v);
    static QVariantList plistArray(const QString &path);
    static std::optional<QVariant> jsonResource(const QString &name, const QString &type);
};
