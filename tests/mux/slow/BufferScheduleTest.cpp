// Discs converted by kavori-cli from the kinds of input whose packs used to run
// ahead of a player's decoder buffers (or behind their decoding times), read by
// the buffer model of the test tree: every buffer holds, every byte arrives in
// time, every picture is there. The buffer model itself is checked against
// FFmpeg's DVD muxer, which keeps the buffers on the same kind of input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/Fixtures.h"
#include "common/PstdChecker.h"
#include "mux/slow/StallingReader.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

const char* const kTone = " -f lavfi -i sine=frequency=440:sample_rate=48000";

struct ScheduleCase {
    const char* name;
    const char* clip;       // fixture file name
    std::string ffmpegArgs; // inputs and options that make it
    std::string settings;   // kavori-cli options
    int64_t pictures;       // of title 1
    int srtEntries = 0;     // a same-named SRT of entries of 1 ms each, 1 ms apart from 0.5 s on
};

std::ostream& operator<<(std::ostream& o, const ScheduleCase& c) { return o << c.name; }

const ScheduleCase kCases[] = {
    {"h264_no_audio", "sched_h264.mp4",
     "-f lavfi -i testsrc2=size=640x360:rate=25,noise=alls=8:allf=t -t 4 -c:v libx264 -preset veryfast -pix_fmt yuv420p", "", 100},
    {"h264_aac", "sched_h264_aac.mp4",
     std::string("-f lavfi -i testsrc2=size=640x360:rate=25,noise=alls=8:allf=t") + kTone +
         " -t 4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2",
     "", 100},
    {"film_grain_720p", "sched_grain.mp4",
     std::string("-f lavfi -i testsrc2=size=1280x720:rate=25,noise=alls=22:allf=t+u") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -ac 2",
     "", 75},
    // The same with 5.1 audio: the AC-3 sent ahead takes more of the packs
    // that go out before the first picture is decoded.
    {"film_grain_720p_5_1", "sched_grain51.mp4",
     std::string("-f lavfi -i testsrc2=size=1280x720:rate=25,noise=alls=22:allf=t+u") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -ac 6",
     "", 75},
    {"clean", "sched_clean.mp4",
     std::string("-f lavfi -i testsrc2=size=640x360:rate=25") + kTone +
         " -t 4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2",
     "", 100},
    {"mpeg4_avi", "sched_mpeg4.avi",
     "-f lavfi -i mandelbrot=size=640x480:rate=25 -f lavfi -i sine=frequency=660:sample_rate=44100 "
     "-t 3 -c:v mpeg4 -vtag XVID -q:v 2 -c:a libmp3lame",
     "", 76},
    {"h264_720p_23976_to_pal", "sched_720p23.mp4",
     std::string("-f lavfi -i testsrc2=size=1280x720:rate=24000/1001,noise=alls=10:allf=t") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2",
     "--set TvFmt_Video_Standard=vs_forcepal", 75},
    {"h264_1080i_mp2_ts", "sched_1080i.ts",
     std::string("-f lavfi -i testsrc2=size=1920x1080:rate=50,noise=alls=10:allf=t") + kTone +
         " -t 2 -vf interlace=scan=tff -c:v libx264 -preset veryfast -flags +ildct+ilme -x264opts tff=1 -pix_fmt yuv420p -c:a mp2 "
         "-b:a 192k -f mpegts",
     "", 50},
    // 1080i25 of fine still detail from a transport stream with AAC sound:
    // large interlaced pictures keep the video buffer full from the start,
    // while the first sound frames are due.
    {"h264_1080i25_aac_ts", "sched_1080i_aac_detail.ts",
     std::string("-f lavfi -i testsrc2=size=1920x1080:rate=50,noise=alls=60:allf=u") + kTone +
         " -t 3 -vf interlace=scan=tff -c:v libx264 -preset veryfast -crf 14 -flags +ildct+ilme -x264opts tff=1 "
         "-pix_fmt yuv420p -c:a aac -b:a 192k -f mpegts",
     "", 75},
    // Film stored with pulldown: a picture shown for three fields leaves the
    // buffer later than one shown for two.
    {"film_23976_grain_ntsc_pulldown", "sched_film_grain.mp4",
     std::string("-f lavfi -i testsrc2=size=1280x720:rate=24000/1001,noise=alls=22:allf=t+u") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -ac 2",
     "--set TvFmt_Video_Standard=vs_forcentsc", 72},
    {"film_24_mkv_ntsc_pulldown", "sched_film24.mkv",
     std::string("-f lavfi -i testsrc2=size=854x480:rate=24,noise=alls=16:allf=t+u") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p -c:a aac -ac 2",
     "--set TvFmt_Video_Standard=vs_forcentsc", 72},
    {"pal_4_3_forced_ntsc", "sched_768.mp4",
     std::string("-f lavfi -i testsrc2=size=768x576:rate=25,noise=alls=10:allf=t") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p -aspect 4:3 -c:a aac -ac 2",
     "--set TvFmt_Video_Standard=vs_forcentsc", 90},
    {"srt_of_1ms_entries", "sched_srt.mp4",
     std::string("-f lavfi -i testsrc2=size=640x360:rate=25,noise=alls=8:allf=t") + kTone +
         " -t 3 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2",
     "", 75, 1000},
    {"audio_after_the_last_picture", "sched_long_audio.mp4",
     "-f lavfi -i testsrc2=size=640x360:rate=25:duration=2,noise=alls=8:allf=t "
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2",
     "", 50},
};

