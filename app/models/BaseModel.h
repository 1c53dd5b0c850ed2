#pragma once
#include "app/models/AppError.h"

#include <QCborValue>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <optional>
#include <type_traits>

class ModelClass;

// One entry of a model's key table: a property filled from a JSON key other than its own name,
// or a list property whose elements are models of another class.
struct ModelKey {
    const char *property = nullptr;
    QString jsonKey;                             // empty: the property's own name
    const ModelClass &(*element)() = nullptr;    // list of models: the element class
    QMetaType listType;                          // the property type a list field must have

    static ModelKey rename(const char *property, const QString &jsonKey) { return {property, jsonKey, nullptr, {}}; }
    template <typename T>
    static ModelKey array(const char *property, const QString &jsonKey = {});
};
using ModelKeyTable = QList<ModelKey>;

// Declares a model class to the mapper; goes right after Q_OBJECT in every model.
#define VELMORA_MODEL(Class)                                                                               \
public:                                                                                                    \
    using ModelSelf = Class;                                                                               \
    const ModelClass &modelClass() const override { return ModelClass::of<Class>(); }                     \
                                                                                                           \
private:

// The base of every response model. Fields are Q_PROPERTYs of the subclasses (texts, lists of
// models, or numbers and flags); the mapper fills and reads them through QMetaObject by the class's
// key table. Every property not named in the table maps under its own name.
class BaseModel : public QObject {
    Q_OBJECT
public:
    using ModelSelf = BaseModel;
    explicit BaseModel(QObject *parent = nullptr);

    // Renames and list element classes; empty here, so a class without a table maps by name.
    static ModelKeyTable keyTable() { return {}; }
    // The class's plain text members, which the mapper fills in place (each is matched to its
    // property once, by value, when the class is first used). Optional: a text property without
    // one is written through its generated setter.
    static QList<QString BaseModel::*> textMembers() { return {}; }
    virtual const ModelClass &modelClass() const;

    // The integer value of a text field: an optional sign and the leading digits; empty or
    // non-numeric text reads 0, out-of-range values saturate.
    static qint64 integerValue(const QString &text);
    // The integer value of a JSON value that may carry a count: a number exactly when it is an
    // integer that fits, else truncated and saturated (NaN reads 0); a text as above; anything
    // else 0. Never through an out-of-range float conversion.
    static qint64 integerValue(const QJsonValue &value);
    // The truth value of a flag field: true when, after blanks, an optional sign and zeros, the
    // first character is 1-9, "Y", "y", "T" or "t"; an empty text reads false.
    static bool boolValue(const QString &text);

    // Every field copied into a new model of the same class.
    QSharedPointer<BaseModel> copy() const;
    // Whether both are of the same class with equal fields (list elements compared in depth).
    bool isEqual(const BaseModel &other) const;
};

// What the mapper knows of one model class: how to make it, and its fields in declaration order.
class ModelClass {
public:
    enum class Kind { Text, Integer, Real, Flag, ModelList };
    struct Field {
        QMetaProperty property;
        QString jsonKey;
        // The class's own generated write of this property (its setter or member assignment) and
        // the property's index there, looked up once: a text is handed to it as the QString the
        // property is declared with, without a QVariant around it.
        void (*write)(QObject *, QMetaObject::Call, int, void **) = nullptr;
        int writeIndex = -1;
        // The entry of the class's text members behind this property, when it has one; -1 otherwise.
        int member = -1;
        Kind kind = Kind::Text;
        const ModelClass &(*element)() = nullptr;
    };
    using Factory = QSharedPointer<BaseModel> (*)();
    using ListFromModels = QVariant (*)(const QList<QSharedPointer<BaseModel>> &);
    using ModelsFromList = QList<QSharedPointer<BaseModel>> (*)(const QVariant &);
    // The i-th of the class's text members in a model of the class.
    using TextMember = QString &(*)(BaseModel &model, int i);

    template <typename T>
    static const ModelClass &of()
    {
        static_assert(std::is_base_of_v<BaseModel, T>, "models derive from BaseModel");
        static_assert(std::is_same_v<typename T::ModelSelf, T>, "the model class lacks VELMORA_MODEL");
        static const ModelClass cls(
            &T::staticMetaObject, int(textMembersOf<T>().size()),
            [](BaseModel &model, int i) -> QString & { return static_cast<T &>(model).*(textMembersOf<T>().at(i)); },
            [] { return QSharedPointer<BaseModel>(QSharedPointer<T>::create()); },
            T::keyTable(),
            [](const QList<QSharedPointer<BaseModel>> &models) {
                QList<QSharedPointer<T>> list;
                list.reserve(models.size());
                for (const auto &m : models)
                    list.append(m.template staticCast<T>());
                return QVariant::fromValue(list);
            },
            [](const QVariant &v) {
                QList<QSharedPointer<BaseModel>> models;
                const auto list = v.value<QList<QSharedPointer<T>>>();
                models.reserve(list.size());
                for (const auto &m : list)
                    models.append(m.template staticCast<BaseModel>());
                return models;
            });
        return cls;
    }
    // Member i of text of a model of this class (see textMembers()).
    QString &textMember(BaseModel &model, int i) const { return m_textMember(model, i); }

    // A class that has been used with of<T>() before, by its meta-object; null otherwise.
    static const ModelClass *find(const QMetaObject *meta);

