/*
 * Builds DVD subpicture units from 32-bit pixels. TSubPData is a byte image that either owns its
 * bytes or views a slice of a parent TSPUH, so control sequences are read and written inside the
 * unit's single buffer. Pixels become 2-bit codes by matching their RGB against the four palette
 * colours the colour word selects, and each line is run-length coded. BuildSpu codes the even
 * lines, then the odd ones, sizes the unit, copies the data behind the 6-byte header and writes
 * the control sequences after it.
 */
#include "dvd/subpicture/Spu.h"

#include <array>
#include <string>

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

// ---------------------------------------------------------------- TSubPData

TSubPData::TSubPData(size_t size) : size_(size), own_(size, 0) {}

TSubPData::TSubPData(TSPUH* parent, size_t offset, size_t size) : parent_(parent), offset_(offset), size_(size) {}

uint8_t* TSubPData::Data() {
    // A view keeps only its offset and asks the parent for its pointer on each access, so it
    // follows a buffer that Resize has replaced.
    if (parent_) return parent_->Data() + offset_;
    return own_.data();
}

const uint8_t* TSubPData::Data() const {
    // The cast selects the parent's const overload.
    if (parent_) return static_cast<const TSubPData*>(parent_)->Data() + offset_;
    return own_.data();
}

void TSubPData::check(size_t off, size_t n) const {
    // Testing off <= size_ first and then n <= size_ - off keeps off + n from overflowing size_t.
    KAVORI_CHECK(off <= size_ && n <= size_ - off, "subpicture unit", "offset", off, "bytes", n, "size", size_);
}

uint8_t TSubPData::Get8(size_t off) const {
    check(off, 1);
    return Data()[off];
}

uint16_t TSubPData::Get16(size_t off) const {
    check(off, 2);
    const uint8_t* d = Data() + off;
    // Big-endian: the bytes 0x01 0x2C read as 300.
    return uint16_t(d[0] << 8 | d[1]);
}

void TSubPData::Resize(size_t size) {
    // The contents are reset to zeros, not kept.
    KAVORI_CHECK(!parent_, "subpicture unit (a view cannot be resized)", "size", size);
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

    // Each pixel value's palette index is its nibble of the colour word: with 0x3210, value 2
    // looks up palette[2]. When two values name the same colour, the search order 2, 0, 1, 3
    // decides which code wins.
    TCodeLookup(const TPalette& palette, uint16_t colourWord) {
        static constexpr uint8_t order[4] = {2, 0, 1, 3};
        for (int i = 0; i < 4; ++i) {
            const uint8_t pv = order[i];
            // Alpha is masked off here and in operator(), so only RGB decides a match.
            rgb[i] = palette[(colourWord >> (4 * pv)) & 0xF] & 0xFFFFFF;
            code[i] = pv;
        }
    }
    uint8_t operator()(uint32_t pixel) const {
        const uint32_t p = pixel & 0xFFFFFF;
        for (int i = 0; i < 4; ++i)
            if (rgb[i] == p) return code[i];
        // Colours outside the four become code 0.
        return 0;
    }
};

// Returns the bits written before the final padding; the writer ends byte aligned.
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
            // A run that is shorter or stops before the line end uses one of the explicit-length
            // forms below.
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
                // Longer runs are split: 300 pixels not reaching the end become 255, then 45 in
                // the 12-bit form.
                take = n > 255 ? 255 : n;
                bits = 16;
                value = uint32_t(take) << 2 | c;
            }
            // The pixels not yet coded are dropped. used then includes the 16-bit end code, so it
            // can exceed kMaxLineBits by up to 16.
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
    // Checked here because encodeLine only pads the end of its line.
    KAVORI_CHECK(out.byteAligned(), "subpicture line coding", "bits", out.bitCount(), "width", width);
    return encodeLine(line, width, TCodeLookup(palette, colourWord), out);
}

// ---------------------------------------------------------------- TSPUH

namespace {
// Offsets inside the SPU header.
constexpr size_t kOffSize = 0;     // 2 bytes: total size
constexpr size_t kOffControl = 2;  // 2 bytes: first control sequence
constexpr size_t kOffPad = 4;      // 2 bytes: 0, before the run-length data
// Offsets inside a control sequence: its header, then the commands (each a
// command byte followed by its arguments) and the end byte.
constexpr size_t kSeqDelay = 0;        // 2 bytes
constexpr size_t kSeqNext = 2;         // 2 bytes
constexpr size_t kSeqStart = 4;        // (forced) start display
constexpr size_t kSeqColour = 5;       // SET_COLOR + colour word
constexpr size_t kSeqContrast = 8;     // SET_CONTR + contrast word
constexpr size_t kSeqArea = 11;        // SET_DAREA + x1, x2 (12 bits each), y1, y2
constexpr size_t kSeqPixelData = 18;   // SET_DSPXA + top field, bottom field offsets
// Each command byte is followed by its arguments: 5 + 3 = 8, 8 + 3 = 11, 11 + 7 = 18, 18 + 5 = 23,
// and the end byte makes kFirstSequenceSize 24.
constexpr size_t kSeqEnd = 23;
// In the stop sequence, the command follows the 4-byte header directly.
constexpr size_t kSeqStop = 4;         // stop sequence: stop display
constexpr size_t kSeqStopEnd = 5;
constexpr size_t kCommandArgument = 1; // a command's arguments follow its byte
} // namespace

