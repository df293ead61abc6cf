// Film in NTSC titles: a progressive 23.976 or 24 fps source keeps its
// pictures (none repeated) and the stream repeats fields by flag in the 2:3
// cadence; other sources keep the conversion that repeats pictures. The title
// is read back as players do: FFmpeg decodes the VOB (pictures, the
// repeat_first_field / top_field_first cadence, the 29.97 rate), libdvdread
// reads the playback and chapter times, libdvdnav plays the title through,
// the buffer checker replays the packs.
#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "common/PstdChecker.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

constexpr double kNtscFrameRate = 30000.0 / 1001;
constexpr const char* kFilmLine = "Film source: stored at 23.976 fps with pulldown";

int FilmBcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// Frames of a playback time (BCD hours, minutes, seconds, frames; 30 frames
// to the time-code second in NTSC).
int64_t TimeFrames(const dvd_time_t& t) {
    const int nominal = (t.frame_u >> 6) == 1 ? 25 : 30;
    return (int64_t(FilmBcd(t.hour)) * 3600 + FilmBcd(t.minute) * 60 + FilmBcd(t.second)) * nominal + FilmBcd(t.frame_u & 0x3F);
}

struct FilmPicture {
    bool topFieldFirst = false;
    int repeatPict = 0;
    char type = '?'; // I, P or B
};

// The decoded pictures of a file's video stream in display order, as FFmpeg's
// decoder shows them.
std::vector<FilmPicture> DecodedFilmPictures(const fs::path& file) {
    std::string flags;
    if (RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=top_field_first,repeat_pict,pict_type "
                   "-of compact=p=0 " + ShellQuote(file.string()),
                   &flags) != 0)
        throw std::runtime_error("ffprobe cannot decode " + file.string());
    std::vector<FilmPicture> pictures;
    std::istringstream f(flags);
    for (std::string line; std::getline(f, line);) {
        if (line.empty()) continue;
        FilmPicture p;
        std::istringstream fields(line);
        for (std::string kv; std::getline(fields, kv, '|');) {
            const auto eq = kv.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
            if (key == "top_field_first") p.topFieldFirst = value == "1";
            if (key == "repeat_pict") p.repeatPict = std::atoi(value.c_str());
            if (key == "pict_type" && !value.empty()) p.type = value[0];
        }
        pictures.push_back(p);
    }
    return pictures;
}

// Decoded pictures that repeat the one before them (FFmpeg's mpdecimate
// filter drops them: no 8x8 block differs by more than a little).
int64_t RepeatedPictures(const fs::path& file) {
    std::string all, kept;
    if (RunCommand("ffmpeg -v error -i " + ShellQuote(file.string()) +
                       " -map 0:v:0 -fps_mode passthrough -f framemd5 -",
                   &all) != 0 ||
        RunCommand("ffmpeg -v error -i " + ShellQuote(file.string()) +
                       " -map 0:v:0 -vf mpdecimate -fps_mode passthrough -f framemd5 -",
                   &kept) != 0)
        throw std::runtime_error("ffmpeg cannot decode " + file.string());
    auto count = [](const std::string& text) {
        int64_t n = 0;
        std::istringstream s(text);
        for (std::string line; std::getline(s, line);)
            if (!line.empty() && line[0] != '#') ++n;
        return n;
    };
    return count(all) - count(kept);
}

// The frame_rate_code of every sequence header and the intra DC precision
// (bits) of every picture of a VOB's video, demuxed by FFmpeg.
struct StreamHeaders {
    std::vector<int> rateCodes, dcBits;
};

StreamHeaders ReadStreamHeaders(const fs::path& vob, const fs::path& work) {
    const fs::path es = work / "video.m2v";
    if (RunCommand("ffmpeg -v error -y -i " + ShellQuote(vob.string()) + " -map 0:v:0 -c copy -f mpeg2video " +
                   ShellQuote(es.string())) != 0)
        throw std::runtime_error("ffmpeg cannot demux " + vob.string());
    const std::vector<uint8_t> d = test::ReadBytes(es);
    StreamHeaders h;
    for (size_t i = 0; i + 8 <= d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        if (d[i + 3] == 0xB3) h.rateCodes.push_back(d[i + 7] & 0x0F);
        // picture coding extension: id 8, four f_codes, intra_dc_precision
        if (d[i + 3] == 0xB5 && (d[i + 4] >> 4) == 8) h.dcBits.push_back(8 + ((d[i + 6] >> 2) & 3));
    }
    return h;
}

