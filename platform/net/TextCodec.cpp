#include "platform/net/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace net {
namespace {

bool isUtf8Name(const QString &charset)
{
    const QString c = charset.trimmed().toLower();
    return c.isEmpty() || c == QLatin1String("utf-8") || c == QLatin1String("utf8");
}

// Owns one iconv descriptor.
class Converter {
public:
    Converter(const char *to, const QByteArray &from) : m_cd(iconv_open(to, from.constData())) {}
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

    // All of `input` converted. At an invalid or truncated sequence (or a character the target
    // cannot hold) `replacement` is appended and `skip` answers how many input bytes to step over.
    template <typename Skip>
    QByteArray convertAll(QByteArray input, const char *replacement, Skip skip) const
    {
        QByteArray out;
        char *in = input.data();
        size_t inLeft = size_t(input.size());
        char buf[4096];
        while (inLeft > 0) {
            char *o = buf;
            size_t oLeft = sizeof buf;
            const size_t r = iconv(m_cd, &in, &inLeft, &o, &oLeft);
            out.append(buf, qsizetype(o - buf));
            if (r == size_t(-1)) {
                if (errno == E2BIG)
                    continue;
                out += replacement;
                const size_t n = skip(in, inLeft);
                in += n;
                inLeft -= n;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

bool TextCodec::isKnown(const QString &charset)
{
    if (isUtf8Name(charset))
        return true;
    return Converter("UTF-8", charset.trimmed().toLatin1()).ok();
}

bool TextCodec::readsAsUtf8(const QString &charset) { return isUtf8Name(charset) || !isKnown(charset); }

QString TextCodec::decode(const QByteArray &bytes, const QString &charset)
{
    if (isUtf8Name(charset))
        return QString::fromUtf8(bytes);
    return QString::fromUtf8(toUtf8(bytes, charset));
}

QByteArray TextCodec::toUtf8(const QByteArray &bytes, const QString &charset)
{
    if (!isUtf8Name(charset)) {
        Converter cv("UTF-8", charset.trimmed().toLatin1());
        // An invalid or truncated sequence: one replacement character, then go on after it.
        if (cv.ok())
            return cv.convertAll(bytes, "\xEF\xBF\xBD", [](const char *, size_t) { return size_t(1); });
    }
    if (bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF"))
        return bytes;
    return QString::fromUtf8(bytes).toUtf8();
}

QByteArray TextCodec::encode(const QString &text, const QString &charset)
{
    if (isUtf8Name(charset))
        return text.toUtf8();
    Converter cv(charset.trimmed().toLatin1().constData(), "UTF-8");
    if (!cv.ok())
        return {};
    // A character the charset cannot hold: a question mark for all of its UTF-8 bytes.
    return cv.convertAll(text.toUtf8(), "?", [](const char *in, size_t inLeft) {
        size_t n = 0;
        do {
            ++n;
        } while (n < inLeft && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80);
        return n;
    });
}

} // namespace net
