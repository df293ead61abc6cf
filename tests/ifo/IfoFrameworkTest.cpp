#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "common/Fixtures.h"
#include "dvd/ifo/Ifo.h"
#include "ifo/TitleFixture.h"
#include "support/Error.h"

using namespace kavori;
using kavori::test::BytesEqual;
using kavori::test::ReadBytes;

namespace {

// Fills a standalone part of n bytes with a recognisable pattern.
template <typename T>
void Pattern(T& part, int n, uint8_t seed) {
    part.Resize(n);
    for (int i = 0; i < n; ++i) part.Fields().put8(i, uint8_t(seed + i * 7));
}

TEST(IfoLayout, TablesGoOnSectorsOfTheirOwnInOrder) {
    TVTS_PTT_SRPT_Table ptt;
    TTitle_Program_Chain_Table pgcit;
    TCell_Address_Table cells;
    Pattern(ptt, 100, 1);
    Pattern(pgcit, 3000, 2);
    Pattern(cells, 2048, 3);
    for (int i = 0; i < 8; ++i) pgcit.Fields().put8(i, 0);  // no chains: its view leaves the bytes alone

    TIfo ifo;
    ifo.BuildTitleSet(&ptt, &pgcit, nullptr, &cells, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(ifo.GetSize(), 5 * 2048);
    EXPECT_TRUE(BytesEqual(ifo.Bytes().first(12), std::vector<uint8_t>{'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-',
                                                                       'V', 'T', 'S'}));
    EXPECT_EQ(ifo.GetDWord(mat::kIfoLastSector), 4u);
    EXPECT_EQ(ifo.GetByte(mat::kVersion), 0x11);
    EXPECT_EQ(ifo.GetDWord(mat::kVtsChapters), 1u);
    EXPECT_EQ(ifo.GetDWord(mat::kVtsPgci), 2u);
    EXPECT_EQ(ifo.GetDWord(mat::kVtsCells), 4u);
    for (int field : {mat::kVtsMenuPgci, mat::kVtsTimeMap, mat::kVtsMenuCells, mat::kVtsMenuVobuMap,
                      mat::kVtsVobuMap})
        EXPECT_EQ(ifo.GetDWord(field), 0u) << "absent table at field " << field;

    EXPECT_TRUE(BytesEqual(ifo.Bytes().subspan(2048, 100), ptt.Bytes()));
    EXPECT_TRUE(BytesEqual(ifo.Bytes().subspan(4096, 3000), pgcit.Bytes()));
    EXPECT_TRUE(BytesEqual(ifo.Bytes().subspan(8192, 2048), cells.Bytes()));
    // The rest of a table's last sector is zero.
    for (int i = 2048 + 100; i < 4096; ++i) ASSERT_EQ(ifo.GetByte(i), 0) << i;
    for (int i = 4096 + 3000; i < 8192; ++i) ASSERT_EQ(ifo.GetByte(i), 0) << i;

    // The manager lays its tables out the same way.
    TVMG_PTT_SRPT_Table titles;
    titles.Build(2);
    TVMG_VTS_ATRT_Table attributes;
    Pattern(attributes, 4100, 9);
    TIfo vmg;
    vmg.BuildManager(&titles, &attributes, nullptr, nullptr, nullptr);
    EXPECT_TRUE(vmg.IsManager());
    EXPECT_EQ(vmg.GetDWord(mat::kVmgTitleSearch), 1u);
    EXPECT_EQ(vmg.GetDWord(mat::kVmgMenuPgci), 0u);
    EXPECT_EQ(vmg.GetDWord(mat::kVmgTitleSetAttributes), 2u);
    EXPECT_EQ(vmg.GetDWord(mat::kIfoLastSector), 4u);
    EXPECT_EQ(vmg.TitleSearchTable().Titles(), 2);
}

TEST(IfoLayout, SaveWritesIfoAndIdenticalBackup) {
    TVTS_PTT_SRPT_Table ptt;
    ptt.Build(3);
    TIfo ifo;
    ifo.BuildTitleSet(&ptt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    kavori::test::TempDir dir;
    ifo.SaveToFile((dir / "VTS_01_0.IFO").string());
    ifo.SaveToFile((dir / "VTS_01_0.BUP").string());
    EXPECT_EQ(ifo.FileName(), (dir / "VTS_01_0.BUP").string());
    const auto ifoBytes = ReadBytes(dir / "VTS_01_0.IFO");
    EXPECT_EQ(ifoBytes.size(), 2u * 2048);
    EXPECT_EQ(ifoBytes, ReadBytes(dir / "VTS_01_0.BUP"));

    const std::string bad = (dir / "missing" / "VTS_01_0.IFO").string();
    try {
        ifo.SaveToFile(bad);
        FAIL() << "no error";
    } catch (const KavoriError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + bad);
    }

    // A file that cannot be written whole (here past the file-size limit)
    // keeps the system's reason.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
    const std::string limited = (dir / "VTS_02_0.IFO").string();
    std::string text = "no error";
    try {
        ifo.SaveToFile(limited);
    } catch (const KavoriError& e) {
        text = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(text, "Cannot write file " + limited + ": File too large");
}

TEST(IfoPart, FrameRateClassIsTwentyFiveOrThirty) {
    TIfo ifo;
    EXPECT_EQ(ifo.FrameRate(), 30);
    for (int bad : {24, 0, 29, 60}) {
        try {
            ifo.SetFrameRate(bad);
            FAIL() << bad;
        } catch (const KavoriError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid Frame Per Second value " + std::to_string(bad) + " - Only 25 or 30 allowed");
        }
    }
    ifo.SetFrameRate(25);
    EXPECT_EQ(ifo.FrameRate(), 25);
    EXPECT_EQ(ifo.FirstPlayPgc().FrameRate(), 25);  // passed on to the parts
    EXPECT_EQ(ifo.TitleAttributes().FrameRate(), 25);
    ifo.SetFrameRate(30);
    EXPECT_EQ(ifo.TimeMap().FrameRate(), 30);
}

TEST(IfoPart, FieldHelpers) {
    TIfoPart part;
    EXPECT_EQ(part.GetSize(), 0);
    part.Resize(16);
    part.SetLanguage(0, "EN");
    part.SetLanguage(2, "f");
    part.SetLanguage(4, "deu");
    part.SetFrameRate(25);
    part.SetTimeCode(6, 90061);  // 1 h 0 min 2 s 11 frames
    part.SetFrameRate(30);
    part.SetTimeCode(10, 30);
    EXPECT_TRUE(BytesEqual(part.Bytes().first(14),
                           std::vector<uint8_t>{'e', 'n', 0, 0, 'd', 'e', 0x01, 0x00, 0x02, 0x51, 0x00, 0x00, 0x01,
                                                0xC0}));
    part.Resize(20);  // growth is zero-filled, content kept
    EXPECT_EQ(part.GetByte(0), 'e');
    EXPECT_EQ(part.GetDWord(16), 0u);
    EXPECT_THROW(part.Fields().put32(18, 1), AssertionError);
    EXPECT_THROW(part.GetByte(20), AssertionError);
}

// Sizes derived from viewed bytes.
TEST(IfoPart, SizesDerivedFromViewedBytes) {
    // A program chain with every part: 236 + 3 cells x 4 + 3 x 24 + 3 programs -> 4 + (2 + 1 + 0) x 8 + 8.
    TPGC_Table built;
    built.Build(3, 3, 2, 1);
    EXPECT_EQ(built.GetSize(), 236 + 12 + 72 + 4 + 24 + 8);
    std::vector<uint8_t> bytes(built.Bytes().begin(), built.Bytes().end());
    bytes.resize(4096);
    TPGC_Table viewed(nullptr, bytes);
    EXPECT_EQ(viewed.GetSize(), built.GetSize());
    EXPECT_FALSE(viewed.OwnsBuffer());

    // Title search table: an oversized last-byte field is corrected, then the size is rounded.
    std::vector<uint8_t> tt(4096, 0);
    tt[1] = 2;                      // 2 titles
    tt[6] = 0x10;                   // last byte 4096: too large
    TVMG_PTT_SRPT_Table search(nullptr, tt);
    EXPECT_EQ(tt[6] << 8 | tt[7], 2 * 12 + 7);
    EXPECT_EQ(search.GetSize(), 2048);

    // PGC information table: 8 + 8 + the chain; last byte corrected to size - 1.
    TTitle_Program_Chain_Table pgcit;
    pgcit.Build({{TTitle_Program_Chain_Table::kEntryPgcTitle1, &built}});
    EXPECT_EQ(pgcit.GetSize(), 16 + built.GetSize());
    std::vector<uint8_t> pgcitBytes(pgcit.Bytes().begin(), pgcit.Bytes().end());
    pgcitBytes.resize(2048);
    pgcitBytes[6] = 0x7F;  // last byte far too large
    TTitle_Program_Chain_Table pgcitView(nullptr, pgcitBytes);
    EXPECT_EQ(pgcitView.GetSize(), 2048);
    EXPECT_EQ(uint32_t(pgcitBytes[4] << 24 | pgcitBytes[5] << 16 | pgcitBytes[6] << 8 | pgcitBytes[7]),
              uint32_t(16 + built.GetSize() - 1));
    ASSERT_EQ(pgcitView.Pgcs().size(), 1u);
    EXPECT_EQ(pgcitView.Pgcs()[0]->GetSize(), built.GetSize());

    // Menu table: a chain reached from two search pointers is stored and counted once.
    TPGC_Table menuPgc;
    menuPgc.Build(0, 0, 1, 0);
    TMenu_Program_Chain_Table menu;
    menu.Build({{"en", 0x80, {{0x82, &menuPgc}, {0, &menuPgc}}}});
    EXPECT_EQ(menu.GetSize(), 8 + 8 + 8 + 2 * 8 + 252);
    EXPECT_EQ(menu.Pgcs().size(), 1u);
    std::vector<uint8_t> menuBytes(menu.Bytes().begin(), menu.Bytes().end());
    TMenu_Program_Chain_Table menuView(nullptr, menuBytes);
    EXPECT_EQ(menuView.Pgcs().size(), 1u);
    EXPECT_EQ(menuView.GetSize(), 2048);

    // Time map: 8 + 4 per chain + per chain 4 + 4 per entry.
    TTime_Map map;
    map.Build(4, {1, 2, 3});
    EXPECT_EQ(map.GetSize(), 8 + 4 + 4 + 12);
    std::vector<uint8_t> mapBytes(map.Bytes().begin(), map.Bytes().end());
    TTime_Map mapView(nullptr, mapBytes);
    EXPECT_EQ(mapView.GetSize(), 2048);
    EXPECT_EQ(mapView.Entry(0, 2), 3u);

    // A part viewing no bytes is empty.
    TCell_Address_Table none(nullptr, {});
    EXPECT_EQ(none.GetSize(), 0);
}

TEST(IfoPart, OwnerViewsFollowTheImage) {
    TVTS_PTT_SRPT_Table ptt;
    ptt.Build(4);
    TIfo ifo;
    ifo.BuildTitleSet(&ptt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The file's own chapter table views the placed copy.
    EXPECT_EQ(ifo.ChapterTable().GetSize(), 2048);
    EXPECT_EQ(ifo.ChapterTable().GetData(), ifo.GetData() + 2048);
    EXPECT_EQ(ifo.ChapterTable().GetWord(12 + 3 * 4 + 2), 4);  // chapter 4 -> program 4
    // The first-play chain is laid out inside the management table.
    ifo.FirstPlayPgc().ViewOwnerAt(1024);
    ifo.FirstPlayPgc().Build(0, 0, 4, 0);
    EXPECT_EQ(ifo.FirstPlayPgc().GetSize(), 276);
    EXPECT_EQ(ifo.GetWord(1024 + TPGC_Table::kCommandTableOffset), 236);
    EXPECT_EQ(ifo.GetWord(1024 + 236), 4);
    EXPECT_EQ(ifo.GetSize(), 2 * 2048);
}

} // namespace
