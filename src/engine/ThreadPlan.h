#pragma once
// How a conversion spreads over the machine's cores.
//
// The picture side (scaling and MPEG-2 encoding to 720x576 or 720x480) costs
// about the same for every source; decoding costs what the source's codec and
// picture size ask. A decoder with frame threads spends more time in all than
// one decoding on its own, because its threads wait for and copy each other's
// reference pictures: 8 % more CPU for FFmpeg's H.264 decoder on an idle
// 2-core machine, and 18 to 30 % more time once it shares the cores with a
// busy picture side. So the decoder works alone on the converter's
// worker thread while that thread keeps up with the picture side, which uses
// the other cores, and takes frame threads when it would hold the pipeline up.
#include <cstdint>

namespace kavori {

struct TDecodeLoad {
    int CodecId = 0;            // the library's codec id of the source
    int Width = 0, Height = 0;  // coded size of the source pictures
    double FrameRate = 0;       // source pictures per second (0: unknown)
    bool Interlaced = false;    // deinterlaced on the decoding thread as well
};

// Decoding time of one source picture against coding one output picture
// (both per second of the title), from the pixels each side handles.
double DecodeShare(const TDecodeLoad& source, int outWidth, int outHeight, double outRate);

// Decoder threads for a source: 1 (the worker thread decodes alone) or
// `cores` (frame threads).
int DecoderThreadsFor(const TDecodeLoad& source, int outWidth, int outHeight, double outRate, int cores);

// The picture side runs this many nice steps below the decoding thread:
// the decoder heads the pipeline (its queue holds it back when it is ahead),
// so it gets a core whenever it has a picture to decode.
inline constexpr int kPictureSideNiceSteps = 10;

// The nice value of the picture side's threads for the job's nice value.
inline int PictureSideNice(int jobNice) {
    const int n = jobNice + kPictureSideNiceSteps;
    return n > 19 ? 19 : n;
}

} // namespace kavori
