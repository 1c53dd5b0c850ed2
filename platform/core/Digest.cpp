/*
 * Hashes in one call with QCryptographicHash and turns the raw digest into hex text.
 */
#include "platform/core/Digest.h"

#include <QCryptographicHash>

namespace core {

QString Digest::md5Hex(const QByteArray &data, bool upperCase)
{
    // toHex gives lowercase digits; upper case comes from converting afterwards.
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    return upperCase ? hex.toUpper() : hex;
}

QString Digest::sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace core