// Title 1 as libdvdnav plays it: its chapter times and length as a player
// computes them from the cell times, and the VOBUs it passes through (each
// must start where the one before it ended).
struct NavPlay {
    std::string error;
    std::vector<double> chapterSeconds;
    double seconds = 0;
    int64_t vobus = 0, gaps = 0;
    uint32_t firstPtm = 0, lastPtm = 0;
};

NavPlay PlayTitle(const fs::path& disc) {
    NavPlay r;
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, disc.c_str()) != DVDNAV_STATUS_OK) {
        r.error = "dvdnav_open failed";
        return r;
    }
    dvdnav_set_readahead_flag(nav, 0);
    dvdnav_set_PGC_positioning_flag(nav, 1);
    uint64_t* times = nullptr;
    uint64_t duration = 0;
    const uint32_t parts = dvdnav_describe_title_chapters(nav, 1, &times, &duration);
    // The chapters' end times (90 kHz): a chapter starts where the one before it ends.
    r.chapterSeconds.push_back(0);
    for (uint32_t i = 0; i + 1 < parts; ++i) r.chapterSeconds.push_back(double(times[i]) / 90000);
    free(times);
    r.seconds = double(duration) / 90000;
    if (dvdnav_title_play(nav, 1) != DVDNAV_STATUS_OK) {
        r.error = dvdnav_err_to_string(nav);
        dvdnav_close(nav);
        return r;
    }
    uint8_t buf[DVD_VIDEO_LB_LEN];
    for (int i = 0; i < 200000; ++i) {
        int event = 0, len = 0;
        if (dvdnav_get_next_block(nav, buf, &event, &len) != DVDNAV_STATUS_OK) {
            r.error = dvdnav_err_to_string(nav);
            break;
        }
        if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        else if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        else if (event == DVDNAV_STOP) break;
        else if (event == DVDNAV_NAV_PACKET) {
            if (!dvdnav_is_domain_vts(nav)) break; // the title has ended
            const pci_t* pci = dvdnav_get_current_nav_pci(nav);
            if (!pci) continue;
            // After its last VOBU the title's end commands lead on (here back
            // into the title from its start): the play is over.
            if (r.vobus > 0 && pci->pci_gi.vobu_s_ptm < r.lastPtm && pci->pci_gi.vobu_s_ptm <= r.firstPtm) break;
            if (r.vobus == 0) r.firstPtm = pci->pci_gi.vobu_s_ptm;
            else if (pci->pci_gi.vobu_s_ptm != r.lastPtm) ++r.gaps;
            r.lastPtm = pci->pci_gi.vobu_e_ptm;
            ++r.vobus;
        }
    }
    dvdnav_close(nav);
    return r;
}

// What a software player shows: mpv plays the disc's title through libdvdnav
// (up to `seconds`; after the title its end commands would start it again)
// and writes every picture it shows with its time. Picture times in seconds
// and a checksum of each picture.
struct ShownPicture {
    double time = 0;
    std::string hash;
};

std::vector<ShownPicture> PlayerPictures(const fs::path& disc, double seconds) {
    const fs::path out = disc / "player.framemd5";
    char end[32];
    std::snprintf(end, sizeof end, "%.3f", seconds);
    std::string output;
    if (RunCommand("mpv --no-config --really-quiet --end=" + std::string(end) + " --o=" + ShellQuote(out.string()) +
                       " --of=framemd5 --ovc=rawvideo --oac=pcm_s16le dvd:// --dvd-device=" +
                       ShellQuote(disc.string()),
                   &output) != 0 ||
        !fs::exists(out))
        throw std::runtime_error("mpv (installed by scripts/install-deps.sh) cannot play " + disc.string() + ": " +
                                 output);
    std::ifstream in(out);
    std::vector<ShownPicture> shown;
    int64_t num = 0, den = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#tb 0: ", 0) == 0) {
            std::sscanf(line.c_str() + 7, "%" SCNd64 "/%" SCNd64, &num, &den);
            continue;
        }
        if (line.rfind("0,", 0) != 0 || den <= 0) continue;
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
        if (fields.size() < 6) continue;
        shown.push_back({double(std::stoll(fields[2])) * double(num) / double(den),
                         fields[5].substr(fields[5].find_first_not_of(' '))});
    }
    return shown;
}

struct FilmCase {
    const char* name;
    const char* clip;
    const char* args;
    double sourceRate;
    bool film; // stored as film with pulldown
    int64_t videoRate = 3000000;
};

