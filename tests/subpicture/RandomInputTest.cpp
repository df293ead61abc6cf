// Random input for the SRT reader and the run-length coder (a short fuzz run
// with fixed seeds, so that a failure repeats). The same checks run without
// limits under libFuzzer: tests/fuzz/SubpictureFuzzer.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "SpuReader.h"
#include "common/Fixtures.h"
#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/SrtReader.h"
#include "dvd/subpicture/SubFifo.h"

namespace kavori {
namespace {

// Random SRT-like text: numbers (mostly in order), time lines well and badly
// formed, text lines, blank lines, raw bytes, long lines, mixed line ends.
std::string RandomSrt(std::mt19937& rng, size_t maxLines) {
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    std::string s;
    // One input in ten gets a fixed three-byte prefix in front of the first line.
    if (rng() % 10 == 0) s += "\xEF\xBB\xBF";
    int number = 1;
    // Zero lines is possible, so empty text is tested too; maxLines must be at least 1 for the
    // modulo.
    const size_t lines = rng() % maxLines;
    auto time = [&] {
        char b[32];
        // Fields go beyond valid ranges (minutes and seconds up to 69, milliseconds up to 1199),
        // so well-formed lines can still hold impossible times.
        std::snprintf(b, sizeof b, "%02u:%02u:%02u,%03u", unsigned(rng() % 3), unsigned(rng() % 70),
                      unsigned(rng() % 70), unsigned(rng() % 1200));
        return std::string(b);
    };
    for (size_t i = 0; i < lines; ++i) {
        switch (rng() % 10) {
        case 0: s += std::to_string(number++); break;
        // Counters from -5 to 34, so negatives and out-of-order numbers appear.
        case 1: s += std::to_string(int(rng() % 40) - 5); break;
        case 2: s += time() + " --> " + time(); break;
        case 3: s += time() + (rng() % 2 ? "-->" : "  ->  ") + time(); break;
        // Adds nothing, so the line end alone makes a blank line.
        case 4: s += ""; break;
        case 5: {
            const size_t n = rng() % 30;
            // Any byte value, NUL included.
            for (size_t k = 0; k < n; ++k) s.push_back(char(rng() % 256));
            break;
        }
        // Two lines in three are 80 letters long, the rest 3000.
        case 6: s += std::string(rng() % 3 ? 80 : 3000, char('a' + rng() % 26)); break;
        case 7: { // markup, whole and broken
            static const char* const kPieces[] = {"<i>", "</i>", "<B>", "</b>", "<u>", "</U>", "<font color=\"red\">",
                                                  "</font>", "<", ">", "</", "{\\i1}", "{\\an8}", "{", "}", "\\",
                                                  "text ", "\xC3\xA9", "a < b"};
            for (size_t k = rng() % 12; k > 0; --k) s += kPieces[rng() % std::size(kPieces)];
            break;
        }
        default: s += "Some text - with words\tand \xE9\xE8 letters"; break;
        }
        // Each line end is chosen on its own, so one text mixes all three kinds.
        s += kEnds[rng() % 3];
    }
    // Mutate a few bytes.
    for (int m = int(rng() % 4); m > 0 && !s.empty(); --m) s[rng() % s.size()] = char(rng() % 256);
    return s;
}

TEST(RandomInput, SrtReaderReturnsWhatItCanParse) {
    std::mt19937 rng(20261212);
    const int codePages[] = {1252, 1251, 65001, 932, 1200};
    for (int iteration = 0; iteration < 1000; ++iteration) {
        // Every fifth iteration reads only NUL bytes, up to 1999 of them.
        const std::string text = iteration % 5 == 4 ? std::string(rng() % 2000, '\0') : RandomSrt(rng, 80);
        const int codePage = codePages[rng() % 5];
        TCodePageConverter converter(codePage);
        int entries = 0;
        size_t messages = 0;
        TSrtReader reader(converter, [&](TSrtEntry& e) {
            ++entries;
            // A failed ASSERT here leaves only the callback, but the test is still marked failed.
            ASSERT_FALSE(e.Lines.empty());
            ASSERT_GT(e.EndMs, e.StartMs);
            ASSERT_GE(e.StartMs, 0);
            // The markup: a styled line per line, no empty runs, no more text than went in.
            const std::vector<TSrtTextLine> styled = ParseSrtMarkup(e.Lines);
            ASSERT_EQ(styled.size(), e.Lines.size());
            for (size_t i = 0; i < styled.size(); ++i) {
                size_t length = 0;
                for (const TSrtTextRun& run : styled[i]) {
                    ASSERT_FALSE(run.Text.empty());
                    length += run.Text.size();
                }
                // Markup removal may drop characters but never adds any.
                ASSERT_LE(length, e.Lines[i].size());
            }
        });
        reader.DetectUtf8 = rng() % 2 == 0;
        reader.OnLogMessage = [&](const void*, TSeverity, const std::string& f, const TLogArgs& a) {
            std::string out;
            // Every logged format string must format with the arguments it came with.
            ASSERT_TRUE(FormatText(f, a, out)) << f;
            ++messages;
        };
        const int count = reader.Read(text, "random.srt");
        ASSERT_GE(count, 0) << iteration;
        // The listed problems, their summary, how the text was decoded and
        // whether it fits its code page.
        ASSERT_LE(messages, size_t(TSrtReader::kMaxSkipMessages) + 3) << iteration;
    }
}

TEST(RandomInput, SubtitleFilesRenderIntoValidUnits) {
    std::mt19937 rng(7);
    test::TempDir dir;
    const auto path = dir / "r.srt";
    for (int iteration = 0; iteration < 12; ++iteration) {
        std::ofstream(path, std::ios::binary) << RandomSrt(rng, 30);
        TSubFifo fifo;
        // Parity picks the standard; the wide-screen flag is on for two iterations out of four.
        fifo.SetStandard(iteration % 2 == 0);
        fifo.OnLogMessage = [](const void*, TSeverity, const std::string&, const TLogArgs&) {};
        fifo.SetWideScreen(iteration % 4 < 2);
        // The iteration number is the stream index; iterations divisible by 3 use code page 1251.
        EXPECT_GE(fifo.LoadSubtitleFile(path.string(), iteration, nullptr, iteration % 3 ? 1252 : 1251), 0);
        int64_t last = -1;
        for (size_t i = 0; i < fifo.Count(); ++i) {
            const TSPUH* spu = fifo.Item(i);
            // Times never decrease; -1 lets the first unit's time pass.
            ASSERT_GE(spu->Time, last);
            last = spu->Time;
            // The stream index lands in the low five bits: iteration 5 gives 0x25.
            ASSERT_EQ(spu->SubstreamId, 0x20 | (iteration & 0x1F));
            test::DecodedSpu d;
            ASSERT_NO_THROW(d = test::DecodeSpu(spu->Bytes())) << iteration;
            // Every canvas line is decoded, none dropped.
            ASSERT_EQ(int(d.lines.size()), fifo.CanvasHeight());
            ASSERT_LE(d.maxLineBits, 1440u);
        }
    }
}

TEST(RandomInput, RunLengthCoderLinesDecodeToTheirCodes) {
    std::mt19937 rng(99);
    const uint32_t colours[] = {0xFF7F7F7F, 0xFFBFBFBF, 0xFFFFFFFF, 0xFF000000, 0xFF00FF00, 0x007F7F7F};
    for (int iteration = 0; iteration < 3000; ++iteration) {
        // Widths go past 720 up to 1000.
        const int width = 1 + int(rng() % 1000);
        std::vector<uint32_t> line(static_cast<size_t>(width));
        const int maxRun = 1 + int(rng() % 300);
        for (int x = 0; x < width;) {
            // One run in fifty gets a random 32-bit value; the last palette colour differs from
            // grey only in alpha.
            const uint32_t c = rng() % 50 ? colours[rng() % 6] : uint32_t(rng());
            for (int n = 1 + int(rng() % unsigned(maxRun)); n > 0 && x < width; --n) line[size_t(x++)] = c;
        }
        const uint16_t colourWord = uint16_t(rng());
        BitWriter out;
        const int bits = SpuEncodeLine(line.data(), width, DefaultPalette, colourWord, out);
        ASSERT_LE(bits, 1440);
        // Whole bytes only: 12 bits take 2 bytes.
        ASSERT_EQ(out.bytes().size(), size_t(bits + 7) / 8);
        test::NibbleReader r(out.bytes(), 0);
        const test::DecodedLine d = test::DecodeLine(r, width);
        // The decoder consumed exactly the bits the encoder reported.
        ASSERT_EQ(int(d.bits), bits);
        int x = 0;
        while (x < width && d.codes[size_t(x)] == SpuPixelCode(line[size_t(x)], DefaultPalette, colourWord)) ++x;
        if (x < width) { // cut at the limit: colour 0 to the end
            // A mismatch is allowed only when the line was cut at the limit, which needs more than
            // 1408 bits.
            ASSERT_GT(bits, 1408) << iteration;
            ASSERT_TRUE(d.endedByRestOfLine);
            for (; x < width; ++x) ASSERT_EQ(d.codes[size_t(x)], 0) << iteration;
        }
    }
}

} // namespace
} // namespace kavori
