// kavori-cli converting files into a DVD folder, checked the way a player
// reads the result (lsdvd over libdvdread).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/KavoriSettings.h"
#include "cli/slow/BackgroundCli.h"
#include "common/Fixtures.h"
#include "common/PstdChecker.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

fs::path ClipAvi() {
    return MakeClip("cli_b.avi",
                    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=660:sample_rate=44100 "
                    "-t 3 -c:v mpeg4 -vtag XVID -c:a libmp3lame -shortest");
}

std::string Cli(const fs::path& workdir, const std::string& args) {
    return "KAVORI_CONFIG_DIR=" + ShellQuote((workdir / "cfg").string()) + " " + CliPath() + " --workdir " +
           ShellQuote(workdir.string()) + " " + args;
}

// Stores settings in the run's configuration folder, the way the options
// dialog leaves them (small discs for short clips: the target size may be
// as small as 1 MB).
void StoreSettings(const fs::path& workdir, const std::vector<std::pair<std::string, std::string>>& values) {
    fs::create_directories(workdir / "cfg");
    kavori::TKavoriSettings settings((workdir / "cfg" / "settings.ini").string(), kavori::TKavoriSettings::NoLoad{});
    for (const auto& [name, value] : values) {
        const kavori::TStatus set = settings.TrySetByStoredName(name, value);
        ASSERT_TRUE(set.Ok()) << set.Cause();
    }
    settings.Save();
}

int CountTitles(const fs::path& dvdFolder) {
    std::string out;
    RunCommand("lsdvd " + ShellQuote(dvdFolder.string()) + " 2>/dev/null", &out);
    std::regex title("^Title: \\d+,", std::regex::multiline);
    return int(std::distance(std::sregex_iterator(out.begin(), out.end(), title), std::sregex_iterator()));
}

uint64_t FolderBytes(const fs::path& folder) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

TEST(ConvertCli, TwoFilesTwoTitlesAndTheOverwriteQuestion) {
    TempDir tmp;
    fs::path a = tmp / "a.mp4", b = tmp / "b.avi";
    fs::copy_file(ShortCliClip(), a);
    fs::copy_file(ClipAvi(), b);
    std::string out;
    int rc = RunCommand(Cli(tmp.path(), ShellQuote(a.string()) + " " + ShellQuote(b.string())) + " 2>/dev/null", &out);
    ASSERT_EQ(rc, 0);
    fs::path videoTs = tmp / "a" / "VIDEO_TS";
    EXPECT_EQ(out, videoTs.string() + "\n");
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VIDEO_TS.VOB", "VTS_01_0.IFO", "VTS_01_1.VOB",
                             "VTS_02_0.IFO", "VTS_02_1.VOB"})
        EXPECT_TRUE(fs::exists(videoTs / name)) << name;
    EXPECT_EQ(CountTitles(tmp / "a"), 2);
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "AUDIO_TS"));
    ExpectBuffersClean(videoTs);

    // A second run without --yes leaves the folder alone and exits 2.
    std::ofstream(tmp / "a" / "keep.txt") << "mine";
    rc = RunCommand(Cli(tmp.path(), ShellQuote(a.string())) + " >/dev/null 2>&1");
    EXPECT_EQ(rc, 2);
    EXPECT_TRUE(fs::exists(tmp / "a" / "keep.txt"));
    EXPECT_EQ(CountTitles(tmp / "a"), 2);

    // With --yes the project folder is replaced, and nothing beside it is touched.
    std::ofstream(tmp / "sibling.txt") << "not the project";
    rc = RunCommand(Cli(tmp.path(), "--yes " + ShellQuote(a.string())) + " >/dev/null 2>&1");
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(tmp / "a" / "keep.txt"));
    EXPECT_EQ(CountTitles(tmp / "a"), 1);
    EXPECT_TRUE(fs::exists(tmp / "sibling.txt"));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

TEST(ConvertCli, NamelessFirstFileGetsItsOwnProjectFolder) {
    // A first file named ".avi" gives no project name: the folder must never
    // be the working folder itself, which the overwrite step would erase.
    TempDir tmp;
    fs::path src = tmp / "src";
    fs::create_directories(src);
    fs::copy_file(ClipAvi(), src / ".avi");
    std::ofstream(tmp / "precious.txt") << "user data";
    for (int run = 0; run < 2; ++run) {
        std::string out;
        int rc = RunCommand(Cli(tmp.path(), "--yes " + ShellQuote((src / ".avi").string())) + " 2>/dev/null", &out);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(out, (tmp / "DVD" / "VIDEO_TS").string() + "\n");
    }
    EXPECT_TRUE(fs::exists(tmp / "precious.txt"));
    EXPECT_TRUE(fs::exists(src / ".avi"));
    ExpectBuffersClean(tmp / "DVD");
}

