/*
 * Writes the attribute block of an IFO header at fixed offsets: video word, audio count and eight
 * 8-byte audio entries, subpicture count and 32 six-byte subpicture entries. The setters check
 * stream indexes against those slot counts before copying caller-built bytes, and only the video
 * byte is composed here.
 */
#include "dvd/ifo/IFOVideoAttributes.h"

#include <algorithm>

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TIFOVideoAttributes::TIFOVideoAttributes(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

// The block is 86 + 32 * 6 = 278 bytes; the size field is that or the capacity, whichever is
// smaller.
void TIFOVideoAttributes::UpdateSize() { SetSizeField(std::min(Capacity(), kBlockSize)); }

// Any rate other than 25 gets the 525/60 bits; 25 and wide gives 0x40 | 0x10 | 0x0C = 0x5C, 30 and
// 4:3 gives 0x40.
uint8_t TIFOVideoAttributes::VideoByte(int frameRate, bool wide) {
    uint8_t b = 0x40;                // bits 7..6 = 01: MPEG-2
    if (frameRate == 25) b |= 0x10;  // bits 5..4 = 01: 625/50 (PAL), 00: 525/60 (NTSC)
    if (wide) b |= 0x0C;             // bits 3..2 = 11: 16:9, 00: 4:3
    return b;
}

void TIFOVideoAttributes::SetVideo(int frameRate, bool wide) {
    // Shifting puts the composed byte in the high half of the 16-bit field and leaves its low half
    // 0.
    Fields().put16(kVideo, uint16_t(VideoByte(frameRate, wide) << 8));
}

void TIFOVideoAttributes::SetAudio(int i, const std::array<uint8_t, 8>& attributes) {
    // Audio stream 2, for example, lands at byte 4 + 2 * 8 = 20.
    KAVORI_CHECK(i >= 0 && i < 8, "stream attributes (audio)", "stream", i);
    Fields().putBytes(kAudio + i * kAudioSize, attributes);
}

void TIFOVideoAttributes::SetSubpicture(int i, const std::array<uint8_t, 6>& attributes) {
    // The last slot, 31, starts at 86 + 31 * 6 = 272 and ends at 277, the block's final byte.
    KAVORI_CHECK(i >= 0 && i < 32, "stream attributes (subpicture)", "stream", i);
    Fields().putBytes(kSubpicture + i * kSubpictureSize, attributes);
}

} // namespace kavori
