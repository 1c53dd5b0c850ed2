#pragma once
#include <QSize>

struct AVCodecContext;

namespace media {

// FFmpeg's own log lines: warnings and errors reach the console, each distinct message once in a
// burst (a message repeated with less than kLogBurstGap seconds between its repeats is one burst);
// the rest goes to the category velmora.player at debug. Installed once, by the first player.
void installFfmpegLog();
constexpr double kLogBurstGap = 5.0;

// The decoder of pictures that this thread drives: a refusal of one of its pictures for its size
// (FFmpeg's max_pixels, which every decoder applies when it learns a picture's size) is kept for
// the thread to read, whatever the codec. Null: none watched.
void watchDecoder(const AVCodecContext *ctx);
// The size last refused for the watched decoder, then forgotten; empty when none.
QSize takeRefusedSize();

} // namespace media
