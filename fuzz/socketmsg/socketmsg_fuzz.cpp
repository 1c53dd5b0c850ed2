// What a later start sends over the single-instance socket, as the running client reads it: any
// bytes end in a request, a refusal or a wait for more, and a request taken survives its own trip
// back to text.
#include "platform/ui/AppEntry.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ui::LaunchRequest request;
    const ui::AppEntry::Message m = ui::AppEntry::parseMessage(bytes, &request);
    if (m == ui::AppEntry::Message::Incomplete && bytes.size() > ui::AppEntry::kMaxMessage)
        std::abort(); // more than a message may hold must never be waited on
    if (m == ui::AppEntry::Message::Taken) {
        // Encoding may lengthen a URL past the limit; below it, the text must read back.
        const QByteArray text = request.toJson();
        ui::LaunchRequest again;
        if (text.size() <= ui::AppEntry::kMaxMessage &&
            ui::AppEntry::parseMessage(text, &again) != ui::AppEntry::Message::Taken)
            std::abort();
    }
    return 0;
}
