// End-to-end conversions: real clips made with the ffmpeg tool go through the
// converter; the folder is then read the way players read it (libdvdread,
// libdvdnav, lsdvd) and every VOB is decoded with FFmpeg.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <dvdnav/dvdnav.h>
#include <cmath>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "common/PstdChecker.h"
#include "dvd/mux/VobuCollection.h"
#include "engine/AVConverter.h"
#include "engine/ThreadPlan.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

using test::EnsureGuiApp;
using test::kSecond;

// The three clips of the job.
fs::path WideH264Clip() {
    // A 320x180 picture is 16:9, which is why the first title is expected to come out with aspect
    // code 3 below; its single AAC track is tagged eng.
    return MakeClip("engine_wide_h264.mp4",
                    "-f lavfi -i testsrc=size=320x180:rate=24000/1001 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                    "-t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -metadata:s:a:0 language=eng "
                    "-shortest");
}
fs::path FullMpeg4AviClip() {
    // A 320x240 picture is 4:3, matching aspect code 0 expected for the second title; its MP3
    // audio is untagged, so the title's language comes only from the request.
    return MakeClip("engine_full_mpeg4.avi",
                    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=660:sample_rate=48000 "
                    "-t 3 -c:v mpeg4 -q:v 5 -c:a libmp3lame -ac 2 -shortest");
}
fs::path TwoTrackMkvClip() {
    // Two separate sine inputs are mapped as two AC-3 tracks tagged eng and fre, giving the third
    // title the two audio streams the test expects.
    fs::path clip = MakeClip("engine_two_tracks.mkv",
                             "-f lavfi -i testsrc=size=320x240:rate=30000/1001 "
                             "-f lavfi -i sine=frequency=500:sample_rate=48000 "
                             "-f lavfi -i sine=frequency=800:sample_rate=48000 "
                             "-t 3 -map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a ac3 -ac:a:0 2 -ac:a:1 2 "
                             "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre");
    // The subtitle file shares the clip's stem; it is written only when absent, so one left by an
    // earlier call is reused as it stands. Its two cues, 0.5 to 1.5 s and 2.0 to 2.8 s, both fall
    // inside the 3 s clip.
    fs::path srt = fs::path(clip).replace_extension(".srt");
    if (!fs::exists(srt)) {
        std::ofstream out(srt);
        out << "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,800\nWorld\n";
    }
    return clip;
}

// Holds one converter run: log lines go into log under mutex, and starts and finishes count the
// start and finish callbacks so a test can check each fired exactly once.
struct Job {
    TAVConverter conv;
    std::mutex mutex;
    std::vector<std::string> log;
    int starts = 0, finishes = 0;
    fs::path folder;

    // The VIDEO_TS folder sits under PROJECT, and the tests open PROJECT as the disc root and look
    // for AUDIO_TS beside it.
    explicit Job(const fs::path& out) : folder(out / "PROJECT" / "VIDEO_TS") {
        conv.OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            std::lock_guard lock(mutex);
            // Each line is the severity number, a space, then the formatted text.
            log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
        };
        conv.OnStarted = [this] { ++starts; };
        conv.OnFinished = [this](bool, const std::string&) { ++finishes; };
        request.Settings.OutputFolder = folder.string();
        request.Settings.VideoBitrate = 4000000;
    }

    TConversionRequest request;

    TTitleRequest& Add(const fs::path& file) {
        // Every title gets a 3 s duration to match the -t 3 clips; a test with a longer clip
        // overrides it. The returned reference is valid only until the next Add, whose push_back
        // may move the vector, so callers finish with it in its own block first.
        request.Titles.push_back({.File = file.string(), .Name = file.stem().string(), .Duration = 3 * kSecond});
        return request.Titles.back();
    }

    // Matches substrings, so callers can leave out the severity prefix and test only part of a
    // line.
    bool Logged(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::string AllLog() {
        std::lock_guard lock(mutex);
        std::string s;
        for (auto& l : log) s += l + "\n";
        return s;
    }
};

// Decodes a file completely with the ffmpeg tool; returns what it reported as errors.
std::string DecodeErrors(const fs::path& file) {
    std::string out;
    // With -v error only errors are printed and 2>&1 folds them into the captured output, while -f
    // null discards the decoded frames; an empty result means a clean decode.
    RunCommand("ffmpeg -nostdin -hide_banner -v error -i " + ShellQuote(file.string()) + " -f null - 2>&1", &out);
    return out;
}

// Plays the disc with libdvdnav from first play until title 2 starts (a
// menu shown on the way gets its first button activated), then presses the
// menu key and counts the buttons of the menu that shows.
struct PlayResult {
    // Stays -1 until a menu with at least one button is seen.
    int menuButtons = -1;
    std::vector<int> titles; // titles entered, in order
    std::string error;
};

