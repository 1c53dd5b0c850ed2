/*
 * Recomputes the client's request signature. compute joins the method, the URL, every parameter
 * except "sign" in key order, and the application digest into one string. urlEncoding escapes that
 * string's UTF-8 bytes, and md5Upper digests the escaped bytes to upper-case hex.
 */
#include "tools/devservice/core/Signature.h"

#include <QCryptographicHash>

namespace devservice {

QByteArray Signature::urlEncoding(const QString &text)
{
    static const QByteArray kept = "-_.!~*'();/?:@&=+$,#";
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // The c < 0x80 test lets only ASCII bytes stay. Each byte of a multi-byte UTF-8 sequence
        // is escaped, so é (C3 A9) becomes %C3%A9.
        if (alnum || (c < 0x80 && kept.contains(char(c)))) {
            out += char(c);
        } else {
            // A space (0x20) becomes %20: the high nibble 2 and the low nibble 0 each index the
            // hex table.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

QString Signature::md5Upper(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString Signature::compute(const QString &method, const QString &url, const QMap<QString, QString> &params,
                           const QString &appDigest)
{
    // QMap keeps its keys in QString order, which compares UTF-16 code units.
    QString text = method + url;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.key() == QLatin1String("sign"))
            continue;
        // Pairs are appended with no separator. "GET" + "/a" with b=1 and c=2 gives "GET/ab=1c=2",
        // and then the digest is appended.
        text += it.key() + QLatin1Char('=') + it.value();
    }
    text += appDigest;
    return md5Upper(urlEncoding(text));
}

} // namespace devservice
