/*
 * Checks the title set IFO that TIfoWriter::BuildTitleSetIfo builds from a TVobuCollection filled
 * by FillTitle, by reading back offsets, counts and byte ranges of its tables. Each test builds
 * its own collection and IFO, so no state passes between tests. Unless a shape overrides them, the
 * fixture's VOBUs are 12 pictures (0.48 s at 25 fps) and 20 sectors long. The chapter-to-VOBU
 * splits, playing times and sector ranges in the expected bytes all follow from those two sizes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dvd/ifo/IfoWriter.h"
#include "dvd/ifo/NavProgram.h"
#include "dvd/mux/VobuCollection.h"
#include "ifo/TitleFixture.h"

using namespace kavori;
using kavori::test::BytesEqual;
using kavori::test::FillTitle;
using kavori::test::Slice;
using kavori::test::TTitleShape;

namespace {

using Bytes = std::vector<uint8_t>;

// One row per chapter list, holding the expected PGC offsets of the program map, cell playback and
// cell position tables, and the PGC's total size.
struct LayoutCase {
    std::vector<double> chapters;
    int programMap, cellPlayback, cellPosition, size;
};

TEST(TitleSetIfo, ProgramChainLayoutFollowsTheChapterCount) {
    // The rows follow one rule: the program map takes one byte per program, rounded up to an even
    // count, then 24 bytes of cell playback and 4 of cell position follow per cell. For 3 chapters
    // that is 276 + 4 = 280, 280 + 72 = 352, 352 + 12 = 364; for 1 chapter it is 276 + 2 = 278,
    // 302 and 306.
    const LayoutCase cases[] = {
        {{0.0}, 276, 278, 302, 306},
        {{0.0, 2.0, 4.0}, 276, 280, 352, 364},
        {{0.0, 1.0}, 276, 278, 326, 334},
    };
    for (const auto& c : cases) {
        TVobuCollection title;
        FillTitle(title, TTitleShape{.chapterSeconds = c.chapters});
        // Title set number 1 here; the golden test below uses 2.
        const auto ifo = TIfoWriter::BuildTitleSetIfo(title, 1, TIfoParametersContext{});
        ASSERT_EQ(ifo->TitlePgci().Pgcs().size(), 1u);
        const TPGC_Table& pgc = *ifo->TitlePgci().Pgcs()[0];
        const int cells = int(c.chapters.size());
        // The rows share one loop, so each failure is tagged with its cell count.
        SCOPED_TRACE(cells);
        EXPECT_EQ(pgc.GetSize(), c.size);
        EXPECT_EQ(pgc.GetByte(TPGC_Table::kProgramCount), cells);
        EXPECT_EQ(pgc.GetByte(TPGC_Table::kCellCount), cells);
        EXPECT_EQ(pgc.GetWord(TPGC_Table::kCommandTableOffset), 236);
        EXPECT_EQ(pgc.GetWord(TPGC_Table::kProgramMapOffset), c.programMap);
        EXPECT_EQ(pgc.GetWord(TPGC_Table::kCellPlaybackOffset), c.cellPlayback);
        EXPECT_EQ(pgc.GetWord(TPGC_Table::kCellPositionOffset), c.cellPosition);
        // There is one cell per chapter and one program per cell: program i starts at cell i + 1,
        // and every cell lies in VOB id 1. Only the first cell's leading playback byte differs
        // from the later ones.
        for (int i = 0; i < cells; ++i) {
            EXPECT_EQ(pgc.GetByte(c.programMap + i), i + 1);
            EXPECT_EQ(pgc.GetByte(c.cellPlayback + 24 * i), i == 0 ? 0x02 : 0x08);
            EXPECT_EQ(pgc.GetWord(c.cellPosition + 4 * i), 1);      // VOB id
            EXPECT_EQ(pgc.GetByte(c.cellPosition + 4 * i + 3), i + 1);  // cell id
        }
        // With an odd number of programs, the program map ends in one zero byte, which puts cell
        // playback at 280 rather than 279 in the three-chapter row.
        if (cells % 2 == 1) {
            EXPECT_EQ(pgc.GetByte(c.programMap + cells), 0);  // padding byte
        }
    }
}

TEST(TitleSetIfo, ThreeChapterTitleGoldenTables) {
    TVobuCollection title;
    FillTitle(title, TTitleShape{.frameRate = 25,
                                 .wide = true,
                                 .chapterSeconds = {0.0, 2.0, 4.0},
                                 .audioLanguages = {"en", "FR"},
                                 .subpictureLanguages = {"de"}});
    // Chapters at 0, 2 and 4 s all fall inside the 4.8 s of video (10 VOBUs of 0.48 s), so all
    // three are reached.
    ASSERT_EQ(title.ReachedChapterCount(), 3);
    const auto ifo = TIfoWriter::BuildTitleSetIfo(title, 2, TIfoParametersContext{});
    const TIfo& f = *ifo;

    // Layout: chapters, PGCIT, menu PGCI_UT, time map, cell addresses, VOBU map; sector 0 + 6 tables.
    EXPECT_EQ(f.GetDWord(mat::kIfoLastSector), 6u);
    // The IFO is made of whole 2048-byte sectors: sector 0 plus one sector per table.
    EXPECT_EQ(f.GetSize(), 7 * 2048);
    // These values are paired with the fields below by index. The title set has no menu VOBs
    // (kVtsMenuVobs is 0), so the menu cell address and menu VOBU map fields stay 0, while the
    // menu PGCI still takes sector 3.
    const uint32_t sectors[] = {1, 2, 3, 4, 0, 0, 5, 6};
    const int fields[] = {mat::kVtsChapters,  mat::kVtsPgci,         mat::kVtsMenuPgci, mat::kVtsTimeMap,
                          mat::kVtsMenuCells, mat::kVtsMenuVobuMap, mat::kVtsCells,    mat::kVtsVobuMap};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.GetDWord(fields[i]), sectors[i]) << fields[i];
    // There are 7 IFO sectors, then the title VOBs from sector 7 through 7 + 199 (10 VOBUs of 20
    // sectors take 200 sectors), then 7 more sectors, for 213 in all.
    EXPECT_EQ(f.GetDWord(mat::kLastSector), 7u + 199u + 7u);
    EXPECT_EQ(f.GetDWord(mat::kMatLastByte), 2047u);
    EXPECT_EQ(f.GetDWord(mat::kVtsMenuVobs), 0u);
    EXPECT_EQ(f.GetDWord(mat::kVtsTitleVobs), 7u);

    // Title attributes: PAL 16:9, two AC-3 stereo streams with languages, one subpicture stream.
    EXPECT_TRUE(BytesEqual(Slice(f, 512, 6), Bytes{0x5C, 0x00, 0x00, 0x02, 0x04, 0x01}));
    // The language given as "FR" is stored as lowercase "fr".
    EXPECT_TRUE(BytesEqual(Slice(f, 516, 16), Bytes{0x04, 0x01, 'e', 'n', 0, 0, 0, 0, 0x04, 0x01, 'f', 'r', 0, 0, 0, 0}));
    EXPECT_TRUE(BytesEqual(Slice(f, 596, 8), Bytes{0x00, 0x01, 0x01, 0x00, 'd', 'e', 0x00, 0x00}));
    // Only title attributes are set, so the whole menu attribute range stays zero.
    for (int i = 256; i < 512; ++i) ASSERT_EQ(f.GetByte(i), 0) << "menu attributes at " << i;

    // Chapter pointers: 1 title, chapter i -> PGC 1 program i + 1.
    EXPECT_TRUE(BytesEqual(Slice(f, 2048, 24), Bytes{0, 1, 0, 0, 0, 0, 0, 23, 0, 0, 0, 12, 0, 1, 0, 1, 0, 1, 0, 2, 0,
                                                     1, 0, 3}));
    // PGC information table header: 1 PGC, entry PGC of title 1 at byte 16.
    const int pgcit = 2 * 2048;
    // The header ends with 16, the offset at which the PGC itself begins, and the next check ties
    // the PGC table to those same bytes.
    EXPECT_TRUE(BytesEqual(Slice(f, pgcit, 16), Bytes{0, 1, 0, 0, 0, 0, 0x01, 0x7B, 0x81, 0, 0, 0, 0, 0, 0, 16}));
    const TPGC_Table& pgc = *ifo->TitlePgci().Pgcs()[0];
    // Pointer equality shows that the PGC table views the IFO's own bytes, so the Slice checks on
    // pgc read the written image.
    EXPECT_EQ(pgc.GetData(), f.GetData() + pgcit + 16);
    // 10 VOBUs of 12 pictures make 120 frames, which at 25 fps is 4 s and 20 frames.
    EXPECT_TRUE(BytesEqual(Slice(pgc, 0, 12), Bytes{0, 0, 3, 3, 0x00, 0x00, 0x04, 0x60, 0, 0, 0, 0}));  // 4 s 20 frames
    EXPECT_TRUE(BytesEqual(Slice(pgc, 12, 6), Bytes{0x80, 0x00, 0x81, 0x00, 0x00, 0x00}));  // audio control
    EXPECT_TRUE(BytesEqual(Slice(pgc, 28, 8), Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));           // subpicture control
    // Palette: default colours; white (2) and black (3).
    EXPECT_TRUE(BytesEqual(Slice(pgc, 164 + 8, 8), Bytes{0x00, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x80, 0x80}));
    // Commands: 2 pre, 2 post, last byte 39.
    EXPECT_TRUE(BytesEqual(Slice(pgc, 236, 8), Bytes{0, 2, 0, 2, 0, 0, 0, 39}));
    // Two pre commands and two post commands, 8 bytes each, are laid out in order from byte 244,
    // just past the 8-byte command table header at 236.
    const TNavCommand expected[] = {CmdSetGprm(1, 3, opMove), CmdSetGprmFromRegister(0x84, 0, opMove),
                                    CmdSetGprm(0, 3, opMove), CmdCallSSVmgmPgc(5, 1)};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(BytesEqual(Slice(pgc, 244 + 8 * i, 8), expected[i])) << i;
    // Cell playback: chapter 0 = VOBUs 0-4, chapter 1 = VOBUs 5-8, chapter 2 = VOBU 9 (20 sectors each).
    EXPECT_TRUE(BytesEqual(Slice(pgc, 280, 72),
                           Bytes{0x02, 0, 0, 0, 0x00, 0x00, 0x02, 0x50, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 80,  0, 0, 0, 99,
                                 0x08, 0, 0, 0, 0x00, 0x00, 0x01, 0x63, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 160, 0, 0, 0, 179,
                                 0x08, 0, 0, 0, 0x00, 0x00, 0x00, 0x52, 0, 0, 0, 180, 0, 0, 0, 0, 0, 0, 0, 180, 0, 0, 0, 199}));

    // Root menu: 284 bytes, one unit "en" with one chain jumping to the manager menu.
    const TMenu_Program_Chain_Table& menu = ifo->TitleSetMenuPgci();
    EXPECT_TRUE(BytesEqual(Slice(menu, 0, 32), Bytes{0, 1, 0, 0, 0, 0, 0x01, 0x1B, 'e', 'n', 0, 0x80, 0, 0, 0, 16,
                                                      0, 1, 0, 0, 0, 0, 0x01, 0x0B, 0x83, 0, 0, 0, 0, 0, 0, 16}));
    ASSERT_EQ(menu.Pgcs().size(), 1u);
    const TPGC_Table& root = *menu.Pgcs()[0];
    // The single command at 244 ends the 252-byte chain (244 + 8), and a program map offset of 0
    // means the chain has no program map.
    EXPECT_EQ(root.GetSize(), 252);
    EXPECT_EQ(root.GetDWord(TPGC_Table::kProhibitedOps), 0x00080BC1u);
    EXPECT_EQ(root.GetWord(TPGC_Table::kProgramMapOffset), 0);
    EXPECT_TRUE(BytesEqual(Slice(root, 244, 8), CmdJumpSSVmgmPgc(1)));

    // Time map: 4.8 s -> one 4 s entry, the start of the VOBU before the one reaching 4 s (VOBU 8).
    EXPECT_TRUE(BytesEqual(Slice(f, 4 * 2048, 20), Bytes{0, 1, 0, 0, 0, 0, 0, 19, 0, 0, 0, 12, 4, 0, 0, 1, 0x80, 0, 0, 160}));
    // Cell addresses: 1 VOB id, 3 cells.
    EXPECT_TRUE(BytesEqual(Slice(f, 5 * 2048, 44),
                           Bytes{0, 1, 0, 0, 0, 0, 0, 43, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 99, 0, 1, 2, 0, 0, 0, 0, 100,
                                 0, 0, 0, 179, 0, 1, 3, 0, 0, 0, 0, 180, 0, 0, 0, 199}));
    // VOBU map: 10 start sectors.
    EXPECT_EQ(f.GetDWord(6 * 2048), 43u);
    // The entries follow a 4-byte header whose last-byte field is 4 + 10 × 4 − 1 = 43. VOBU i
    // starts at sector 20 i, counted from the first title VOB sector, because the fixture starts
    // at sector 0.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f.GetDWord(6 * 2048 + 4 + 4 * i), uint32_t(20 * i));
}

// One row per frame rate and shape, with the expected first video attribute byte at 512.
struct VideoCase {
    int rate;
    bool wide;
    uint8_t expected;
};

TEST(TitleSetIfo, VideoAttributeByteAndTimeCodes) {
    // Covers both frame rates, each with both 4:3 and 16:9.
    const VideoCase cases[] = {{25, true, 0x5C}, {30, false, 0x40}, {25, false, 0x50}, {30, true, 0x4C}};
    for (const auto& c : cases) {
        TVobuCollection title;
        // Two VOBUs of 15 pictures give 30 pictures: 1.2 s at 25 fps and 1 s at 30 fps, both under
        // the 2 s limit for a time map.
        FillTitle(title, TTitleShape{.frameRate = c.rate, .wide = c.wide, .vobus = 2, .picturesPerVobu = 15});
        const auto ifo = TIfoWriter::BuildTitleSetIfo(title, 1, TIfoParametersContext{});
        EXPECT_EQ(ifo->GetByte(512), c.expected) << c.rate << " " << c.wide;
        // 30 pictures: 1 s 5 frames at 25 fps, 1 s at 30 fps.
        const TPGC_Table& pgc = *ifo->TitlePgci().Pgcs()[0];
        EXPECT_EQ(pgc.GetDWord(TPGC_Table::kPlaybackTime), c.rate == 25 ? 0x00000145u : 0x000001C0u);
        // A title of 2 s or less has no time map.
        EXPECT_EQ(ifo->GetDWord(mat::kVtsTimeMap), 0u);
    }
}

TEST(TitleSetIfo, UnreachedChaptersAreLeftOut) {
    TVobuCollection title;
    // 10 VOBUs of 0.48 s give 4.8 s, so the mark at 60 s lies past the end and only the chapters
    // at 0 and 2 s are reached.
    FillTitle(title, TTitleShape{.chapterSeconds = {0.0, 2.0, 60.0}});  // 4.8 s of video
    ASSERT_EQ(title.ReachedChapterCount(), 2);
    const auto ifo = TIfoWriter::BuildTitleSetIfo(title, 1, TIfoParametersContext{});
    EXPECT_EQ(ifo->TitlePgci().Pgcs()[0]->GetByte(TPGC_Table::kCellCount), 2);
    // The chapter table's last-byte field is 12 + 4 per chapter − 1: 19 for two chapters, just as
    // it is 23 for three in the golden test.
    EXPECT_EQ(ifo->ChapterTable().GetDWord(4), 4u * 2 + 12 - 1);
}

} // namespace
