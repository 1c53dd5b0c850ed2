/*
 * Gives each FFmpeg type a unique_ptr alias whose deleter calls that type's own free function, so
 * each object is freed once, when its owner is destroyed or reset.
 */
#pragma once
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace media {

// FFmpeg's objects, each freed by its own function when its owner goes.
struct AvDeleter {
    // avformat_close_input closes the input and frees the context.
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
    void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
    void operator()(AVPacket *p) const { av_packet_free(&p); }
    void operator()(AVFrame *p) const { av_frame_free(&p); }
    void operator()(SwrContext *p) const { swr_free(&p); }
    // av_parser_close takes the pointer itself, unlike the functions above, which take its
    // address.
    void operator()(AVCodecParserContext *p) const { av_parser_close(p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, AvDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using ParamsPtr = std::unique_ptr<AVCodecParameters, AvDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using FramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, AvDeleter>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, AvDeleter>;

} // namespace media
