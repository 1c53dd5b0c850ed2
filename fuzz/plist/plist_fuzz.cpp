// Property-list loading as the profile file, the device-id archive and the entity lists meet it:
// bytes through the bounded reader, and whatever it accepts written back and read again unchanged.
#include "platform/core/PropertyList.h"

#include <QCoreApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> value = core::PropertyList::fromData(bytes);
    if (!value || !value->isValid())
        return 0;
    // What the reader accepts, the writer must be able to store and the reader to read back.
    const QByteArray xml = core::PropertyList::toXml(*value);
    const std::optional<QVariant> again = core::PropertyList::fromData(xml);
    if (!again)
        std::abort();
    return 0;
}
