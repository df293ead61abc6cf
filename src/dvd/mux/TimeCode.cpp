#include "dvd/mux/TimeCode.h"

namespace kavori {

uint8_t ToBcd(int v) { return uint8_t((v % 10) | ((v / 10) << 4)); }

uint32_t FramesToTimeCode(int64_t frames, int rate) {
    const int r = rate < 26 ? 25 : 30;
    if (frames < 0) frames = 0;
    const int64_t ff = frames % r;
    const int64_t seconds = frames / r;
    const uint8_t hh = ToBcd(int((seconds / 3600) % 100));
    const uint8_t mm = ToBcd(int(seconds / 60 % 60));
    const uint8_t ss = ToBcd(int(seconds % 60));
    const uint8_t fb = uint8_t(ToBcd(int(ff)) | (r == 25 ? 0x40 : 0xC0));
    return uint32_t(hh) << 24 | uint32_t(mm) << 16 | uint32_t(ss) << 8 | fb;
}

} // namespace kavori
