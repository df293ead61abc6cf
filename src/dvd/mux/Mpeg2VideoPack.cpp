/*
 * Keeps the PES header fields as plain members and serialises them only in WritePesHeader, so
 * setters may be called in any order. HeaderSize must match what WritePesHeader writes, so room
 * can be reserved before writing.
 */
#include "dvd/mux/Mpeg2VideoPack.h"

#include "dvd/mux/PesTools.h"
#include "support/ByteWriter.h"

namespace kavori {

void TMPEG2_video_pack::ResetPesHeader() {
    length_ = kFullPesLength;
    flags1_ = 0x80;
    ptsDtsFlags_ = 0;
    extension_ = false;
    pstd_ = false;
    extensionByte_ = 0x0E;
    pstdWord_ = 0;
    pts_ = 0;
    dts_ = 0;
}

void TMPEG2_video_pack::SetStreamId(uint8_t id) { streamId_ = id; }

void TMPEG2_video_pack::SetOriginal(bool flag) { flags1_ = uint8_t(flag ? (flags1_ | 0x01) : (flags1_ & ~0x01)); }

void TMPEG2_video_pack::SetPStdBuffer(uint16_t word) {
    extension_ = true;
    pstd_ = true;
    // 0x1E sets the P-STD buffer flag on top of the 0x0E default.
    extensionByte_ = 0x1E;
    pstdWord_ = word;
}

int TMPEG2_video_pack::HeaderSize() const {
    int n = 9;
    if (ptsDtsFlags_ == 2) n += 5;
    else if (ptsDtsFlags_ == 3) n += 10;
    // Worst case, PTS and DTS with P-STD: 9 + 10 + 1 + 2 = 22, which is kMaxHeaderSize.
    if (extension_) n += 1 + (pstd_ ? 2 : 0);
    return n;
}

int TMPEG2_video_pack::WritePesHeader(std::span<uint8_t> dest, bool* wrapped) const {
    ByteWriter w(dest);
    const int size = HeaderSize();
    w.fill(0, size_t(size), 0); // range check before the raw time-stamp writes
    w.put32(0, 0x00000100u | streamId_);
    w.put16(kPesLengthOffset, length_);
    w.put8(6, flags1_);
    w.put8(7, uint8_t(ptsDtsFlags_ << 6 | (extension_ ? 1 : 0)));
    // The header data length counts the bytes after byte 8, e.g. 8 for PTS plus P-STD (17 - 9).
    w.put8(8, uint8_t(size - 9));
    size_t at = 9;
    bool wrap = false;
    if (ptsDtsFlags_ == 2) {
        wrap |= EncodeTimeStamp(dest.data() + at, kPrefixPtsOnly, pts_);
        at += 5;
    } else if (ptsDtsFlags_ == 3) {
        wrap |= EncodeTimeStamp(dest.data() + at, kPrefixPtsWithDts, pts_);
        wrap |= EncodeTimeStamp(dest.data() + at + 5, kPrefixDts, dts_);
        at += 10;
    }
    if (extension_) {
        w.put8(at++, extensionByte_);
        if (pstd_) {
            w.put16(at, pstdWord_);
            at += 2;
        }
    }
    // `wrapped` is written only when given, and reports a wrap of either stamp.
    if (wrapped) *wrapped = wrap;
    return size;
}

} // namespace kavori