    const QMetaObject *metaObject() const { return m_meta; }
    const char *className() const { return m_meta->className(); }
    QSharedPointer<BaseModel> create() const { return m_factory(); }
    const QList<Field> &fields() const { return m_fields; }

    // The class's JSON keys in the order a parsed object stores its keys, each with the fields it
    // fills, so an object is read in one pass: its keys usually come in this order, and each is
    // checked against the next expected one in place, without making a text of it.
    struct KeySlot {
        QCborValue key;
            QList<int> fields; // indexes into fields()
    };
    const QList<KeySlot> &keySlots() const { return m_keySlots; }
    // The slot of a key, or -1 for a key the class does not map.
    qsizetype slotOf(const QString &key) const { return m_slotOf.value(key, -1); }

    // The writes of one field: a text, a JSON number or flag (a value of type Double or Bool), a
    // null (zero for numbers; texts and lists stay as they are) and a list's mapped elements.
    void writeText(BaseModel &model, const Field &f, QString &text) const;
    static void writeScalar(BaseModel &model, const Field &f, const QJsonValue &value);
    static void writeNull(BaseModel &model, const Field &f);
    static void writeModels(BaseModel &model, const Field &f, const QList<QSharedPointer<BaseModel>> &models);
    QVariant listFromModels(const QList<QSharedPointer<BaseModel>> &models) const { return m_toList(models); }
    QList<QSharedPointer<BaseModel>> modelsFromList(const QVariant &list) const { return m_fromList(list); }

private:
    ModelClass(const QMetaObject *meta, int textMemberCount, TextMember textMember, Factory factory,
               const ModelKeyTable &keys, ListFromModels toList, ModelsFromList fromList);
    void matchTextMembers(int count);
    void orderKeys();

    template <typename T>
    static const QList<QString T::*> &textMembersOf()
    {
        static const QList<QString T::*> members = [] {
            QList<QString T::*> list;
            for (auto m : T::textMembers())
                list.append(m); // a base class's member is a member of T too
            return list;
        }();
        return members;
    }

    TextMember m_textMember;

    const QMetaObject *m_meta;
    Factory m_factory;
    ListFromModels m_toList;
    ModelsFromList m_fromList;
    QList<Field> m_fields;
    QList<KeySlot> m_keySlots;
    QHash<QString, qsizetype> m_slotOf;
};

template <typename T>
ModelKey ModelKey::array(const char *property, const QString &jsonKey)
{
    return {property, jsonKey, &ModelClass::of<T>, QMetaType::fromType<QList<QSharedPointer<T>>>()};
}

// The outcome of mapping a reply payload: the model (core::wrap of it) or the list of models
// (a QVariantList of wrapped models), or the 1005 error.
struct ModelParseResult {
    QVariant value;
    std::optional<AppError> error;
    bool ok() const { return !error.has_value(); }
};

// The JSON-to-model mapper. Rules: a text field takes only a JSON string; a number or flag field a
// JSON number or true/false; a list field a JSON array of objects, each mapped by its class. A null
// or missing key leaves the field empty (0 for numbers); unknown keys are ignored. Any other value
// fails the whole model, and one bad element fails the whole list.
namespace ModelMapper {

QSharedPointer<BaseModel> fromJson(const ModelClass &cls, const QJsonValue &json, AppError *error = nullptr);
std::optional<QList<QSharedPointer<BaseModel>>> arrayFromJson(const ModelClass &cls, const QJsonValue &json,
                                                              AppError *error = nullptr);
// From a stored dictionary (texts, numbers, lists and nested dictionaries), by the same rules.
QSharedPointer<BaseModel> fromDictionary(const ModelClass &cls, const QVariantMap &dict, AppError *error = nullptr);
// The model's fields under their JSON keys; empty texts kept, unset ones left out, lists as lists
// of dictionaries.
QVariantMap toDictionary(const BaseModel &model);
QJsonObject toJson(const BaseModel &model);

// For the API layer, with the class chosen at run time: the payload as one model or as a list.
ModelParseResult parseModel(const ModelClass &cls, const QJsonValue &payload);
ModelParseResult parseModels(const ModelClass &cls, const QJsonValue &payload);

template <typename T>
QSharedPointer<T> fromJson(const QJsonValue &json, AppError *error = nullptr)
{
    return fromJson(ModelClass::of<T>(), json, error).template staticCast<T>();
}

template <typename T>
std::optional<QList<QSharedPointer<T>>> arrayFromJson(const QJsonValue &json, AppError *error = nullptr)
{
    const auto models = arrayFromJson(ModelClass::of<T>(), json, error);
    if (!models)
        return std::nullopt;
    QList<QSharedPointer<T>> list;
    list.reserve(models->size());
    for (const auto &m : *models)
        list.append(m.template staticCast<T>());
    return list;
}

// The models of a list value made by parseModels (elements of another class are left out).
template <typename T>
QList<QSharedPointer<T>> unwrapList(const QVariant &value);

} // namespace ModelMapper

#include "platform/core/Variant.h"

template <typename T>
QList<QSharedPointer<T>> ModelMapper::unwrapList(const QVariant &value)
{
    QList<QSharedPointer<T>> list;
    for (const QVariant &v : value.toList()) {
        if (auto m = core::unwrap<T>(v))
            list.append(m);
    }
    return list;
}
