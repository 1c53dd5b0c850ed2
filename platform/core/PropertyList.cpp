#include "platform/core/PropertyList.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/StoredFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <plist/plist.h>
#include <vector>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Far above any archive or entity list the client keeps.
constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;
// A stored profile holds a few kilobytes: a read of any shape at this size takes a fraction of a
// second.
constexpr qsizetype kMaxStoredBytes = 1024 * 1024;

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

// Entity decoding in libplist moves the rest of a text once per entity: a text of n bytes with k
// entities costs about k * n. The sum over all texts is held under this, which a property list of
// ours (a few entities per text) never approaches and which reads in a few milliseconds.
constexpr qint64 kMaxEntityWork = 8000000000LL;
// libplist looks up every key of a dictionary among the ones before it.
constexpr int kMaxKeysPerDictionary = 10000;

// Dates libplist can hand back (seconds from its epoch in 32 bits): 1901-12-14 + 2^31 s around 2001.
constexpr qint64 kMinDateSeconds = -(qint64(1) << 31) + 1;
constexpr qint64 kMaxDateSeconds = (qint64(1) << 31) - 1;

// An <integer> libplist reads without wrapping: decimal or 0x hex within 64-bit signed range.
bool integerFits(QByteArrayView text)
{
    QByteArray t = text.trimmed().toByteArray();
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t.remove(0, 1);
    }
    if (t.isEmpty() || t.size() > 20)
        return false;
    bool ok = false;
    if (t.startsWith("0x") || t.startsWith("0X")) {
        t.remove(0, 2);
        if (t.isEmpty())
            return false;
        for (char c : t) {
            if (!std::isxdigit(uchar(c)))
                return false;
        }
        t.toLongLong(&ok, 16);
        return ok;
    }
    for (char c : t) {
        if (!std::isdigit(uchar(c)))
            return false;
    }
    if (negative)
        t.prepend('-');
    t.toLongLong(&ok, 10);
    return ok;
}

