/*
 * Parses a subpicture unit without using the encoder's code, so tests can check its output against
 * a second reading. DecodeSpu checks the leading size field, walks the control sequences through
 * their next-sequence offsets, and records the display area, colours, contrasts and field offsets.
 * It then decodes the lines, taking them in turn from two NibbleReaders that start at the
 * top-field and bottom-field offsets. Any bound or layout violation throws std::runtime_error, so
 * a test can wrap a call in ASSERT_NO_THROW.
 */
#pragma once
// A small independent reader of DVD subpicture units for the tests: parses the
// header and control sequences and decodes the run-length data as a player does.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavori::test {

// Reads 2-bit run-length codes MSB first.
class NibbleReader {
public:
    // The position is kept in bits, starting at byteOffset * 8; nothing is checked until the first
    // Get.
    NibbleReader(std::span<const uint8_t> data, size_t byteOffset) : data_(data), bit_(byteOffset * 8) {}
    unsigned Get(int bits) {
        unsigned v = 0;
        for (int i = 0; i < bits; ++i) {
            const size_t byte = bit_ >> 3;
            // Throws before any byte past the end is read; bits already taken from this call are
            // lost.
            if (byte >= data_.size()) throw std::runtime_error("run-length data runs past the end");
            // Bit 7 of each byte comes first.
            v = v << 1 | ((data_[byte] >> (7 - (bit_ & 7))) & 1);
            ++bit_;
        }
        return v;
    }
    // Rounds up to a whole byte, e.g. bit 13 becomes 16; an aligned position stays where it is.
    void Align() { bit_ = (bit_ + 7) & ~size_t(7); }
    size_t BitPos() const { return bit_; }

private:
    std::span<const uint8_t> data_;
    size_t bit_;
};

struct DecodedLine {
    std::vector<uint8_t> codes;
    size_t bits = 0;            // bits used before the padding
    bool endedByRestOfLine = false;
    uint8_t restCode = 0;
};

// Decodes one line of `width` pixels and aligns the reader to the next byte.
inline DecodedLine DecodeLine(NibbleReader& r, int width) {
    DecodedLine line;
    const size_t start = r.BitPos();
    while (int(line.codes.size()) < width) {
        // Codes are 4, 8, 12 or 16 bits long; another nibble is read while the value so far is
        // below the next threshold. E.g. 0x03FE reads 0x0, then 0x03 (below 0x10), then 0x3F
        // (below 0x40), then the whole 0x3FE.
        unsigned v = r.Get(4);
        if (v < 0x4) {
            v = v << 4 | r.Get(4);
            if (v < 0x10) {
                v = v << 4 | r.Get(4);
                if (v < 0x40) {
                    v = v << 4 | r.Get(4);
                }
            }
        }
        // The upper bits are the run length and the low two bits are the pixel code: 0x3FE gives
        // 255 pixels of code 2.
        const unsigned n = v >> 2;
        const uint8_t c = uint8_t(v & 3);
        // A zero length fills the line to `width` with the code and ends it.
        if (n == 0) { // rest of line
            line.endedByRestOfLine = true;
            line.restCode = c;
            line.codes.resize(size_t(width), c);
            break;
        }
        if (line.codes.size() + n > size_t(width)) throw std::runtime_error("run past the end of the line");
        line.codes.insert(line.codes.end(), n, c);
    }
    // Measured before Align, so padding bits are not counted.
    line.bits = r.BitPos() - start;
    r.Align();
    return line;
}

struct DecodedSpu {
    size_t size = 0;
    size_t controlOffset = 0;
    bool forced = false;
    bool started = false;
    uint16_t colour = 0, contrast = 0;
    int x1 = -1, x2 = -1, y1 = -1, y2 = -1;
    size_t topOffset = 0, bottomOffset = 0;
    int stopDelay = -1; // -1: no stop command
    std::vector<std::vector<uint8_t>> lines;
    size_t maxLineBits = 0;
};

// Big-endian; throws rather than read past the span.
inline uint16_t Be16(std::span<const uint8_t> d, size_t off) {
    if (off + 2 > d.size()) throw std::runtime_error("read past the end of the SPU");
    return uint16_t(d[off] << 8 | d[off + 1]);
}

// Parses a whole SPU; throws std::runtime_error on anything malformed.
inline DecodedSpu DecodeSpu(std::span<const uint8_t> d) {
    DecodedSpu s;
    s.size = Be16(d, 0);
    // The unit must be exactly as long as its first field says.
    if (s.size != d.size()) throw std::runtime_error("size field differs from the unit size");
    s.controlOffset = Be16(d, 2);
    size_t seq = s.controlOffset;
    // At most 16 sequences are walked; a chain that never points at itself stops there without an
    // error.
    for (int guard = 0; guard < 16; ++guard) {
        const uint16_t delay = Be16(d, seq);
        const uint16_t next = Be16(d, seq + 2);
        size_t p = seq + 4;
        for (bool done = false; !done;) {
            if (p >= d.size()) throw std::runtime_error("control sequence runs past the end");
            switch (d[p++]) {
            case 0x00: s.forced = true; s.started = true; break;
            case 0x01: s.started = true; break;
            // The stop time is the delay of the sequence that holds this command.
            case 0x02: s.stopDelay = delay; break;
            case 0x03: s.colour = Be16(d, p); p += 2; break;
            case 0x04: s.contrast = Be16(d, p); p += 2; break;
            case 0x05:
                if (p + 6 > d.size()) throw std::runtime_error("short display area");
                // Two 12-bit values packed into three bytes: 00 02 CF gives x1 0 and x2 0x2CF =
                // 719.
                s.x1 = d[p] << 4 | d[p + 1] >> 4;
                s.x2 = (d[p + 1] & 0xF) << 8 | d[p + 2];
                s.y1 = d[p + 3] << 4 | d[p + 4] >> 4;
                s.y2 = (d[p + 4] & 0xF) << 8 | d[p + 5];
                p += 6;
                break;
            case 0x06: s.topOffset = Be16(d, p); s.bottomOffset = Be16(d, p + 2); p += 4; break;
            case 0xFF: done = true; break;
            default: throw std::runtime_error("unknown control command");
            }
        }
        // The last sequence names its own offset as the next one.
        if (next == seq) break;
        seq = next;
    }
    // Without a display area no pixel data is decoded.
    if (s.x1 < 0) return s;
    const int w = s.x2 - s.x1 + 1, h = s.y2 - s.y1 + 1;
    s.lines.resize(size_t(h));
    NibbleReader top(d, s.topOffset), bottom(d, s.bottomOffset);
    for (int y = 0; y < h; ++y) {
        // Even lines come from the top field and odd lines from the bottom field.
        DecodedLine line = DecodeLine(y % 2 ? bottom : top, w);
        s.maxLineBits = std::max(s.maxLineBits, line.bits);
        s.lines[size_t(y)] = std::move(line.codes);
    }
    // The two fields must be contiguous: top data ends exactly where the bottom starts, and bottom
    // data ends at the control data.
    if (top.BitPos() / 8 != s.bottomOffset) throw std::runtime_error("top field does not end where the bottom starts");
    if (bottom.BitPos() / 8 != s.controlOffset) throw std::runtime_error("bottom field does not end at the control data");
    return s;
}

} // namespace kavori::test
