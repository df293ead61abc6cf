// Chapters, cells, declarations and the time map of the title collection.
#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "dvd/mux/GopBuffer.h"
#include "dvd/mux/VobuCollection.h"

namespace kavori {
namespace {

using test::kSecond;

TEST(VobuCollection, PrepareChaptersNumbersAndSorts) {
    TVobuCollection c;
    c.PrepareChapters();
    ASSERT_EQ(c.Chapters().Count(), 1); // an empty list gets one chapter at 0
    EXPECT_EQ(c.Chapters()[0].Time, 0.0);

    TVobuCollection d;
    for (int i = 299; i >= 0; --i) d.AddChapter(i * kSecond);
    d.Chapters()[5].Reached = true;
    d.PrepareChapters();
    ASSERT_EQ(d.Chapters().Count(), 300);
    EXPECT_EQ(d.Chapters()[0].Time, 0.0);
    EXPECT_EQ(d.Chapters()[254].VobId, 1);
    EXPECT_EQ(d.Chapters()[254].CellId, 255);
    EXPECT_EQ(d.Chapters()[255].VobId, 2); // chapter 256
    EXPECT_EQ(d.Chapters()[255].CellId, 1);
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(d.Chapters()[i].Reached);
    EXPECT_EQ(d.ReachedChapterCount(), 0);
    EXPECT_EQ(d.MaxVobId(), 1);
}

// Runs VOBUs of 12 pictures (0.48 s) and 10 sectors through the chapter
// step and the record step, as the multiplexer does.
void runVobus(TVobuCollection& c, int count) {
    TGopBuffer owner(0, 25, 3600, 0);
    std::vector<std::unique_ptr<TGopStorage>> vobus;
    TGopStorage* prev = nullptr;
    for (int i = 0; i < count; ++i) {
        auto v = std::make_unique<TGopStorage>(owner, prev, uint32_t(10 * i));
        v->PictureCount = 12;
        v->SectorCount = 10;
        v->FramesBefore = 12 * i;
        v->StartTime = int64_t(i) * 43200;
        c.AssignChapter(*v);
        prev = v.get();
        vobus.push_back(std::move(v));
    }
    for (const auto& v : vobus) c.AddVobuRecord(*v);
}

TEST(VobuCollection, ChaptersBecomeCells) {
    TVobuCollection c;
    c.AddChapter(0);
    c.AddChapter(2 * kSecond);
    c.AddChapter(100 * kSecond); // after the end of the video: never reached
    c.PrepareChapters();
    runVobus(c, 10); // 4.8 s
    EXPECT_EQ(c.ReachedChapterCount(), 2);
    const TChapter& a = c.Chapters()[0];
    const TChapter& b = c.Chapters()[1];
    EXPECT_EQ(a.FirstSector, 0u);
    EXPECT_EQ(a.FirstVobuIndex, 0);
    EXPECT_EQ(a.FrameCount, 5 * 12); // VOBUs starting at 0 .. 1.92 s
    EXPECT_EQ(a.LastVobuStartSector, 40u);
    EXPECT_EQ(a.LastSector, 49u);
    EXPECT_EQ(b.FirstSector, 50u);
    EXPECT_EQ(b.FirstVobuIndex, 5);
    EXPECT_EQ(b.StartFrame, 60);
    EXPECT_EQ(b.FrameCount, 60);
    EXPECT_EQ(b.LastSector, 99u);
    EXPECT_FALSE(c.Chapters()[2].Reached);
    EXPECT_EQ(c.LastSector(), 99u);
    EXPECT_EQ(c.TotalFrames(), 120);
    ASSERT_EQ(c.VobuCount(), 10);
    EXPECT_EQ(c.Vobus()[4].CellId, 1);
    EXPECT_EQ(c.Vobus()[5].CellId, 2);
    EXPECT_EQ(c.Vobus()[9].EndTime, 10 * 43200);
}

TEST(VobuCollection, ChaptersWithinOneVobuAreNotSkipped) {
    TVobuCollection c;
    c.AddChapter(0);
    c.AddChapter(1.0 * kSecond); // both between the VOBU starts 0.96 s and 1.44 s
    c.AddChapter(1.2 * kSecond);
    c.AddChapter(3.0 * kSecond);
    c.PrepareChapters();
    runVobus(c, 10); // VOBUs every 0.48 s
    EXPECT_EQ(c.ReachedChapterCount(), 4);
    EXPECT_EQ(c.Chapters()[1].FirstSector, 30u); // VOBU at 1.44 s
    EXPECT_EQ(c.Chapters()[2].FirstSector, 40u); // the next one, 1.92 s
    EXPECT_EQ(c.Chapters()[3].FirstSector, 70u); // 3.36 s
    uint8_t cell = 0;
    for (const auto& v : c.Vobus()) {
        EXPECT_GE(v.CellId, cell); // cells follow each other
        cell = v.CellId;
    }
    EXPECT_EQ(c.Vobus()[6].CellId, 3);
}

TEST(VobuCollection, AudioAndSubpictureDeclarations) {
    TVobuCollection c;
    c.AddAudioStream(mc_ac3, 6);
    c.AddAudioStream(mc_mp2, 2);
    c.AddAudioStream(mc_lpcm, 2);
    c.AddAudioStream(mc_dts, 6);
    for (int i = 0; i < 6; ++i) c.AddAudioStream(mc_ac3, 2); // beyond 8: ignored
    EXPECT_EQ(c.AudioCount(), 8);
    c.SetAudioLanguage(0, "EN");
    c.SetAudioLanguage(1, "d"); // one character: unset
    EXPECT_EQ(c.AudioLanguage(0), "en");
    EXPECT_EQ(c.AudioLanguage(1), "");

    struct Case {
        int i;
        std::array<uint8_t, 8> attr;
        uint16_t control;
    } cases[] = {
        {0, {0x04, 0x05, 'e', 'n', 0, 0, 0, 0}, 0x8000},
        {1, {0x40, 0x01, 0, 0, 0, 0, 0, 0}, 0x8100},
        {2, {0x80, 0x01, 0, 0, 0, 0, 0, 0}, 0x8200},
        {3, {0xC0, 0x05, 0, 0, 0, 0, 0, 0}, 0x8300},
        {8, {}, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.AudioAttributes(k.i), k.attr) << k.i;
        EXPECT_EQ(c.AudioControl(k.i), k.control) << k.i;
    }

    c.SetSubpictureCount(3);
    c.SetSubpictureLanguage(0, "Fr");
    c.SetSubpictureDisplay(2, true, false, true, false);
    EXPECT_EQ(c.SubpictureAttributes(0), (std::array<uint8_t, 6>{1, 0, 'f', 'r', 0, 0}));
    EXPECT_EQ(c.SubpictureAttributes(1), (std::array<uint8_t, 6>{}));
    EXPECT_EQ(c.SubpictureControl(0), 0x80000000u);
    EXPECT_EQ(c.SubpictureControl(1), 0x81010101u);
    EXPECT_EQ(c.SubpictureControl(2), 0x82000200u);
    EXPECT_EQ(c.SubpictureControl(3), 0u);

    c.Clear(); // declarations go, subpicture data stays
    EXPECT_EQ(c.AudioCount(), 0);
    EXPECT_EQ(c.SubpictureCount(), 3);
    EXPECT_EQ(c.PaletteColour(2), 0xFFFFFFFFu);
}

TEST(VobuCollection, TimeMap) {
    TVobuCollection shortTitle;
    shortTitle.PrepareChapters();
    runVobus(shortTitle, 4); // 1.92 s: rounds to no entry
    EXPECT_FALSE(shortTitle.BuildTimeMap(4).has_value());

    TVobuCollection c;
    c.AddChapter(0);
    c.AddChapter(5 * kSecond);
    c.PrepareChapters();
    runVobus(c, 25); // 12 s
    auto map = c.BuildTimeMap(4);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->TimeUnit, 4);
    ASSERT_EQ(map->Entries.size(), 3u);
    // 4 s: first VOBU starting at or after 4 s is #9 (4.32 s), entry = #8's sector.
    EXPECT_EQ(map->Entries[0], 80u);               // #9 is still in cell 1 (the cut is at 5 s)
    EXPECT_EQ(map->Entries[1], 160u | 0x80000000u); // 8 s: #17 (8.16 s) -> #16; #17 is in cell 2
    EXPECT_EQ(map->Entries[2], 0u);                // 12 s: past the last record
}

} // namespace
} // namespace kavori
