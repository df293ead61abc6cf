// The subtitle FIFO: queue order, canvas settings, rendering of entries and
// reading of SRT files into subpicture units.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SpuReader.h"
#include "common/Fixtures.h"
#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/SubCanvas.h"
#include "dvd/subpicture/SubFifo.h"
#include "dvd/subpicture/SystemCodePage.h"

namespace kavori {
namespace {

// Tests treat TSubFifo as four things: a queue of subpicture units ordered by Time, a holder of
// canvas settings, a renderer, and a reader of SRT files. As a renderer, RenderEntry draws an
// entry's lines on the canvas, encodes the canvas as a unit and inserts it. As a reader,
// LoadSubtitleFile reads an SRT file and renders each entry through the same path. The pixel
// helpers scan the canvas through the view from CanvasPixels, and test::DecodeSpu decodes a unit's
// bytes so its rectangle, delay, colour words and pixel codes can be checked against that canvas.
// A unit's Time is its start in milliseconds times 90, so 1000 ms gives 90000.
std::unique_ptr<TSPUH> SpuAt(int64_t time, uint8_t id = 0x20) {
    auto spu = std::make_unique<TSPUH>();
    spu->Time = time;
    // 0x20 is the substream used when a test does not name one.
    spu->SubstreamId = id;
    return spu;
}

// Insert keeps Time ascending. Among equal times, the unit inserted later goes before the earlier
// one: 0x21 comes before 0x20 at 200.
TEST(SubFifoQueue, InsertKeepsTimeOrderAndPutsTheLaterOfEqualTimesFirst) {
    TSubFifo fifo;
    // On an empty queue nothing is due, and TakeFirst gives null.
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
    // FirstIsDue(t) becomes true once t reaches the first unit's Time: 99 is too early, 100 is
    // due.
    EXPECT_FALSE(fifo.FirstIsDue(99));
    EXPECT_TRUE(fifo.FirstIsDue(100));
    // TakeFirst hands the unit over and removes it, so First is now the later-inserted unit at
    // 200.
    std::unique_ptr<TSPUH> first = fifo.TakeFirst();
    EXPECT_EQ(first->Time, 100);
    EXPECT_EQ(fifo.First()->SubstreamId, 0x21);
    fifo.Clear();
    EXPECT_TRUE(fifo.Empty());
}

// SetStandard(true) gives 572 canvas rows and false gives 476; the width stays 720. SetPosition
// clamps to 0..1 and turns NaN into 0.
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

