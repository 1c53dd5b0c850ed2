#pragma once
#include "app/models/BaseModel.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QSharedPointer>
#include <optional>

// Reads UTF-8 JSON text straight into models, with no document in between: the replies the client
// maps are read once, byte by byte, and each text is made only for the field that keeps it.
//
// The reader decides only what it reads exactly as the document path (QJsonDocument, then
// ModelMapper) would. Anything else stops it: text that is not plain RFC 8259 JSON, escapes it
// does not spell out (a surrogate or NUL \u escape, an unknown one), nesting deeper than 64, a key
// mapped twice in one object (the document keeps only the last), and any value the class does not
// fit. A stopped reader has decided nothing; the caller then takes the document path, which gives
// the answer and words any error as it always has.
class ModelReader {
public:
    explicit ModelReader(QByteArrayView utf8) : m_p(utf8.data()), m_end(utf8.data() + utf8.size()) {}

    bool stopped() const { return m_stopped; }

    // An object's members: enterObject() reads its '{', then nextKey() gives each key (its bytes,
    // which hold no escapes) with the ':' read, and false at the closing '}' or when stopped.
    struct Members {
        bool first = true;
    };
    bool enterObject() { return enter('{'); }
    bool nextKey(Members &members, QByteArrayView *key);

    // One value: a text, a number (integer when it is written as one and fits, as the document
    // stores it), true, false or null. Objects and arrays stop the reader.
    bool readScalar(QJsonValue *value);
    // Any value, read and checked, and dropped.
    bool skipValue();
    // An object mapped to a model of the class; null (and stopped) otherwise.
    QSharedPointer<BaseModel> readModel(const ModelClass &cls);
    // An array of objects mapped to models of the class, each stored as `make` turns it.
    template <typename T, typename Make>
    std::optional<QList<T>> readModels(const ModelClass &cls, Make make);
    // True when only white space is left and the reader has not stopped.
    bool atEnd();

private:
    bool stop()
    {
        m_stopped = true;
        return false;
    }
    void skipSpace();
    bool enter(char open);
    // Past the ',' before the next member, or past the closing `close` (false).
    bool nextMember(Members &members, char close);
    // A text (the opening quote next); `out` may be null to check it only.
    bool readText(QString *out);
    bool readNumber(QJsonValue *out);
    bool readLiteral(const char *word, qsizetype size);
    // The fields of one key from its value.
    bool readField(BaseModel &model, const ModelClass &cls, const ModelClass::KeySlot &slot);

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    bool m_stopped = false;
};

template <typename T, typename Make>
std::optional<QList<T>> ModelReader::readModels(const ModelClass &cls, Make make)
{
    if (!enter('['))
        return std::nullopt;
    QList<T> out;
    Members elements;
    while (nextMember(elements, ']')) {
        QSharedPointer<BaseModel> m = readModel(cls);
        if (!m)
            return std::nullopt;
        out.append(make(std::move(m)));
    }
    if (m_stopped)
        return std::nullopt;
    return out;
}
