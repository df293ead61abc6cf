#include "dvd/subpicture/Spu.h"

#include <array>
#include <string>

#include "support/Error.h"

namespace kavori {

// ---------------------------------------------------------------- TSubPData

TSubPData::TSubPData(size_t size) : size_(size), own_(size, 0) {}

TSubPData::TSubPData(TSPUH* parent, size_t offset, size_t size) : parent_(parent), offset_(offset), size_(size) {}

uint8_t* TSubPData::Data() {
    if (parent_) return parent_->Data() + offset_;
    return own_.data();
}

const uint8_t* TSubPData::Data() const {
    if (parent_) return static_cast<const TSubPData*>(parent_)->Data() + offset_;
    return own_.data();
}

void TSubPData::check(size_t off, size_t n) const {
    if (off > size_ || n > size_ - off) throw AssertionError("Assertion failure");
}

uint8_t TSubPData::Get8(size_t off) const {
    check(off, 1);
    return Data()[off];
}

void TSubPData::Set8(size_t off, uint8_t v) {
    check(off, 1);
    Data()[off] = v;
}

uint16_t TSubPData::Get16(size_t off) const {
    check(off, 2);
    const uint8_t* d = Data() + off;
    return uint16_t(d[0] << 8 | d[1]);
}

void TSubPData::Set16(size_t off, uint16_t v) {
    check(off, 2);
    uint8_t* d = Data() + off;
    d[0] = uint8_t(v >> 8);
    d[1] = uint8_t(v);
}

void TSubPData::Resize(size_t size) {
    if (parent_) throw AssertionError("Assertion failure");
    own_.assign(size, 0);
    size_ = size;
}

// ---------------------------------------------------------- run-length coding

namespace {

// Palette colours (24-bit RGB) in the order pixel codes are looked up, with
// the code each one gives.
struct TCodeLookup {
    std::array<uint32_t, 4> rgb;
    std::array<uint8_t, 4> code;