// The sources: 8 s, with a picture that changes every time.
const FilmCase kCases[] = {
    {"film23976", "pulldown_23976.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=24000/1001:d=8 -f lavfi -i sine=d=8 "
     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2",
     24000.0 / 1001, true, 6000000},
    {"film24", "pulldown_24.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=24:d=8 -f lavfi -i sine=d=8 -c:v mpeg4 -q:v 4 -c:a ac3 -ac 2", 24.0,
     true},
    // Grain that the linear quantiser scale cannot hold at this rate: the
    // encoder is opened again on the non-linear scale (and may change scale
    // later, each time with a new encoder): the cadence goes on unbroken.
    {"film23976grain", "pulldown_23976_grain.mkv",
     "-f lavfi -i testsrc2=size=720x480:rate=24000/1001:d=8,noise=alls=40:allf=t -f lavfi -i sine=d=8 "
     "-c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a ac3 -ac 2",
     24000.0 / 1001, true, 1500000},
    {"interlaced23976", "pulldown_interlaced_23976.ts",
     "-f lavfi -i testsrc2=size=160x120:rate=24000/1001:d=8 -f lavfi -i sine=d=8 "
     "-c:v mpeg2video -flags +ildct+ilme -top 1 -q:v 4 -c:a mp2 -ac 2",
     24000.0 / 1001, false},
    {"pal25", "pulldown_25.avi",
     "-f lavfi -i testsrc2=size=160x120:rate=25:d=8 -f lavfi -i sine=d=8 -c:v mpeg4 -q:v 4 -c:a libmp3lame -ac 2",
     25.0, false},
    {"ntsc2997", "pulldown_2997.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:d=8 -f lavfi -i sine=d=8 -c:v mpeg4 -q:v 4 -c:a ac3 -ac 2",
     kNtscFrameRate, false},
};

class FilmToNtsc : public ::testing::TestWithParam<FilmCase> {};

