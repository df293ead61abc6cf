#pragma once
// RAII for FFmpeg objects: each kind in a unique_ptr with a named deleter.
// Input and output format contexts are kept apart (they are freed differently);
// the AVIO context's deleter frees its buffer too. Engine-internal: headers of
// other layers never include this file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include "support/Status.h"

namespace kavori::ff {

struct InputFormatContextDeleter {
    void operator()(AVFormatContext* p) const noexcept { avformat_close_input(&p); }
};
struct OutputFormatContextDeleter {
    void operator()(AVFormatContext* p) const noexcept { avformat_free_context(p); }
};
// Frees the context's current buffer (which FFmpeg may have replaced) and the context.
struct AvioContextDeleter {
    void operator()(AVIOContext* p) const noexcept {
        if (!p) return;
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const noexcept { avcodec_free_context(&p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const noexcept { av_frame_free(&p); }
};
struct SwsContextDeleter {
    void operator()(SwsContext* p) const noexcept { sws_freeContext(p); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* p) const noexcept { swr_free(&p); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* p) const noexcept { av_audio_fifo_free(p); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* p) const noexcept { avfilter_graph_free(&p); }
};
struct AvBufferDeleter {  // memory from av_malloc
    void operator()(void* p) const noexcept { av_free(p); }
};

using InputFormatContextPtr = std::unique_ptr<AVFormatContext, InputFormatContextDeleter>;
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using AvBufferPtr = std::unique_ptr<void, AvBufferDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

// The text of an FFmpeg error code (av_strerror).
std::string ErrorText(int errnum);

// avcodec_open2 that keeps FFmpeg's reason when it fails: the messages the
// codec logs (errors only, each as "<codec>: <text>") while it opens on this
// thread, then the error code's text.
TStatus OpenCodec(AVCodecContext* context, const AVCodec* codec);

// The failures of opening the encoder of output stream #0.`stream`, worded
// for the log.
TStatus EncoderNotFound(int stream);
TStatus EncoderOpenFailed(int stream, const std::string& cause);

// Factories: throw KavoriError when FFmpeg cannot allocate.
PacketPtr MakePacket();
FramePtr MakeFrame();
CodecContextPtr MakeCodecContext(const AVCodec* codec);

} // namespace kavori::ff
