/*
 * Maps JSON objects onto QObject-based models through their Qt meta-properties, and maps models
 * back to JSON. Each model class builds one ModelClass that describes its fields by kind, JSON key
 * and fast write path, and registers it by meta-object. fill walks a JSON object in stored key
 * order and matches keys against the class's ordered key slots; fillField then converts each value
 * by its kind. A null text means the key was missing and an empty text means it was sent empty,
 * and writeText, copy, isEqual and toJson all keep that difference. A value of the wrong JSON type
 * fails the whole object, and the ModelMapper entry points turn that failure into the parse-failed
 * AppError.
 */
#include "app/models/BaseModel.h"

#include <QCborMap>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keyed by meta-object and filled by each ModelClass constructor; every read and write goes
// through registryLock.
QHash<const QMetaObject *, const ModelClass *> &registry()
{
    static QHash<const QMetaObject *, const ModelClass *> table;
    return table;
}

QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

ModelClass::Kind kindOf(const QMetaProperty &prop)
{
    switch (prop.metaType().id()) {
    case QMetaType::QString:
        return ModelClass::Kind::Text;
    case QMetaType::Int:
    case QMetaType::LongLong:
        return ModelClass::Kind::Integer;
    case QMetaType::Double:
        return ModelClass::Kind::Real;
    case QMetaType::Bool:
        return ModelClass::Kind::Flag;
    default:
        // Only QString, int, qint64, double and bool map. A property of any other type without a
        // key-table list entry stops the program while its class is being set up.
        qFatal("model property %s has a type the mapper does not handle", prop.name());
    }
}

// An empty text that is not null, so an empty reply field reads as present.
const QString &emptyText()
{
    static const QString empty(QLatin1String(""));
    return empty;
}

QVariant zeroOf(ModelClass::Kind kind)
{
    switch (kind) {
    case ModelClass::Kind::Integer:
        return 0;
    case ModelClass::Kind::Real:
        return 0.0;
    case ModelClass::Kind::Flag:
        return false;
    default:
        // Text and ModelList get an invalid QVariant, but writeNull never asks for those two
        // kinds.
        return {};
    }
}

// MEMBER properties skip a write that compares equal, and a null text equals an empty one; step
// over a placeholder so "sent empty" and "not sent" stay apart.
void writeText(const QMetaProperty &prop, QObject *object, const QString &text)
{
    // Example: the property holds null and the new text is a non-null "". The first write stores "
    // ", so the second write of "" differs from the stored value and lands. The reverse case takes
    // the same detour.
    if (text.isEmpty() && prop.read(object).toString().isNull() != text.isNull())
        prop.write(object, QStringLiteral(" "));
    prop.write(object, text);
}

bool fill(BaseModel &model, const ModelClass &cls, const QJsonObject &json);

QSharedPointer<BaseModel> mapObject(const ModelClass &cls, const QJsonObject &json)
{
    // A fresh model from the class factory. On failure it is dropped and an empty pointer is
    // returned, so callers never see a half-filled model.
    QSharedPointer<BaseModel> model = cls.create();
    if (!fill(*model, cls, json))
        return {};
    return model;
}

QSharedPointer<BaseModel> mapObject(const ModelClass &cls, const QJsonValue &json)
{
    if (!json.isObject())
        return {};
    return mapObject(cls, json.toObject());
}

// Maps each element of a JSON array, each model stored as `make` turns it; none when the value is
// not an array or any element is not an object of the class (one bad element fails the whole list).
template <typename T, typename Make>
std::optional<QList<T>> mapElements(const ModelClass &cls, const QJsonValue &json, Make make)
{
    if (!json.isArray())
        return std::nullopt;
    const QJsonArray array = json.toArray();
    QList<T> out;
    out.reserve(array.size());
    for (auto it = array.constBegin(); it != array.constEnd(); ++it) {
        const QJsonValueConstRef element = *it;
        // Example: [{"a":"1"}, 5] fails on the 5 even though the first element mapped.
        if (element.type() != QJsonValue::Object)
            return std::nullopt;
        QSharedPointer<BaseModel> m = mapObject(cls, element.toObject());
        if (!m)
            return std::nullopt;
        out.append(make(std::move(m)));
    }
    return out;
}

std::optional<QList<QSharedPointer<BaseModel>>> mapArray(const ModelClass &cls, const QJsonValue &json)
{
    return mapElements<QSharedPointer<BaseModel>>(cls, json, [](QSharedPointer<BaseModel> &&m) { return m; });
}

