/*
 * Parses JSON bytes in one forward pass, moving the cursor m_p toward m_end and building models
 * directly instead of a document tree. Every rejection goes through stop(), which sets m_stopped
 * and returns false, so after one failure each later step answers false too. readModel() opens an
 * object and walks its keys through nextKey() and nextMember(). It finds each key's slot in the
 * class and hands the value to readField(), which chooses text, list or scalar writes by the
 * value's first byte; values of unmapped keys go through skipValue(). enter() and the close branch
 * of nextMember() keep m_depth equal to the number of open brackets.
 */
#include "app/models/ModelReader.h"

#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Cap on open objects and arrays together, checked in enter(); deeper input stops the reader
// instead of recursing further through skipValue() and readModels().
constexpr int kMaxDepth = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Encodes one UTF-16 unit as one to three UTF-8 bytes; readText() rejects surrogates, so no unit
// needs four bytes. E.g. 0xE9 is below 0x800: 0xC0|(0xE9>>6) gives 0xC3, then 0x80|(0xE9&0x3F)
// gives 0xA9.
void appendUtf8(QByteArray &out, char16_t unit)
{
    if (unit < 0x80) {
        out.append(char(unit));
    } else if (unit < 0x800) {
        out.append(char(0xC0 | (unit >> 6)));
        out.append(char(0x80 | (unit & 0x3F)));
    } else {
        out.append(char(0xE0 | (unit >> 12)));
        out.append(char(0x80 | ((unit >> 6) & 0x3F)));
        out.append(char(0x80 | (unit & 0x3F)));
    }
}

} // namespace

void ModelReader::skipSpace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

bool ModelReader::atEnd()
{
    skipSpace();
    // A stopped reader is never at the end, so a rejected input cannot pass for one that was read
    // to the last byte.
    return !m_stopped && m_p == m_end;
}

bool ModelReader::enter(char open)
{
    skipSpace();
    // Fails on a different byte or when the depth cap is already reached; m_depth rises only on
    // success and falls again when nextMember() consumes the matching close.
    if (m_stopped || m_p >= m_end || *m_p != open || m_depth >= kMaxDepth)
        return stop();
    ++m_p;
    ++m_depth;
    return true;
}

// Members.first separates the first member, which takes no comma, from later ones, which must
// follow one.
bool ModelReader::nextMember(Members &members, char close)
{
    if (m_stopped)
        return false;
    skipSpace();
    if (m_p >= m_end)
        return stop();
    // A close is accepted right after the opening bracket too, so {} and [] yield no members;
    // consuming it ends the level and undoes enter()'s depth count.
    if (*m_p == close) {
        ++m_p;
        --m_depth;
        return false;
    }
    if (!members.first) {
        if (*m_p != ',')
            return stop();
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == close)
            return stop(); // a trailing comma
    }
    members.first = false;
    return true;
}

bool ModelReader::nextKey(Members &members, QByteArrayView *key)
{
    if (!nextMember(members, '}'))
        return false;
    if (m_p >= m_end || *m_p != '"')
        return stop();
    // The key is a view into the input buffer, so it stays valid only as long as those bytes do.
    const char *start = ++m_p;
    bool ascii = true;
    while (m_p < m_end && *m_p != '"') {
        const uchar c = uchar(*m_p);
        if (c == '\\' || c < 0x20)
            return stop(); // a key the reader would have to unescape to compare
        ascii = ascii && c < 0x80;
        ++m_p;
    }
    if (m_p >= m_end)
        return stop();
    *key = QByteArrayView(start, m_p - start);
    ++m_p;
    // UTF-8 is checked only when a byte above 0x7F was seen; an all-ASCII key needs no check.
    if (!ascii && !key->isValidUtf8())
        return stop();
    skipSpace();
    if (m_p >= m_end || *m_p != ':')
        return stop();
    ++m_p;
    return true;
}