PlayResult PlayFromFirstPlay(const fs::path& disc) {
    PlayResult r;
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, disc.c_str()) != DVDNAV_STATUS_OK) {
        r.error = "dvdnav_open failed";
        return r;
    }
    dvdnav_set_readahead_flag(nav, 0);
    dvdnav_set_PGC_positioning_flag(nav, 1);
    uint8_t buf[DVD_VIDEO_LB_LEN];
    bool activated = false, menuCalled = false;
    // The block limit stops the walk on a disc whose navigation loops, instead of hanging the
    // test.
    for (int i = 0; i < 200000; ++i) {
        int event = 0, len = 0;
        if (dvdnav_get_next_block(nav, buf, &event, &len) != DVDNAV_STATUS_OK) {
            r.error = dvdnav_err_to_string(nav);
            break;
        }
        // Stills and waits are skipped so playback moves on without a viewer.
        if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        else if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        else if (event == DVDNAV_STOP) break;
        else if (event == DVDNAV_NAV_PACKET && dvdnav_is_domain_vmgm(nav)) {
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
            // btn_ns is the menu's button count. Before the menu key is pressed, button 1 of the
            // first menu is activated once to start playback; after it, the first menu with
            // buttons records its count and ends the walk.
            if (pci && pci->hli.hl_gi.btn_ns > 0) {
                r.menuButtons = pci->hli.hl_gi.btn_ns;
                if (menuCalled) break;
                if (!activated) activated = dvdnav_button_select_and_activate(nav, pci, 1) == DVDNAV_STATUS_OK;
            }
        } else if (event == DVDNAV_CELL_CHANGE || event == DVDNAV_VTS_CHANGE) {
            int32_t title = 0, part = 0;
            // Title 0 (outside any title) is ignored and a repeat of the last title is not added
            // again, so titles lists each title once per entry.
            if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
                (r.titles.empty() || r.titles.back() != title))
                r.titles.push_back(title);
            // The menu key is pressed only once, on first reaching title 2: the root menu is tried
            // first, then the title menu, and if both fail the result reports "no menu".
            if (title == 2 && !menuCalled) {
                menuCalled = true;
                if (dvdnav_menu_call(nav, DVD_MENU_Root) != DVDNAV_STATUS_OK &&
                    dvdnav_menu_call(nav, DVD_MENU_Title) != DVDNAV_STATUS_OK) {
                    r.error = "no menu";
                    break;
                }
            }
        }
    }
    dvdnav_close(nav);
    return r;
}