TEST(ConvertCli, MinimumBitrateWinsOverTheComputedRate) {
    // 1 MiB for a 4-second clip computes far below the 4,000,000 floor.
    TempDir tmp;
    StoreSettings(tmp.path(), {{"Enc_target_size", "1"}, {"Enc_min_bitrate", "4000000"}});
    std::string log;
    int rc = RunCommand(Cli(tmp.path(), ShellQuote(ShortCliClip().string())) + " 2>&1", &log);
    ASSERT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("Video bitrate 4000/4000/9100 Kbps (min/avg/max)"), std::string::npos) << log;
    ExpectBuffersClean(tmp / "cli_a");
}

TEST(ConvertCli, HandsOverToCopyingAndBurning) {
    TempDir tmp;
    fs::path a = tmp / "a.mp4";
    fs::copy_file(ShortCliClip(), a);
    // Defaults: the sources are copied next to VIDEO_TS, then the project
    // folder is burnt, here as an image file.
    std::string out;
    int rc = RunCommand(Cli(tmp.path(), "--iso " + ShellQuote((tmp / "a.iso").string()) + " " +
                                            ShellQuote(a.string())) + " 2>/dev/null",
                        &out);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(tmp / "a" / "ORIGINAL" / "1 - a.mp4"));
    EXPECT_EQ(fs::file_size(tmp / "a" / "ORIGINAL" / "1 - a.mp4"), fs::file_size(a));
    ASSERT_TRUE(fs::exists(tmp / "a.iso"));
    EXPECT_EQ(fs::file_size(tmp / "a.iso") % 2048, 0u);
    EXPECT_EQ(CountTitles(tmp / "a.iso"), 1);
    ExpectBuffersClean(tmp / "a");

    // Without Burn_On_Dvd and without originals nothing follows the conversion.
    rc = RunCommand(Cli(tmp.path(), "--yes --set Burn_On_Dvd=False --set Gen_AddOriginalFilesToDvd=False --iso " +
                                        ShellQuote((tmp / "b.iso").string()) + " " + ShellQuote(a.string())) +
                    " >/dev/null 2>&1");
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(tmp / "b.iso"));
    EXPECT_FALSE(fs::exists(tmp / "a" / "ORIGINAL"));
}

// The sources do not fit beside the DVD: they are left out when the job
// starts, and the hand-over must follow that decision and still burn.
TEST(ConvertCli, OriginalsTooBigStillBurnTheDvd) {
    TempDir tmp;
    fs::path src = MakeClip("cli_1500k.avi",
                            "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 8 "
                            "-c:v mpeg4 -b:v 1400k -c:a mp2 -shortest");
    ASSERT_GT(fs::file_size(src), 1000000u);
    StoreSettings(tmp.path(), {{"Enc_target_size", "3"}});
    std::string log;
    int rc = RunCommand(Cli(tmp.path(), "--iso " + ShellQuote((tmp / "out.iso").string()) + " " +
                                            ShellQuote(src.string())) + " 2>&1",
                        &log);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("Original files are too big"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(tmp / "out.iso")) << log;
    EXPECT_EQ(CountTitles(tmp / "out.iso"), 1);
    EXPECT_FALSE(fs::exists(tmp / "cli_1500k" / "ORIGINAL"));
}

