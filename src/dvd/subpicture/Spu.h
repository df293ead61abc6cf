#pragma once
// DVD-Video subpicture units (SPUs): a 2-bit-per-pixel run-length-coded bitmap
// followed by display control sequences. The builder takes plain 32-bit pixels
// (0xAARRGGBB) and knows nothing of the drawing toolkit.
//
// Layout built here (D = run-length data size, T = size of the top field):
//   0        2   total SPU size
//   2        2   offset of the first control sequence = D + 6
//   4        2   0
//   6        T   top field (lines 0, 2, 4, ...)
//   6 + T    D-T bottom field (lines 1, 3, 5, ...)
//   D + 6    24  control sequence 1 (start display, colours, contrast, area, data offsets)
//   D + 30   6   control sequence 2 (stop display), only with a positive duration
//   end      0/1 0xFF when the size would be odd
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dvd/subpicture/Palette.h"
#include "support/ByteWriter.h"

namespace kavori {

class TMenuPage; // a menu page (defined with the menus); an SPU only points at it
class TSPUH;

// A read-only view of 32-bit pixels (0xAARRGGBB), `stride` pixels per row.
struct TPixelView {
    const uint32_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;

    const uint32_t* Row(int y) const { return Pixels + size_t(y) * size_t(Stride); }
};

// A byte image that is either owned or a view into the SPU it belongs to.
// Fields are big-endian; they are written through Fields().
class TSubPData {
public:
    TSubPData() = default;
    explicit TSubPData(size_t size);                       // owned, zero-filled
    TSubPData(TSPUH* parent, size_t offset, size_t size);  // view into the parent's image
    virtual ~TSubPData() = default;
    TSubPData(const TSubPData&) = delete;
    TSubPData& operator=(const TSubPData&) = delete;

    TSPUH* Parent() const { return parent_; }
    bool Owns() const { return parent_ == nullptr; }
    size_t Size() const { return size_; }
    size_t Offset() const { return offset_; } // within the parent; 0 when owned

    uint8_t* Data();
    const uint8_t* Data() const;
    std::span<const uint8_t> Bytes() const { return {Data(), size_}; }

    uint8_t Get8(size_t off) const;
    uint16_t Get16(size_t off) const;
    // The image as a field writer; it views the current image (take a new one
    // after the image was resized).
    ByteWriter Fields() { return ByteWriter({Data(), size_}, "subpicture unit"); }

protected:
    void Resize(size_t size); // owned images only

private:
    void check(size_t off, size_t n) const;
    TSPUH* parent_ = nullptr;
    size_t offset_ = 0;
    size_t size_ = 0;
    std::vector<uint8_t> own_;
};

// One display control sequence inside an SPU: delay (16 bits, units of
// 1024/90000 s), offset of the next sequence (16 bits), commands, 0xFF.
class TSubPControlHdr : public TSubPData {
public:
    TSubPControlHdr(TSPUH* parent, size_t offset, size_t size) : TSubPData(parent, offset, size) {}
    uint16_t Delay() const { return Get16(0); }
    uint16_t NextOffset() const { return Get16(2); }
};

// SPU control commands.
enum : uint8_t {
    SPU_CMD_FORCED_START = 0x00,
    SPU_CMD_START = 0x01,
    SPU_CMD_STOP = 0x02,
    SPU_CMD_SET_COLOR = 0x03,
    SPU_CMD_SET_CONTR = 0x04,
    SPU_CMD_SET_DAREA = 0x05,
    SPU_CMD_SET_DSPXA = 0x06,
    SPU_CMD_END = 0xFF,
};

// One subpicture unit.
class TSPUH : public TSubPData {
public:
    static constexpr size_t kHeaderSize = 6;           // size, control offset, 0
    static constexpr size_t kFirstSequenceSize = 24;
    static constexpr size_t kStopSequenceSize = 6;
    static constexpr int kMaxLineBits = 1424;           // run-length bits per line before the forced end
    static constexpr size_t kLineBufferBytes = 180;     // working buffer per canvas line
    static constexpr size_t kMaxSize = 0xFFFF;          // the size field is 16 bits

    TSPUH() = default;

    int64_t Time = 0;             // presentation time, 90 kHz
    uint8_t SubstreamId = 0x20;   // 0x20 + stream number (0..31)
    TMenuPage* MenuPage = nullptr; // menu SPUs: the page whose buttons go into the navigation pack (not owned)
    int DurationMs = 0;           // display duration; 0 or less: no stop command
    bool Forced = false;

    // Encodes the whole canvas placed at (x, y) and fills the image and its
    // control sequences. colourWord / contrastWord as in SET_COLOR / SET_CONTR:
    // nibble 3 for pixel value 3 ... nibble 0 for pixel value 0.
    // Returns the final size (0, with an empty image, for a canvas without lines).
    // Throws KavoriError when the unit would not fit the 16-bit size field.
    size_t BuildSpu(const TPixelView& canvas, const TPalette& palette, uint16_t contrastWord, uint16_t colourWord,
                    bool forced, int y, int x, int durationMs);

    const std::vector<std::unique_ptr<TSubPControlHdr>>& ControlSequences() const { return sequences_; }

private:
    std::vector<std::unique_ptr<TSubPControlHdr>> sequences_;
};

// Stop delay of a display duration: durationMs * 90 >> 10, limited to the
// 16-bit field (about 745 s).
inline uint16_t SpuStopDelay(int durationMs) {
    const int64_t d = (int64_t(durationMs) * 90) >> 10;
    return uint16_t(d < 0 ? 0 : d > 0xFFFF ? 0xFFFF : d);
}

// The 2-bit code of a pixel: its 24-bit RGB value is compared with the palette
// colours named by the colour word for pixel value 2, then 0, 1 and 3; the
// first match gives the code, no match gives 0.
uint8_t SpuPixelCode(uint32_t pixel, const TPalette& palette, uint16_t colourWord);

// Run-length codes one line of `width` pixels into `out` (which must be byte
// aligned) and pads it to a byte boundary. Runs are sequences of identical raw
// pixel values. Returns the number of bits used before the padding.
int SpuEncodeLine(const uint32_t* line, int width, const TPalette& palette, uint16_t colourWord, BitWriter& out);

} // namespace kavori
