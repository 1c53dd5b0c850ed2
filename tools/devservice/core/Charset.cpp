/*
 * Converts text to a named charset with iconv by feeding its UTF-8 bytes through a fixed 4096-byte
 * buffer until all input is consumed. An unknown charset, or a conversion error other than a full
 * buffer, yields nothing. Empty text with a known charset gives an empty array.
 */
#include "tools/devservice/core/Charset.h"

#include <cerrno>
#include <iconv.h>

namespace devservice {

std::optional<QByteArray> encodeText(const QString &text, const QString &charset)
{
    // Surrounding whitespace is dropped, so " GBK " opens the same converter as "GBK".
    const QByteArray name = charset.trimmed().toLatin1();
    iconv_t cd = iconv_open(name.constData(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray input = text.toUtf8();
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    QByteArray out;
    char buf[4096];
    bool ok = true;
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, qsizetype(o - buf));
        // E2BIG only means the buffer filled. The converted part was already appended, so the loop
        // goes on with the rest. Any other error, such as an unmappable character, ends in
        // nullopt.
        if (r == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace devservice
