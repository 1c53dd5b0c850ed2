#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace net {

// One file of a multipart body: part name, file name, media type and the bytes.
struct FilePart {
    QString name;
    QString fileName;
    QString mediaType;
    QByteArray data;
};

// The HTTP client's body and query encodings. Parameters are a QVariantMap, so keys come out in
// ascending UTF-16 code-unit order (QString's operator<), the order the request signature uses.
class FormEncoding {
public:
    // UTF-8 percent escaping; only ASCII letters, digits and - . _ ~ / ? stay as they are.
    static QByteArray escape(const QString &text);
    // A parameter value as text: strings as they are, numbers in decimal, booleans as 1 or 0.
    static QString valueText(const QVariant &value);
    // key=value pairs, escaped, sorted by key, joined by "&" (form bodies and GET queries).
    static QByteArray query(const QVariantMap &parameters);
    // A fresh random boundary for a multipart body.
    static QByteArray newBoundary();
    // multipart/form-data: the text parts in key order first, then the files in the order given.
    static QByteArray multipart(const QVariantMap &parameters, const QList<FilePart> &files,
                                const QByteArray &boundary);
};

} // namespace net
