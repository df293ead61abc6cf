#include "engine/ThreadPlan.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace kavori {

namespace {

// Decoding cost per pixel against the MPEG-2 picture side's cost per output
// pixel, measured on single-threaded decoders (H.264 High at 4 Mbit/s, 720p:
// 0.45 of the picture side per pixel).
double CodecWeight(int codecId) {
    switch (codecId) {
    case AV_CODEC_ID_H264:
        return 0.45;
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
        return 0.8;
    default: // MPEG-1/2/4 Part 2, DivX/Xvid, WMV, VC-1, MJPEG and the like
        return 0.25;
    }
}

// Frame threads cost this much more decoding time in all while the picture
// side keeps the other cores busy.
constexpr double kFrameThreadCost = 1.3;

} // namespace

double DecodeShare(const TDecodeLoad& source, int outWidth, int outHeight, double outRate) {
    if (source.Width <= 0 || source.Height <= 0 || outWidth <= 0 || outHeight <= 0 || outRate <= 0) return 1e9;
    // Unknown rates count as the output's.
    const double rate = source.FrameRate > 0 ? source.FrameRate : outRate;
    const double in = double(source.Width) * source.Height * rate;
    const double out = double(outWidth) * outHeight * outRate;
    double share = CodecWeight(source.CodecId) * in / out;
    // Deinterlacing runs on the decoding thread and costs about as much as
    // decoding a simple codec.
    if (source.Interlaced) share += 0.25 * in / out;
    return share;
}

int DecoderThreadsFor(const TDecodeLoad& source, int outWidth, int outHeight, double outRate, int cores) {
    if (cores <= 1) return 1;
    // With D the decoding time on one thread and P the picture side's time,
    // a decoder alone takes max(D, (D + P) / cores), frame threads
    // (kFrameThreadCost * D + P) / cores. Alone wins while
    // D * (cores - kFrameThreadCost) <= P.
    const double d = DecodeShare(source, outWidth, outHeight, outRate);
    return d * (double(cores) - kFrameThreadCost) <= 1.0 ? 1 : cores;
}

} // namespace kavori