// A project whose sound estimate alone fills the disc: said in words, before
// any folder is made, instead of an encoder that refuses to open.
TEST(ConvertCli, ProjectTooLongForItsTargetSaysSo) {
    TempDir tmp;
    StoreSettings(tmp.path(), {{"Enc_target_size", "1"}});
    fs::path clip = MakeClip("cli_20s.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                            "-t 20 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
    std::string log;
    int rc = RunCommand(Cli(tmp.path(), ShellQuote(clip.string())) + " 2>&1", &log);
    EXPECT_EQ(rc, 1) << log;
    EXPECT_NE(log.find("The project is too long for a 1 MB disc"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error while opening encoder"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(tmp / "cli_20s"));
}

// After "--" a file name is taken as it is, even one the option rules would
// split at "=" or strip of its leading "-".
TEST(ConvertCli, FilesAfterTwoDashesAreConverted) {
    TempDir tmp;
    fs::copy_file(ShortCliClip(), tmp / "-x=y.mp4");
    std::string out;
    int rc = RunCommand("cd " + ShellQuote(tmp.path().string()) + " && " +
                            Cli(tmp.path(), "--set Burn_On_Dvd=False -- -x=y.mp4") + " 2>/dev/null",
                        &out);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, (tmp / "-x=y" / "VIDEO_TS").string() + "\n");
    EXPECT_EQ(CountTitles(tmp / "-x=y"), 1);
}

TEST(ConvertCli, BadSettingsAndMissingInputs) {
    TempDir tmp;
    const struct {
        std::string args;
        int rc;
        std::string message;
    } cases[] = {
        {"--set No_Such_Setting=1 x.avi", 1, "No_Such_Setting"},
        {"--set Enc_target_size=lots x.avi", 1, "lots"},
        {"--set Burn_On_Dvd=maybe x.avi", 1, "maybe"},
        // Outside what the options dialog allows: refused before any work.
        {"--set Enc_target_size=-5 x.avi", 1, "Enc_target_size must be 1 to 8500 (MB), not -5"},
        {"--set Enc_target_size=9000 x.avi", 1, "Enc_target_size must be 1 to 8500 (MB), not 9000"},
        {"--set Enc_min_bitrate=50 x.avi", 1, "Enc_min_bitrate must be 0 or 180000 to 4000000"},
        {"--set Enc_max_bitrate=20000000 x.avi", 1, "Enc_max_bitrate must be 1000000 to 9100000"},
        {"--set Enc_min_bitrate=4000000 --set Enc_max_bitrate=1000000 x.avi", 1,
         "the minimum bit rate (4000000 bit/s) is above the maximum (1000000 bit/s)"},
        {ShellQuote((tmp / "missing.avi").string()), 1, ""},
        {"", 1, "no video file"},
    };
    for (const auto& c : cases) {
        std::string out;
        int rc = RunCommand(Cli(tmp.path(), c.args) + " 2>&1", &out);
        EXPECT_EQ(rc, c.rc) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

TEST(ConvertCli, InterruptCancelsCleanly) {
    TempDir tmp;
    TBackgroundCli run(tmp.path(), LongCliClip(), false, tmp / "stderr.txt");
    ASSERT_TRUE(run.Started());
    // Interrupt once the title's encoding has begun.
    run.WaitForError("Output Stream#0");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int status = run.Interrupt();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The title in hand was closed: what was muxed is in its VOB, whole sectors only.
    fs::path vob = tmp / "cli_long" / "VIDEO_TS" / "VTS_01_1.VOB";
    ASSERT_TRUE(fs::exists(vob));
    EXPECT_GT(fs::file_size(vob), 0u);
    EXPECT_EQ(fs::file_size(vob) % 2048, 0u);
    EXPECT_FALSE(fs::exists(tmp / "cli_long" / "VIDEO_TS" / "VIDEO_TS.IFO"));
    ExpectBuffersClean(tmp / "cli_long");
}

TEST(ConvertCli, OutputFitsTheTargetSize) {
    // 5 minutes, stereo: 640 kbit/s of estimated sound; 166 MiB leaves
    // 500 bytes/ms, a video rate of 4,000,000 bit/s.
    TempDir tmp;
    fs::path clip = MakeClip("cli_fit.mp4",
                             "-f lavfi -i testsrc2=size=480x270:rate=25 -f lavfi -i sine=sample_rate=48000 "
                             "-t 300 -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
    StoreSettings(tmp.path(), {{"Enc_target_size", "166"}});
    std::string log;
    int rc = RunCommand(Cli(tmp.path(), ShellQuote(clip.string())) + " 2>&1", &log);
    ASSERT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("Video bitrate 0/4000/9100 Kbps (min/avg/max)"), std::string::npos) << log;
    uint64_t target = 166ull * 1048576;
    uint64_t written = FolderBytes(tmp / "cli_fit" / "VIDEO_TS");
    EXPECT_LE(written, target);
    ExpectBuffersClean(tmp / "cli_fit");
    std::printf("[ fit ] VIDEO_TS %llu bytes of %llu (%.1f%%)\n", static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(target), 100.0 * double(written) / double(target));
}

} // namespace
