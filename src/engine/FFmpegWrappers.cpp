/*
 * OpenCodec installs a log callback once per process. The callback passes every FFmpeg message on
 * to the default callback. While a codec is opening on the same thread, it also appends
 * error-level messages to a string through the thread-local openMessages. When the open fails,
 * that string and the error code's text form the TStatus cause. The other helpers word failures or
 * allocate, and the allocators throw KavoriError when allocation fails.
 */
#include "engine/FFmpegWrappers.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "support/Error.h"

namespace kavori::ff {

namespace {

// The messages of the codec being opened on this thread, when one is.
thread_local std::string* openMessages = nullptr;

void CapturingLogCallback(void* object, int level, const char* format, va_list args) {
    // Levels at or below AV_LOG_ERROR are the more severe ones, so warnings and info messages are
    // not captured.
    if (openMessages && level <= AV_LOG_ERROR) {
        va_list copy;
        // args is used again by the default callback below, so only a copy is consumed here. Text
        // longer than the buffer is cut.
        va_copy(copy, args);
        char text[1024];
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) {
            // A logging object starts with a pointer to its AVClass, whose item_name gives the
            // "name: " prefix; captured lines are joined by "; ".
            const AVClass* cls = object ? *static_cast<const AVClass* const*>(object) : nullptr;
            const char* name = cls && cls->item_name ? cls->item_name(object) : nullptr;
            if (!openMessages->empty()) *openMessages += "; ";
            if (name && *name) *openMessages += std::string(name) + ": ";
            *openMessages += line;
        }
    }
    // What the program shows of FFmpeg's own log stays as it was.
    av_log_default_callback(object, level, format, args);
}

} // namespace

TStatus OpenCodec(AVCodecContext* context, const AVCodec* codec) {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(CapturingLogCallback); });
    std::string messages;
    openMessages = &messages;
    const int r = avcodec_open2(context, codec, nullptr);
    // Reset before returning, so messages logged after the open never reach the local string once
    // it is gone.
    openMessages = nullptr;
    if (r >= 0) return {};
    if (!messages.empty()) messages += "; ";
    return TStatus::Failed(messages + ErrorText(r));
}

TStatus EncoderNotFound(int stream) {
    return TStatus::Failed("Unsupported encoder for output stream #0." + std::to_string(stream));
}

TStatus EncoderOpenFailed(int stream, const std::string& cause) {
    return TStatus::Failed("Error while opening encoder for stream #0." + std::to_string(stream) +
                           " - maybe incorrect parameters such as bit_rate, frame_rate, frame_rate_base, width or "
                           "height: " + cause);
}

std::string ErrorText(int errnum) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // The fallback reads, for example, "error -5".
    if (av_strerror(errnum, buf, sizeof buf) < 0) return "error " + std::to_string(errnum);
    return buf;
}

PacketPtr MakePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw KavoriError("Cannot allocate a packet");
    return p;
}

FramePtr MakeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw KavoriError("Cannot allocate a frame");
    return f;
}

CodecContextPtr MakeCodecContext(const AVCodec* codec) {
    CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) throw KavoriError("Cannot allocate a codec context");
    return c;
}

} // namespace kavori::ff
