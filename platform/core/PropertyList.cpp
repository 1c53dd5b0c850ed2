#include "platform/core/PropertyList.h"

#include "platform/core/AtomicFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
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
// Read as libplist reads it: comments, CDATA, declarations and processing instructions are skipped,
// a tag's name ends at a space, '<' or '>', and its end is the next '<' or '>' outside double
// quotes (so `<array a="/>">` opens an array). Single quotes are not special to libplist either.
int xmlNestingDepth(const QByteArray &xml, int limit)
{
    const char *p = xml.constData();
    const char *end = p + xml.size();
    auto skipPast = [&](const char *from, const char *marker) {
        const char *at = std::search(from, end, marker, marker + std::strlen(marker));
        return at == end ? end : at + std::strlen(marker);
    };
    auto isNameEnd = [](char c) { return c == '<' || c == '>' || c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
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
        while (nameEnd < end && !isNameEnd(*nameEnd))
            ++nameEnd;
        // The tag runs to the next '<' or '>' that is not inside double quotes.
        const char *tagEnd = nameEnd;
        while (tagEnd < end && *tagEnd != '<' && *tagEnd != '>') {
            if (*tagEnd == '"') {
                tagEnd = static_cast<const char *>(std::memchr(tagEnd + 1, '"', size_t(end - tagEnd - 1)));
                if (!tagEnd)
                    return deepest; // an open quote: libplist refuses the text
            }
            ++tagEnd;
        }
        if (tagEnd >= end)
            break;
        // "<array/>": the slash ends up in the name.
        QByteArrayView tag(name, nameEnd - name);
        if (tag.endsWith('/'))
            tag.chop(1);
        const bool selfClosing = *tagEnd == '>' && tagEnd[-1] == '/';
        if (tag == "array" || tag == "dict") {
            if (closing)
                depth = std::max(0, depth - 1);
            else if (!selfClosing)
                deepest = std::max(deepest, ++depth);
        }
        p = *tagEnd == '<' ? tagEnd : tagEnd + 1;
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
    // A reader that died on this file before left it under the reading name: it is not read again.
    const QString reading = path + QStringLiteral(".reading");
    if (QFile::exists(reading)) {
        const QString reason = QStringLiteral("reading %1 did not finish last time").arg(path);
        moveAsideFrom(reading, path, reason);
        if (!QFile::exists(path)) {
            setError(error, reason);
            return std::nullopt;
        }
    }
    if (!QFile::exists(path)) {
        setError(error, QStringLiteral("no file %1").arg(path));
        return std::nullopt;
    }
    // While it is parsed the file carries the reading name, and goes back only once it was read
    // whole; resources and read-only folders are read in place.
    const bool marked = !path.startsWith(QLatin1Char(':')) && QFile::rename(path, reading);
    QFile f(marked ? reading : path);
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
    if (marked && reason.isEmpty() && !QFile::rename(reading, path))
        reason = QStringLiteral("cannot put %1 back after reading it").arg(path);
    if (reason.isEmpty())
        return v->toMap();
    setError(error, reason);
    moveAsideFrom(marked && QFile::exists(reading) ? reading : path, path, reason);
    return std::nullopt;
}

QString PropertyList::moveAside(const QString &path, const QString &reason) { return moveAsideFrom(path, path, reason); }

QString PropertyList::moveAsideFrom(const QString &current, const QString &path, const QString &reason)
{
    // Resources and read-only folders stay as they are; only files the client stores can move.
    if (current.startsWith(QLatin1Char(':')))
        return {};
    const QString aside = path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    if (!QFile::rename(current, aside)) {
        qWarning().noquote() << QStringLiteral("property list %1 cannot be read (%2) nor moved aside").arg(path, reason);
        return {};
    }
    qWarning().noquote() << QStringLiteral("property list %1 cannot be read (%2); moved to %3 so the next start begins clean")
                                .arg(path, reason, aside);
    return aside;
}

bool PropertyList::writeDictionary(const QString &path, const QVariantMap &dict, QString *error)
{
    return AtomicFile::write(path, toXml(dict), error);
}

} // namespace core
