/*
 * Static helpers only: md5Lower and md5Upper fix md5Hex's case flag, and sha256Hex always returns
 * lowercase.
 */
#pragma once
#include <QByteArray>
#include <QString>

namespace core {

// Digests as hexadecimal text.
class Digest {
public:
    static QString md5Hex(const QByteArray &data, bool upperCase);
    static QString md5Lower(const QByteArray &data) { return md5Hex(data, false); }
    static QString md5Upper(const QByteArray &data) { return md5Hex(data, true); }
    static QString sha256Hex(const QByteArray &data);
};

} // namespace core
