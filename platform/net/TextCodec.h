#pragma once
#include <QByteArray>
#include <QString>

namespace net {

// Text in the charsets that replies declare (UTF-8, GBK, GB18030, Big5, ISO-8859-x ...), through
// QStringDecoder and QStringEncoder.
class TextCodec {
public:
    // Whether the charset name is one this machine can decode.
    static bool isKnown(const QString &charset);
    // Whether text in that charset is read as UTF-8 (UTF-8 itself, none, or one not known here).
    static bool readsAsUtf8(const QString &charset);
    // `bytes` decoded in `charset`; UTF-8 when the name is empty or unknown. Undecodable bytes
    // become U+FFFD.
    static QString decode(const QByteArray &bytes, const QString &charset);
    // The same text as decode() gives, as UTF-8 bytes, without a QString between. Valid UTF-8 in a
    // UTF-8 (or unknown) charset comes back as it is, shared.
    static QByteArray toUtf8(const QByteArray &bytes, const QString &charset);
    // `text` encoded in `charset` (characters it cannot hold become "?"); empty when unknown.
    static QByteArray encode(const QString &text, const QString &charset);
};

} // namespace net