// Scans first for a run without escapes: when the closing quote comes first, the span becomes a
// QString directly. Only at the first backslash are the bytes seen so far copied and the rest
// rebuilt one escape at a time.
bool ModelReader::readText(QString *out)
{
    const char *start = ++m_p; // past the opening quote
    bool ascii = true;
    while (m_p < m_end) {
        const uchar c = uchar(*m_p);
        if (c == '"')
            break;
        if (c == '\\')
            break;
        if (c < 0x20)
            return stop();
        ascii = ascii && c < 0x80;
        ++m_p;
    }
    if (m_p >= m_end)
        return stop();
    if (*m_p == '"') {
        const QByteArrayView span(start, m_p - start);
        ++m_p;
        if (!ascii && !span.isValidUtf8())
            return stop();
        if (out)
            *out = ascii ? QString::fromLatin1(span) : QString::fromUtf8(span);
        return true;
    }
    // Escapes: the text is gathered as UTF-8, each escape spelled out, and checked whole.
    QByteArray bytes(start, m_p - start);
    while (m_p < m_end) {
        const char c = *m_p++;
        if (c == '"') {
            if (!bytes.isValidUtf8())
                return stop();
            if (out)
                *out = QString::fromUtf8(bytes);
            return true;
        }
        if (uchar(c) < 0x20)
            return stop();
        if (c != '\\') {
            bytes.append(c);
            continue;
        }
        if (m_p >= m_end)
            return stop();
        const char escape = *m_p++;
        // The two tables line up by position: the escape letter's index in kNamed picks the byte
        // in kMeant, e.g. 'n' at index 5 gives '\n'.
        static constexpr char kNamed[] = "\"\\/bfnrt";
        static constexpr char kMeant[] = "\"\\/\b\f\n\r\t";
        // A zero escape byte is excluded first because strchr would otherwise match the table's
        // terminating NUL.
        if (const char *named = escape ? std::strchr(kNamed, escape) : nullptr) {
            bytes.append(kMeant[named - kNamed]);
            continue;
        }
        if (escape != 'u')
            return stop(); // an escape JSON does not define
        unsigned unit = 0;
        const auto [end, error] = std::from_chars(m_p, m_p + std::min<qsizetype>(4, m_end - m_p), unit, 16);
        if (error != std::errc() || end - m_p != 4)
            return stop();
        m_p = end;
        // A NUL or a surrogate (paired or not) is left to the document path.
        if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF))
            return stop();
        appendUtf8(bytes, char16_t(unit));
    }
    // The input ran out before a closing quote.
    return stop();
}

// Follows the JSON number grammar: an optional minus, then a lone 0 or a digit run starting 1 to
// 9, an optional fraction with at least one digit, and an optional exponent with at least one
// digit. A leading zero is consumed alone, so for "01" the token is "0" and the '1' is left for
// the next step.
bool ModelReader::readNumber(QJsonValue *out)
{
    const char *start = m_p;
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (m_p >= m_end)
        return stop();
    if (*m_p == '0') {
        ++m_p;
    } else if (*m_p >= '1' && *m_p <= '9') {
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
    } else {
        return stop();
    }
    bool integral = true;
    if (m_p < m_end && *m_p == '.') {
        integral = false;
        const char *digits = ++m_p;
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
        if (m_p == digits)
            return stop();
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        const char *digits = m_p;
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
        if (m_p == digits)
            return stop();
    }
    // As the document stores a number: an integer when it is written as one and fits, else a double.
    const QByteArrayView token(start, m_p - start);
    bool ok = false;
    // An integer token too large for qlonglong falls through to the double path, e.g.
    // 99999999999999999999 becomes about 1e20.
    if (integral) {
        const qlonglong n = token.toLongLong(&ok);
        if (ok) {
            *out = QJsonValue(qint64(n));
            return true;
        }
    }
    const double d = token.toDouble(&ok);
    // Stops when the token does not convert or converts to a non-finite value, e.g. 1e400.
    if (!ok || !std::isfinite(d))
        return stop();
    *out = QJsonValue(d);
    return true;
}

bool ModelReader::readLiteral(const char *word, qsizetype size)
{
    // readScalar() matched only the first letter, so the whole word is compared here; a truncated
    // "tru" at the end of input stops.
    if (m_end - m_p < size || QByteArrayView(m_p, size) != QByteArrayView(word, size))
        return stop();
    m_p += size;
    return true;
}

bool ModelReader::readScalar(QJsonValue *value)
{
    skipSpace();
    if (m_stopped || m_p >= m_end)
        return stop();
    switch (*m_p) {
    case '"': {
        QString text;
        if (!readText(&text))
            return false;
        *value = QJsonValue(text);
        return true;
    }
    // The value is set before the word is checked; if the check fails, the reader is stopped and
    // callers discard the value.
    case 't':
        *value = QJsonValue(true);
        return readLiteral("true", 4);
    case 'f':
        *value = QJsonValue(false);
        return readLiteral("false", 5);
    case 'n':
        *value = QJsonValue(QJsonValue::Null);
        return readLiteral("null", 4);
    default:
        if (*m_p == '-' || isDigit(*m_p))
            return readNumber(value);
        return stop();
    }
}

