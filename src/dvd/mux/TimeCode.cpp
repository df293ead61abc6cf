/*
 * Turns a picture count into a DVD BCD time code or an MPEG-2 GOP time code, and patches the GOP
 * header among one picture's headers. FindGopTimeCode gives the time code's offset and the next
 * picture's temporal_reference. WriteGopTimeCode swaps in the new time-code bits above the old low
 * bits. SetGopTimeCode counts the group from displayIndex minus that reference.
 */
#include "dvd/mux/TimeCode.h"

#include "dvd/mux/Mpeg2VideoHeaders.h"

namespace kavori {

uint8_t ToBcd(int v) { return uint8_t((v % 10) | ((v / 10) << 4)); }

uint32_t FramesToTimeCode(int64_t frames, int rate) {
    // Rates below 26 count 25 frames a second and all others 30; negative counts become 0.
    const int r = rate < 26 ? 25 : 30;
    if (frames < 0) frames = 0;
    const int64_t ff = frames % r;
    const int64_t seconds = frames / r;
    // Hours wrap at 100 so they fit two BCD digits; e.g. 108030 frames at 30 give 3601 seconds, so
    // 01:00:01:00 with frame byte 0xC0.
    const uint8_t hh = ToBcd(int((seconds / 3600) % 100));
    const uint8_t mm = ToBcd(int(seconds / 60 % 60));
    const uint8_t ss = ToBcd(int(seconds % 60));
    const uint8_t fb = uint8_t(ToBcd(int(ff)) | (r == 25 ? 0x40 : 0xC0));
    return uint32_t(hh) << 24 | uint32_t(mm) << 16 | uint32_t(ss) << 8 | fb;
}

uint32_t GopTimeCode(int64_t frames, int rate) {
    const int64_t r = rate < 26 ? 25 : 30;
    if (frames < 0) frames = 0;
    constexpr uint32_t kMarker = 1u << 12;
    return uint32_t(frames / (r * 3600) % 24) << 19 | uint32_t(frames / (r * 60) % 60) << 13 | kMarker |
           uint32_t(frames / r % 60) << 6 | uint32_t(frames % r);
}

int FindGopTimeCode(const uint8_t* data, size_t size, size_t& at, int& reference) {
    using namespace mpeg2video;
    if (!data) return 0;
    size_t gop = 0; // offset of the GOP header's time code, 0: none yet
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        if (code >= kFirstSlice && code <= kLastSlice) break; // the first slice ends the headers
        if (code == kGroupOfPictures) {
            if (i + kTimeCodeByte + 4 > size) return -1;
            gop = i + kTimeCodeByte;
        } else if (code == kPicture && gop != 0) {
            if (i + kTemporalReferenceByte + 2 > size) return -1;
            at = gop;
            reference = data[i + kTemporalReferenceByte] << 2 | data[i + kTemporalReferenceByte + 1] >> 6;
            return 1;
        }
        // Moves past the three prefix bytes; the loop's own increment then steps over the code
        // byte.
        i += 3;
    }
    return 0;
}

void WriteGopTimeCode(uint8_t* data, size_t at, int64_t frames, int rate) {
    using mpeg2video::kAfterTimeCodeBits;
    const uint32_t old = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                         data[at + 3];
    // The bits below the time code, closed_gop and broken_link among them, are copied from the old
    // word unchanged.
    const uint32_t keep = (1u << kAfterTimeCodeBits) - 1;
    const uint32_t value = GopTimeCode(frames, rate) << kAfterTimeCodeBits | (old & keep);
    for (size_t b = 0; b < 4; ++b) data[at + b] = uint8_t(value >> (24 - 8 * b));
}

int SetGopTimeCode(uint8_t* data, size_t size, int64_t displayIndex, int rate) {
    size_t at = 0;
    int reference = 0;
    const int found = FindGopTimeCode(data, size, at, reference);
    // On 0 or -1 nothing is written, so cut-short headers leave the data as it was.
    if (found == 1) WriteGopTimeCode(data, at, displayIndex - reference, rate);
    return found;
}

} // namespace kavori
