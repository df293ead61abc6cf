// Navigation pack layout and the VOBU search information.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "dvd/mux/GopBuffer.h"
#include "dvd/mux/Mpeg2NavPack.h"
#include "dvd/mux/VobuSearch.h"
#include "mux/MuxTestUtil.h"

namespace kavori {
namespace {

using test::Be16;
using test::Be32;
using test::Hex;

TEST(NavPack, PacketHeadersAndFields) {
    TMPEG2_Nav_Pack nav;
    nav.SetNavFrameRate(25);
    nav.SetStartSector(0x123);
    nav.SetCellElapsed(90061);
    nav.SetNextVobu(kNoVobu);
    nav.SetPrevVobu(0x80000010);
    nav.SetAudioSync(0, kNoAudioSync);
    std::vector<uint8_t> out(2010);
    ASSERT_EQ(nav.WriteNavPackets(out), 2010);
    EXPECT_EQ(Hex(std::span(out).first(7)), "00 00 01 BF 03 D4 00");
    EXPECT_EQ(Hex(std::span(out).subspan(986, 7)), "00 00 01 BF 03 FA 01");
    const auto pci = std::span<const uint8_t>(out).subspan(7, kPciSize);
    const auto dsi = std::span<const uint8_t>(out).subspan(993, kDsiSize);
    EXPECT_EQ(Be32(pci, pci::nv_pck_lbn), 0x123u);
    EXPECT_EQ(Be32(dsi, dsi::nv_pck_lbn), 0x123u);
    EXPECT_EQ(Be32(pci, pci::e_eltm), 0x01000251u);
    EXPECT_EQ(Be32(dsi, dsi::c_eltm), 0x01000251u);
    EXPECT_EQ(Be32(dsi, dsi::next_vobu), 0x3FFFFFFFu);
    EXPECT_EQ(Be32(dsi, dsi::next_video), 0xBFFFFFFFu);
    EXPECT_EQ(Be32(dsi, dsi::prev_vobu), 0x80000010u);
    EXPECT_EQ(Be32(dsi, dsi::prev_video), 0x80000010u);
    EXPECT_EQ(Be16(dsi, dsi::a_synca), 0x3FFF);
    EXPECT_EQ(Be16(pci, pci::hli_ss), 0); // not a menu VOBU: no highlight
    for (size_t i = pci::hli_ss; i < kPciSize; ++i) ASSERT_EQ(pci[i], 0) << i;
}

TEST(NavPack, HighlightAndButtons) {
    TMPEG2_Nav_Pack nav;
    std::array<uint8_t, 24> colours{};
    for (size_t i = 0; i < 24; ++i) colours[i] = uint8_t(i + 1);
    nav.SetHighlight(10800, 2, colours);
    TNavButton b;
    b.ColourGroup = 1;
    b.AutoAction = true;
    b.XStart = 76;
    b.XEnd = 93;
    b.YStart = 100;
    b.YEnd = 130;
    b.Up = 2;
    b.Down = 2;
    b.Left = 1;
    b.Right = 1;
    b.Command = {0x30, 0x06, 0, 0, 0, 2, 0, 0};
    nav.SetButton(0, b);
    const auto pci = nav.Pci();
    EXPECT_EQ(Hex(pci.subspan(pci::hli_ss, 24)),
              "00 01 00 00 2A 30 FF FF FF FF FF FF FF FF 10 00 00 02 02 00 00 00 01 02");
    EXPECT_EQ(Hex(pci.subspan(pci::btni, 18)), "44 C0 5D 46 40 82 02 02 01 01 30 06 00 00 00 02 00 00");
}

// A buffer of VOBUs: (pictures, sectors, cell id) each; start sectors and
// times follow from the ones before.
std::deque<std::unique_ptr<TGopStorage>> makeVobus(TGopBuffer& owner,
                                                   const std::vector<std::array<int, 3>>& shape) {
    std::deque<std::unique_ptr<TGopStorage>> d;
    uint32_t sector = 0;
    int64_t time = 0;
    TGopStorage* prev = nullptr;
    for (const auto& s : shape) {
        auto v = std::make_unique<TGopStorage>(owner, prev, sector);
        v->PictureCount = s[0];
        v->SectorCount = s[1];
        v->CellId = uint8_t(s[2]);
        v->StartTime = time;
        v->CellFirst = !prev || prev->CellId != v->CellId;
        if (prev) {
            prev->NextVobuValue = uint32_t(prev->SectorCount) | kVobuPointerFlag;
            v->PrevVobuValue = prev->NextVobuValue;
        }
        sector += uint32_t(s[1]);
        time = v->EndTime();
        prev = v.get();
        d.push_back(std::move(v));
    }
    return d;
}

TEST(Search, SingleVobuCell) {
    TGopBuffer owner(0, 25, 3600, 0);
    auto d = makeVobus(owner, {{13, 40, 1}}); // 0.52 s
    BuildBackwardTable(d, 0);
    BuildForwardTable(d, 0);
    const auto& v = *d[0];
    EXPECT_EQ(v.Fwda[18], 0x80000000u);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(v.Fwda[size_t(i)], kNoVobu) << i;
    for (int i = 0; i < 19; ++i) EXPECT_EQ(v.Bwda[size_t(i)], kNoVobu) << i;
    EXPECT_EQ(v.NextVobuValue, kNoVobu);
}

TEST(Search, ThreeShortVobus) {
    TGopBuffer owner(0, 25, 3600, 0);
    auto d = makeVobus(owner, {{12, 30, 1}, {12, 20, 1}, {12, 25, 1}}); // 0.48 s each
    for (size_t i = 0; i < d.size(); ++i) BuildBackwardTable(d, i);
    BuildForwardTable(d, 0);
    const auto& v = *d[0];
    EXPECT_EQ(v.Fwda[18], 0x80000000u | 30); // 0.5 s: the second VOBU
    EXPECT_EQ(v.Fwda[17], 0x80000000u | 50); // 1 s: the third, adjacent
    EXPECT_EQ(v.Fwda[16], kVobuInCell);      // 1.5 s: beyond the buffer, cell goes on
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.Fwda[size_t(i)], kNoVobu);
    EXPECT_EQ(v.NextVobuValue, 0x80000000u | 30);
    // The third looks back: 0.5 s reaches the second? Its start is 0.48 s back, so
    // the first (0.96 s back) answers 0.5 s; 1 s is not reached.
    const auto& w = *d[2];
    EXPECT_EQ(w.Bwda[0], 0x80000000u | 50);
    EXPECT_EQ(w.Bwda[1], kVobuInCell);
    for (int i = 2; i < 19; ++i) EXPECT_EQ(w.Bwda[size_t(i)], kNoVobu);
    // The second: nothing 0.5 s back in the cell, but a previous VOBU in it.
    EXPECT_EQ(d[1]->Bwda[0], kVobuInCell);
}

TEST(Search, NotAdjacentFlag) {
    TGopBuffer owner(0, 25, 3600, 0);
    // 0.2 s VOBUs: the 0.5 s step skips VOBUs, so later steps are not adjacent.
    std::vector<std::array<int, 3>> shape(12, {5, 10, 1});
    auto d = makeVobus(owner, shape);
    BuildForwardTable(d, 0);
    const auto& v = *d[0];
    EXPECT_EQ(v.Fwda[18], 0x80000000u | 20);              // ends at 0.6 s >= 0.5 s
    EXPECT_EQ(v.Fwda[17], 0x80000000u | 0x40000000u | 40); // ends at 1.0 s, skipped one
}

TEST(Search, ChapterBoundaryStopsEveryWalk) {
    TGopBuffer owner(0, 25, 3600, 0);
    auto d = makeVobus(owner, {{13, 10, 1}, {13, 10, 1}, {13, 10, 2}, {13, 10, 2}});
    for (size_t i = 0; i < d.size(); ++i) BuildBackwardTable(d, i);
    BuildForwardTable(d, 1); // last of cell 1
    EXPECT_EQ(d[1]->NextVobuValue, kNoVobu);
    EXPECT_EQ(d[1]->Fwda[18], 0x80000000u); // itself
    for (int i = 0; i < 18; ++i) EXPECT_EQ(d[1]->Fwda[size_t(i)], kNoVobu);
    // First of cell 2 looks back: nothing, and its previous is in another cell.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(d[2]->Bwda[size_t(i)], kNoVobu);
    EXPECT_EQ(d[3]->Bwda[0], 0x80000000u | 10);
}

TEST(Search, ReferencePictureEndAddresses) {
    TGopBuffer owner(0, 25, 3600, 0);
    TGopStorage v(owner, nullptr, 0);
    const int types[] = {1, 3, 3, 2, 3, 3};
    for (int i = 0; i < 6; ++i) {
        v.RegisterPicture(types[i]);
        v.MarkPictures(10 * (i + 1));
    }
    EXPECT_EQ(v.ReferenceEndAddress(1), 20u); // the B after I
    EXPECT_EQ(v.ReferenceEndAddress(2), 50u); // the B after P
    EXPECT_EQ(v.ReferenceEndAddress(3), 0u);  // no third reference picture
    TGopStorage w(owner, nullptr, 0);
    w.RegisterPicture(1);
    w.MarkPictures(7);
    EXPECT_EQ(w.ReferenceEndAddress(1), 0u); // nothing follows the I picture
}

} // namespace
} // namespace kavori
