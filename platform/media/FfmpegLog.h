#pragma once
#include <QSize>
#include <optional>

struct AVCodecContext;

namespace media {

// FFmpeg's own log lines: warnings and errors reach the console, each distinct message once in a
// burst (a message repeated with less than kLogBurstGap seconds between its repeats is one burst),
// and at most kMaxBurstLines of them in a burst of lines (each less than kLogBurstGap after the
// one before), then one line saying that the rest is not shown; the rest goes to the category
// velmora.player at debug. Installed once, by the first player.
void installFfmpegLog();
constexpr double kLogBurstGap = 5.0;
constexpr int kMaxBurstLines = 4;

// The decoder of pictures that this thread drives: FFmpeg's verdict on a picture size it refused
// for that decoder (av_image_check_size2, which every decoder's size check goes through: too many
// pixels for max_pixels, or a size it calls invalid, zero included) is kept for the thread to
// read, whatever the codec. Null: none watched.
void watchDecoder(const AVCodecContext *ctx);
// The size last refused for the watched decoder, then forgotten; none when none was.
std::optional<QSize> takeRefusedSize();

} // namespace media