    TCodeLookup(const TPalette& palette, uint16_t colourWord) {
        static constexpr uint8_t order[4] = {2, 0, 1, 3};
        for (int i = 0; i < 4; ++i) {
            const uint8_t pv = order[i];
            rgb[i] = palette[(colourWord >> (4 * pv)) & 0xF] & 0xFFFFFF;
            code[i] = pv;
        }
    }
    uint8_t operator()(uint32_t pixel) const {
        const uint32_t p = pixel & 0xFFFFFF;
        for (int i = 0; i < 4; ++i)
            if (rgb[i] == p) return code[i];
        return 0;
    }
};

int encodeLine(const uint32_t* line, int width, const TCodeLookup& lookup, BitWriter& out) {
    int used = 0;
    int x = 0;
    while (x < width) {
        const uint32_t raw = line[x];
        int n = 1;
        while (x + n < width && line[x + n] == raw) ++n;
        const uint8_t c = lookup(raw);
        while (n > 0) {
            int bits;
            int take = n;
            uint32_t value;
            if (n >= 64 && x + n == width) { // rest of line: 14 zero bits and the code
                bits = 16;
                value = c;
            } else if (n <= 3) {
                bits = 4;
                value = uint32_t(n) << 2 | c;
            } else if (n <= 15) {
                bits = 8;
                value = uint32_t(n) << 2 | c;
            } else if (n <= 63) {
                bits = 12;
                value = uint32_t(n) << 2 | c;
            } else {
                take = n > 255 ? 255 : n;
                bits = 16;
                value = uint32_t(take) << 2 | c;
            }
            if (used + bits > TSPUH::kMaxLineBits) {
                // The line is full: end it with the rest-of-line code in colour 0.
                out.putBits(0, 16);
                used += 16;
                out.alignByte();
                return used;
            }
            out.putBits(value, bits);
            used += bits;
            x += take;
            n -= take;
        }
    }
    out.alignByte();
    return used;
}

} // namespace

uint8_t SpuPixelCode(uint32_t pixel, const TPalette& palette, uint16_t colourWord) {
    return TCodeLookup(palette, colourWord)(pixel);
}

int SpuEncodeLine(const uint32_t* line, int width, const TPalette& palette, uint16_t colourWord, BitWriter& out) {
    if (!out.byteAligned()) throw AssertionError("Assertion failure");
    return encodeLine(line, width, TCodeLookup(palette, colourWord), out);
}

// ---------------------------------------------------------------- TSPUH

namespace {
// Offsets inside the SPU header and the first control sequence.
constexpr size_t kOffSize = 0;
constexpr size_t kOffControl = 2;
constexpr size_t kSeqDelay = 0;
constexpr size_t kSeqNext = 2;
constexpr size_t kSeqStart = 4;
constexpr size_t kSeqColour = 5;
constexpr size_t kSeqContrast = 8;
constexpr size_t kSeqArea = 11;
constexpr size_t kSeqPixelData = 18;
constexpr size_t kSeqEnd = 23;
} // namespace

size_t TSPUH::BuildSpu(const TPixelView& canvas, const TPalette& palette, uint16_t contrastWord,
                       uint16_t colourWord, bool forced, int y, int x, int durationMs) {
    sequences_.clear();
    Resize(0);
    Forced = forced;
    DurationMs = durationMs;
    if (canvas.Height <= 0 || canvas.Width <= 0 || !canvas.Pixels) return 0;
    if (canvas.Width > 0xFFF || canvas.Height > 0xFFF || x < 0 || y < 0 || x + canvas.Width - 1 > 0xFFF ||
        y + canvas.Height - 1 > 0xFFF)
        throw KavoriError("Subpicture area out of range");

    const TCodeLookup lookup(palette, colourWord);
    BitWriter rle;
    for (int line = 0; line < canvas.Height; line += 2) encodeLine(canvas.Row(line), canvas.Width, lookup, rle);
    const size_t topSize = rle.bytes().size();
    for (int line = 1; line < canvas.Height; line += 2) encodeLine(canvas.Row(line), canvas.Width, lookup, rle);
    const size_t dataSize = rle.bytes().size();

    const bool stop = durationMs > 0;
    size_t total = dataSize + kHeaderSize + kFirstSequenceSize;
    if (total & 1) ++total;
    if (stop) total += kStopSequenceSize;
    if (total > kMaxSize)
        throw KavoriError("Subpicture unit too large (" + std::to_string(total) + " bytes)");

    Resize(total);
    uint8_t* d = Data();
    for (size_t i = 0; i < dataSize; ++i) d[kHeaderSize + i] = rle.bytes()[i];
    const size_t seq1 = dataSize + kHeaderSize;
    const size_t seq2 = seq1 + kFirstSequenceSize;
    Set16(kOffSize, uint16_t(total));
    Set16(kOffControl, uint16_t(seq1));
    Set16(4, 0);

    auto* first = new TSubPControlHdr(this, seq1, kFirstSequenceSize);
    sequences_.emplace_back(first);
    first->Set16(kSeqDelay, 0);
    first->Set16(kSeqNext, uint16_t(stop ? seq2 : seq1));
    first->Set8(kSeqStart, forced ? SPU_CMD_FORCED_START : SPU_CMD_START);
    first->Set8(kSeqColour, SPU_CMD_SET_COLOR);
    first->Set16(kSeqColour + 1, colourWord);
    first->Set8(kSeqContrast, SPU_CMD_SET_CONTR);
    first->Set16(kSeqContrast + 1, contrastWord);
    const uint32_t x1 = uint32_t(x), x2 = uint32_t(x + canvas.Width - 1);
    const uint32_t y1 = uint32_t(y), y2 = uint32_t(y + canvas.Height - 1);
    first->Set8(kSeqArea, SPU_CMD_SET_DAREA);
    first->Set8(kSeqArea + 1, uint8_t(x1 >> 4));
    first->Set8(kSeqArea + 2, uint8_t((x1 & 0xF) << 4 | x2 >> 8));
    first->Set8(kSeqArea + 3, uint8_t(x2));
    first->Set8(kSeqArea + 4, uint8_t(y1 >> 4));
    first->Set8(kSeqArea + 5, uint8_t((y1 & 0xF) << 4 | y2 >> 8));
    first->Set8(kSeqArea + 6, uint8_t(y2));
    first->Set8(kSeqPixelData, SPU_CMD_SET_DSPXA);
    first->Set16(kSeqPixelData + 1, uint16_t(kHeaderSize));
    first->Set16(kSeqPixelData + 3, uint16_t(kHeaderSize + topSize));
    first->Set8(kSeqEnd, SPU_CMD_END);

    if (stop) {
        auto* second = new TSubPControlHdr(this, seq2, kStopSequenceSize);
        sequences_.emplace_back(second);
        second->Set16(kSeqDelay, SpuStopDelay(durationMs));
        second->Set16(kSeqNext, uint16_t(seq2));
        second->Set8(4, SPU_CMD_STOP);
        second->Set8(5, SPU_CMD_END);
    }
    if ((dataSize + kHeaderSize + kFirstSequenceSize) & 1) d[total - 1] = 0xFF;
    return total;
}

} // namespace kavori
