#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

namespace devservice {

// The request signature the client puts in "sign", recomputed on this side.
class Signature {
public:
    // The legacy whole-URL escaping over UTF-8: letters, digits, - _ . ! ~ * ' ( ), the reserved
    // ; / ? : @ & = + $ , and # stay; every other byte becomes %XX (upper-case hex).
    static QByteArray urlEncoding(const QString &text);
    // Upper-case hex MD5 of the UTF-8 bytes.
    static QString md5Upper(const QByteArray &bytes);
    // method + url + key=value for every key but "sign" in code-unit order + the application
    // digest, escaped, then digested.
    static QString compute(const QString &method, const QString &url, const QMap<QString, QString> &params,
                           const QString &appDigest);
};

} // namespace devservice