// A text written through the property's own generated code, typed as the property is declared.
void writeTextByProperty(const ModelClass::Field &f, BaseModel &model, QString &text)
{
    if (text.isEmpty() || !f.write) {
        // A JSON string that reads back null is stored as the non-null empty text, so the field
        // counts as sent.
        writeText(f.property, &model, text.isNull() ? emptyText() : text);
        return;
    }
    int status = -1;
    int flags = 0;
    // The argument layout of a property metacall: value pointer, an unused slot, then the status
    // and flags. Calling the generated static metacall directly skips the QVariant that
    // QMetaProperty::write would build.
    void *argv[] = {&text, nullptr, &status, &flags};
    f.write(&model, QMetaObject::WriteProperty, f.writeIndex, argv);
}

// An integer field's value from a JSON number: exact when the number is an integer that fits,
// else truncated and held within the field's range (NaN reads 0).
qint64 integerFromJson(const QJsonValue &v, qint64 min, qint64 max)
{
    const double d = v.toDouble();
    // toInteger returns the given default when the value is not an integer that fits, so the
    // minimum doubles as a failure marker. The double comparison tells a genuine minimum apart
    // from a failure.
    qint64 exact = v.toInteger(std::numeric_limits<qint64>::min());
    if (exact == std::numeric_limits<qint64>::min() && d != double(exact)) {
        if (std::isnan(d))
            return 0;
        // Examples: 1e19 saturates to max, -1e19 to min, 3.9 truncates to 3 and -3.9 to -3.
        if (d >= 0x1p63)
            exact = std::numeric_limits<qint64>::max();
        else if (d < -0x1p63)
            exact = std::numeric_limits<qint64>::min();
        else
            exact = qint64(std::trunc(d));
    }
    // For an int field the bounds are int's, so 3e9 becomes 2147483647.
    return std::clamp(exact, min, max);
}

// One field from its JSON value; false when the value's kind does not fit the field.
bool fillField(BaseModel &model, const ModelClass &cls, const ModelClass::Field &f, const QJsonValueConstRef v)
{
    const QJsonValue::Type type = v.type();
    // Null or absent values never fail. Scalars become zero; texts and lists keep what they held,
    // so a text that was never sent stays null.
    if (type == QJsonValue::Null || type == QJsonValue::Undefined) {
        ModelClass::writeNull(model, f);
        return true;
    }
    switch (f.kind) {
    case ModelClass::Kind::Text: {
        if (type != QJsonValue::String)
            return false;
        QString text = v.toString();
        cls.writeText(model, f, text);
        break;
    }
    case ModelClass::Kind::Integer:
    case ModelClass::Kind::Real:
    case ModelClass::Kind::Flag:
        // Numbers and bools are both accepted for every scalar kind; writeScalar converts between
        // them.
        if (type != QJsonValue::Double && type != QJsonValue::Bool)
            return false;
        ModelClass::writeScalar(model, f, QJsonValue(v));
        break;
    case ModelClass::Kind::ModelList: {
        // Each element must map fully, or this field, and with it the whole object, fails.
        const auto models = mapArray(f.element(), QJsonValue(v));
        if (!models)
            return false;
        ModelClass::writeModels(model, f, *models);
        break;
    }
    }
    return true;
}

// The object read once, key by key in the order it stores them. Each key is first compared in place
// with the one the class expects next (the usual case: the keys a class maps, in stored order); only
// a key that is not the expected one is made into a text and looked up.
bool fill(BaseModel &model, const ModelClass &cls, const QJsonObject &json)
{
    const QList<ModelClass::KeySlot> &keySlots = cls.keySlots();
    const QList<ModelClass::Field> &fields = cls.fields();
    const QCborMap keys = QCborMap::fromJsonObject(json); // the same storage, read as CBOR for its keys
    auto key = keys.constBegin();
    qsizetype next = 0;
    for (auto it = json.constBegin(), end = json.constEnd(); it != end; ++it, ++key) {
        qsizetype slot = next;
        // Example: slots a, b, c and a reply holding a, c. a matches slot 0; c misses the expected
        // slot 1, slotOf finds it at 2, and next becomes 3.
        if (slot >= keySlots.size() || key.key() != keySlots.at(slot).key) {
            slot = cls.slotOf(it.key());
            // Keys the class does not map are skipped without error.
            if (slot < 0)
                continue;
        }
        next = slot + 1;
        // One key can feed several fields that share it through the key table.
        for (int i : keySlots.at(slot).fields) {
            if (!fillField(model, cls, fields.at(i), *it))
                return false;
        }
    }
    return true;
}