    // A fifo built with a palette pointer reads that palette when asked, so a change made by the
    // owner afterwards shows at once.
    TPalette shared = DefaultPalette;
    TSubFifo bound(&shared);
    shared[5] = 0xFF010203;
    EXPECT_EQ(bound.Palette()[5], 0xFF010203u); // reads the owner's palette
}

// Renders and checks the canvas: which colours, where.
struct Bounds {
    // Starts inverted so that the first pixel found sets all four sides; right < 0 means nothing
    // was found.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
    bool empty() const { return right < 0; }
};

// The smallest box holding every pixel that differs from the background.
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

// The distinct colours on the canvas; used to prove there are no shades between palette colours.
std::set<uint32_t> Colours(const TPixelView& v) {
    std::set<uint32_t> s;
    for (int y = 0; y < v.Height; ++y)
        for (int x = 0; x < v.Width; ++x) s.insert(v.Row(y)[x]);
    return s;
}

// Where the pixels of one colour are, and how they lie.
struct Ink {
    // count is the number of pixels of the colour, and box is their bounds.
    int count = 0;
    Bounds box;
    // On slanted letters the upper quarter lies further right than the lower one, so meanXTop -
    // meanXBottom measures the lean.
    double meanXTop = 0, meanXBottom = 0; // mean column of the upper and lower quarter of the rows
    // An underline makes one run across the whole word, while separate letters break the runs.
    int longestRun = 0;                   // longest horizontal run
};

Ink InkOf(const TPixelView& v, uint32_t colour) {
    Ink ink;
    for (int y = 0; y < v.Height; ++y) {
        int run = 0;
        for (int x = 0; x < v.Width; ++x) {
            if (v.Row(y)[x] != colour) {
                // A pixel of another colour ends the current run.
                run = 0;
                continue;
            }
            ++ink.count;
            ink.longestRun = std::max(ink.longestRun, ++run);
            ink.box.left = std::min(ink.box.left, x);
            ink.box.right = std::max(ink.box.right, x);
            ink.box.top = std::min(ink.box.top, y);
            ink.box.bottom = std::max(ink.box.bottom, y);
        }
    }
    if (ink.box.empty()) return ink;
    // A quarter of the box height, but at least one row. A 60-row box gives 15, so rows
    // top..top+14 and bottom-14..bottom are averaged; boxes of 1 to 7 rows use one row at each
    // end.
    const int quarter = std::max(1, (ink.box.bottom - ink.box.top + 1) / 4);
    double top = 0, bottom = 0;
    int nTop = 0, nBottom = 0;
    for (int y = ink.box.top; y <= ink.box.bottom; ++y)
        for (int x = ink.box.left; x <= ink.box.right; ++x) {
            if (v.Row(y)[x] != colour) continue;
            if (y < ink.box.top + quarter) top += x, ++nTop;
            if (y > ink.box.bottom - quarter) bottom += x, ++nBottom;
        }
    // A side with no pixels yields 0 rather than dividing by zero.
    ink.meanXTop = nTop ? top / nTop : 0;
    ink.meanXBottom = nBottom ? bottom / nBottom : 0;
    return ink;
}

// Copies row by row, dropping any stride padding, so two canvases compare as plain vectors.
std::vector<uint32_t> PixelsOf(const TPixelView& v) {
    std::vector<uint32_t> out;
    for (int y = 0; y < v.Height; ++y) out.insert(out.end(), v.Row(y), v.Row(y) + v.Width);
    return out;
}

// The text height a fresh canvas gives this font; layouts allow h + 4 rows per line.
int TextHeightOf(const TSubtitleFont& font) {
    TSubCanvas c;
    c.SetFont(font);
    return c.TextHeight();
}

TEST(SubFifoRender, OneLineIsCentredAboveThePositionWithAnOutline) {
    TSubFifo fifo;
    // Stream 33, the canvas font, no box, not forced, start 1000 ms, duration 2500 ms. Time is
    // 1000 * 90 = 90000. 33 & 0x1F is 1, giving substream 0x21.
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

    // Position 0.9 marks the bottom of the text block: nearbyint(572 * 0.9) = nearbyint(514.8) =
    // 515. One line of h + 4 rows sits just above that, so its cell starts at 515 - (h + 4).
    const int h = TextHeightOf(fifo.CanvasFont());
    const int top = int(std::nearbyint(572 * 0.9)) - (h + 4);
    const Bounds b = NonBackground(v, DefaultPalette[0]);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.top, top - 1); // the outline may reach one pixel above the text cell
    EXPECT_LE(b.bottom, top + h);
    // Centred means the left margin and the right margin, 719 - right, differ by at most 3 pixels.
    EXPECT_LE(std::abs(b.left - (719 - b.right)), 3); // centred

    // Every edge of the text has an outline: no text pixel touches the background.
    for (int y = 1; y + 1 < v.Height; ++y)
        for (int x = 1; x + 1 < v.Width; ++x) {
            // Only text pixels, palette entry 2, are checked; each of their four neighbours must
            // be text or outline.
            if (v.Row(y)[x] != DefaultPalette[2]) continue;
            ASSERT_NE(v.Row(y)[x - 1], DefaultPalette[0]) << x << "," << y;
            ASSERT_NE(v.Row(y)[x + 1], DefaultPalette[0]) << x << "," << y;
            ASSERT_NE(v.Row(y - 1)[x], DefaultPalette[0]) << x << "," << y;
            ASSERT_NE(v.Row(y + 1)[x], DefaultPalette[0]) << x << "," << y;
        }

