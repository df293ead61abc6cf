// kavori-cli converting and burning with hostile inputs: a FIFO named like
// the video's subtitles, a volume name longer than a disc holds or holding
// control characters, and a Ctrl-C before the write of a real folder starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

// 2 s of a small picture with sound.
fs::path TinyClip() {
    return MakeClip("cli_tiny.mkv", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                    "-t 2 -c:v mpeg4 -c:a mp2 -ac 2");
}

// kavori-cli with its settings store in `dir`/cfg, run in `dir`, standard
// error after standard output. A run that hangs is ended after three minutes
// (status 124).
int RunCli(const fs::path& dir, const std::vector<std::string>& args, std::string& out,
           const std::vector<std::string>& env = {}) {
    std::string cmd = "cd " + ShellQuote(dir.string()) + " && env KAVORI_CONFIG_DIR=" + ShellQuote((dir / "cfg").string());
    for (const std::string& e : env) cmd += " " + ShellQuote(e);
    cmd += " timeout -k 5 180 " + ShellQuote(CliPath());
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    out.clear();
    return RunCommand(cmd + " 2>&1 </dev/null", &out);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The volume identifier of an ISO 9660 image (32 bytes of its primary
// volume descriptor), without its padding.
std::string ImageVolumeId(const fs::path& image) {
    const std::vector<uint8_t> bytes = ReadBytes(image);
    const size_t at = 16 * 2048 + 40;
    if (bytes.size() < at + 32) return "(no volume descriptor)";
    std::string id(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 32));
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

class HostileConvert : public ::testing::Test {
protected:
    // One converted folder for the burns: tmp/dvd/v (with a FIFO v.srt
    // beside the video, which the conversion must pass over).
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::create_directories(dir_->path() / "clips");
        fs::copy_file(TinyClip(), dir_->path() / "clips" / "v.mkv");
        if (mkfifo((dir_->path() / "clips" / "v.srt").c_str(), 0600) != 0) return;
        convertStatusValue = RunCli(dir_->path(),
                              {"--workdir", (dir_->path() / "dvd").string(), "--set", "Burn_On_Dvd=False", "--set",
                               "Gen_AddOriginalFilesToDvd=False", "clips/v.mkv"},
                              convertLogText);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    const fs::path& Dir() const { return dir_->path(); }
    fs::path Folder() const { return dir_->path() / "dvd" / "v"; }

    static TempDir* dir_;
    static inline std::string convertLogText;
    static inline int convertStatusValue = -1;
};
TempDir* HostileConvert::dir_ = nullptr;

// The run neither waits on the FIFO nor takes it as subtitles: it converts
// the video alone and says what it left out.
TEST_F(HostileConvert, AFifoNamedLikeTheSubtitlesIsPassedOver) {
    ASSERT_TRUE(fs::exists(Dir() / "clips" / "v.srt")) << "cannot make a FIFO";
    EXPECT_EQ(convertStatusValue, 0) << convertLogText;
    EXPECT_TRUE(Has(convertLogText, "The subtitle file \"clips/v.srt\" is a FIFO (named pipe), not an ordinary file; "
                                    "it is left out"))
        << convertLogText;
    EXPECT_TRUE(fs::exists(Folder() / "VIDEO_TS" / "VIDEO_TS.IFO")) << convertLogText;
    struct stat st {};
    ASSERT_EQ(stat((Dir() / "clips" / "v.srt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A volume name longer than a disc holds is cut with a warning, and the log
// and the terminal show the name the image is written with; control
// characters in it reach the terminal escaped.
TEST_F(HostileConvert, TheVolumeNameWrittenIsTheOneShown) {
    ASSERT_EQ(convertStatusValue, 0) << convertLogText;
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36 bytes
    const std::string cut = longName.substr(0, 32);
    const struct {
        std::string volume, shown, written;
        bool warned;
    } cases[] = {
        {longName, cut, cut, true},
        {"MY FILM", "MY FILM", "MY FILM", false},
        {"A\x1b[2JB", "A\\x1b[2JB", "A\x1b[2JB", false},
    };
    for (const auto& c : cases) {
        const fs::path iso = Dir() / "out.iso";
        std::string out;
        const int rc = RunCli(Dir(), {"burn", Folder().string(), "--iso", iso.string(), "--volume", c.volume, "--yes"}, out);
        EXPECT_EQ(rc, 0) << c.shown << "\n" << out;
        EXPECT_TRUE(Has(out, "Volume name: " + c.shown + "\n")) << out;
        EXPECT_TRUE(Has(out, "Media name: \"" + c.shown + "\"")) << out;
        EXPECT_EQ(Has(out, "is longer than a disc holds (32 bytes); it is cut to \"" + cut + "\""), c.warned) << out;
        EXPECT_FALSE(Has(out, "\x1b")) << out;
        EXPECT_EQ(ImageVolumeId(iso), c.written.substr(0, 32));
        fs::remove(iso);
    }
}

// A Ctrl-C just before the write starts leaves no image, however quickly
// the folder could be written.
TEST_F(HostileConvert, AnInterruptBeforeTheWriteLeavesNoImage) {
    ASSERT_EQ(convertStatusValue, 0) << convertLogText;
    for (const char* stage : {"start", "burn"}) {
        const fs::path iso = Dir() / "early.iso";
        std::string out;
        const int rc = RunCli(Dir(), {"burn", Folder().string(), "--iso", iso.string()}, out,
                              {std::string("KAVORI_CLI_TEST_SIGINT_AT=") + stage});
        EXPECT_EQ(rc, 1) << stage << "\n" << out;
        EXPECT_TRUE(Has(out, "Interrupted: aborting the write...")) << out;
        EXPECT_FALSE(fs::exists(iso)) << stage;
        for (const auto& e : fs::directory_iterator(Dir()))
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
}

} // namespace
