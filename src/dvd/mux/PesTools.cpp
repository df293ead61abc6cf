/*
 * Packs and unpacks 33-bit 90 kHz time stamps in the 5-byte form with marker bits, and scans the
 * start of a video packet for its first picture start code to read that picture's
 * temporal_reference and picture_coding_type.
 */
#include "dvd/mux/PesTools.h"

namespace kavori {

bool EncodeTimeStamp(uint8_t* dest, uint8_t prefix, int64_t value) {
    int64_t v = value % kTimeStampModulo;
    // The % result keeps the sign of value, so negatives are lifted into 0..2^33-1: -1 gives
    // 2^33-1 and 2^33+5 gives 5, and both are reported as wrapped.
    if (v < 0) v += kTimeStampModulo;
    const bool wrapped = v != value;
    const uint64_t u = uint64_t(v);
    dest[0] = uint8_t((prefix & 0xF) << 4 | ((u >> 30) & 0x7) << 1 | 1);
    dest[1] = uint8_t(u >> 22);
    dest[2] = uint8_t(((u >> 15) & 0x7F) << 1 | 1);
    dest[3] = uint8_t(u >> 7);
    dest[4] = uint8_t((u & 0x7F) << 1 | 1);
    return wrapped;
}

int64_t DecodeTimeStamp(const uint8_t* src) {
    return int64_t((src[0] >> 1) & 0x7) << 30 | int64_t(src[1]) << 22 | int64_t(src[2] >> 1) << 15 |
           int64_t(src[3]) << 7 | int64_t(src[4] >> 1);
}

namespace {
// Offset of the first picture start code within the search window, or -1.
int findPictureHeader(std::span<const uint8_t> data) {
    for (size_t i = 0; i < size_t(kPictureHeaderSearch); ++i) {
        if (i + 6 > data.size()) break;
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) return int(i);
    }
    return -1;
}
} // namespace

int FindTemporalReference(std::span<const uint8_t> data) {
    const int at = findPictureHeader(data);
    if (at < 0) return -1;
    // Ten bits: all of byte 4, then the top two bits of byte 5; e.g. bytes 0x01, 0x40 give 4 + 1 =
    // 5.
    return data[size_t(at) + 4] * 4 + (data[size_t(at) + 5] >> 6);
}

int FindPictureCodingType(std::span<const uint8_t> data) {
    const int at = findPictureHeader(data);
    if (at < 0) return 0;
    return (data[size_t(at) + 5] >> 3) & 0x7;
}

} // namespace kavori
