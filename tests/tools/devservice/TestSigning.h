#pragma once
#include <QCryptographicHash>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

namespace testsigning {

inline QString md5Upper(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Lower-case hex MD5 of a text's UTF-8 bytes (password digests, the gift device proof).
inline QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The signature rule, written here on its own rather than taken from the client or the service:
// method + URL + key=value in code-unit order of the keys + the app digest, escaped like a legacy
// whole URL, then MD5 in upper-case hex.
inline QString signFor(const QString &method, const QString &url, const QVariantMap &params,
                       const QString &bundleId = QStringLiteral("com.corvane.tidemarktv"))
{
    QStringList keys = params.keys();
    keys.removeAll(QStringLiteral("sign"));
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
    });
    QString text = method + url;
    for (const QString &k : keys)
        text += k + QLatin1Char('=') + params.value(k).toString();
    text += md5Upper(bundleId.toUtf8());
    return md5Upper(text.toUtf8().toPercentEncoding("!*'();/?:@&=+$,#"));
}

inline QString signFor(const QString &url, const QVariantMap &params)
{
    return signFor(QStringLiteral("POST"), url, params);
}

} // namespace testsigning