    // The unit: the canvas at (0, 2), stop delay 2500 * 90 >> 10, our picture.
    const test::DecodedSpu d = test::DecodeSpu(spu->Bytes());
    // The unit covers the whole canvas: columns 0..719 and rows 2..573, which is 572 rows starting
    // at row 2.
    EXPECT_EQ(d.x1, 0);
    EXPECT_EQ(d.x2, 719);
    EXPECT_EQ(d.y1, 2);
    EXPECT_EQ(d.y2, 573);
    // 2500 * 90 = 225000, and shifted right by 10 that is 219 (225000 / 1024 = 219.7, truncated).
    EXPECT_EQ(d.stopDelay, 219);
    EXPECT_EQ(d.colour, 0x3210);
    EXPECT_EQ(d.contrast, 0xFF70);
    // Every pixel code in the unit must equal what SpuPixelCode gives for that canvas colour under
    // this palette and colour word.
    for (int y = 0; y < v.Height; ++y)
        for (int x = 0; x < v.Width; ++x)
            ASSERT_EQ(d.lines[size_t(y)][size_t(x)], SpuPixelCode(v.Row(y)[x], DefaultPalette, 0x3210));
}

TEST(SubFifoRender, NoLinesMakeNoUnit) {
    TSubFifo fifo;
    // An entry without lines is not queued, and the canvas stays blank.
    EXPECT_EQ(fifo.RenderEntry(0, {}, nullptr, false, false, 0, 1000), nullptr);
    EXPECT_TRUE(fifo.Empty());
    EXPECT_TRUE(NonBackground(fifo.CanvasPixels(), DefaultPalette[0]).empty());
}

TEST(SubFifoRender, BlockOfLinesBoxAndPositionZero) {
    TSubFifo fifo;
    fifo.SetStandard(false);
    fifo.SetPosition(0);
    // Box and forced both on. Position 0 would put the block above the top, so its top is clamped
    // to row 0. Two lines fill 2 * (h + 4) rows; the outline may reach one row further.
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
    // The 476-row canvas also starts at row 2: 2 + 476 - 1 = 478.
    EXPECT_EQ(d.y2, 2 + 476 - 1);
}

// A font colour that equals a palette entry makes that entry the text colour for this render only.
// The text nibble of the colour word changes from 2 to C for entry 12 and to D for entry 13. A
// colour not in the palette, or the background's grey, leaves white and 0x3210.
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
        // After the render, TextIndex is 2 again and the canvas keeps the entry's font.
        EXPECT_EQ(fifo.TextIndex, 2);                 // restored
        EXPECT_EQ(fifo.CanvasFont().Name, "Tahoma"); // the canvas font stays
    }
}

// With the box on, the box's first row shows how many lines were laid out: it lies at 515 - n * (h
// + 4). The long sentence wraps to two lines, the 80 W's with no break point are cut into two, and
// "Short" stays on one; nothing passes column 719.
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