void setError(AppError *error)
{
    // A null error pointer means the caller wants only the result.
    if (error)
        *error = AppError::parseFailed();
}

} // namespace

BaseModel::BaseModel(QObject *parent) : QObject(parent) {}

const ModelClass &BaseModel::modelClass() const { return ModelClass::of<BaseModel>(); }

qint64 BaseModel::integerValue(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    // Accepts at most one leading sign and skips no whitespace, so " 12" reads 0.
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    // Accumulate toward the sign so the most negative value fits.
    qint64 value = 0;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Parsing stops at the first non-digit: "12ab" gives 12, while "" and "-" give 0.
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        if (!negative) {
            // Overflow saturates: "99999999999999999999" gives the qint64 maximum, and the
            // negative branch gives the minimum the same way.
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        } else {
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        }
    }
    return value;
}

qint64 BaseModel::integerValue(const QJsonValue &value)
{
    // Numbers follow the same truncate-and-saturate rule as integer fields; bools, arrays, objects
    // and null read 0.
    if (value.isDouble())
        return integerFromJson(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    if (value.isString())
        return integerValue(value.toString());
    return 0;
}

bool BaseModel::boolValue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    // Examples: "  -007" is true, because the zeros are skipped and 7 follows. "0", "0.5" and ""
    // are false, and "yes" and "True" are true. Only the first significant character counts.
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const char16_t c = text.at(i).unicode();
    return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

QSharedPointer<BaseModel> BaseModel::copy() const
{
    const ModelClass &cls = modelClass();
    QSharedPointer<BaseModel> out = cls.create();
    for (const ModelClass::Field &f : cls.fields()) {
        if (f.kind == ModelClass::Kind::Text) {
            // Texts go through writeText so a null source stays null in the copy and an empty one
            // stays empty.
            writeText(f.property, out.get(), f.property.read(this).toString());
            continue;
        }
        if (f.kind != ModelClass::Kind::ModelList) {
            f.property.write(out.get(), f.property.read(this));
            continue;
        }
        const ModelClass &element = f.element();
        QList<QSharedPointer<BaseModel>> copies;
        // A deep copy: each nested model is copied, and a null entry stays null at the same
        // position.
        for (const auto &m : element.modelsFromList(f.property.read(this)))
            copies.append(m ? m->copy() : QSharedPointer<BaseModel>());
        f.property.write(out.get(), element.listFromModels(copies));
    }
    return out;
}

bool BaseModel::isEqual(const BaseModel &other) const
{
    const ModelClass &cls = modelClass();
    // Models of different classes never compare equal, even with identical values; classes are
    // compared by their ModelClass identity.
    if (&cls != &other.modelClass())
        return false;
    for (const ModelClass::Field &f : cls.fields()) {
        const QVariant a = f.property.read(this);
        const QVariant b = f.property.read(&other);
        if (f.kind != ModelClass::Kind::ModelList) {
            // A null text and an empty one differ: one was missing, the other was sent.
            if (f.kind == ModelClass::Kind::Text && a.toString().isNull() != b.toString().isNull())
                return false;
            if (a != b)
                return false;
            continue;
        }
        const ModelClass &element = f.element();
        const auto la = element.modelsFromList(a);
        const auto lb = element.modelsFromList(b);
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            // Entries compare by position, and a null entry matches only a null.
            if (la[i].isNull() != lb[i].isNull() || (la[i] && !la[i]->isEqual(*lb[i])))
                return false;
        }
    }
    return true;
}

