// Chapters begin where they were asked for: the encoder starts a closed group
// of pictures at each chapter time, so the multiplexer starts the chapter's
// cell there. Read back as a player does, with libdvdread: the cells' lengths
// (in pictures) put every chapter within one picture of its time, PAL and NTSC.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "dvd/mux/VobuCollection.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::TempDir;

int Bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// Pictures of a cell from its playback time (BCD hours, minutes, seconds and
// frames; the frame rate in the top bits of the frame byte: 1 for 25, 3 for 30).
int64_t CellPictures(const dvd_time_t& t) {
    const int nominal = (t.frame_u >> 6) == 1 ? 25 : 30;
    return (int64_t(Bcd(t.hour)) * 3600 + Bcd(t.minute) * 60 + Bcd(t.second)) * nominal + Bcd(t.frame_u & 0x3F);
}

TEST(Chapters, EveryChapterBeginsWithinOnePictureOfItsTime) {
    test::EnsureGuiApp();
    struct Case {
        const char* name;
        const char* rate;
        double pictureRate;
    };
    const Case cases[] = {{"PAL", "25", 25}, {"NTSC", "30000/1001", 30000.0 / 1001}};
    for (const auto& c : cases) {
        const fs::path clip =
            MakeClip(std::string("chapters_") + c.name + ".mp4",
                     std::string("-f lavfi -i testsrc2=size=160x120:rate=") + c.rate +
                         ":d=33 -f lavfi -i sine=d=33 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2");
        TempDir dir;
        TAVConverter conv;
        std::mutex m;
        std::string log;
        conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            std::lock_guard lock(m);
            log += std::to_string(int(s)) + " " + FormatOrRaw(f, a) + "\n";
        };
        TConversionRequest request;
        request.Settings.OutputFolder = (dir.path() / "VIDEO_TS").string();
        request.Settings.VideoBitrate = 3000000;
        const std::vector<double> seconds = {0, 10, 20, 30};
        TTitleRequest title{.File = clip.string(), .Duration = 33.0 / 86400};
        for (double s : seconds) title.Chapters.push_back(s / 86400);
        request.Titles.push_back(title);
        conv.Run(request);
        ASSERT_TRUE(conv.Result()) << log;
        ASSERT_NE(log.find(std::string(c.name) + (c.pictureRate == 25 ? " 25 FPS" : " 29.97 FPS")), std::string::npos)
            << log;

        dvd_reader_t* dvd = DVDOpen(dir.path().c_str());
        ASSERT_NE(dvd, nullptr) << c.name;
        ifo_handle_t* vts = ifoOpen(dvd, 1);
        ASSERT_NE(vts, nullptr) << c.name;
        ASSERT_NE(vts->vts_pgcit, nullptr) << c.name;
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        ASSERT_NE(pgc, nullptr);
        ASSERT_EQ(int(pgc->nr_of_programs), int(seconds.size())) << c.name;
        for (size_t p = 0; p < seconds.size(); ++p) {
            // Pictures before the program's first cell.
            const int firstCell = pgc->program_map[p];
            int64_t before = 0;
            for (int cell = 1; cell < firstCell; ++cell) before += CellPictures(pgc->cell_playback[cell - 1].playback_time);
            const double start = double(before) / c.pictureRate;
            EXPECT_NEAR(start, seconds[p], 1 / c.pictureRate + 1e-9) << c.name << " chapter " << p + 1;
        }
        ifoClose(vts);
        DVDClose(dvd);
    }
}

} // namespace
} // namespace kavori
