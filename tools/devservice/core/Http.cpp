/*
 * Decodes request pieces for the handlers and builds replies. Query strings and form bodies go
 * through parseUrlEncoded, which percent-decodes each key and value. Multipart bodies are cut into
 * parts by parseMultipart, which reads names with dispositionValue, while headerParameter pulls
 * the boundary out of Content-Type. Request's lookups scan the ordered pair lists, and Reply's
 * factories fill in status, type and body for the connection to write.
 */
#include "tools/devservice/core/Http.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

namespace devservice {

// Scans every pair without stopping, so for "a=1&a=2" the result is "2"; a missing key gives an
// empty string.
QString Request::param(const QString &key) const
{
    QString v;
    for (const auto &p : params) {
        if (p.first == key)
            v = p.second;
    }
    return v;
}

bool Request::hasParam(const QString &key) const
{
    for (const auto &p : params) {
        if (p.first == key)
            return true;
    }
    return false;
}

QString Request::queryValue(const QString &key, const QString &fallback) const
{
    QString v = fallback;
    for (const auto &p : query) {
        if (p.first == key)
            v = p.second;
    }
    return v;
}

QMap<QString, QString> Request::paramMap() const
{
    QMap<QString, QString> m;
    for (const auto &p : params)
        m.insert(p.first, p.second);
    return m;
}

Reply Reply::json(const QJsonValue &value, int status, const QByteArray &contentType)
{
    Reply r;
    r.status = status;
    r.contentType = contentType;
    // Scalars cannot be a QJsonDocument root, so they are wrapped in a one-element array and the
    // brackets are cut off: 5 becomes "[5]" and then "5".
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        r.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return r;
}

Reply Reply::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    Reply r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

Reply Reply::notFound() { return text("not found\n", 404); }

// A status missing from this table still gets a status line, with the generic phrase "Status".
QByteArray Reply::reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Bytes are collected first and read as UTF-8 only at the end, so "%C3%A9" becomes one character.
// A "%" without two hex digits inside the text, such as "%zz" or a trailing "%4", is copied as is.
QString percentDecode(const QByteArray &text, bool plusIsSpace)
{
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text.at(i + 1)) >= 0 &&
                   hexValue(text.at(i + 2)) >= 0) {
            out += char(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

Pairs parseUrlEncoded(const QByteArray &text)
{
    Pairs out;
    if (text.isEmpty())
        return out;
    // Empty pieces from "&&" or a trailing "&" are skipped, and a piece without "=" becomes a key
    // with an empty value: "a&b=2" gives (a,"") and (b,"2").
    for (const QByteArray &piece : text.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            out.append({percentDecode(piece, true), QString()});
        else
            out.append({percentDecode(piece.left(eq), true), percentDecode(piece.mid(eq + 1), true)});
    }
    return out;
}

QByteArray headerParameter(const QByteArray &header, const QByteArray &name)
{
    const QList<QByteArray> pieces = header.split(';');
    // The first piece is the media type itself, so it is skipped. Names compare case-insensitively
    // and one pair of quotes is stripped, so `multipart/form-data; boundary="xyz"` yields xyz. The
    // first match wins.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray p = pieces.at(i).trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq <= 0 || p.left(eq).trimmed().toLower() != name.toLower())
            continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

namespace {

// name="..." inside a Content-Disposition header; quotes end the value.
QByteArray dispositionValue(const QByteArray &header, const QByteArray &key)
{
    const QByteArray needle = key + "=\"";
    qsizetype at = 0;
    while ((at = header.indexOf(needle, at)) >= 0) {
        // Must be a whole parameter name ("name", not the tail of "filename").
        if (at == 0 || header.at(at - 1) == ' ' || header.at(at - 1) == ';') {
            const qsizetype start = at + needle.size();
            const qsizetype end = header.indexOf('"', start);
            // An unclosed quote gives an empty value, not the rest of the header.
            if (end < 0)
                return {};
            return header.mid(start, end - start);
        }
        at += needle.size();
    }
    return {};
}

} // namespace

// A preamble before the first delimiter is ignored. After each delimiter comes either "--" (the
// end) or CRLF and a header block. A part's data runs up to the CRLF before the next delimiter, so
// that CRLF is not part of the data. Parts are appended as they are found, so after a false return
// the list can still hold the earlier ones.
bool parseMultipart(const QByteArray &body, const QByteArray &boundary, QList<Part> *parts)
{
    if (boundary.isEmpty())
        return false;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return false;
    for (;;) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return true; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return false;
        const QByteArray head = body.mid(pos, headEnd - pos);
        const qsizetype dataStart = headEnd + 4;
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            return false;
        Part part;
        part.data = body.mid(dataStart, next - dataStart);
        // Header lines are split on LF and trimmed, which drops the CR. A part counts as a file
        // only when its disposition carries filename="...".
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(dispositionValue(value, "name"));
                if (value.contains("filename=\"")) {
                    part.isFile = true;
                    part.fileName = QString::fromUtf8(dispositionValue(value, "filename"));
                }
            } else if (name == "content-type") {
                part.mediaType = QString::fromUtf8(value);
            }
        }
        parts->append(part);
        // Steps over the CRLF so that pos lands on the next delimiter, which the top of the loop
        // then skips.
        pos = next + 2;
    }
}

} // namespace devservice
