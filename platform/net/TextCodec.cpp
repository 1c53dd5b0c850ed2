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

QString TextCodec::decode(const QByteArray &bytes, const QString &charset)
{
    if (isUtf8Name(charset))
        return QString::fromUtf8(bytes);
    Converter cv("UTF-8", charset.trimmed().toLatin1());
    if (!cv.ok())
        return QString::fromUtf8(bytes);
    QByteArray out;
    QByteArray input = bytes;
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char buf[4096];
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cv.get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, qsizetype(o - buf));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // An invalid or truncated sequence: one replacement character, then go on after it.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return QString::fromUtf8(out);
}

QByteArray TextCodec::encode(const QString &text, const QString &charset)
{
    if (isUtf8Name(charset))
        return text.toUtf8();
    Converter cv(charset.trimmed().toLatin1().constData(), "UTF-8");
    if (!cv.ok())
        return {};
    QByteArray input = text.toUtf8();
    QByteArray out;
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char buf[4096];
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cv.get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, qsizetype(o - buf));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // A character the charset cannot hold: skip its UTF-8 bytes.
            out += '?';
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

} // namespace net