TEST_P(FilmToNtsc, PicturesCadenceAndTimes) {
    test::EnsureGuiApp();
    const FilmCase& c = GetParam();
    const fs::path clip = MakeClip(c.clip, c.args);
    const std::vector<FilmPicture> source = DecodedFilmPictures(clip);
    ASSERT_GT(source.size(), 150u) << c.name;
    ASSERT_EQ(RepeatedPictures(clip), 0) << c.name << ": the source must change with every picture";
    const double seconds = double(source.size()) / c.sourceRate;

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
    request.Settings.VideoBitrate = c.videoRate;
    request.Settings.TvFmt_Video_Standard = 2; // NTSC
    const std::vector<double> chapters = {0, 3, 6};
    TTitleRequest title{.File = clip.string(), .Duration = seconds / 86400};
    for (double s : chapters) title.Chapters.push_back(s / 86400);
    request.Titles.push_back(title);
    conv.Run(request);
    ASSERT_TRUE(conv.Result()) << log;
    ASSERT_NE(log.find("NTSC 29.97 FPS"), std::string::npos) << log;
    EXPECT_EQ(log.find(kFilmLine) != std::string::npos, c.film) << log;
    // Only pictures that are repeated or dropped to make 29.97 are "rate compensation".
    EXPECT_EQ(log.find("Rate compensation will be used") != std::string::npos, !c.film && c.sourceRate < 29.5)
        << log;
    test::ExpectBuffersClean(dir.path() / "VIDEO_TS");

    const fs::path vob = dir.path() / "VIDEO_TS" / "VTS_01_1.VOB";
    // Every sequence header says 29.97 (frame_rate_code 4).
    const StreamHeaders headers = ReadStreamHeaders(vob, dir.path());
    ASSERT_FALSE(headers.rateCodes.empty()) << c.name;
    for (int code : headers.rateCodes) ASSERT_EQ(code, 4) << c.name;
    // Intra DC coefficients in 10 bits from 4 Mbit/s on, else 8.
    ASSERT_FALSE(headers.dcBits.empty()) << c.name;
    for (int bits : headers.dcBits) ASSERT_EQ(bits, c.videoRate >= 4000000 ? 10 : 8) << c.name;
    const std::vector<FilmPicture> out = DecodedFilmPictures(vob);
    const int64_t repeatedPictures = RepeatedPictures(vob);
    if (c.film) {
        // Every source picture once (a 24 fps source plays on the 23.976 clock
        // and may lose one picture in a thousand to stay with its sound).
        EXPECT_NEAR(double(out.size()), double(source.size()), c.sourceRate == 24.0 ? 1.0 : 0.0) << c.name;
        EXPECT_EQ(repeatedPictures, 0) << c.name;
        // Three fields, two fields, in turn; top and bottom alternate.
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].repeatPict, i % 2 == 0 ? 1 : 0) << c.name << " picture " << i;
            EXPECT_EQ(out[i].topFieldFirst, i % 4 == 0 || i % 4 == 3) << c.name << " picture " << i;
        }
    } else {
        // Today's conversion: one frame per 29.97 slot (the last picture may
        // hold one slot more), no field repeated.
        EXPECT_NEAR(double(out.size()), seconds * kNtscFrameRate, 1.5) << c.name;
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].repeatPict, 0) << c.name << " picture " << i;
        if (c.sourceRate < 29) EXPECT_GT(repeatedPictures, 0) << c.name;
    }
    // No group of pictures shows more fields than the NTSC group of 15
    // frames: 12 film pictures, or 15 frames.
    int groupFields = 0, longestGroup = 0;
    for (const FilmPicture& p : out) {
        if (p.type == 'I') groupFields = 0;
        groupFields += 2 + p.repeatPict;
        longestGroup = std::max(longestGroup, groupFields);
    }
    EXPECT_EQ(out.empty() ? '?' : out.front().type, 'I') << c.name;
    EXPECT_LE(longestGroup, 30) << c.name;

    // As a player reads the title: its playback time is the source's length,
    // and every chapter starts within a frame of its time.
    dvd_reader_t* dvd = DVDOpen(dir.path().c_str());
    ASSERT_NE(dvd, nullptr) << c.name;
    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr) << c.name;
    ASSERT_NE(vts->vts_pgcit, nullptr) << c.name;
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_NE(pgc, nullptr);
    EXPECT_NEAR(double(TimeFrames(pgc->playback_time)) / kNtscFrameRate, seconds,
                (c.film ? 1 : 1.5) / kNtscFrameRate + 1e-9)
        << c.name;
    ASSERT_EQ(int(pgc->nr_of_programs), int(chapters.size())) << c.name;
    for (size_t p = 0; p < chapters.size(); ++p) {
        int64_t before = 0;
        for (int cell = 1; cell < pgc->program_map[p]; ++cell)
            before += TimeFrames(pgc->cell_playback[cell - 1].playback_time);
        EXPECT_NEAR(double(before) / kNtscFrameRate, chapters[p], 1 / kNtscFrameRate + 1e-9)
            << c.name << " chapter " << p + 1;
    }
    ifoClose(vts);
    DVDClose(dvd);

    const NavPlay play = PlayTitle(dir.path());
    ASSERT_TRUE(play.error.empty()) << c.name << ": " << play.error;
    const double lengthTolerance = (c.film ? 1 : 1.5) / kNtscFrameRate + 1e-9;
    EXPECT_NEAR(play.seconds, seconds, lengthTolerance) << c.name;
    ASSERT_EQ(play.chapterSeconds.size(), chapters.size()) << c.name;
    for (size_t p = 0; p < chapters.size(); ++p)
        EXPECT_NEAR(play.chapterSeconds[p], chapters[p], 1 / kNtscFrameRate + 1e-9) << c.name << " chapter " << p + 1;
    EXPECT_GT(play.vobus, 10) << c.name;
    EXPECT_EQ(play.gaps, 0) << c.name;
    EXPECT_NEAR(double(play.lastPtm - play.firstPtm) / 90000, seconds, lengthTolerance) << c.name;

    // A software player: film shows each picture once, for three fields and
    // two in turn; other sources a picture every two fields.
    const double played = seconds - 0.3, field = 1001.0 / 60000;
    const std::vector<ShownPicture> shown = PlayerPictures(dir.path(), played);
    ASSERT_GT(shown.size(), 100u) << c.name;
    EXPECT_NEAR(double(shown.size()), played * (c.film ? 24000.0 / 1001 : kNtscFrameRate), 2.0) << c.name;
    int previousFields = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        const double fields = (shown[i].time - shown[i - 1].time) / field;
        const int whole = int(std::lround(fields));
        ASSERT_NEAR(fields, whole, 0.05) << c.name << " picture " << i;
        if (c.film) {
            ASSERT_TRUE(whole == 2 || whole == 3) << c.name << " picture " << i << ": " << fields << " fields";
            ASSERT_NE(whole, previousFields) << c.name << " picture " << i;
            ASSERT_NE(shown[i].hash, shown[i - 1].hash) << c.name << " picture " << i << " repeats the one before";
        } else {
            ASSERT_EQ(whole, 2) << c.name << " picture " << i;
        }
        previousFields = whole;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FilmToNtsc, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavori
