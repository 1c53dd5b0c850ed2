#include "platform/core/PropertyList.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <plist/plist.h>

namespace core {
namespace {

// Property-list dates count from 2001-01-01 UTC.
constexpr qint64 kAppleEpochOffset = 978307200;

plist_t toNode(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kAppleEpochOffset * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t a = plist_new_array();
        for (const QVariant &item : v.toList())
            plist_array_append_item(a, toNode(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        plist_t d = plist_new_dict();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            plist_dict_set_item(d, it.key().toUtf8().constData(), toNode(it.value()));
        return d;
    }
    default:
        return plist_new_string(v.toString().toUtf8().constData());
    }
}

// Nesting a real list of ours never comes near; deeper input is refused before libplist sees it,
// whose reader and free are recursive.
constexpr int kMaxDepth = 256;
// Far above any profile, archive or entity list the client keeps.
constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;

QString textOf(const char *p, uint64_t len) { return QString::fromUtf8(p, qsizetype(len)); }

// Bounded by kMaxDepth: the caller checked the nesting of the text first, and the walk checks again.
std::optional<QVariant> fromNode(plist_t n, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(n)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(n, &b);
        return QVariant(bool(b));
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(n, &u);
        return QVariant(qint64(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(n, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        // Read with its length: libplist's copying getter aborts on a NUL inside the text.
        uint64_t len = 0;
        const char *s = plist_get_string_ptr(n, &len);
        if (s && std::memchr(s, 0, len))
            return std::nullopt;
        return QVariant(s ? textOf(s, len) : QString());
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char *p = plist_get_data_ptr(n, &len);
        return QVariant(QByteArray(p, p ? qsizetype(len) : 0));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(n, &sec, &usec);
        return QVariant(QDateTime::fromMSecsSinceEpoch((qint64(sec) + kAppleEpochOffset) * 1000 + usec / 1000, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(n);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(n, i), depth + 1);
            if (!item)
                return std::nullopt;
            list << *item;
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(n, &it);
        bool ok = true;
        while (ok) {
            char *key = nullptr;
            plist_t val = nullptr;
            // Keys cannot hold a NUL here: the text was refused before parsing if it had one.
            plist_dict_next_item(n, it, &key, &val);
            if (!val) {
                free(key);
                break;
            }
            const QString k = QString::fromUtf8(key ? key : "");
            free(key);
            auto item = fromNode(val, depth + 1);
            if (item)
                map.insert(k, *item);
            else
                ok = false;
        }
        free(it);
        if (!ok)
            return std::nullopt;
        return QVariant(map);
    }
    default:
        return QVariant();
    }
}

// The deepest nesting of <array> and <dict> in an XML property list, stopping once past `limit`.
// Comments, CDATA, declarations and processing instructions are skipped as the parser skips them.
int xmlNestingDepth(const QByteArray &xml, int limit)
{
    const char *p = xml.constData();
    const char *end = p + xml.size();
    auto skipPast = [&](const char *from, const char *marker) {
        const char *at = std::search(from, end, marker, marker + std::strlen(marker));
        return at == end ? end : at + std::strlen(marker);
    };
    int depth = 0;
    int deepest = 0;
    while (p < end && deepest <= limit) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const char *rest = p + 1;
        if (end - rest >= 3 && std::memcmp(rest, "!--", 3) == 0) {
            p = skipPast(rest + 3, "-->");
            continue;
        }
        if (end - rest >= 8 && std::memcmp(rest, "![CDATA[", 8) == 0) {
            p = skipPast(rest + 8, "]]>");
            continue;
        }
        if (rest < end && *rest == '?') {
            p = skipPast(rest, "?>");
            continue;
        }
        const bool closing = rest < end && *rest == '/';
        const char *name = closing ? rest + 1 : rest;
        const char *nameEnd = name;
        while (nameEnd < end && *nameEnd != '>' && *nameEnd != '/' && !std::isspace(static_cast<unsigned char>(*nameEnd)))
            ++nameEnd;
        const char *tagEnd = static_cast<const char *>(std::memchr(nameEnd, '>', size_t(end - nameEnd)));
        if (!tagEnd)
            break;
        const QByteArrayView tag(name, nameEnd - name);
        const bool selfClosing = tagEnd[-1] == '/';
        if (tag == "array" || tag == "dict") {
            if (closing)
                depth = std::max(0, depth - 1);
            else if (!selfClosing)
                deepest = std::max(deepest, ++depth);
        }
        p = tagEnd + 1;
    }
    return deepest;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QByteArray PropertyList::toXml(const QVariant &value)
{
    plist_t root = toNode(value);
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    QByteArray out(xml, qsizetype(len));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

std::optional<QVariant> PropertyList::fromData(const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return std::nullopt;
    }
    if (data.size() > kMaxBytes) {
        setError(error, QStringLiteral("property list larger than %1 bytes").arg(kMaxBytes));
        return std::nullopt;
    }
    // Only the XML form is read (the client writes nothing else): libplist's binary reader recurses
    // without a limit and its key getter aborts on a NUL, neither of which can be checked beforehand.
    if (data.startsWith("bplist")) {
        setError(error, QStringLiteral("binary property lists are not read"));
        return std::nullopt;
    }
    // XML cannot hold a NUL; refusing it here keeps every key and text NUL-free.
    if (data.contains('\0')) {
        setError(error, QStringLiteral("not a property list (NUL byte)"));
        return std::nullopt;
    }
    if (xmlNestingDepth(data, kMaxDepth) > kMaxDepth) {
        setError(error, QStringLiteral("property list nested deeper than %1").arg(kMaxDepth));
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    if (!root) {
        setError(error, QStringLiteral("not a property list"));
        return std::nullopt;
    }
    std::optional<QVariant> v = fromNode(root, 0);
    plist_free(root);
    if (!v)
        setError(error, QStringLiteral("property list holds a text with a NUL or is nested too deep"));
    return v;
}

std::optional<QVariantMap> PropertyList::readDictionary(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.exists()) {
        setError(error, QStringLiteral("no file %1").arg(path));
        return std::nullopt;
    }
    QString reason;
    std::optional<QVariant> v;
    if (!f.open(QIODevice::ReadOnly))
        reason = QStringLiteral("cannot read %1").arg(path);
    else if (f.size() > kMaxBytes)
        reason = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxBytes);
    else if (!(v = fromData(f.readAll(), &reason)))
        reason = QStringLiteral("%1: %2").arg(path, reason);
    else if (v->typeId() != QMetaType::QVariantMap)
        reason = QStringLiteral("root of %1 is not a dictionary").arg(path);
    f.close();
    if (reason.isEmpty())
        return v->toMap();
    setError(error, reason);
    moveAside(path, reason);
    return std::nullopt;
}

QString PropertyList::moveAside(const QString &path, const QString &reason)
{
    // Resources and read-only folders stay as they are; only files the client stores can move.
    if (path.startsWith(QLatin1Char(':')))
        return {};
    const QString aside = path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) {
        qWarning().noquote() << QStringLiteral("property list %1 cannot be read (%2) nor moved aside").arg(path, reason);
        return {};
    }
    qWarning().noquote() << QStringLiteral("property list %1 cannot be read (%2); moved to %3 so the next start begins clean")
                                .arg(path, reason, aside);
    return aside;
}

bool PropertyList::writeDictionary(const QString &path, const QVariantMap &dict, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    f.write(toXml(dict));
    if (!f.commit()) {
        setError(error, QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

} // namespace core