ModelClass::ModelClass(const QMetaObject *meta, int textMemberCount, TextMember textMember, Factory factory,
                       const ModelKeyTable &keys, ListFromModels toList, ModelsFromList fromList)
    : m_textMember(textMember), m_meta(meta), m_factory(factory), m_toList(toList), m_fromList(fromList)
{
    // Every property declared below BaseModel, base classes first, in declaration order.
    const int first = BaseModel::staticMetaObject.propertyCount();
    for (int i = first; i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        Field f;
        f.property = prop;
        f.jsonKey = QString::fromLatin1(prop.name());
        bool listed = false;
        // A property may be named in more than one entry; each later entry overrides the key and
        // kind set by the earlier ones.
        for (const ModelKey &k : keys) {
            if (qstrcmp(k.property, prop.name()) != 0)
                continue;
            listed = true;
            if (!k.jsonKey.isEmpty())
                f.jsonKey = k.jsonKey;
            if (k.element) {
                // The list entry must carry the exact list type of the property; a mismatch stops
                // the program.
                if (prop.metaType() != k.listType)
                    qFatal("%s::%s must be a list of its element model", meta->className(), prop.name());
                f.kind = Kind::ModelList;
                f.element = k.element;
            } else {
                f.kind = kindOf(prop);
            }
        }
        if (!listed)
            f.kind = kindOf(prop);
        // Only writable text properties get the direct metacall path. Other texts fall back to
        // QMetaProperty::write.
        if (f.kind == Kind::Text && prop.isWritable()) {
            f.write = prop.enclosingMetaObject()->d.static_metacall;
            f.writeIndex = prop.relativePropertyIndex();
        }
        m_fields.append(f);
    }
    for (const ModelKey &k : keys) {
        // A key-table entry that names a BaseModel property, or no property at all, stops the
        // program.
        if (meta->indexOfProperty(k.property) < first)
            qFatal("%s has no property %s named in its key table", meta->className(), k.property);
    }
    // The order matters: matchTextMembers probes through the factory and needs m_fields complete,
    // and registering last means find never returns a half-built class.
    matchTextMembers(textMemberCount);
    orderKeys();
    QMutexLocker lock(&registryLock());
    registry().insert(meta, this);
}

// Pairs each text member with the property that stores into it unchanged: a distinct text written
// through the property must read back from the member, and one put in the member must read back
// from the property. A property with a change signal, or whose setter does more, keeps its setter.
void ModelClass::matchTextMembers(int count)
{
    // A class that lists no text members keeps every text on the property path.
    if (count == 0)
        return;
    // A throwaway model used only for probing.
    const QSharedPointer<BaseModel> probe = m_factory();
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        Field &f = m_fields[i];
        // Properties with a notify signal are skipped, since a direct member write would not emit
        // the signal.
        if (f.kind != Kind::Text || f.property.hasNotifySignal() || !f.property.isWritable())
            continue;
        // Distinct for each field, so a member that equals it can only be this property's storage.
        const QString written = QStringLiteral("\x01w%1").arg(i);
        if (!f.property.write(probe.get(), written))
            continue;
        for (int m = 0; m < count; ++m) {
            QString &member = m_textMember(*probe, m);
            if (member != written)
                continue;
            const QString placed = QStringLiteral("\x01m%1").arg(i);
            member = placed;
            // The reverse check proves the getter returns the member unchanged; otherwise the
            // field stays on the property path.
            if (f.property.read(probe.get()).toString() == placed)
                f.member = m;
            // Stops at the first member holding the probe text, whether or not it was paired.
            break;
        }
    }
}

// The keys as a parsed object of all of them stores them: an object made by the JSON classes
// themselves gives the order, whatever rule they keep.
void ModelClass::orderKeys()
{
    QJsonObject all;
    for (const Field &f : std::as_const(m_fields))
        all.insert(f.jsonKey, QJsonValue::Null);
    // The keys make a round trip through text, so their order comes from a parsed object, the same
    // kind of object fill walks later.
    const QJsonObject stored = QJsonDocument::fromJson(QJsonDocument(all).toJson(QJsonDocument::Compact)).object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        KeySlot slot;
        // The key is stored as CBOR so fill can compare it directly with the keys of its CBOR
        // view.
        slot.key = QCborValue(it.key());
        for (qsizetype i = 0; i < m_fields.size(); ++i) {
            // Several fields can share one JSON key; all of them go into the same slot.
            if (m_fields.at(i).jsonKey == it.key())
                slot.fields.append(int(i));
        }
        m_slotOf.insert(it.key(), m_keySlots.size());
        m_keySlots.append(slot);
    }
}

void ModelClass::writeText(BaseModel &model, const Field &f, QString &text) const
{
    if (f.member < 0) {
        writeTextByProperty(f, model, text);
        return;
    }
    // The direct member path swaps the string in instead of copying it; afterwards the caller's
    // text holds the member's old value.
    QString &member = textMember(model, f.member);
    if (text.isNull())
        member = emptyText(); // sent empty, unlike a missing key
    else
        member.swap(text);
}