// Recurses into nested objects and arrays, bounded by the depth cap in enter(). Keys still go
// through nextKey(), so a key with an escape stops the reader even inside a skipped value.
bool ModelReader::skipValue()
{
    skipSpace();
    if (m_stopped || m_p >= m_end)
        return stop();
    switch (*m_p) {
    case '{': {
        if (!enterObject())
            return false;
        Members members;
        QByteArrayView key;
        while (nextKey(members, &key)) {
            if (!skipValue())
                return false;
        }
        // nextKey() answers false both at the close and when stopped; m_stopped tells the two
        // apart.
        return !m_stopped;
    }
    case '[': {
        if (!enter('['))
            return false;
        Members elements;
        while (nextMember(elements, ']')) {
            if (!skipValue())
                return false;
        }
        return !m_stopped;
    }
    case '"':
        return readText(nullptr);
    default: {
        QJsonValue ignored;
        return readScalar(&ignored);
    }
    }
}

QSharedPointer<BaseModel> ModelReader::readModel(const ModelClass &cls)
{
    if (!enterObject())
        return {};
    // The model is created before any member is read, so {} yields a model with every field at its
    // default.
    QSharedPointer<BaseModel> model = cls.create();
    const QList<ModelClass::KeySlot> &keySlots = cls.keySlots();
    // One flag per key slot, stored inline for up to 64 slots; a second key that maps to the same
    // slot stops the reader.
    QVarLengthArray<bool, 64> seen(keySlots.size());
    std::fill(seen.begin(), seen.end(), false);
    Members members;
    QByteArrayView key;
    while (nextKey(members, &key)) {
        const qsizetype slot = cls.slotOf(key);
        // A negative slot means no field of the class takes this key; its value is still read and
        // checked in full.
        if (slot < 0) {
            if (!skipValue())
                return {};
            continue;
        }
        if (seen[slot]) {
            stop(); // the document keeps one of them; which one is its own rule
            return {};
        }
        seen[slot] = true;
        if (!readField(*model, cls, keySlots.at(slot)))
            return {};
    }
    if (m_stopped)
        return {};
    return model;
}

// Dispatches on the value's first byte. A text goes to every field of the slot, and each must be
// Text. An array goes only to a single ModelList field and is read through readModels(). A scalar
// goes to Integer, Real or Flag fields, and null to a field of any kind; a text for a number field
// stops the reader.
bool ModelReader::readField(BaseModel &model, const ModelClass &cls, const ModelClass::KeySlot &slot)
{
    skipSpace();
    if (m_p >= m_end)
        return stop();
    const QList<ModelClass::Field> &fields = cls.fields();
    switch (*m_p) {
    case '"': {
        QString text;
        if (!readText(&text))
            return false;
        for (qsizetype i = 0; i < slot.fields.size(); ++i) {
            const ModelClass::Field &f = fields.at(slot.fields.at(i));
            if (f.kind != ModelClass::Kind::Text)
                return stop();
            QString value = i + 1 < slot.fields.size() ? text : std::move(text); // the last field takes it
            cls.writeText(model, f, value);
        }
        return true;
    }
    case '[': {
        if (slot.fields.size() != 1)
            return stop();
        const ModelClass::Field &f = fields.at(slot.fields.first());
        if (f.kind != ModelClass::Kind::ModelList)
            return stop();
        const auto models = readModels<QSharedPointer<BaseModel>>(
            f.element(), [](QSharedPointer<BaseModel> &&m) { return std::move(m); });
        if (!models)
            return false;
        ModelClass::writeModels(model, f, *models);
        return true;
    }
    case '{':
        return stop(); // no field takes an object
    default: {
        QJsonValue value;
        if (!readScalar(&value))
            return false;
        for (const int i : slot.fields) {
            const ModelClass::Field &f = fields.at(i);
            // Null is accepted for every field kind; other scalars only for Integer, Real and Flag
            // fields.
            if (value.isNull())
                ModelClass::writeNull(model, f);
            else if (f.kind == ModelClass::Kind::Integer || f.kind == ModelClass::Kind::Real ||
                     f.kind == ModelClass::Kind::Flag)
                ModelClass::writeScalar(model, f, value);
            else
                return stop();
        }
        return true;
    }
    }
}