size_t TSPUH::BuildSpu(const TPixelView& canvas, const TPalette& palette, uint16_t contrastWord,
                       uint16_t colourWord, bool forced, int y, int x, int durationMs) {
    // Any earlier unit is discarded first, so an empty canvas leaves a zero-size unit with no
    // sequences.
    sequences_.clear();
    Resize(0);
    Forced = forced;
    DurationMs = durationMs;
    if (canvas.Height <= 0 || canvas.Width <= 0 || !canvas.Pixels) return 0;
    // SET_DAREA coordinates are 12 bits each, so the last column and the last row must stay within
    // 0xFFF.
    if (canvas.Width > 0xFFF || canvas.Height > 0xFFF || x < 0 || y < 0 || x + canvas.Width - 1 > 0xFFF ||
        y + canvas.Height - 1 > 0xFFF)
        throw KavoriError("Subpicture area out of range");

    const TCodeLookup lookup(palette, colourWord);
    BitWriter rle;
    // topSize is where the bottom field starts, written later by SET_DSPXA.
    for (int line = 0; line < canvas.Height; line += 2) encodeLine(canvas.Row(line), canvas.Width, lookup, rle);
    const size_t topSize = rle.bytes().size();
    for (int line = 1; line < canvas.Height; line += 2) encodeLine(canvas.Row(line), canvas.Width, lookup, rle);
    const size_t dataSize = rle.bytes().size();

    const bool stop = durationMs > 0;
    // With D = 1001: 1001 + 6 + 24 = 1031 is odd and becomes 1032, and a stop sequence makes it
    // 1038.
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
    // The header writer is taken after Resize, so it views the final buffer.
    ByteWriter header = Fields();
    header.put16(kOffSize, uint16_t(total));
    header.put16(kOffControl, uint16_t(seq1));
    header.put16(kOffPad, 0);

    // The sequence objects are owned by sequences_, but their bytes lie inside this unit's image
    // at seq1 and seq2.
    auto* first = new TSubPControlHdr(this, seq1, kFirstSequenceSize);
    sequences_.emplace_back(first);
    ByteWriter w = first->Fields();
    w.put16(kSeqDelay, 0);
    // A sequence whose next offset is its own marks the last one; with a stop sequence the first
    // one links to it.
    w.put16(kSeqNext, uint16_t(stop ? seq2 : seq1));
    w.put8(kSeqStart, forced ? SPU_CMD_FORCED_START : SPU_CMD_START);
    w.put8(kSeqColour, SPU_CMD_SET_COLOR);
    w.put16(kSeqColour + kCommandArgument, colourWord);
    w.put8(kSeqContrast, SPU_CMD_SET_CONTR);
    w.put16(kSeqContrast + kCommandArgument, contrastWord);
    const uint32_t x1 = uint32_t(x), x2 = uint32_t(x + canvas.Width - 1);
    const uint32_t y1 = uint32_t(y), y2 = uint32_t(y + canvas.Height - 1);
    w.put8(kSeqArea, SPU_CMD_SET_DAREA);
    // Two 12-bit values in 24 bits: x = 0 and width 720 give 0 << 12 | 719 = 0x0002CF.
    w.put24(kSeqArea + kCommandArgument, x1 << 12 | x2);
    w.put24(kSeqArea + kCommandArgument + 3, y1 << 12 | y2);
    w.put8(kSeqPixelData, SPU_CMD_SET_DSPXA);
    // Field offsets count from the unit's start: the top field is at 6 and the bottom field at 6 +
    // topSize.
    w.put16(kSeqPixelData + kCommandArgument, uint16_t(kHeaderSize));
    w.put16(kSeqPixelData + kCommandArgument + 2, uint16_t(kHeaderSize + topSize));
    w.put8(kSeqEnd, SPU_CMD_END);

    if (stop) {
        auto* second = new TSubPControlHdr(this, seq2, kStopSequenceSize);
        sequences_.emplace_back(second);
        ByteWriter sw = second->Fields();
        // In ticks of 1024/90000 s: 5000 ms gives 5000 * 90 >> 10 = 439.
        sw.put16(kSeqDelay, SpuStopDelay(durationMs));
        sw.put16(kSeqNext, uint16_t(seq2));
        sw.put8(kSeqStop, SPU_CMD_STOP);
        sw.put8(kSeqStopEnd, SPU_CMD_END);
    }
    // The padding byte goes at the very end, after any stop sequence (byte 1037 in the 1038-byte
    // example).
    if ((dataSize + kHeaderSize + kFirstSequenceSize) & 1) d[total - 1] = 0xFF;
    return total;
}

} // namespace kavori