std::string SrtTime(int ms) {
    char t[32];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return t;
}

class BufferSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(BufferSchedule, ConvertedDiscKeepsThePlayersBuffers) {
    const ScheduleCase& c = GetParam();
    test::TempDir tmp;
    const fs::path input = tmp / c.clip;
    fs::copy_file(test::MakeClip(c.clip, c.ffmpegArgs), input);
    if (c.srtEntries) {
        std::ofstream srt(fs::path(input).replace_extension(".srt"));
        for (int i = 0; i < c.srtEntries; ++i)
            srt << i + 1 << "\n" << SrtTime(500 + i) << " --> " << SrtTime(501 + i) << "\nEntry " << i + 1 << "\n\n";
    }
    std::string out;
    const std::string command = "KAVORI_CONFIG_DIR=" + ShellQuote((tmp / "cfg").string()) + " " +
                                ShellQuote(test::CliPath()) + " --workdir " + ShellQuote(tmp.path().string()) +
                                " --set Gen_AddOriginalFilesToDvd=false " + c.settings + " " +
                                ShellQuote(input.string()) + " 2>" + ShellQuote((tmp / "log.txt").string());
    ASSERT_EQ(test::RunCommand(command, &out), 0) << command;
    const fs::path videoTs = out.substr(0, out.find('\n'));
    ASSERT_TRUE(fs::exists(videoTs / "VTS_01_1.VOB")) << out;
    std::ifstream logFile(tmp / "log.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());

    const auto reports = test::CheckDvdFolder(videoTs);
    ASSERT_EQ(reports.size(), 2u); // the menu and the title
    for (const auto& r : reports) {
        std::fputs(r.Text().c_str(), stdout);
        EXPECT_TRUE(r.Errors.empty()) << r.Text();
        for (const auto& b : r.Buffers) {
            EXPECT_EQ(b.Overflows, 0) << r.Source << " " << b.Name << " peak " << b.Peak;
            EXPECT_EQ(b.LateBytes, 0) << r.Source << " " << b.Name << " late in " << b.LateUnits << " units";
        }
    }
    const test::TPstdBuffer* video = reports[1].Find("video E0");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->Units, c.pictures);
    // Two packs of the video buffer stay free: a player that counts a pack
    // in a little earlier or with its headers still has room, and never holds
    // back the sound behind it.
    EXPECT_LE(video->Peak, 232 * 1024 - 2 * 2048) << reports[1].Text();
    // A player that counts whole PES packets and frees them late still gets
    // every sound frame in time.
    const test::TStallReport stalling = test::ReadLikeAStallingPlayer(videoTs / "VTS_01_1.VOB");
    std::printf("[ stalling player ] %lld pictures, %lld AC-3 frames, %lld stops (%.1f ms), %lld late AC-3 frames "
                "(at most %.1f ms)\n",
                static_cast<long long>(stalling.Pictures), static_cast<long long>(stalling.Ac3Frames),
                static_cast<long long>(stalling.Stalls), stalling.StalledMs,
                static_cast<long long>(stalling.LateAc3Frames), stalling.MaxLateMs);
    EXPECT_EQ(stalling.Pictures, c.pictures);
    EXPECT_EQ(stalling.LateAc3Frames, 0) << "late by up to " << stalling.MaxLateMs << " ms";
    if (c.srtEntries) {
        // Most of the entries cannot be held; those dropped are named in the log.
        const test::TPstdBuffer* sub = reports[1].Find("subpicture 20");
        ASSERT_NE(sub, nullptr) << reports[1].Text();
        EXPECT_GE(sub->Units, 1);
        EXPECT_NE(log.find("Subtitle at 00:00:00,50"), std::string::npos) << log;
        EXPECT_NE(log.find(std::to_string(c.srtEntries - sub->Units - 10) + " more subtitles dropped"),
                  std::string::npos)
            << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BufferSchedule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BufferModel, AgreesWithFFmpegsDvdMuxer) {
    // FFmpeg's DVD muxer schedules its packs by the same buffers: the model must
    // find them kept, and the video buffer used nearly to its size.
    test::TempDir tmp;
    const fs::path clip = test::MakeClip("sched_h264_aac.mp4", kCases[1].ffmpegArgs);
    const fs::path vob = tmp / "ffmpeg.vob";
    ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(clip.string()) +
                               " -target pal-dvd -aspect 16:9 " + ShellQuote(vob.string())),
              0);
    const test::TPstdReport r = test::CheckVobSet(vob);
    std::fputs(r.Text().c_str(), stdout);
    EXPECT_TRUE(r.Clean()) << r.Text();
    const test::TPstdBuffer* video = r.Find("video E0");
    const test::TPstdBuffer* audio = r.Find("AC-3 80");
    ASSERT_TRUE(video && audio) << r.Text();
    EXPECT_GT(video->Peak, 200000);
    EXPECT_EQ(video->Units, 100);
    EXPECT_GE(audio->Units, 4 * 48000 / 1536);
}

} // namespace
} // namespace kavori