void ModelClass::writeScalar(BaseModel &model, const Field &f, const QJsonValue &v)
{
    const bool isBool = v.isBool();
    switch (f.kind) {
    case Kind::Integer: {
        // An int property is clamped to int's range before the narrowing cast, so the cast never
        // wraps.
        const bool narrow = f.property.metaType().id() == QMetaType::Int;
        const qint64 value = isBool ? qint64(v.toBool())
                                    : integerFromJson(v,
                                                      narrow ? std::numeric_limits<int>::min()
                                                             : std::numeric_limits<qint64>::min(),
                                                      narrow ? std::numeric_limits<int>::max()
                                                             : std::numeric_limits<qint64>::max());
        f.property.write(&model, narrow ? QVariant(int(value)) : QVariant(value));
        break;
    }
    case Kind::Real:
        f.property.write(&model, isBool ? double(v.toBool()) : v.toDouble());
        break;
    case Kind::Flag:
        // Any nonzero number is true, 0.5 included; zero is false.
        f.property.write(&model, isBool ? v.toBool() : v.toDouble() != 0);
        break;
    default:
        Q_UNREACHABLE();
    }
}

void ModelClass::writeNull(BaseModel &model, const Field &f)
{
    // Text and list fields keep their current value on null.
    if (f.kind != Kind::Text && f.kind != Kind::ModelList)
        f.property.write(&model, zeroOf(f.kind));
}

void ModelClass::writeModels(BaseModel &model, const Field &f, const QList<QSharedPointer<BaseModel>> &models)
{
    f.property.write(&model, f.element().listFromModels(models));
}

const ModelClass *ModelClass::find(const QMetaObject *meta)
{
    QMutexLocker lock(&registryLock());
    // Null for a meta-object that no ModelClass registered.
    return registry().value(meta);
}

namespace ModelMapper {

QSharedPointer<BaseModel> fromJson(const ModelClass &cls, const QJsonValue &json, AppError *error)
{
    QSharedPointer<BaseModel> model = mapObject(cls, json);
    if (!model)
        setError(error);
    return model;
}

std::optional<QList<QSharedPointer<BaseModel>>> arrayFromJson(const ModelClass &cls, const QJsonValue &json,
                                                              AppError *error)
{
    auto models = mapArray(cls, json);
    if (!models)
        setError(error);
    return models;
}

QSharedPointer<BaseModel> fromDictionary(const ModelClass &cls, const QVariantMap &dict, AppError *error)
{
    // The map goes through QJsonObject, so only values that JSON can hold carry over.
    return fromJson(cls, QJsonObject::fromVariantMap(dict), error);
}

QVariantMap toDictionary(const BaseModel &model)
{
    return toJson(model).toVariantMap();
}

QJsonObject toJson(const BaseModel &model)
{
    const ModelClass &cls = model.modelClass();
    QJsonObject out;
    for (const ModelClass::Field &f : cls.fields()) {
        const QVariant v = f.property.read(&model);
        switch (f.kind) {
        case ModelClass::Kind::Text: {
            const QString text = v.toString();
            // A null text, one whose key was never sent, is left out of the output; an empty text
            // is written as "".
            if (!text.isNull())
                out.insert(f.jsonKey, text);
            break;
        }
        case ModelClass::Kind::Integer:
            // int and qint64 fields are both written as 64-bit integers.
            out.insert(f.jsonKey, v.toLongLong());
            break;
        case ModelClass::Kind::Real:
            out.insert(f.jsonKey, v.toDouble());
            break;
        case ModelClass::Kind::Flag:
            out.insert(f.jsonKey, v.toBool());
            break;
        case ModelClass::Kind::ModelList: {
            QJsonArray array;
            for (const auto &m : f.element().modelsFromList(v)) {
                // Null list entries are dropped, so the array can be shorter than the list.
                if (m)
                    array.append(toJson(*m));
            }
            out.insert(f.jsonKey, array);
            break;
        }
        }
    }
    return out;
}

ModelParseResult parseModel(const ModelClass &cls, const QJsonValue &payload)
{
    QSharedPointer<BaseModel> model = mapObject(cls, payload);
    // The same mapping as fromJson; a failure carries the parse-failed error, and success leaves
    // the error slot empty.
    if (!model)
        return {{}, AppError::parseFailed()};
    return {core::wrap(model), std::nullopt};
}

ModelParseResult parseModels(const ModelClass &cls, const QJsonValue &payload)
{
    auto list = mapElements<QVariant>(cls, payload, [](QSharedPointer<BaseModel> &&m) {
        // Each model travels as a QSharedPointer<QObject> inside a QVariant and shares ownership
        // with the mapped model.
        return QVariant::fromValue(QSharedPointer<QObject>(std::move(m)));
    });
    if (!list)
        return {{}, AppError::parseFailed()};
    return {*list, std::nullopt};
}

} // namespace ModelMapper
