#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace devservice {

using Pairs = QList<QPair<QString, QString>>;

// A file part of a multipart request.
struct UploadedFile {
    QString name;
    QString fileName;
    QString mediaType;
    QByteArray data;
};

// One text or file part of a multipart body, in the order received.
struct Part {
    QString name;
    QString fileName; // empty for a text part
    QString mediaType;
    QByteArray data;
    bool isFile = false;
};

// One HTTP request as the handlers see it.
struct Request {
    QByteArray method;
    QByteArray rawPath;  // the path as it came on the wire
    QString path;        // percent-decoded
    QByteArray rawQuery;
    Pairs query;         // in the order received
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    Pairs params;        // form fields or multipart text parts, in the order received
    QList<Part> parts;   // multipart only
    QList<UploadedFile> files;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString host() const { return QString::fromLatin1(header("host")); }
    // The last value of a form or multipart field ("" when absent).
    QString param(const QString &key) const;
    bool hasParam(const QString &key) const;
    QString queryValue(const QString &key, const QString &fallback = {}) const;
    // Every field by key; a repeated key keeps its last value.
    QMap<QString, QString> paramMap() const;
};

// One HTTP reply.
struct Reply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8"; // empty: no Content-Type header
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static Reply json(const QJsonValue &value, int status = 200, const QByteArray &contentType = "application/json");
    static Reply text(const QByteArray &body, int status = 200, const QByteArray &contentType = "text/plain; charset=utf-8");
    static Reply notFound();
    static QByteArray reasonPhrase(int status);
};

// Answers a request that is handled later (or never).
using Responder = std::function<void(const Reply &)>;

// Decoding of query strings and form bodies: "+" is a space, %XX a byte, the bytes UTF-8.
QString percentDecode(const QByteArray &text, bool plusIsSpace);
Pairs parseUrlEncoded(const QByteArray &text);
// Splits a multipart/form-data body; false when the body is malformed.
bool parseMultipart(const QByteArray &body, const QByteArray &boundary, QList<Part> *parts);
// The value of one parameter of a header ("boundary", "charset"), unquoted.
QByteArray headerParameter(const QByteArray &header, const QByteArray &name);

} // namespace devservice
