#pragma once
#include <QByteArray>
#include <QString>

namespace net {

// Text in the charsets that replies declare (UTF-8, GBK, Big5, ISO-8859-x ...), through iconv.
class TextCodec {
public:
    // Whether the charset name is one this machine can decode.
    static bool isKnown(const QString &charset);
    // `bytes` decoded in `charset`; UTF-8 when the name is empty or unknown. Undecodable bytes
    // become U+FFFD.
    static QString decode(const QByteArray &bytes, const QString &charset);
    // `text` encoded in `charset` (characters it cannot hold become "?"); empty when unknown.
    static QByteArray encode(const QString &text, const QString &charset);
};

} // namespace net
