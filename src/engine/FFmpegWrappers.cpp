#include "engine/FFmpegWrappers.h"

#include "support/Error.h"

namespace kavori::ff {

std::string ErrorText(int errnum) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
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
