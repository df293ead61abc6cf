/*
 * Keeps the 38 bytes of pack and system header prebuilt. ResetPackHeader lays down the fixed
 * parts, SetSCR and SetAudioBound patch their fields in place, and WritePackHeader copies out 14
 * or 38 bytes per pack.
 */
#include "dvd/mux/Mpeg2ProgramPack.h"

#include <cmath>
#include <cstring>

#include "dvd/mux/PesTools.h"
#include "support/ByteWriter.h"

namespace kavori {

namespace {
// rate_bound 25200, audio_bound 0 (set per title), video_bound 1, and the
// buffer bounds of video (232 KiB), MPEG audio (4 KiB), private stream 1
// (58 KiB) and private stream 2 (2 KiB).
constexpr std::array<uint8_t, kSystemHeaderSize> kSystemHeader = {
    0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x00, 0xE1, 0x7F,
    0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02,
};
} // namespace

void TMPEG2_program_pack::ResetPackHeader() {
    bytes_.fill(0);
    ByteWriter w(bytes_);
    w.put32(0, 0x000001BA);
    SetSCR(0);
    // The 22-bit mux rate is followed by two marker bits.
    w.put24(kMuxRateOffset, kProgramMuxRate << 2 | 0x3);
    w.put8(kStuffingOffset, 0xF8);
    w.putBytes(kPackHeaderSize, kSystemHeader);
}

void TMPEG2_program_pack::SplitScr(double clock27, uint64_t& base, int& ext) {
    if (clock27 < 0) clock27 = 0;
    const double q = clock27 / 300.0;
    double b = std::trunc(q);
    const double rest = (q - b) * 300.0;
    int e = int(std::trunc(rest));
    // Catches only an extension of 299 with a remainder above 299.5. For example, 1799.7 gives
    // base 5 and rest 299.7, which becomes base 6 with extension 0.
    if (e > 298 && rest > 299.5) {
        e = 0;
        b += 1;
    }
    base = uint64_t(b) % uint64_t(kTimeStampModulo);
    ext = e;
}

void TMPEG2_program_pack::SetSCR(double clock27) {
    SplitScr(clock27, scrBase_, scrExt_);
    BitWriter bw;
    // Builds the 48-bit SCR field: '01', then base bits 32-30, 29-15 and 14-0 and the 9-bit
    // extension, each part followed by a marker bit.
    bw.putBits(0x1, 2);
    bw.putBits(scrBase_ >> 30, 3);
    bw.putBit(true);
    bw.putBits((scrBase_ >> 15) & 0x7FFF, 15);
    bw.putBit(true);
    bw.putBits(scrBase_ & 0x7FFF, 15);
    bw.putBit(true);
    bw.putBits(uint64_t(scrExt_), 9);
    bw.putBit(true);
    ByteWriter(bytes_).putBytes(kScrOffset, bw.bytes());
}

void TMPEG2_program_pack::SetAudioBound(int count) {
    uint8_t& b = bytes_[kAudioBoundOffset];
    // Keeps the two low flag bits; counts above 63 are masked, so 64 writes 0.
    b = uint8_t((count & 0x3F) << 2 | (b & 0x3));
}

int TMPEG2_program_pack::WritePackHeader(std::span<uint8_t> dest, bool withSystemHeader) const {
    const size_t n = withSystemHeader ? bytes_.size() : size_t(kPackHeaderSize);
    ByteWriter(dest).putBytes(0, std::span<const uint8_t>(bytes_.data(), n));
    return int(n);
}

} // namespace kavori