// A <date> as the client writes it ("2026-01-15T10:00:00Z"), a real calendar time within the range
// libplist can carry; libplist itself wraps months, days and years outside it.
bool dateFits(QByteArrayView text)
{
    const QByteArray t = text.trimmed().toByteArray();
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
        return false;
    auto number = [&](int from, int length, int &out) {
        out = 0;
        for (int i = from; i < from + length; ++i) {
            if (!std::isdigit(uchar(t[i])))
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return false;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    const qint64 seconds = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - kAppleEpochOffset;
    return seconds >= kMinDateSeconds && seconds <= kMaxDateSeconds;
}

// Checks an XML property list before libplist reads it: the nesting of <array> and <dict> (at most
// `maxDepth`), the keys of each dictionary, the work its entity decoding takes, and every
// <integer> and <date> (they must fit, not wrap). Read as libplist reads it: comments, CDATA, declarations and processing instructions
// are skipped, a tag's name ends at a space, '<' or '>', and its end is the next '<' or '>' outside
// double quotes (so `<array a="/>">` opens an array). Single quotes are not special to libplist
// either. Answers the reason for a refusal, or an empty text.
QString xmlGuard(const QByteArray &xml, int maxDepth)
{
    const char *p = xml.constData();
    const char *end = p + xml.size();
    auto skipPast = [&](const char *from, const char *marker) {
        const char *at = std::search(from, end, marker, marker + std::strlen(marker));
        return at == end ? end : at + std::strlen(marker);
    };
    auto isNameEnd = [](char c) { return c == '<' || c == '>' || c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
    auto ampersands = [](const char *from, const char *to) {
        return qint64(std::count(from, to, '&'));
    };
    int depth = 0;
    // The text since the last element tag: where it starts, its entities so far, whether a
    // comment or CDATA interrupted it, and the tag before it.
    const char *textStart = p;
    const char *scanned = p;
    qint64 textEntities = 0;
    bool plainText = true;
    QByteArrayView lastName;
    // Keys seen in each open <dict> (-1 for an <array>), innermost last.
    std::vector<int> keys;
    bool lastOpening = false;
    qint64 entityWork = 0;
    for (;;) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!lt)
            break;
        const char *rest = lt + 1;
        const char *skipTo = nullptr;
        if (end - rest >= 3 && std::memcmp(rest, "!--", 3) == 0)
            skipTo = skipPast(rest + 3, "-->");
        else if (end - rest >= 8 && std::memcmp(rest, "![CDATA[", 8) == 0)
            skipTo = skipPast(rest + 8, "]]>");
        else if (rest < end && *rest == '?')
            skipTo = skipPast(rest, "?>");
        if (skipTo) {
            textEntities += ampersands(scanned, lt);
            scanned = p = skipTo;
            plainText = false;
            continue;
        }
        // An element tag ends the text before it.
        textEntities += ampersands(scanned, lt);
        entityWork += textEntities * qint64(lt - textStart);
        if (entityWork > kMaxEntityWork)
            return QStringLiteral("property list holds too many entities in long texts");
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
                    return {}; // an open quote: libplist refuses the text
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
            if (closing) {
                depth = std::max(0, depth - 1);
                if (!keys.empty())
                    keys.pop_back();
            } else if (!selfClosing) {
                if (++depth > maxDepth)
                    return QStringLiteral("property list nested deeper than %1").arg(maxDepth);
                keys.push_back(tag == "dict" ? 0 : -1);
            }
        } else if (tag == "key" && !closing && !keys.empty() && keys.back() >= 0 &&
                   ++keys.back() > kMaxKeysPerDictionary) {
            return QStringLiteral("property list holds a dictionary of more than %1 keys").arg(kMaxKeysPerDictionary);
        }
        if (closing && (tag == "integer" || tag == "date")) {
            const QByteArrayView content(textStart, lt - textStart);
            const bool fits = plainText && lastOpening && lastName == tag &&
                              (tag == "integer" ? integerFits(content) : dateFits(content));
            if (!fits)
                return QStringLiteral("property list holds an %1 out of range")
                    .arg(tag == "integer" ? QStringLiteral("integer") : QStringLiteral("date"));
        }
        lastName = tag;
        lastOpening = !closing && !selfClosing;
        p = *tagEnd == '<' ? tagEnd : tagEnd + 1;
        textStart = scanned = p;
        textEntities = 0;
        plainText = true;
    }
    return {};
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
    if (const QString refused = xmlGuard(data, kMaxDepth); !refused.isEmpty()) {
        setError(error, refused);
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

namespace {

// How long a reader or writer waits for another one on the same file; a read takes milliseconds.
constexpr int kLockWaitMs = 10000;
// A lock or a read marker holds a line or three.
constexpr qint64 kMaxSideFileBytes = 4096;

// What a file is, as far as a later reader can tell: a replaced or changed file is another one.
QByteArray fingerprint(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':' +
           QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// The marker of reads that started and never finished: "<fingerprint> <count>".
struct ReadMarker {
    QByteArray file;
    int unfinished = 0;
};

ReadMarker readMarker(const QString &marker)
{
    const StoredFile::Result r = StoredFile::read(marker, kMaxSideFileBytes);
    ReadMarker m;
    if (!r.ok())
        return m;
    const QList<QByteArray> parts = r.bytes.trimmed().split(' ');
    if (parts.size() == 2) {
        m.file = parts[0];
        m.unfinished = std::max(0, parts[1].toInt());
    }
    return m;
}

bool writeMarker(const QString &marker, const ReadMarker &m)
{
    // Made only as a regular file of its own: never through a link, never waiting on a FIFO.
    const int fd = ::open(QFile::encodeName(marker).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    const QByteArray text = m.file + ' ' + QByteArray::number(m.unfinished) + '\n';
    const bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// One reader or writer of a stored property list at a time, across threads and processes. A lock
// left by a process that died is taken over (QLockFile knows its owner's process id). A folder
// where no lock can be made (read-only) is used without one.
class FileLock {
public:
    explicit FileLock(const QString &path) : m_lock(path + QStringLiteral(".lock"))
    {
        // QLockFile reads whatever holds its name to learn its owner, and would wait for ever on
        // a FIFO or read a device without end. A name that cannot be made fit is used without a
        // lock, as in a read-only folder.
        if (!StoredFile::clearUnusable(path + QStringLiteral(".lock"), kMaxSideFileBytes))
            return;
        // QLockFile's own wait sleeps 100 ms and more between tries; a read is over sooner.
        QDeadlineTimer deadline(kLockWaitMs);
        while (!(m_held = m_lock.tryLock(0)) && m_lock.error() == QLockFile::LockFailedError && !deadline.hasExpired())
            QThread::msleep(2);
        m_busy = !m_held && m_lock.error() == QLockFile::LockFailedError;
    }
    // Another reader or writer kept the file longer than any read takes.
    bool busy() const { return m_busy; }

private:
    QLockFile m_lock;
    bool m_held = false;
    bool m_busy = false;
};

} // namespace

std::optional<QVariantMap> PropertyList::readDictionary(const QString &path, QString *error, bool *denied)
{
    if (denied)
        *denied = false;
    auto parse = [&](const QByteArray &bytes, QString &reason) -> std::optional<QVariantMap> {
        std::optional<QVariant> v = fromData(bytes, &reason);
        if (!v) {
            reason = QStringLiteral("%1: %2").arg(path, reason);
            return std::nullopt;
        }
        if (v->typeId() != QMetaType::QVariantMap) {
            reason = QStringLiteral("root of %1 is not a dictionary").arg(path);
            return std::nullopt;
        }
        return v->toMap();
    };
    QString reason;
    if (path.startsWith(QLatin1Char(':'))) {
        const StoredFile::Result r = StoredFile::read(path, kMaxStoredBytes);
        std::optional<QVariantMap> dict = r.ok() ? parse(r.bytes, reason) : std::nullopt;
        setError(error, r.ok() ? reason : r.error);
        return dict;
    }

    const FileLock lock(path);
    if (lock.busy()) {
        setError(error, QStringLiteral("%1 is kept busy by another reader or writer").arg(path));
        return std::nullopt;
    }
    // An earlier client renamed the file to this while it read it; one that died left it there.
    // Where it cannot be renamed back (a read-only folder) it is read under that name.
    QString source = path;
    const QString legacy = path + QStringLiteral(".reading");
    if (!QFile::exists(path) && StoredFile::kind(legacy) == StoredFile::Status::Read &&
        std::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(path).constData()) != 0)
        source = legacy;

    const QString marker = path + QStringLiteral(".read-started");
    const StoredFile::Status kind = StoredFile::kind(source);
    if (kind == StoredFile::Status::Missing) {
        if (StoredFile::clearUnusable(marker, kMaxSideFileBytes))
            QFile::remove(marker);
        setError(error, QStringLiteral("no file %1").arg(path));
        return std::nullopt;
    }
    // Reads of this very file that started and never finished: the reader died on it (a crash in
    // the parser, or a kill). Once may be chance; the second time it is moved aside unread. A
    // marker that cannot be kept (a read-only folder) costs only that count.
    const bool marking = StoredFile::clearUnusable(marker, kMaxSideFileBytes);
    const QByteArray file = fingerprint(source);
    ReadMarker started = marking ? readMarker(marker) : ReadMarker{};
    if (started.file != file)
        started = ReadMarker{file, 0};
    if (started.unfinished >= 2) {
        reason = QStringLiteral("reading %1 did not finish twice").arg(path);
        moveAsideFrom(source, path, reason);
        QFile::remove(marker);
        setError(error, reason);
        return std::nullopt;
    }
    ++started.unfinished;
    // A marker that cannot be written (a full disk) costs only the crash count: the file is read.
    if (marking)
        writeMarker(marker, started);

    std::optional<QVariantMap> dict;
    const StoredFile::Result r = StoredFile::read(source, kMaxStoredBytes);
    if (r.ok())
        dict = parse(r.bytes, reason);
    else
        reason = r.error;
    if (marking)
        QFile::remove(marker);
    if (dict)
        return dict;
    setError(error, reason);
    if (r.status == StoredFile::Status::Denied) {
        if (denied)
            *denied = true;
        // Not corrupt: the user may be able to read it again (its mode put back), so it stays.
        if (StoredFile::firstTellingOf(path))
            qWarning().noquote() << QStringLiteral("property list %1 cannot be read for now (%2); left in place for the next start")
                                        .arg(path, reason);
        return std::nullopt;
    }
    // Only the file that was read is moved: one put in its place meanwhile is another file.
    if (r.status != StoredFile::Status::Missing && fingerprint(source) == file)
        moveAsideFrom(source, path, reason);
    return std::nullopt;
}

QString PropertyList::moveAside(const QString &path, const QString &reason) { return moveAsideFrom(path, path, reason); }

QString PropertyList::moveAsideFrom(const QString &current, const QString &path, const QString &reason)
{
    // Resources and read-only folders stay as they are; only files the client stores can move.
    if (current.startsWith(QLatin1Char(':')))
        return {};
    const QString aside = StoredFile::moveAside(current, path);
    if (aside.isEmpty()) {
        qWarning().noquote() << QStringLiteral("property list %1 cannot be read (%2) nor moved aside").arg(path, reason);
        return {};
    }
    qWarning().noquote() << QStringLiteral("property list %1 cannot be read (%2); moved to %3 so the next start begins clean")
                                .arg(path, reason, aside);
    return aside;
}

bool PropertyList::writeDictionary(const QString &path, const QVariantMap &dict, QString *error)
{
    const QByteArray xml = toXml(dict);
    const FileLock lock(path);
    if (lock.busy()) {
        setError(error, QStringLiteral("cannot write %1: kept busy by another reader or writer").arg(path));
        return false;
    }
    return AtomicFile::write(path, xml, error);
}

} // namespace core
