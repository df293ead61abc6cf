// Subpicture units: run-length coding, the unit layout and control sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SpuReader.h"
#include "dvd/subpicture/Spu.h"
#include "support/Error.h"

namespace kavori {
namespace {

constexpr uint16_t kColourWord = 0x3210; // background 0, pattern 1, emphasis 2, emphasis 3
constexpr uint32_t kGrey = 0xFF7F7F7F;   // palette 0 -> code 0
constexpr uint32_t kLight = 0xFFBFBFBF;  // palette 1 -> code 1
constexpr uint32_t kWhite = 0xFFFFFFFF;  // palette 2 -> code 2
constexpr uint32_t kBlack = 0xFF000000;  // palette 3 -> code 3

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

struct Run {
    int length;
    uint32_t pixel;
};

std::vector<uint32_t> Line(std::initializer_list<Run> runs) {
    std::vector<uint32_t> line;
    for (const Run& r : runs) line.insert(line.end(), size_t(r.length), r.pixel);
    return line;
}

struct Code {
    uint32_t value;
    int bits;
};

std::vector<uint8_t> Bits(std::initializer_list<Code> codes) {
    BitWriter w;
    for (const Code& c : codes) w.putBits(c.value, c.bits);
    w.alignByte();
    return w.bytes();
}

struct LineCase {
    const char* name;
    std::vector<uint32_t> line;
    std::vector<uint8_t> expected;
    int expectedBits;
};

TEST(SpuRunLength, CodesLinesAsDocumented) {
    const std::vector<LineCase> cases = {
        // One colour over a whole 720-pixel line: one rest-of-line code, no padding.
        {"720 one colour", Line({{720, kWhite}}), Bits({{0x0002, 16}}), 16},
        // 300 then 420 pixels: 255 in a 16-bit code, 45 in a 12-bit code, rest of line.
        {"300 + 420",
         Line({{300, kWhite}, {420, kBlack}}),
         Bits({{255u << 2 | 2, 16}, {45u << 2 | 2, 12}, {3, 16}}),
         44},
        // Three 2-pixel runs: three 4-bit codes and 4 bits of padding.
        {"three 2-pixel runs",
         Line({{2, kWhite}, {2, kBlack}, {2, kLight}}),
         Bits({{2u << 2 | 2, 4}, {2u << 2 | 3, 4}, {2u << 2 | 1, 4}}),
         12},
        // Code sizes at their limits: 3 | 4..15 | 16..63 | 64 not at the end.
        {"code size limits",
         Line({{3, kWhite}, {4, kBlack}, {15, kWhite}, {16, kBlack}, {63, kWhite}, {64, kBlack}, {1, kLight}}),
         Bits({{3u << 2 | 2, 4},
               {4u << 2 | 3, 8},
               {15u << 2 | 2, 8},
               {16u << 2 | 3, 12},
               {63u << 2 | 2, 12},
               {64u << 2 | 3, 16},
               {1u << 2 | 1, 4}}),
         64},
        // A short run at the end of the line is coded normally, not as rest of line.
        {"short run at the end", Line({{10, kWhite}, {63, kBlack}}), Bits({{10u << 2 | 2, 8}, {63u << 2 | 3, 12}}),
         20},
        // Runs follow raw pixel values: two colours outside the palette (both code
        // 0) are two runs.
        {"raw values make runs",
         Line({{360, 0xFF123456}, {360, 0xFF654321}}),
         Bits({{255u << 2, 16}, {105u << 2, 16}, {0, 16}}),
         48},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter out;
        const int bits = SpuEncodeLine(c.line.data(), int(c.line.size()), DefaultPalette, kColourWord, out);
        EXPECT_EQ(bits, c.expectedBits);
        EXPECT_EQ(Hex(out.bytes()), Hex(c.expected));
    }
}

TEST(SpuRunLength, LineLimitEndsWithRestOfLineInColourZero) {
    // 720 single-pixel runs need 2880 bits: after 356 codes (1424 bits) no 4-bit
    // code fits any more and the line ends with the rest-of-line code, colour 0.
    std::vector<uint32_t> line(720);
    for (size_t i = 0; i < line.size(); ++i) line[i] = i % 2 ? kWhite : kBlack;
    BitWriter out;
    EXPECT_EQ(SpuEncodeLine(line.data(), 720, DefaultPalette, kColourWord, out), 1440);
    ASSERT_EQ(out.bytes().size(), TSPUH::kLineBufferBytes);
    test::NibbleReader r(out.bytes(), 0);
    const test::DecodedLine decoded = test::DecodeLine(r, 720);
    EXPECT_TRUE(decoded.endedByRestOfLine);
    EXPECT_EQ(decoded.restCode, 0);
    for (size_t i = 0; i < 720; ++i) ASSERT_EQ(decoded.codes[i], i >= 356 ? 0 : (i % 2 ? 2 : 3)) << i;
}

TEST(SpuRunLength, PixelCodeLookupOrder) {
    struct Case {
        uint16_t colourWord;
        uint32_t pixel;
        uint8_t code;
    };
    const Case cases[] = {
        {0x3210, kWhite, 2},
        {0x3210, kGrey, 0},
        {0x3210, kLight, 1},
        {0x3210, kBlack, 3},
        {0x3210, 0x00FFFFFF, 2},   // alpha is not compared
        {0x3210, 0xFF123456, 0},   // not in the palette
        {0x1111, kLight, 2},       // every value names palette 1: value 2 is looked up first
        {0x1011, kLight, 0},       // value 2 names palette 0; value 0 (looked up next) names 1
        {0x1010, kLight, 1},       // values 2 and 0 name palette 0; value 1 names 1
        {0x1000, kLight, 3},       // only value 3 names palette 1
        {0x0100, kLight, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpuPixelCode(c.pixel, DefaultPalette, c.colourWord), c.code)
            << std::hex << c.colourWord << " " << c.pixel;
}

// A canvas of 32-bit pixels for the builder.
struct Canvas {
    int width, height;
    std::vector<uint32_t> pixels;
    Canvas(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    TPixelView view() const { return {pixels.data(), width, height, width}; }
};

TEST(SpuUnit, LayoutOfAFullFrameUnit) {
    Canvas canvas(720, 572, kGrey);
    for (int x = 100; x < 300; ++x) canvas.at(x, 501) = kWhite; // one line in the bottom field
    TSPUH spu;
    const size_t size = spu.BuildSpu(canvas.view(), DefaultPalette, 0xFF70, 0x3210, false, 2, 0, 2000);
    const std::span<const uint8_t> d = spu.Bytes();
    ASSERT_EQ(size, d.size());

    // 286 top lines of 2 bytes; 285 bottom lines of 2 bytes and one of 6 (100, 200 and the rest: three 16-bit codes).
    const size_t top = 286 * 2, data = top + 285 * 2 + 6;
    EXPECT_EQ(size, data + 30 + 6);
    EXPECT_EQ(test::Be16(d, 0), size);
    EXPECT_EQ(test::Be16(d, 2), data + 6);
    EXPECT_EQ(test::Be16(d, 4), 0);

    const std::vector<uint8_t> seq1(d.begin() + long(data + 6), d.begin() + long(data + 30));
    const std::vector<uint8_t> expected1 = {
        0x00, 0x00,                                              // delay
        uint8_t((data + 30) >> 8), uint8_t(data + 30),           // next sequence
        0x01,                                                    // start display
        0x03, 0x32, 0x10,                                        // colours
        0x04, 0xFF, 0x70,                                        // contrasts
        0x05, 0x00, 0x02, 0xCF, 0x00, 0x22, 0x3D,                // x 0..719, y 2..573
        0x06, 0x00, 0x06, uint8_t((6 + top) >> 8), uint8_t(6 + top), // field offsets
        0xFF};
    EXPECT_EQ(Hex(seq1), Hex(expected1));
    const std::vector<uint8_t> seq2(d.begin() + long(data + 30), d.end());
    const std::vector<uint8_t> expected2 = {0x00, 175, uint8_t((data + 30) >> 8), uint8_t(data + 30), 0x02, 0xFF};
    EXPECT_EQ(Hex(seq2), Hex(expected2));

    ASSERT_EQ(spu.ControlSequences().size(), 2u);
    EXPECT_EQ(spu.ControlSequences()[0]->Offset(), data + 6);
    EXPECT_EQ(spu.ControlSequences()[0]->NextOffset(), data + 30);
    EXPECT_EQ(spu.ControlSequences()[1]->Delay(), 175);
    EXPECT_FALSE(spu.ControlSequences()[1]->Owns());
    EXPECT_EQ(spu.ControlSequences()[1]->Parent(), &spu);

    const test::DecodedSpu decoded = test::DecodeSpu(d);
    EXPECT_EQ(decoded.x1, 0);
    EXPECT_EQ(decoded.x2, 719);
    EXPECT_EQ(decoded.y1, 2);
    EXPECT_EQ(decoded.y2, 573);
    EXPECT_EQ(decoded.lines[501][99], 0);
    EXPECT_EQ(decoded.lines[501][100], 2);
    EXPECT_EQ(decoded.lines[501][299], 2);
    EXPECT_EQ(decoded.lines[501][300], 0);
}

TEST(SpuUnit, PaddingForcedStartAndNoStop) {
    struct Case {
        const char* name;
        int width;
        int durationMs;
        bool forced;
        size_t expectedSize;
    };
    // A 6 x 1 canvas of three runs: D = 2 (even). A 7 x 1 canvas of one run that
    // reaches the end: 1..3 -> 4 bits (run of 7: 8 bits) = 1 byte (odd D).
    const Case cases[] = {
        {"even, with stop", 6, 2500, false, 2 + 30 + 6},
        {"even, no stop", 6, 0, false, 2 + 30},
        {"odd, with stop", 7, 1, true, 1 + 30 + 1 + 6},
        {"odd, negative duration", 7, -5, false, 1 + 30 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.width, 1, kGrey);
        if (c.width == 6) {
            canvas.at(2, 0) = kWhite;
            canvas.at(3, 0) = kWhite;
        }
        TSPUH spu;
        const size_t size = spu.BuildSpu(canvas.view(), DefaultPalette, 0xFF70, 0x3210, c.forced, 0, 0, c.durationMs);
        ASSERT_EQ(size, c.expectedSize);
        const std::span<const uint8_t> d = spu.Bytes();
        const test::DecodedSpu decoded = test::DecodeSpu(d);
        EXPECT_EQ(decoded.forced, c.forced);
        EXPECT_EQ(decoded.stopDelay, c.durationMs > 0 ? int(SpuStopDelay(c.durationMs)) : -1);
        const size_t seq1 = test::Be16(d, 2);
        EXPECT_EQ(test::Be16(d, seq1 + 2), c.durationMs > 0 ? seq1 + 24 : seq1); // last sequence points at itself
        if ((size - (c.durationMs > 0 ? 6 : 0)) != seq1 + 24) {
            EXPECT_EQ(d[size - 1], 0xFF);
        }
        EXPECT_EQ(spu.ControlSequences().size(), c.durationMs > 0 ? 2u : 1u);
    }
}

TEST(SpuUnit, StopDelays) {
    EXPECT_EQ(SpuStopDelay(2000), 175);
    EXPECT_EQ(SpuStopDelay(2500), 219);
    EXPECT_EQ(SpuStopDelay(0), 0);
    EXPECT_EQ(SpuStopDelay(10'000'000), 0xFFFF); // beyond the 16-bit field: held at its end
}

TEST(SpuUnit, EmptyAndOutOfRangeCanvases) {
    TSPUH spu;
    Canvas none(720, 0, kGrey);
    EXPECT_EQ(spu.BuildSpu(none.view(), DefaultPalette, 0xFF70, 0x3210, false, 0, 0, 1000), 0u);
    EXPECT_EQ(spu.Size(), 0u);
    EXPECT_TRUE(spu.ControlSequences().empty());

    Canvas wide(720, 2, kGrey);
    EXPECT_THROW(spu.BuildSpu(wide.view(), DefaultPalette, 0xFF70, 0x3210, false, 0, 4000, 0), KavoriError);
    EXPECT_THROW(spu.BuildSpu(wide.view(), DefaultPalette, 0xFF70, 0x3210, false, -1, 0, 0), KavoriError);
}

TEST(SpuUnit, UnitTooLargeForTheSizeFieldIsRefused) {
    // Every line at its 180-byte limit: 572 x 180 bytes do not fit 16 bits.
    Canvas canvas(720, 572, kGrey);
    for (int y = 0; y < 572; ++y)
        for (int x = 0; x < 720; ++x) canvas.at(x, y) = (x + y) % 2 ? kWhite : kBlack;
    TSPUH spu;
    EXPECT_THROW(spu.BuildSpu(canvas.view(), DefaultPalette, 0xFF70, 0x3210, false, 2, 0, 1000), KavoriError);
}

// Random canvases, encoded and decoded again by the independent reader: the
// decoded codes equal the pixel codes except where a line hit its bit limit,
// from which point the line is colour 0 to its end.
TEST(SpuRunLength, RandomCanvasesRoundTrip) {
    std::mt19937 rng(12345);
    const uint32_t colours[] = {kGrey, kLight, kWhite, kBlack, 0xFF123456, 0xFF7F7F7E};
    for (int iteration = 0; iteration < 100; ++iteration) {
        const int w = 1 + int(rng() % 720), h = 1 + int(rng() % 24);
        Canvas canvas(w, h, kGrey);
        const int style = int(rng() % 3); // long runs, short runs, noise
        for (int y = 0; y < h; ++y) {
            int x = 0;
            while (x < w) {
                const int len = style == 0 ? 1 + int(rng() % 400) : style == 1 ? 1 + int(rng() % 20) : 1;
                const uint32_t c = colours[rng() % 6];
                for (int i = 0; i < len && x < w; ++i, ++x) canvas.at(x, y) = c;
            }
        }
        const int x0 = int(rng() % 8), y0 = int(rng() % 8);
        TSPUH spu;
        spu.BuildSpu(canvas.view(), DefaultPalette, 0xFF70, 0x3210, false, y0, x0, int(rng() % 5000));
        SCOPED_TRACE(iteration);
        test::DecodedSpu decoded;
        ASSERT_NO_THROW(decoded = test::DecodeSpu(spu.Bytes()));
        ASSERT_EQ(decoded.x1, x0);
        ASSERT_EQ(decoded.y2, y0 + h - 1);
        ASSERT_LE(decoded.maxLineBits, 1440u);
        for (int y = 0; y < h; ++y) {
            const std::vector<uint8_t>& line = decoded.lines[size_t(y)];
            int x = 0;
            for (; x < w; ++x)
                if (line[size_t(x)] != SpuPixelCode(canvas.at(x, y), DefaultPalette, 0x3210)) break;
            if (x == w) continue;
            // Cut by the limit: only colour 0 from here, and the line used its bits.
            for (int i = x; i < w; ++i) ASSERT_EQ(line[size_t(i)], 0) << "line " << y << " pixel " << i;
            BitWriter single;
            ASSERT_GT(SpuEncodeLine(&canvas.at(0, y), w, DefaultPalette, 0x3210, single), 1408);
        }
    }
}

} // namespace
} // namespace kavori
