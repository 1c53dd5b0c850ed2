/*
 * Converts between bytes and text in a named charset through Qt's QStringDecoder and
 * QStringEncoder. Empty names and "utf-8" or "utf8", in any case and with surrounding spaces, go
 * straight to Qt's UTF-8 functions; other names count as known when a decoder for them is valid.
 * decode and toUtf8 fall back to UTF-8 for unknown names, while encode returns empty bytes.
 */
#include "platform/net/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace net {
namespace {

bool isUtf8Name(const QString &charset)
{
    // E.g. " UTF-8 " matches here; an empty or blank name counts as UTF-8.
    const QString c = charset.trimmed().toLower();
    return c.isEmpty() || c == QLatin1String("utf-8") || c == QLatin1String("utf8");
}

QByteArray nameOf(const QString &charset) { return charset.trimmed().toLatin1(); }

} // namespace

bool TextCodec::isKnown(const QString &charset)
{
    return isUtf8Name(charset) || QStringDecoder(nameOf(charset).constData()).isValid();
}

bool TextCodec::readsAsUtf8(const QString &charset) { return isUtf8Name(charset) || !isKnown(charset); }

QString TextCodec::decode(const QByteArray &bytes, const QString &charset)
{
    if (!isUtf8Name(charset)) {
        // An invalid or truncated sequence becomes one replacement character.
        QStringDecoder decoder(nameOf(charset).constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

QByteArray TextCodec::toUtf8(const QByteArray &bytes, const QString &charset)
{
    // Bytes with a leading UTF-8 byte-order mark, or invalid UTF-8, go through decode, so the
    // result matches what decode gives.
    if (readsAsUtf8(charset) && bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF"))
        return bytes;
    return decode(bytes, charset).toUtf8();
}

QByteArray TextCodec::encode(const QString &text, const QString &charset)
{
    if (isUtf8Name(charset))
        return text.toUtf8();
    QStringEncoder encoder(nameOf(charset).constData());
    if (!encoder.isValid())
        return {};
    return encoder.encode(text);
}

} // namespace net