// The canvas has 720 columns on every title, and a 16:9 screen shows them 4/3
// as wide as a 4:3 screen does: round letters must come out round on both.
TEST(SubFifoRender, LettersKeepTheirShapeOnWideTitles) {
    TSubtitleFont font;
    font.Size = 72;
    font.Bold = false;
    struct Shape {
        bool pal;
        int frameHeight; // of the DVD picture the canvas lies on
    };
    // Each standard is paired with the frame height its canvas is shown on: 576 rows or 480.
    for (const Shape& shape : {Shape{true, 576}, Shape{false, 480}}) {
        SCOPED_TRACE(shape.pal ? "PAL" : "NTSC");
        double shown[2] = {0, 0}; // width / height of the "O" as the screen shows it, 4:3 and 16:9
        int drawnWidth[2] = {0, 0};
        for (int wide = 0; wide < 2; ++wide) {
            TSubFifo fifo;
            fifo.SetStandard(shape.pal);
            fifo.SetWideScreen(wide == 1);
            ASSERT_NE(fifo.RenderEntry(0, {"O"}, &font, false, false, 0, 1000), nullptr);
            const Ink o = InkOf(fifo.CanvasPixels(), DefaultPalette[2]);
            ASSERT_FALSE(o.box.empty());
            const int w = o.box.right - o.box.left + 1, h = o.box.bottom - o.box.top + 1;
            ASSERT_GT(h, 40);
            // Display geometry: 720 x frameHeight shown at 4:3 or 16:9.
            const double pixelAspect = (wide ? 16.0 / 9 : 4.0 / 3) * shape.frameHeight / 720;
            shown[wide] = w * pixelAspect / h;
            drawnWidth[wide] = w;
        }
        // The shown width-to-height ratio of the "O" must agree within 3 percent.
        EXPECT_NEAR(shown[1], shown[0], 0.03 * shown[0]) << "4:3 " << shown[0] << ", 16:9 " << shown[1];
        EXPECT_NEAR(drawnWidth[1], drawnWidth[0] * 0.75, 1.5);
    }

    // The wrap width counts canvas pixels: a line too wide for a 4:3 title
    // fits on one line of a 16:9 title.
    const std::string line = "A subtitle line wider than a 4:3 screen";
    // The line is wider than kWrapWidth but narrower at three quarters of its width. So it wraps
    // to two lines on a 4:3 title and fits on one line on a 16:9 title.
    TSubCanvas measure;
    measure.SetFont(TSubtitleFont{});
    const int width = measure.TextWidth(QString::fromStdString(line));
    ASSERT_GT(width, TSubFifo::kWrapWidth);
    ASSERT_LT(width * 3 / 4, TSubFifo::kWrapWidth);
    for (bool wide : {false, true}) {
        TSubFifo fifo;
        fifo.SetWideScreen(wide);
        ASSERT_NE(fifo.RenderEntry(0, {line}, nullptr, true, false, 0, 1000), nullptr);
        const Ink box = InkOf(fifo.CanvasPixels(), DefaultPalette[1]);
        const int lines = wide ? 1 : 2;
        // The box top lies one or two line heights of h + 4 above row 515.
        EXPECT_EQ(box.box.top, int(std::nearbyint(572 * 0.9)) - lines * (TextHeightOf(TSubtitleFont{}) + 4)) << wide;
    }
}

// Both calls must return a unit and both units must be queued; no time is measured here.
TEST(SubFifoRender, AHugeLineAndManyLinesRenderQuickly) {
    TSubFifo fifo;
    EXPECT_NE(fifo.RenderEntry(0, {std::string(100000, 'x')}, nullptr, false, false, 0, 1000), nullptr);
    EXPECT_NE(fifo.RenderEntry(0, std::vector<std::string>(5000, "line"), nullptr, false, false, 0, 1000), nullptr);
    EXPECT_EQ(fifo.Count(), 2u);
}

// The conversion worker renders the subtitles of a title on its own thread.
TEST(SubFifoRender, RendersTheSameOnAWorkerThread) {
    // The same lines rendered in two fifos, one on this thread and one on a worker, must give
    // identical unit bytes.
    const std::vector<std::string> lines = {"Worker thread", "\xC3\xA9t\xC3\xA9"};
    TSubFifo here, there;
    ASSERT_NE(here.RenderEntry(0, lines, nullptr, false, false, 0, 1000), nullptr);
    std::thread worker([&] { there.RenderEntry(0, lines, nullptr, false, false, 0, 1000); });
    worker.join();
    ASSERT_EQ(there.Count(), 1u);
    const auto a = here.First()->Bytes(), b = there.First()->Bytes();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

// PaintOutline turns background pixels into the outline colour when they lie within k pixels of
// text along a row or column. Diagonal neighbours are not painted, and text pixels stay. With k =
// 2 a single dot gets arms two pixels long in each direction.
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
    // Turns a pattern into an ARGB image: '#' is white, 'o' is opaque black, and anything else is
    // grey.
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
        // The colour arguments match the white of '#' and the black of 'o'.
        PaintOutline(img, 0xFFFFFFFF, 0xFF000000, c.k);
        EXPECT_EQ(img, toImage(c.out)) << "k=" << c.k << " " << c.in[1];
    }
}

// --- SRT files -------------------------------------------------------------

using test::WriteFile;