TEST(ConvertJob, ThreeClipsMakeAFolderThatPlayersRead) {
    EnsureGuiApp();
    TempDir dir;
    Job job(dir.path());
    {
        TTitleRequest& a = job.Add(WideH264Clip());
        // Two chapter starts give the first title two parts, which the nr_of_ptts check expects.
        a.Chapters = {0, 1.5 * kSecond};
        a.AudioLanguages = {"en"};
    }
    {
        TTitleRequest& b = job.Add(FullMpeg4AviClip());
        b.AudioLanguages = {"de"};
    }
    {
        fs::path mkv = TwoTrackMkvClip();
        TAvInputfile probe;
        // Probing first checks that the clip itself has both tracks, so a wrong count later points
        // at the converter rather than the clip.
        ASSERT_TRUE(probe.Open(mkv.string()));
        ASSERT_EQ(probe.AudioCount(), 2);
        TTitleRequest& c = job.Add(mkv);
        c.AudioLanguages = {"en", "fr"};
        TSubtitleChannel sub;
        sub.FileName = fs::path(mkv).replace_extension(".srt").string();
        sub.Language = "en";
        c.Subtitles.push_back(sub);
    }
    // Start returns at once; WaitForWorker blocks until the job ends, after which Result holds its
    // outcome.
    ASSERT_TRUE(job.conv.Start(job.request));
    job.conv.WaitForWorker();
    ASSERT_TRUE(job.conv.Result()) << job.AllLog();
    EXPECT_EQ(job.starts, 1);
    EXPECT_EQ(job.finishes, 1);
    EXPECT_TRUE(job.Logged("NTSC 29.97 FPS output format set automatically")) << job.AllLog();
    EXPECT_TRUE(job.Logged("Widescreen (16:9) set automatically"));
    EXPECT_TRUE(job.Logged("Fullscreen (4:3) set automatically"));
    EXPECT_TRUE(job.Logged("STT Stream #0 ("));

    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VIDEO_TS.VOB", "VTS_01_0.IFO", "VTS_01_1.VOB",
                             "VTS_02_1.VOB", "VTS_03_1.VOB", "VTS_03_0.BUP"})
        EXPECT_TRUE(fs::exists(job.folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(job.folder.parent_path() / "AUDIO_TS"));
    test::ExpectBuffersClean(job.folder);

    // libdvdread: titles, chapters, aspect, audio languages, subpicture stream.
    dvd_reader_t* dvd = DVDOpen(job.folder.parent_path().c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    ASSERT_NE(vmg->tt_srpt, nullptr);
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 3);
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 2);
    EXPECT_EQ(vmg->tt_srpt->title[1].nr_of_ptts, 1);
    struct Expect {
        // The comments give the libdvdread display_aspect_ratio codes these values are compared
        // against.
        int aspect; // 0 = 4:3, 3 = 16:9
        int audio;
        std::vector<std::string> langs;
        int subs;
    };
    const Expect expect[3] = {{3, 1, {"en"}, 0}, {0, 1, {"de"}, 0}, {0, 2, {"en", "fr"}, 1}};
    for (int t = 0; t < 3; ++t) {
        // Each title is looked up through its title set number, so the order of expect follows the
        // order of the titles in the request.
        ifo_handle_t* vts = ifoOpen(dvd, vmg->tt_srpt->title[t].title_set_nr);
        ASSERT_NE(vts, nullptr) << t;
        EXPECT_EQ(int(vts->vtsi_mat->vts_video_attr.display_aspect_ratio), expect[t].aspect) << t;
        // All three titles share the NTSC standard the job logged as chosen automatically.
        EXPECT_EQ(int(vts->vtsi_mat->vts_video_attr.video_format), 0) << "NTSC";
        ASSERT_EQ(int(vts->vtsi_mat->nr_of_vts_audio_streams), expect[t].audio) << t;
        for (int a = 0; a < expect[t].audio; ++a) {
            // The two language letters sit in the code's high and low bytes, e.g. 'e' then 'n'.
            uint16_t lc = vts->vtsi_mat->vts_audio_attr[a].lang_code;
            std::string lang{char(lc >> 8), char(lc & 0xFF)};
            EXPECT_EQ(lang, expect[t].langs[size_t(a)]) << t;
            // Format 0 is AC-3, so the AAC, MP3 and AC-3 sources all come out as AC-3.
            EXPECT_EQ(int(vts->vtsi_mat->vts_audio_attr[a].audio_format), 0) << "AC-3";
        }
        EXPECT_EQ(int(vts->vtsi_mat->nr_of_vts_subp_streams), expect[t].subs) << t;
        ifoClose(vts);
    }
    ifoClose(vmg);
    DVDClose(dvd);

    // lsdvd reads it too.
    std::string lsdvd;
    EXPECT_EQ(RunCommand("lsdvd " + ShellQuote(job.folder.parent_path().string()) + " 2>&1", &lsdvd), 0) << lsdvd;
    EXPECT_NE(lsdvd.find("Title: 03"), std::string::npos) << lsdvd;

    // libdvdnav: first play, the title menu with three buttons, title 1, then title 2.
    PlayResult play = PlayFromFirstPlay(job.folder.parent_path());
    EXPECT_EQ(play.error, "");
    // One button for each of the three titles.
    EXPECT_EQ(play.menuButtons, 3);
    ASSERT_GE(play.titles.size(), 2u);
    EXPECT_EQ(play.titles[0], 1);
    EXPECT_EQ(play.titles[1], 2);

    // FFmpeg decodes every VOB without an error.
    for (const auto& e : fs::directory_iterator(job.folder))
        if (e.path().extension() == ".VOB") {
            EXPECT_EQ(DecodeErrors(e.path()), "") << e.path();
        }
}

// Pictures counted by a DVD time (BCD hours, minutes, seconds, frames; whole
// seconds of 25 or 30 pictures).
int64_t DvdTimeFrames(const dvd_time_t& t) {
    // Each byte holds two decimal digits, e.g. 0x25 reads as 2 * 10 + 5 = 25. The top two bits of
    // frame_u pick the rate (1 gives 25, anything else 30) and its low six bits are the picture
    // count, so 00:00:10 plus 3 pictures at 25 gives 253.
    auto bcd = [](uint8_t v) { return int64_t(v >> 4) * 10 + (v & 0x0F); };
    const int64_t fps = (t.frame_u >> 6) == 1 ? 25 : 30;
    return ((bcd(t.hour) * 60 + bcd(t.minute)) * 60 + bcd(t.second)) * fps + bcd(t.frame_u & 0x3F);
}

