#include "platform/media/FfmpegLog.h"

#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

extern "C" {
#include <libavutil/log.h>
}

namespace media {

namespace {

Q_LOGGING_CATEGORY(lcFfmpeg, "velmora.player", QtInfoMsg)

// av_image_check_size2 reports a refused size through a context of this class (its parent: the
// decoder that asked), with the width and height as its first arguments whatever its verdict.
constexpr char kImageCheckClass[] = "IMGUTILS";
constexpr char kImageCheckFormat[] = "Picture size %ux%u";
constexpr size_t kMaxRemembered = 256; // distinct messages kept for the burst check

thread_local const AVCodecContext *t_watched = nullptr;
thread_local std::optional<QSize> t_refused;
thread_local std::string t_linePart; // the start of a line that FFmpeg writes in pieces

std::mutex s_logMutex;
std::unordered_map<std::string, double> s_lastSeen; // message -> when it last came, under s_logMutex
double s_lastLineAt = -kLogBurstGap; // the last warning or error, under s_logMutex
int s_burstLines = 0;                // of them shown in the burst, under s_logMutex

double logClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The context that a log context reports for (an image check logs for the decoder that asked).
const void *parentOf(void *avcl)
{
    const AVClass *cls = avcl ? *static_cast<AVClass *const *>(avcl) : nullptr;
    if (!cls || cls->parent_log_context_offset <= 0)
        return nullptr;
    return *reinterpret_cast<void *const *>(static_cast<const char *>(avcl) + cls->parent_log_context_offset);
}

const char *nameOf(void *avcl)
{
    const AVClass *cls = avcl ? *static_cast<AVClass *const *>(avcl) : nullptr;
    if (!cls)
        return "ffmpeg";
    const char *name = cls->item_name ? cls->item_name(avcl) : cls->class_name;
    return name ? name : "ffmpeg";
}

void logCallback(void *avcl, int level, const char *fmt, va_list vl)
{
    if (!fmt)
        return;
    const AVClass *cls = avcl ? *static_cast<AVClass *const *>(avcl) : nullptr;
    const bool refusal = cls && cls->class_name && std::strcmp(cls->class_name, kImageCheckClass) == 0 &&
                         std::strncmp(fmt, kImageCheckFormat, sizeof kImageCheckFormat - 1) == 0;
    if (refusal && t_watched && parentOf(avcl) == t_watched) {
        va_list args;
        va_copy(args, vl);
        const unsigned width = va_arg(args, unsigned);
        const unsigned height = va_arg(args, unsigned);
        va_end(args);
        constexpr unsigned kLargest = 1u << 30;
        t_refused = QSize(int(std::min(width, kLargest)), int(std::min(height, kLargest)));
    }
    if (level > AV_LOG_DEBUG)
        return;
    // A refused size is the player's own error, said once by the player.
    const bool console = level <= AV_LOG_WARNING && !refusal;
    if (!console && !lcFfmpeg().isDebugEnabled())
        return;
    char part[1024];
    va_list args;
    va_copy(args, vl);
    std::vsnprintf(part, sizeof part, fmt, args);
    va_end(args);
    // A line may come in pieces: it is said once whole.
    const size_t partLen = std::strlen(part);
    if (partLen > 0 && part[partLen - 1] != '\n') {
        if (t_linePart.size() < sizeof part)
            t_linePart += part;
        return;
    }
    char text[2048];
    std::snprintf(text, sizeof text, "%s%s", t_linePart.c_str(), part);
    t_linePart.clear();
    size_t len = std::strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r' || text[len - 1] == ' '))
        text[--len] = '\0';
    if (len == 0)
        return;
    const char *name = nameOf(avcl);
    if (!console) {
        qCDebug(lcFfmpeg, "ffmpeg %s: %s", name, text);
        return;
    }
    // Contexts differ from one attempt to the next: the message without its context's address is
    // what repeats.
    std::string key = std::string(name) + ": " + text;
    bool lastShown = false;
    {
        std::lock_guard lock(s_logMutex);
        const double t = logClock();
        if (t - s_lastLineAt >= kLogBurstGap)
            s_burstLines = 0;
        s_lastLineAt = t;
        auto it = s_lastSeen.find(key);
        const bool repeat = it != s_lastSeen.end() && t - it->second < kLogBurstGap;
        if (it != s_lastSeen.end()) {
            it->second = t;
        } else {
            if (s_lastSeen.size() >= kMaxRemembered)
                s_lastSeen.clear();
            s_lastSeen.emplace(key, t);
        }
        // Each line may name its own address (a playlist's variants): distinct lines are counted too.
        if (repeat || s_burstLines > kMaxBurstLines) {
            qCDebug(lcFfmpeg, "ffmpeg %s", key.c_str());
            return;
        }
        lastShown = ++s_burstLines > kMaxBurstLines;
    }
    if (lastShown) {
        qCDebug(lcFfmpeg, "ffmpeg %s", key.c_str());
        qWarning("ffmpeg: more lines follow, not shown (velmora.player at debug shows them)");
        return;
    }
    qWarning("ffmpeg %s", key.c_str());
}

} // namespace

void installFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Lines above the level are never formatted by FFmpeg's own checks: keep the debug ones
        // only when someone reads them.
        av_log_set_level(lcFfmpeg().isDebugEnabled() ? AV_LOG_DEBUG : AV_LOG_WARNING);
        av_log_set_callback(&logCallback);
    });
}

void watchDecoder(const AVCodecContext *ctx)
{
    t_watched = ctx;
    t_refused.reset();
}

std::optional<QSize> takeRefusedSize()
{
    const std::optional<QSize> size = t_refused;
    t_refused.reset();
    return size;
}

} // namespace media
