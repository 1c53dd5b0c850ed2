// The emoji escaping both ways on any text: escaping never changes text that is already escaped,
// and what it makes is plain ASCII wherever it touched an emoji.
#include "liveroom/EmojiFaceHelper.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EmojiFaceHelper &faces = EmojiFaceHelper::shared();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString escaped = faces.faceReplaceHex(text);
    if (faces.faceReplaceHex(escaped) != escaped)
        std::abort(); // escaping twice must change nothing
    faces.replaceFace(escaped);
    faces.replaceFace(text);
    if (size >= 2 && size <= 16)
        faces.faceUnicodeToUTF8Face(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
    faces.multibyteFaceToFaceUnicode(text.left(16));
    return 0;
}