// The nice values of this process's threads, by thread name.
std::multimap<std::string, int> ThreadNiceValues() {
    std::multimap<std::string, int> threads;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // A stat line reads "tid (name) state ...": the name is cut between the first '(' and the
        // last ')', so spaces or brackets in a name do not shift the fields.
        const std::string stat = test::ReadFile(task.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // After the name: state, then 15 more fields; the nice value is the 17th.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        // Reading 17 fields after ") " leaves field holding the nice value.
        for (int i = 0; i < 17 && rest >> field; ++i) {}
        threads.emplace(stat.substr(open + 1, close - open - 1), std::stoi(field));
    }
    return threads;
}

TEST(ConvertJob, TheDecoderLeadsAndThePictureSideRunsBelowIt) {
    EnsureGuiApp();
    TempDir dir;
    Job job(dir.path());
    job.Add(WideH264Clip());
    // Two encoder threads make the encoder start threads of its own from the picture thread, so at
    // least two threads share its name.
    job.request.Settings.EncoderThreads = 2;
    std::mutex m;
    std::multimap<std::string, int> seen;
    // The status line after each picture runs on the picture thread while
    // every thread of the job is alive.
    job.conv.OnStatus = [&](TAVConverter*, const std::string& text) {
        if (text.rfind("Encoding frame ", 0) != 0) return;
        std::lock_guard lock(m);
        // The snapshot is taken once, at the first picture, while every thread of the job exists.
        if (seen.empty()) seen = ThreadNiceValues();
    };
    ASSERT_TRUE(job.conv.Start(job.request));
    job.conv.WaitForWorker();
    ASSERT_TRUE(job.conv.Result()) << job.AllLog();
    // A small H.264 source decodes on the worker thread alone.
    EXPECT_TRUE(job.Logged("Video decoder threads: 1")) << job.AllLog();
    // The decoding thread's nice value is the reference the picture-side threads are measured
    // against.
    ASSERT_EQ(seen.count("TAv_Conv_thread"), 1u);
    const int jobNice = seen.find("TAv_Conv_thread")->second;
    // The picture thread and the threads the encoder and the scaler started
    // from it (they carry its name) all run below the decoding thread.
    EXPECT_GE(seen.count("TAv_Conv_video"), 2u);
    for (auto [it, end] = seen.equal_range("TAv_Conv_video"); it != end; ++it)
        EXPECT_EQ(it->second, PictureSideNice(jobNice)) << "job thread at " << jobNice;
}

// Chapters every 10 s begin within one picture of their time, as libdvdread
// reads the cells.
TEST(ConvertJob, ChaptersStartAtTheirTimes) {
    EnsureGuiApp();
    struct Case {
        const char* name;
        const char* rate;
        double pictureRate;
    };
    // Each case is one clip and picture rate; only the 25-picture case is run.
    const Case cases[] = {{"engine_chapters_pal.mkv", "25", 25.0}};
    for (const auto& c : cases) {
        const fs::path clip = MakeClip(c.name, std::string("-f lavfi -i testsrc=size=160x120:rate=") + c.rate +
                                                   " -f lavfi -i sine=sample_rate=48000 -t 31 -c:v mpeg4 -q:v 6 "
                                                   "-c:a ac3 -ac 2");
        TempDir dir;
        Job job(dir.path());
        TTitleRequest& t = job.Add(clip);
        t.Duration = 31 * kSecond;
        // Four chapter starts must give four cells; at 25 pictures a second they should begin at
        // pictures 0, 250, 500 and 750.
        t.Chapters = {0, 10 * kSecond, 20 * kSecond, 30 * kSecond};
        ASSERT_TRUE(job.conv.Start(job.request));
        job.conv.WaitForWorker();
        ASSERT_TRUE(job.conv.Result()) << job.AllLog();

        dvd_reader_t* dvd = DVDOpen(job.folder.parent_path().c_str());
        ASSERT_NE(dvd, nullptr);
        // Title set 1 holds the job's only title.
        ifo_handle_t* vts = ifoOpen(dvd, 1);
        ASSERT_NE(vts, nullptr);
        ASSERT_NE(vts->vts_pgcit, nullptr);
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        ASSERT_EQ(int(pgc->nr_of_cells), 4) << c.name;
        int64_t start = 0;
        // start sums the playback times of the earlier cells, so cell k is checked against its
        // expected first picture with a tolerance of one picture.
        for (int k = 0; k < 4; ++k) {
            EXPECT_LE(std::fabs(double(start) - 10.0 * k * c.pictureRate), 1.0)
                << c.name << " chapter " << k + 1 << " starts at picture " << start;
            start += DvdTimeFrames(pgc->cell_playback[k].playback_time);
        }
        ifoClose(vts);
        DVDClose(dvd);
    }
}

} // namespace
} // namespace kavori