// Collects a fifo's log messages, already formatted, with their severities.
struct Log {
    std::vector<std::pair<TSeverity, std::string>> entries;
    // The callback keeps this pointer, so the Log must stay at the same address while the fifo can
    // still log.
    void bind(TSubFifo& fifo) {
        fifo.OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            entries.emplace_back(s, FormatOrRaw(f, a));
        };
    }
    // True when any message of severity s contains part.
    bool has(TSeverity s, const std::string& part) const {
        for (const auto& e : entries)
            if (e.first == s && e.second.find(part) != std::string::npos) return true;
        return false;
    }
};

// Stream 1 gives substream 0x21. The entries start at 1000 and 500 ms and end up ordered by Time:
// 45000 (500 * 90) first, then 90000. The 1000 ms entry lasts 3500 - 1000 = 2500 ms, so its stop
// delay is 219, as in the render test.
TEST(SubFifoFile, AnEntryBecomesAUnitAtItsTimeWithItsStopDelay) {
    test::TempDir dir;
    WriteFile(dir / "a.srt", "1\r\n00:00:01,000 --> 00:00:03,500\r\nHello\r\n\r\n"
                             "2\r\n00:00:00,500 --> 00:00:02,500\r\nEarlier\r\n");
    TSubFifo fifo;
    // Returns the number of entries loaded.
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
        // A code page in which the same bytes give other letters.
        int wrongCodePage;
    };
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!", 1252}, // Привет, мир!
        {1252, "Caf\xE9 d\xE9j\xE0 vu, gr\xFC\xDF Gott", "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu, gr\xC3\xBC\xC3\x9F Gott",
         1251},
    };
    // Read in its own code page, the file must give the same unit as rendering its UTF-8 text
    // directly, both at 1000 ms for 1000 ms. The wrong code page must give a different unit. So
    // must one replacement character per non-ASCII byte, which shows the letters were really
    // drawn.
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
        // Bytes at 0x80 or above become U+FFFD; ASCII bytes stay as they are.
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

// A channel's code page starts as the system's; while it is that one, a file
// in UTF-8 (as most editors save today, without a mark) is read as UTF-8.
TEST(SubFifoFile, Utf8FilesWithoutAMarkRenderAsTheirUnicodeText) {
    // Съешь ещё; Naïve façade, à l'été
    const std::string cyrillic = "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB5\xD1\x89\xD1\x91";
    const std::string latin = "Na\xC3\xAFve fa\xC3\xA7" "ade, \xC3\xA0 l'\xC3\xA9t\xC3\xA9";
    const int system = SystemAnsiCodePage(); // what a new channel gets
    // Whichever of 1251 and 1252 is not the system's, so it stands for a code page the user picked
    // rather than the default.
    const int chosen = system == 1251 ? 1252 : 1251;
    struct Case {
        const char* name;
        std::string bytes;
        int codePage;
        std::string unicode;
    };
    // The Windows-1252 text read in the system's code page is expected exactly as that code page
    // converts it, so the case holds on any system.
    const Case cases[] = {
        {"UTF-8 Cyrillic", cyrillic, system, cyrillic},
        {"UTF-8 accented Latin", latin, system, latin},
        {"Windows-1251 Cyrillic", "\xD1\xFA\xE5\xF8\xFC \xE5\xF9\xB8", 1251, cyrillic},
        {"Windows-1252 accented Latin", "Na\xEFve fa\xE7" "ade, \xE0 l'\xE9t\xE9", 1252, latin},
        {"Windows-1252 with the system's code page", "Na\xEFve fa\xE7" "ade, \xE0 l'\xE9t\xE9", system,
         TCodePageConverter(system).ToUtf8("Na\xEFve fa\xE7" "ade, \xE0 l'\xE9t\xE9")},
        // A code page the user chose is used even for a file that could be UTF-8.
        {"UTF-8 file, code page chosen", cyrillic, chosen, TCodePageConverter(chosen).ToUtf8(cyrillic)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        WriteFile(dir / "s.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + c.bytes + "\r\n");
        TSubFifo fromFile, fromText;
        // The file's entry runs from 1000 to 2000 ms, matching the direct rendering at 1000 ms for
        // 1000 ms.
        ASSERT_EQ(fromFile.LoadSubtitleFile((dir / "s.srt").string(), 0, nullptr, c.codePage), 1);
        const std::vector<uint32_t> filePicture = PixelsOf(fromFile.CanvasPixels());
        ASSERT_NE(fromText.RenderEntry(0, {c.unicode}, nullptr, false, false, 1000, 1000), nullptr);
        // Both the canvas pixels and the unit bytes must match.
        EXPECT_TRUE(filePicture == PixelsOf(fromText.CanvasPixels()));
        const auto a = fromFile.First()->Bytes(), b = fromText.First()->Bytes();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
}

// <i>, <b> and <u> style the text they enclose; other markup is not drawn.
TEST(SubFifoFile, StyleTagsStyleTheirTextAndOtherMarkupIsNotDrawn) {
    test::TempDir dir;
    TSubtitleFont font; // upright and light, so that every style shows
    font.Size = 32;
    font.Bold = false;
    const uint32_t text = DefaultPalette[2];
    // The canvas of a one-entry file, and of plain lines drawn as they are.
    auto fromFile = [&](const std::string& lines) {
        WriteFile(dir / "t.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + lines + "\n");
        TSubFifo fifo;
        EXPECT_EQ(fifo.LoadSubtitleFile((dir / "t.srt").string(), 0, &font, 1252), 1);
        return PixelsOf(fifo.CanvasPixels());
    };
    auto plain = [&](const std::vector<std::string>& lines) {
        TSubFifo fifo;
        EXPECT_NE(fifo.RenderEntry(0, lines, &font, false, false, 0, 1000), nullptr);
        return PixelsOf(fifo.CanvasPixels());
    };
    // Wraps a pixel copy in a view sized 720 x 572, the canvas size every fifo in this test has.
    auto inkOf = [&](const std::vector<uint32_t>& pixels) {
        TPixelView v;
        v.Pixels = pixels.data();
        v.Width = 720;
        v.Height = 572;
        v.Stride = 720;
        return InkOf(v, text);
    };

    // Markup that is not a style leaves the picture of the plain text; a "<"
    // that opens no tag is drawn.
    EXPECT_TRUE(fromFile("<font color=\"#00ff00\" face=\"Arial\">Styled</font> <span class=x>words</span>{\\an8}") ==
                plain({"Styled words"}));
    // A "<" that opens no tag is drawn. The line matches itself rendered as plain text, and
    // differs from the same line without its "<" characters.
    EXPECT_TRUE(fromFile("a < b, c<3") == plain({"a < b, c<3"}));
    EXPECT_FALSE(plain({"a < b, c<3"}) == plain({"a  b, c"}));

    const Ink upright = inkOf(plain({"HHHH"}));
    ASSERT_GT(upright.count, 0);
    // Upright stems: the upper and lower quarters average within one column of each other.
    EXPECT_NEAR(upright.meanXTop, upright.meanXBottom, 1.0);

    const Ink italic = inkOf(fromFile("<i>HHHH</i>"));
    EXPECT_GT(italic.meanXTop - italic.meanXBottom, 3.0) << "the stems lean to the right";

    const Ink bold = inkOf(fromFile("<B>HHHH</B>"));
    // Bold must add more than a quarter more text pixels: upright.count * 5 / 4.
    EXPECT_GT(bold.count, upright.count * 5 / 4);

    const Ink underlined = inkOf(fromFile("<u>HHHH</u>"));
    const int width = upright.box.right - upright.box.left + 1;
    // Without an underline, no run reaches half the word's width; with one, a single run covers at
    // least 90 percent.
    EXPECT_LT(upright.longestRun, width / 2);
    EXPECT_GE(underlined.longestRun, width * 9 / 10) << "one line under all four letters";

    // Only the enclosed text changes: the upright half of a line stays where
    // the plain line has it.
    const Ink half = inkOf(fromFile("HH<i>HH</i>"));
    // Styling half the line does not move it vertically. Its lean lies between the upright word's
    // and the fully italic word's.
    EXPECT_EQ(half.box.top, upright.box.top);
    EXPECT_GT(half.meanXTop - half.meanXBottom, 0.5);
    EXPECT_LT(half.meanXTop - half.meanXBottom, italic.meanXTop - italic.meanXBottom);

    // A tag left open styles the rest of its entry and stops there.
    WriteFile(dir / "open.srt", "1\n00:00:01,000 --> 00:00:02,000\n<i>HHHH\nHHHH\n\n"
                                "2\n00:00:03,000 --> 00:00:04,000\nHHHH\n");
    // open.srt leaves <i> unclosed in entry 1 and has a plain entry 2, while closed.srt closes the
    // tag on each line. Entry 1 of open must match closed, and entry 2 must match plain HHHH
    // rendered at 3000 ms, so the style stops at the entry's end.
    WriteFile(dir / "closed.srt", "1\n00:00:01,000 --> 00:00:02,000\n<i>HHHH</i>\n<i>HHHH</i>\n");
    TSubFifo open, closed, reference;
    ASSERT_EQ(open.LoadSubtitleFile((dir / "open.srt").string(), 0, &font, 1252), 2);
    ASSERT_EQ(closed.LoadSubtitleFile((dir / "closed.srt").string(), 0, &font, 1252), 1);
    ASSERT_NE(reference.RenderEntry(0, {"HHHH"}, &font, false, false, 3000, 1000), nullptr);
    ASSERT_EQ(open.Count(), 2u);
    const auto bytesOf = [](const TSPUH* spu) {
        const auto b = spu->Bytes();
        return std::vector<uint8_t>(b.begin(), b.end());
    };
    EXPECT_EQ(bytesOf(open.Item(0)), bytesOf(closed.Item(0)));
    EXPECT_EQ(bytesOf(open.Item(1)), bytesOf(reference.Item(0)));
}

TEST(SubFifoFile, UnreadableFilesAndUnknownCodePagesAreReported) {
    test::TempDir dir;
    {
        TSubFifo fifo;
        Log log;
        log.bind(fifo);
        // A missing file and a folder both return 0 and queue nothing, each with its own error
        // message.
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
        // An unknown code page still loads the entry, with a warning. The unit matches the UTF-8
        // text rendered directly, and the log says code page 1252 was used.
        EXPECT_EQ(fifo.LoadSubtitleFile((dir / "u.srt").string(), 0, nullptr, 99999), 1);
        EXPECT_TRUE(log.has(EVT_WARNING, "Code page 99999 cannot be converted"));
        ASSERT_NE(reference.RenderEntry(0, {"Caf\xC3\xA9"}, nullptr, false, false, 1000, 1000), nullptr);
        ASSERT_EQ(fifo.Count(), 1u);
        const auto a = fifo.First()->Bytes(), b = reference.First()->Bytes();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())); // read as Windows-1252
        EXPECT_TRUE(log.has(EVT_INFO, "u.srt is read in code page 1252 (CP1252)"));
    }
}

// The log says which code page each file was read in: the channel's, or the
// one the file's own bytes chose.
TEST(SubFifoFile, TheLogNamesTheCodePageEachFileIsReadIn) {
    test::TempDir dir;
    // Windows-1251 bytes with no mark; bom.srt below starts with the UTF-8 mark.
    WriteFile(dir / "cp.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    WriteFile(dir / "bom.srt", "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9\n");
    struct Case {
        const char* file;
        int codePage;
        const char* said;
    };
    const Case cases[] = {
        {"cp.srt", 1251, "cp.srt is read in code page 1251 (CP1251)"},
        {"cp.srt", 1252, "cp.srt is read in code page 1252 (CP1252)"},
        {"bom.srt", 1251, "bom.srt starts with a UTF-8 byte order mark: read as UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TSubFifo fifo;
        Log log;
        log.bind(fifo);
        // For cp.srt the log names the code page passed in. bom.srt is reported as UTF-8 because
        // of its mark, whatever code page is passed, and is never also reported as read in a code
        // page.
        ASSERT_EQ(fifo.LoadSubtitleFile((dir / c.file).string(), 0, nullptr, c.codePage), 1);
        EXPECT_TRUE(log.has(EVT_INFO, c.said));
        EXPECT_FALSE(log.has(EVT_INFO, "bom.srt is read in code page")) << "said twice";
    }
}

} // namespace
} // namespace kavori
