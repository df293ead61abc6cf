/*
 * Builds manager IFOs from finished title set IFOs and checks their bytes, then writes whole
 * structures into temporary folders. BuildTitleSetIfo must run first for each title, because
 * BuildManagerIfo takes the finished set IFOs together with each set's VOB byte count and chapter
 * count to place the sectors. WriteDvdStructure does both steps from the title collections and the
 * VOB sizes on disk, and writes each IFO with an identical BUP. Its errors and warnings arrive
 * only through OnLogMessage, which the tests count or collect. Sector numbers are derived from
 * 2048-byte sectors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/Fixtures.h"
#include "dvd/ifo/IfoWriter.h"
#include "dvd/ifo/NavProgram.h"
#include "dvd/mux/VobuCollection.h"
#include "ifo/TitleFixture.h"

using namespace kavori;
using kavori::test::BytesEqual;
using kavori::test::FillTitle;
using kavori::test::ReadBytes;
using kavori::test::Slice;
using kavori::test::TTitleShape;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The menu still: one VOBU of 10 sectors (last sector 9), 10 pictures, one subpicture stream.
void FillMenu(TVobuCollection& menu) {
    menu.AddChapterMark(1);
    FillTitle(menu, TTitleShape{.chapterSeconds = {}, .vobus = 1, .picturesPerVobu = 10, .sectorsPerVobu = 10,
                                .subpictureLanguages = {""}});
}

TEST(ManagerIfo, TitleSetsStartAfterTheManagerFiles) {
    TVobuCollection title1, title2, menu;
    FillTitle(title1, TTitleShape{.chapterSeconds = {0.0, 2.0, 4.0}});
    FillTitle(title2, TTitleShape{});
    FillMenu(menu);
    // The menu VOB's 10 sectors (0 to 9) feed the manager's last sector, its cell address table
    // and the menu cell's playback entry below.
    ASSERT_EQ(menu.LastSector(), 9u);
    // Both sets are built with the same second argument, so the set numbers 1 and 2 checked later
    // do not come from it.
    auto vts1 = TIfoWriter::BuildTitleSetIfo(title1, 2, TIfoParametersContext{});
    auto vts2 = TIfoWriter::BuildTitleSetIfo(title2, 2, TIfoParametersContext{});
    // 0x3FFFF800 bytes is 524287 sectors, so vob1 / 2048 = 524487 sectors for title 2's start to
    // skip.
    const int64_t vob1 = 0x3FFFF800 + 200 * 2048;  // a set that reached a second VOB file
    // VOB sizes are in bytes and chapter counts follow the order of the set list: {3, 1} reappears
    // as the chapter fields of the two title entries.
    const auto vmg = TIfoWriter::BuildManagerIfo({vts1.get(), vts2.get()}, {vob1, 200 * 2048}, {3, 1}, &menu,
                                                 TIfoParametersContext{});
    const TIfo& f = *vmg;

    // Five tables under 2048 bytes: 6 IFO sectors, 10 VOB sectors, 6 BUP sectors.
    EXPECT_EQ(f.GetDWord(mat::kIfoLastSector), 5u);
    // 2 x 5 + 9 + 2 = 21 is the last of 22 sectors: IFO 0-5, menu VOB 6-15, BUP 16-21.
    EXPECT_EQ(f.GetDWord(mat::kLastSector), 2u * 5 + 9 + 2);
    EXPECT_EQ(f.GetDWord(mat::kVmgMenuVobs), 6u);
    const TVMG_PTT_SRPT_Table& titles = vmg->TitleSearchTable();
    ASSERT_EQ(titles.Titles(), 2);
    // Title 1 starts on sector 22, the first one after the manager's BUP.
    EXPECT_EQ(titles.StartSector(0), 22u);
    // GetSize() / 1024 is twice set 1's IFO sector count, covering its IFO and its equally sized
    // BUP around the vob1 sectors.
    EXPECT_EQ(titles.StartSector(1), 22u + uint32_t(vob1 / 2048) + uint32_t(vts1->GetSize() / 1024));
    EXPECT_EQ(vts1->TitleSetNumber(), 1);
    EXPECT_EQ(vts2->TitleSetNumber(), 2);
    // Title entries: playback type 0x3C, 1 angle, chapters, no parental mask, set i + 1, title 1.
    EXPECT_TRUE(BytesEqual(Slice(f, 2048, 20), Bytes{0, 2, 0, 0, 0, 0, 0, 31, 0x3C, 1, 0, 3, 0, 0, 1, 1, 0, 0, 0, 22}));
    // Only the first 8 bytes of entry 2 are compared (1 chapter, set 2), because its start sector
    // was checked above.
    EXPECT_TRUE(BytesEqual(Slice(f, 2048 + 20, 8), Bytes{0x3C, 1, 0, 1, 0, 0, 2, 1}));

    // Management table fields.
    EXPECT_TRUE(BytesEqual(Slice(f, 0, 12), Bytes{'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'M', 'G'}));
    EXPECT_TRUE(BytesEqual(Slice(f, 33, 10), Bytes{0x11, 0x00, 0x40, 0, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(f.GetWord(mat::kVmgTitleSets), 2);
    EXPECT_TRUE(BytesEqual(Slice(f, 64, 13), Bytes{'Q', 'E', 'L', ' ', 'S', 'O', 'F', 'T', 'W', 'A', 'R', 'E', 0}));
    EXPECT_EQ(f.GetDWord(mat::kMatLastByte), 1275u);
    EXPECT_EQ(f.GetDWord(mat::kVmgFirstPlayPgc), 1024u);
    // The five present tables take sectors 1 to 5 in order, while the absent parental and text
    // tables hold 0.
    EXPECT_EQ(f.GetDWord(mat::kVmgTitleSearch), 1u);
    EXPECT_EQ(f.GetDWord(mat::kVmgMenuPgci), 2u);
    EXPECT_EQ(f.GetDWord(mat::kVmgParental), 0u);
    EXPECT_EQ(f.GetDWord(mat::kVmgTitleSetAttributes), 3u);
    EXPECT_EQ(f.GetDWord(mat::kVmgTextData), 0u);
    EXPECT_EQ(f.GetDWord(mat::kVmgMenuCells), 4u);
    EXPECT_EQ(f.GetDWord(mat::kVmgMenuVobuMap), 5u);
    // Menu attributes: PAL 4:3, no audio, one subpicture stream without language.
    EXPECT_TRUE(BytesEqual(Slice(f, 256, 4), Bytes{0x50, 0, 0, 0}));
    EXPECT_TRUE(BytesEqual(Slice(f, 340, 8), Bytes{0, 1, 0, 0, 0, 0, 0, 0}));

    // First play: 4 pre-commands at byte 1024, 276 bytes in all.
    const TPGC_Table& fp = vmg->FirstPlayPgc();
    // The first-play chain's data pointer lies inside the IFO image at byte 1024.
    EXPECT_EQ(fp.GetData(), f.GetData() + 1024);
    // 276 = 236 fixed bytes + 8-byte command table header + 4 commands x 8.
    EXPECT_EQ(fp.GetSize(), 276);
    EXPECT_EQ(fp.GetDWord(TPGC_Table::kPlaybackTime), 0x00000040u);  // 0 at 25 fps
    // Command header: 4 pre-commands, two zero counts, last byte 39 = 8 + 4 x 8 - 1.
    EXPECT_TRUE(BytesEqual(Slice(f, 1024 + 236, 8), Bytes{0, 4, 0, 0, 0, 0, 0, 39}));
    const auto fpCommands = FirstPlayPreCommands(TIfoParametersContext{});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(BytesEqual(Slice(f, 1024 + 244 + 8 * i, 8), fpCommands[size_t(i)]));
    // Bytes 1300 to the end of sector 0 stay zero.
    for (int i = 1024 + 276; i < 2048; ++i) ASSERT_EQ(f.GetByte(i), 0) << i;

    // Menu: one unit "en" with n + 3 chains; PGC 1 is the title menu with the still cell.
    const TMenu_Program_Chain_Table& menuTable = vmg->ManagerMenuPgci();
    // One language unit, whose entry carries the code "en" and 0x80 and points to offset 16.
    EXPECT_TRUE(BytesEqual(Slice(menuTable, 0, 16), Bytes{0, 1, 0, 0, 0, 0, 0x05, 0x79, 'e', 'n', 0, 0x80, 0, 0, 0, 16}));
    const int unit = 16;
    EXPECT_EQ(menuTable.GetWord(unit), 5);
    ASSERT_EQ(menuTable.Pgcs().size(), 5u);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(menuTable.GetByte(unit + 8 + 8 * p), p == 0 ? 0x82 : 0x00) << p;
    const TPGC_Table& menuPgc = *menuTable.Pgcs()[0];
    // 236 fixed + 48 (command header plus five 8-byte pre-commands) + 2 for the program map + 24
    // for one cell playback entry + 4 for its position entry = 314.
    EXPECT_EQ(menuPgc.GetSize(), 236 + 48 + 2 + 24 + 4);
    EXPECT_EQ(menuPgc.GetDWord(TPGC_Table::kProhibitedOps), 0x00080BC1u);
    EXPECT_EQ(menuPgc.GetDWord(TPGC_Table::kSubpictureControl), 0x80000000u);
    // Offset 286 = 236 + 48 + 2 starts the cell playback entry, whose last sector 9 is the menu's;
    // the final 4 bytes are the cell position entry.
    EXPECT_TRUE(BytesEqual(Slice(menuPgc, 286, 28), Bytes{0x03, 0, 0xFF, 0, 0, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 9, 0, 1, 0, 1}));
    // Chains 2 to 5 hold no cell and take their pre-commands from ManagerMenuPreCommands for 2
    // titles: two title jumps, then the decision and next-title chains.
    for (int p = 1; p < 5; ++p) {
        const TPGC_Table& chain = *menuTable.Pgcs()[size_t(p)];
        EXPECT_EQ(chain.GetDWord(TPGC_Table::kProhibitedOps), 1u);
        EXPECT_EQ(chain.GetByte(TPGC_Table::kCellCount), 0);
        const auto pre = ManagerMenuPreCommands(p + 1, 2);
        EXPECT_EQ(chain.PreCommands(), int(pre.size()));
        for (size_t i = 0; i < pre.size(); ++i) EXPECT_TRUE(BytesEqual(Slice(chain, 244 + 8 * int(i), 8), pre[i]));
    }

    // Title set attributes: 780 n + 8 bytes; each entry copies bytes 256-1023 of the set's table.
    const int atrt = 3 * 2048;
    // Two sets, last byte 0x061F = 1567 = 780 x 2 + 8 - 1, and entry offsets 16 and 0x318 = 792 =
    // 16 + 776.
    EXPECT_TRUE(BytesEqual(Slice(f, atrt, 16), Bytes{0, 2, 0, 0, 0, 0, 0x06, 0x1F, 0, 0, 0, 16, 0, 0, 0x03, 0x18}));
    // Each 776-byte entry starts with its own last byte 775, and the 768 copied bytes begin 8
    // bytes in.
    EXPECT_EQ(f.GetDWord(atrt + 16), 775u);
    EXPECT_TRUE(BytesEqual(Slice(f, atrt + 16 + 8, 768), Slice(*vts1, 256, 768)));
    EXPECT_TRUE(BytesEqual(Slice(f, atrt + 16 + 776 + 8, 768), Slice(*vts2, 256, 768)));
    // Menu cell addresses and VOBU map.
    EXPECT_TRUE(BytesEqual(Slice(f, 4 * 2048, 20), Bytes{0, 1, 0, 0, 0, 0, 0, 19, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
    // The VOBU map's last byte is 7 = 4 + 4 - 1, and it holds one VOBU at sector 0.
    EXPECT_TRUE(BytesEqual(Slice(f, 5 * 2048, 8), Bytes{0, 0, 0, 7, 0, 0, 0, 0}));
}

TEST(ManagerIfo, WriteDvdStructureWritesEveryFileAndItsBackup) {
    kavori::test::TempDir dir;
    TVobuCollection title1, title2, menu;
    FillTitle(title1, TTitleShape{.chapterSeconds = {0.0, 2.0}});
    FillTitle(title2, TTitleShape{.vobus = 5});
    FillMenu(menu);
    // VOB files of the sizes the titles reached; the first set reached a second file.
    auto sized = [&](const std::string& name, uintmax_t bytes) {
        std::ofstream(dir / name).close();
        // Empty files grown with resize_file give each VOB its size without writing a gigabyte of
        // data.
        fs::resize_file(dir / name, bytes);
    };
    sized("VIDEO_TS.VOB", 10 * 2048);
    sized("VTS_01_1.VOB", 0x3FFFF800);
    sized("VTS_01_2.VOB", 4096);
    sized("VTS_01_4.VOB", 8192);  // after a gap: not part of the set
    sized("VTS_02_1.VOB", 100 * 2048);
    // VTS_01_3 is missing, so the count stops at VTS_01_2 and VTS_01_4's 8192 bytes are not added.
    EXPECT_EQ(TIfoWriter::TitleSetVobBytes(dir.path().string(), 1), 0x3FFFF800 + 4096);

    TIfoWriter writer;
    std::vector<std::string> messages;
    writer.OnLogMessage = [&](const void*, TSeverity, const std::string& format, const TLogArgs& args) {
        messages.push_back(FormatOrRaw(format, args));
    };
    const std::vector<const TVobuCollection*> menus{&menu};
    ASSERT_TRUE(writer.WriteDvdStructure(dir.path().string(), {&title1, &title2}, &menus));
    for (const char* name : {"VIDEO_TS", "VTS_01_0", "VTS_02_0"}) {
        const Bytes ifo = ReadBytes(dir / (std::string(name) + ".IFO"));
        ASSERT_FALSE(ifo.empty()) << name;
        EXPECT_EQ(ifo.size() % 2048, 0u) << name;
        EXPECT_EQ(ifo, ReadBytes(dir / (std::string(name) + ".BUP"))) << name;
    }
    const Bytes vmg = ReadBytes(dir / "VIDEO_TS.IFO");
    const Bytes vts1 = ReadBytes(dir / "VTS_01_0.IFO");
    auto dword = [](const Bytes& b, size_t o) { return uint32_t(b[o] << 24 | b[o + 1] << 16 | b[o + 2] << 8 | b[o + 3]); };
    // These offsets are the start-sector dwords of title entries 1 and 2 in sector 1's title
    // search table.
    const uint32_t s1 = dword(vmg, 2048 + 8 + 8);
    const uint32_t s2 = dword(vmg, 2048 + 8 + 12 + 8);
    EXPECT_EQ(s1, 22u);
    // Title 2 starts after set 1's IFO, its two VOB files and its BUP, which is the IFO's size.
    EXPECT_EQ(s2, s1 + vts1.size() / 2048 + (0x3FFFF800 + 4096) / 2048 + vts1.size() / 2048);
    // A successful write logs nothing at all.
    EXPECT_TRUE(messages.empty());
}

TEST(ManagerIfo, AnEmptyAudioTsFolderGoesBesideVideoTs) {
    enum Before { nothing, emptyFolder, folderWithFile, fileInTheWay };
    struct Case {
        const char* folder; // where the structure is written, within the project folder
        Before before;
        bool audioTs;        // an AUDIO_TS folder in the project folder afterwards
        size_t warnings;
    } cases[] = {
        {"VIDEO_TS", nothing, true, 0},
        {"VIDEO_TS/", nothing, true, 0},
        {"VIDEO_TS", emptyFolder, true, 0},
        {"VIDEO_TS", folderWithFile, true, 0}, // left as it is
        {"VIDEO_TS", fileInTheWay, false, 1},
        {"TITLES", nothing, false, 0},          // not a VIDEO_TS folder: nothing beside it
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.folder) + " " + std::to_string(int(k.before)));
        kavori::test::TempDir dir;
        const fs::path project = dir / "PROJECT";
        fs::create_directories(project / "VIDEO_TS");
        fs::create_directories(project / "TITLES");
        if (k.before == emptyFolder || k.before == folderWithFile) fs::create_directory(project / "AUDIO_TS");
        if (k.before == folderWithFile) std::ofstream(project / "AUDIO_TS" / "keep.txt") << "x";
        // Here AUDIO_TS is a regular file, so no folder can take that name.
        if (k.before == fileInTheWay) std::ofstream(project / "AUDIO_TS") << "x";
        TVobuCollection title;
        FillTitle(title, TTitleShape{});
        TIfoWriter writer;
        size_t warnings = 0;
        writer.OnLogMessage = [&](const void*, TSeverity severity, const std::string&, const TLogArgs&) {
            // The bool adds as 0 or 1, so only warnings are counted.
            warnings += severity == EVT_WARNING;
        };
        // The "VIDEO_TS/" case keeps its trailing slash and must still count as a VIDEO_TS folder.
        ASSERT_TRUE(writer.WriteDvdStructure((project / k.folder).string(), {&title}, nullptr));
        EXPECT_EQ(fs::is_directory(project / "AUDIO_TS"), k.audioTs);
        EXPECT_EQ(warnings, k.warnings);
        if (k.before == nothing && k.audioTs) {
            EXPECT_TRUE(fs::is_empty(project / "AUDIO_TS"));
        }
        if (k.before == folderWithFile) {
            EXPECT_TRUE(fs::exists(project / "AUDIO_TS" / "keep.txt"));
        }
        if (k.before == fileInTheWay) {
            EXPECT_TRUE(fs::is_regular_file(project / "AUDIO_TS"));
        }
        // AUDIO_TS is never made above the project folder or inside VIDEO_TS, the trailing-slash
        // case included.
        EXPECT_FALSE(fs::exists(dir / "AUDIO_TS"));
        EXPECT_FALSE(fs::exists(project / "VIDEO_TS" / "AUDIO_TS"));
    }
}

TEST(ManagerIfo, NothingIsWrittenWithoutTitlesOrVideo) {
    kavori::test::TempDir dir;
    TIfoWriter writer;
    std::vector<std::string> messages;
    writer.OnLogMessage = [&](const void*, TSeverity severity, const std::string& format, const TLogArgs& args) {
        EXPECT_EQ(severity, EVT_ERROR);
        messages.push_back(FormatOrRaw(format, args));
    };
    // An empty title list fails with an error.
    EXPECT_FALSE(writer.WriteDvdStructure(dir.path().string(), {}, nullptr));
    TVobuCollection good, empty;
    FillTitle(good, TTitleShape{});
    // One empty title fails the whole write, and the message numbers titles from 1.
    EXPECT_FALSE(writer.WriteDvdStructure(dir.path().string(), {&good, &empty}, nullptr));
    EXPECT_EQ(messages, std::vector<std::string>{"Title 2 has no video"});
    // After both failures the folder is still empty, so no IFO or BUP is left behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ManagerIfo, WithoutMenuVideoTheMenuChainHasNoCell) {
    TVobuCollection title;
    FillTitle(title, TTitleShape{.frameRate = 30});
    auto vts = TIfoWriter::BuildTitleSetIfo(title, 1, TIfoParametersContext{});
    const auto vmg = TIfoWriter::BuildManagerIfo({vts.get()}, {200 * 2048}, {1}, nullptr, TIfoParametersContext{});
    EXPECT_EQ(vmg->GetDWord(mat::kVmgMenuVobs), 0u);
    EXPECT_EQ(vmg->GetDWord(mat::kVmgMenuCells), 0u);
    EXPECT_EQ(vmg->GetDWord(mat::kVmgMenuVobuMap), 0u);
    // Without a menu only three tables follow sector 0; the last sector 7 = 2 x 3 + 1 ends the
    // 4-sector BUP, and title 1 starts on sector 8.
    EXPECT_EQ(vmg->GetDWord(mat::kIfoLastSector), 3u);
    EXPECT_EQ(vmg->GetDWord(mat::kLastSector), 2u * 3 + 1);
    EXPECT_EQ(vmg->TitleSearchTable().StartSector(0), 8u);
    const TPGC_Table& menuPgc = *vmg->ManagerMenuPgci().Pgcs()[0];
    EXPECT_EQ(menuPgc.GetByte(TPGC_Table::kCellCount), 0);
    EXPECT_EQ(menuPgc.GetWord(TPGC_Table::kCellPlaybackOffset), 0);
    // The chain still runs its five pre-commands; it just has no cell to play.
    EXPECT_EQ(menuPgc.PreCommands(), 5);
    EXPECT_EQ(vmg->FirstPlayPgc().FrameRate(), 30);  // the titles' standard
}

} // namespace
