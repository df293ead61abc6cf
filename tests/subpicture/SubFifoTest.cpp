// The subtitle FIFO: queue order, canvas settings, rendering of entries and
// reading of SRT files into subpicture units.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SpuReader.h"
#include "common/Fixtures.h"
#include "dvd/subpicture/SubCanvas.h"
#include "dvd/subpicture/SubFifo.h"

namespace kavori {
namespace {

std::unique_ptr<TSPUH> SpuAt(int64_t time, uint8_t id = 0x20) {
    auto spu = std::make_unique<TSPUH>();
    spu->Time = time;
    spu->SubstreamId = id;
    return spu;
}

TEST(SubFifoQueue, InsertKeepsTimeOrderAndPutsTheLaterOfEqualTimesFirst) {
    TSubFifo fifo;
    EXPECT_FALSE(fifo.FirstIsDue(1'000'000'000));
    EXPECT_EQ(fifo.TakeFirst(), nullptr);
    fifo.Insert(SpuAt(300));
    fifo.Insert(SpuAt(100));
    fifo.Insert(SpuAt(200, 0x20));
    fifo.Insert(SpuAt(200, 0x21)); // same time, read later: goes first
    fifo.Insert(SpuAt(400));
    ASSERT_EQ(fifo.Count(), 5u);
    const std::vector<std::pair<int64_t, int>> expected = {{100, 0x20}, {200, 0x21}, {200, 0x20}, {300, 0x20}, {400, 0x20}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fifo.Item(i)->Time, expected[i].first) << i;
        EXPECT_EQ(fifo.Item(i)->SubstreamId, expected[i].second) << i;
    }
    EXPECT_FALSE(fifo.FirstIsDue(99));
    EXPECT_TRUE(fifo.FirstIsDue(100));
    std::unique_ptr<TSPUH> first = fifo.TakeFirst();
    EXPECT_EQ(first->Time, 100);
    EXPECT_EQ(fifo.First()->SubstreamId, 0x21);
    fifo.Clear();
    EXPECT_TRUE(fifo.Empty());
}

TEST(SubFifoStyle, DefaultsStandardAndPosition) {
    TSubFifo fifo;
    EXPECT_EQ(fifo.CanvasWidth(), 720);
    EXPECT_EQ(fifo.CanvasHeight(), 572);
    EXPECT_EQ(fifo.ColourWord(), 0x3210);
    EXPECT_EQ(fifo.ContrastWord(), 0xFF70);
    EXPECT_DOUBLE_EQ(fifo.Position(), 0.9);
    EXPECT_EQ(fifo.CanvasFont().Name, "Verdana");
    EXPECT_EQ(fifo.Palette(), DefaultPalette);
    fifo.SetStandard(false);
    EXPECT_EQ(fifo.CanvasHeight(), 476);
    fifo.SetStandard(true);
    EXPECT_EQ(fifo.CanvasHeight(), 572);
    fifo.SetPosition(-0.5);
    EXPECT_EQ(fifo.Position(), 0.0);
    fifo.SetPosition(1.7);
    EXPECT_EQ(fifo.Position(), 1.0);
    fifo.SetPosition(std::nan(""));
    EXPECT_EQ(fifo.Position(), 0.0);

    TPalette shared = DefaultPalette;
    TSubFifo bound(&shared);
    shared[5] = 0xFF010203;
    EXPECT_EQ(bound.Palette()[5], 0xFF010203u); // reads the owner's palette
}

// Renders and checks the canvas: which colours, where.
struct Bounds {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
    bool empty() const { return right < 0; }
};

Bounds NonBackground(const TPixelView& v, uint32_t background) {
    Bounds b;
    for (int y = 0; y < v.Height; ++y)
        for (int x = 0; x < v.Width; ++x)
            if (v.Row(y)[x] != background) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

std::set<uint32_t> Colours(const TPixelView& v) {
    std::set<uint32_t> s;
    for (int y = 0; y < v.Height; ++y)
        for (int x = 0; x < v.Width; ++x) s.insert(v.Row(y)[x]);
    return s;
}

int TextHeightOf(const TSubtitleFont& font) {
    TSubCanvas c;
    c.SetFont(font);
    return c.TextHeight();
}

TEST(SubFifoRender, OneLineIsCentredAboveThePositionWithAnOutline) {
    TSubFifo fifo;
    TSPUH* spu = fifo.RenderEntry(33, {"Hello, world"}, nullptr, false, false, 1000, 2500);
    ASSERT_NE(spu, nullptr);
    EXPECT_EQ(spu->Time, 90000);
    EXPECT_EQ(spu->SubstreamId, 0x21); // stream 33 & 0x1F
    EXPECT_EQ(fifo.Count(), 1u);

    const TPixelView v = fifo.CanvasPixels();
    ASSERT_EQ(v.Width, 720);
    ASSERT_EQ(v.Height, 572);
    // Nothing but background, text and outline: no anti-aliased shades.
    EXPECT_EQ(Colours(v), (std::set<uint32_t>{DefaultPalette[0], DefaultPalette[2], DefaultPalette[3]}));

    const int h = TextHeightOf(fifo.CanvasFont());
    const int top = int(std::nearbyint(572 * 0.9)) - (h + 4);
    const Bounds b = NonBackground(v, DefaultPalette[0]);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.top, top - 1); // the outline may reach one pixel above the text cell
    EXPECT_LE(b.bottom, top + h);
    EXPECT_LE(std::abs(b.left - (719 - b.right)), 3); // centred

    // Every edge of the text has an outline: no text pixel touches the background.
    for (int y = 1; y + 1 < v.Height; ++y)
        for (int x = 1; x + 1 < v.Width; ++x) {
            if (v.Row(y)[x] != DefaultPalette[2]) continue;
            ASSERT_NE(v.Row(y)[x - 1], DefaultPalette[0]) << x << "," << y;
            ASSERT_NE(v.Row(y)[x + 1], DefaultPalette[0]) << x << "," << y;
            ASSERT_NE(v.Row(y - 1)[x], DefaultPalette[0]) << x << "," << y;
            ASSERT_NE(v.Row(y + 1)[x], DefaultPalette[0]) << x << "," << y;
        }

    // The unit: the canvas at (0, 2), stop delay 2500 * 90 >> 10, our picture.
    const test::DecodedSpu d = test::DecodeSpu(spu->Bytes());
    EXPECT_EQ(d.x1, 0);
    EXPECT_EQ(d.x2, 719);
    EXPECT_EQ(d.y1, 2);
    EXPECT_EQ(d.y2, 573);
    EXPECT_EQ(d.stopDelay, 219);
    EXPECT_EQ(d.colour, 0x3210);
    EXPECT_EQ(d.contrast, 0xFF70);
    for (int y = 0; y < v.Height; ++y)
        for (int x = 0; x < v.Width; ++x)
            ASSERT_EQ(d.lines[size_t(y)][size_t(x)], SpuPixelCode(v.Row(y)[x], DefaultPalette, 0x3210));
}

TEST(SubFifoRender, NoLinesMakeNoUnit) {
    TSubFifo fifo;
    EXPECT_EQ(fifo.RenderEntry(0, {}, nullptr, false, false, 0, 1000), nullptr);
    EXPECT_TRUE(fifo.Empty());
    EXPECT_TRUE(NonBackground(fifo.CanvasPixels(), DefaultPalette[0]).empty());
}

TEST(SubFifoRender, BlockOfLinesBoxAndPositionZero) {
    TSubFifo fifo;
    fifo.SetStandard(false);
    fifo.SetPosition(0);
    ASSERT_NE(fifo.RenderEntry(0, {"First line", "2nd"}, nullptr, true, true, 0, 1000), nullptr);
    const TPixelView v = fifo.CanvasPixels();
    EXPECT_EQ(v.Height, 476);
    const int h = TextHeightOf(fifo.CanvasFont());
    // Top clamped to 0; the box spans both lines: rows 0 .. 2 (h + 4) - 1.
    const Bounds b = NonBackground(v, DefaultPalette[0]);
    EXPECT_EQ(b.top, 0);
    EXPECT_GE(b.bottom, 2 * (h + 4) - 1);
    EXPECT_LE(b.bottom, 2 * (h + 4));
    EXPECT_TRUE(Colours(v).count(DefaultPalette[1])); // box colour
    const test::DecodedSpu d = test::DecodeSpu(fifo.First()->Bytes());
    EXPECT_TRUE(d.forced);
    EXPECT_EQ(d.y2, 2 + 476 - 1);
}

TEST(SubFifoRender, FontColourPicksAPaletteIndexForThisEntryOnly) {
    struct Case {
        uint32_t fontColour; // 0x00BBGGRR
        uint32_t textPixel;
        uint16_t colourWord;
    };
    const Case cases[] = {
        {0x0000FFFF, 0xFFFFFF00, 0x3C10}, // yellow: palette 12
        {0x00FF0000, 0xFF0000FF, 0x3D10}, // blue: palette 13
        {0x00123456, 0xFFFFFFFF, 0x3210}, // not in the palette: white stays
        {0x007F7F7F, 0xFFFFFFFF, 0x3210}, // the background's grey would fill the frame: white stays
    };
    for (const Case& c : cases) {
        TSubFifo fifo;
        TSubtitleFont font;
        font.Name = "Tahoma";
        font.Size = 18;
        font.Colour = c.fontColour;
        TSPUH* spu = fifo.RenderEntry(0, {"Colour"}, &font, false, false, 0, 1000);
        ASSERT_NE(spu, nullptr);
        EXPECT_TRUE(Colours(fifo.CanvasPixels()).count(c.textPixel)) << std::hex << c.fontColour;
        EXPECT_EQ(test::DecodeSpu(spu->Bytes()).colour, c.colourWord) << std::hex << c.fontColour;
        EXPECT_EQ(fifo.TextIndex, 2);                 // restored
        EXPECT_EQ(fifo.CanvasFont().Name, "Tahoma"); // the canvas font stays
    }
}

TEST(SubFifoRender, LongLinesAreWrappedOrCut) {
    const TSubtitleFont font;
    const int h = TextHeightOf(font);
    struct Case {
        const char* name;
        std::string line;
        int lines;
    };
    const Case cases[] = {
        {"words", "This subtitle line is far too long to fit on the screen in one piece, so it wraps", 2},
        {"no break characters", std::string(80, 'W'), 2},
        {"short", "Short", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSubFifo fifo;
        ASSERT_NE(fifo.RenderEntry(0, {c.line}, nullptr, true, false, 0, 1000), nullptr);
        // The box covers exactly n lines of h + 4.
        const TPixelView v = fifo.CanvasPixels();
        const int bottom = int(std::nearbyint(572 * 0.9));
        int boxTop = -1;
        for (int y = 0; y < v.Height && boxTop < 0; ++y)
            for (int x = 0; x < v.Width; ++x)
                if (v.Row(y)[x] == DefaultPalette[1]) {
                    boxTop = y;
                    break;
                }
        EXPECT_EQ(boxTop, bottom - c.lines * (h + 4));
        const Bounds b = NonBackground(v, DefaultPalette[0]);
        EXPECT_GE(b.left, 0);
        EXPECT_LE(b.right, 719);
    }
}

TEST(SubFifoRender, AHugeLineAndManyLinesRenderQuickly) {
    TSubFifo fifo;
    EXPECT_NE(fifo.RenderEntry(0, {std::string(100000, 'x')}, nullptr, false, false, 0, 1000), nullptr);
    EXPECT_NE(fifo.RenderEntry(0, std::vector<std::string>(5000, "line"), nullptr, false, false, 0, 1000), nullptr);
    EXPECT_EQ(fifo.Count(), 2u);
}

// The conversion worker renders the subtitles of a title on its own thread.
TEST(SubFifoRender, RendersTheSameOnAWorkerThread) {
    const std::vector<std::string> lines = {"Worker thread", "\xC3\xA9t\xC3\xA9"};
    TSubFifo here, there;
    ASSERT_NE(here.RenderEntry(0, lines, nullptr, false, false, 0, 1000), nullptr);
    std::thread worker([&] { there.RenderEntry(0, lines, nullptr, false, false, 0, 1000); });
    worker.join();
    ASSERT_EQ(there.Count(), 1u);
    const auto a = here.First()->Bytes(), b = there.First()->Bytes();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

TEST(SubCanvasOutline, FourPassesPaintNextToEveryEdge) {
    // '#' text, '.' background, 'o' outline.
    struct Case {
        int k;
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {1,
         {".......", ".......", "...#...", ".......", "......."},
         {".......", "...o...", "..o#o..", "...o...", "......."}},
        {2,
         {".......", ".......", "...#...", ".......", "......."},
         {"...o...", "...o...", ".oo#oo.", "...o...", "...o..."}},
        {1,
         {"......", ".##.#.", "......"},
         {".oo.o.", "o##o#o", ".oo.o."}},
    };
    auto toImage = [](const std::vector<std::string>& rows) {
        QImage img(int(rows[0].size()), int(rows.size()), QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, rows[size_t(y)][size_t(x)] == '#' ? 0xFFFFFFFF
                                   : rows[size_t(y)][size_t(x)] == 'o' ? 0xFF000000
                                                                       : 0xFF7F7F7F);
        return img;
    };
    for (const Case& c : cases) {
        QImage img = toImage(c.in);
        PaintOutline(img, 0xFFFFFFFF, 0xFF000000, c.k);
        EXPECT_EQ(img, toImage(c.out)) << "k=" << c.k << " " << c.in[1];
    }
}

// --- SRT files -------------------------------------------------------------

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

struct Log {
    std::vector<std::pair<TSeverity, std::string>> entries;
    void bind(TSubFifo& fifo) {
        fifo.OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            entries.emplace_back(s, FormatOrRaw(f, a));
        };
    }
    bool has(TSeverity s, const std::string& part) const {
        for (const auto& e : entries)
            if (e.first == s && e.second.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST(SubFifoFile, AnEntryBecomesAUnitAtItsTimeWithItsStopDelay) {
    test::TempDir dir;
    WriteFile(dir / "a.srt", "1\r\n00:00:01,000 --> 00:00:03,500\r\nHello\r\n\r\n"
                             "2\r\n00:00:00,500 --> 00:00:02,500\r\nEarlier\r\n");
    TSubFifo fifo;
    EXPECT_EQ(fifo.LoadSubtitleFile((dir / "a.srt").string(), 1, nullptr, 1252), 2);
    ASSERT_EQ(fifo.Count(), 2u);
    EXPECT_EQ(fifo.Item(0)->Time, 45000);
    EXPECT_EQ(fifo.Item(1)->Time, 90000);
    EXPECT_EQ(fifo.Item(1)->SubstreamId, 0x21);
    EXPECT_EQ(test::DecodeSpu(fifo.Item(1)->Bytes()).stopDelay, 219);
    EXPECT_EQ(fifo.Item(1)->DurationMs, 2500);
}

// The letters of 8-bit files in their code page render as the same Unicode text.
TEST(SubFifoFile, CyrillicAndAccentedLettersRenderFromTheirCodePages) {
    struct Case {
        int codePage;
        std::string bytes;
        std::string utf8;
        int wrongCodePage;
    };
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!", 1252}, // Привет, мир!
        {1252, "Caf\xE9 d\xE9j\xE0 vu, gr\xFC\xDF Gott", "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu, gr\xC3\xBC\xC3\x9F Gott",
         1251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        test::TempDir dir;
        WriteFile(dir / "s.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + c.bytes + "\n");
        TSubFifo fromFile, fromText, fromWrong, fromBoxes;
        ASSERT_EQ(fromFile.LoadSubtitleFile((dir / "s.srt").string(), 0, nullptr, c.codePage), 1);
        ASSERT_EQ(fromWrong.LoadSubtitleFile((dir / "s.srt").string(), 0, nullptr, c.wrongCodePage), 1);
        ASSERT_NE(fromText.RenderEntry(0, {c.utf8}, nullptr, false, false, 1000, 1000), nullptr);
        // The same number of replacement characters as letters: what missing glyphs would look like.
        std::string boxes;
        for (unsigned char ch : c.bytes) boxes += ch >= 0x80 ? "\xEF\xBF\xBD" : std::string(1, char(ch));
        ASSERT_NE(fromBoxes.RenderEntry(0, {boxes}, nullptr, false, false, 1000, 1000), nullptr);

        const auto bytesOf = [](const TSubFifo& f) {
            const auto b = f.First()->Bytes();
            return std::vector<uint8_t>(b.begin(), b.end());
        };
        EXPECT_EQ(bytesOf(fromFile), bytesOf(fromText));
        EXPECT_NE(bytesOf(fromFile), bytesOf(fromWrong));
        EXPECT_NE(bytesOf(fromFile), bytesOf(fromBoxes));
    }
}

TEST(SubFifoFile, UnreadableFilesAndUnknownCodePagesAreReported) {
    test::TempDir dir;
    {
        TSubFifo fifo;
        Log log;
        log.bind(fifo);
        EXPECT_EQ(fifo.LoadSubtitleFile((dir / "missing.srt").string(), 0, nullptr, 1252), 0);
        EXPECT_TRUE(log.has(EVT_ERROR, "Cannot open file"));
        EXPECT_EQ(fifo.LoadSubtitleFile(dir.path().string(), 0, nullptr, 1252), 0); // a folder
        EXPECT_TRUE(log.has(EVT_ERROR, "Cannot read file"));
        EXPECT_TRUE(fifo.Empty());
    }
    {
        WriteFile(dir / "u.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n");
        TSubFifo fifo, reference;
        Log log;
        log.bind(fifo);
        EXPECT_EQ(fifo.LoadSubtitleFile((dir / "u.srt").string(), 0, nullptr, 99999), 1);
        EXPECT_TRUE(log.has(EVT_WARNING, "Code page 99999 cannot be converted"));
        ASSERT_NE(reference.RenderEntry(0, {"Caf\xC3\xA9"}, nullptr, false, false, 1000, 1000), nullptr);
        ASSERT_EQ(fifo.Count(), 1u);
        const auto a = fifo.First()->Bytes(), b = reference.First()->Bytes();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())); // read as Windows-1252
    }
}

} // namespace
} // namespace kavori
