// kavori-cli probe: the report format, exit status and messages for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "engine/AvInputfileClips.h"

namespace fs = std::filesystem;
using kavori::test::CliPath;
using kavori::test::Lines;
using kavori::test::ReadBytes;
using kavori::test::RunCommand;
using kavori::test::ShellQuote;
using kavori::test::TempDir;
namespace clips = kavori::test::clips;

namespace {

// Result of one probe run: standard output split into lines, and standard error cut down by Probe
// to the program's own lines.
struct TRun {
    int status = -1;
    std::vector<std::string> out;  // standard output, by line
    std::string err;               // standard error
};

// Runs "kavori-cli probe" with each file shell-quoted and standard error sent to a file in a
// temporary folder, so the two streams can be checked apart.
TRun Probe(const std::vector<std::string>& files) {
    TempDir tmp;
    std::string cmd = ShellQuote(CliPath()) + " probe";
    for (const auto& f : files) cmd += " " + ShellQuote(f);
    fs::path errFile = tmp / "stderr.txt";
    cmd += " 2>" + ShellQuote(errFile.string());
    TRun r;
    std::string out;
    r.status = RunCommand(cmd, &out);
    r.out = Lines(out);
    // Only the program's own lines: the toolkit may add notes of its own
    // about the environment (e.g. "QStandardPaths: XDG_RUNTIME_DIR not set").
    std::ifstream e(errFile);
    // rfind(prefix, 0) == 0 is a starts-with test, so only lines that begin with "kavori-cli:" or
    // "usage:" are kept, in their order.
    for (std::string line; std::getline(e, line);)
        if (line.rfind("kavori-cli:", 0) == 0 || line.rfind("usage:", 0) == 0) r.err += line + "\n";
    return r;
}

} // namespace

TEST(ProbeCommand, ReportOfAnXvidAvi) {
    std::string path = clips::XvidAvi().string();
    TRun r = Probe({path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Exactly ten report lines are required; the assert stops the test here, so the fixed indices
    // below never read past the end.
    ASSERT_EQ(r.out.size(), 10u) << ::testing::PrintToString(r.out);
    EXPECT_TRUE(std::regex_match(r.out[0], std::regex(R"(2 Stream\(s\) found - est\. duration 00:00:0[12]\.\d{3})")))
        << r.out[0];
    EXPECT_EQ(r.out[1], "File: " + path);
    EXPECT_EQ(r.out[2], "Format: avi");
    EXPECT_EQ(r.out[3], "Streams: 2 (video 1, audio 1)");
    // The duration text is cut from the header line after its fixed prefix, so the "Duration:"
    // line must repeat the header's value exactly, whichever of the 00:00:01 or 00:00:02 forms the
    // regex allowed.
    std::string duration = r.out[0].substr(std::string("2 Stream(s) found - est. duration ").size());
    EXPECT_EQ(r.out[4], "Duration: " + duration);
    EXPECT_EQ(r.out[5], "Frame rate: 25.000");
    EXPECT_EQ(r.out[6], "Display aspect: 1.3333");
    EXPECT_EQ(r.out[7], "Audio #0: 2 channels");
    // The library's own description, with the codec tag.
    EXPECT_TRUE(std::regex_match(r.out[8], std::regex(R"(Stream #0: Video: mpeg4 .*XVID.*320x240.*)"))) << r.out[8];
    EXPECT_TRUE(std::regex_match(r.out[9], std::regex(R"(Stream #1: Audio: mp3 .*44100 Hz, stereo.*)"))) << r.out[9];
}

// Nothing usable: the probe's message on standard error, exit status 1, no
// crash (a signal would show as a status above 128).
TEST(ProbeCommand, BadInputs) {
    TempDir dir;
    clips::WriteBytes(dir / "empty.avi", {});
    fs::create_directory(dir / "folder.mkv");
    std::string text = "just some text\n";
    clips::WriteBytes(dir / "notes.avi", std::vector<uint8_t>(text.begin(), text.end()));
    // A fixed seed gives the same 128 KiB of noise on every run, so a failure on this file can be
    // reproduced.
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(128 * 1024);
    for (auto& b : noise) b = uint8_t(rng());
    clips::WriteBytes(dir / "noise.mpg", noise);
    std::vector<uint8_t> mkv = ReadBytes(clips::Matroska());
    // A truncated copy holding only the first 3000 bytes of a real Matroska clip.
    clips::WriteBytes(dir / "cut.mkv", std::vector<uint8_t>(mkv.begin(), mkv.begin() + 3000));
    // One second of a 48000 Hz sine with no picture, built by FFmpeg's lavfi input; the probe must
    // refuse it for lacking a video stream.
    fs::path tone = kavori::test::MakeClip("input_tone.wav", "-f lavfi -i sine=sample_rate=48000 -t 1");

    struct Case {
        std::string path;
        std::string message;  // expected on standard error; empty: one of the probe's messages
    };
    auto p = [&](const std::string& n) { return (dir / n).string(); };
    const std::vector<Case> cases = {
        {p("missing.avi"), "Cannot open input file \"" + p("missing.avi") + "\""},
        {p("empty.avi"), "Cannot determine format of input file \"" + p("empty.avi") + "\""},
        {p("folder.mkv"), "Cannot open input file \"" + p("folder.mkv") + "\""},
        {p("notes.avi"), ""},
        {p("noise.mpg"), ""},
        {p("cut.mkv"), p("cut.mkv") + ": Cannot find stream info"},
        {tone.string(), "File \"" + tone.string() + "\" doesn't contain a video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TRun r = Probe({c.path});
        EXPECT_EQ(r.status, 1);
        // With a known message, standard error must be that one line and nothing more, prefix and
        // newline included.
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "kavori-cli: " + c.message + "\n");
        } else {
            // For text and noise the message is not fixed: it must contain "Cannot" and the path,
            // on exactly one line.
            EXPECT_TRUE(r.err.find("Cannot") != std::string::npos && r.err.find(c.path) != std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// Every file is reported; one failure makes the status 1.
TEST(ProbeCommand, SeveralFiles) {
    std::string good = clips::XvidAvi().string();
    TempDir dir;
    std::string missing = (dir / "gone.avi").string();
    // The missing file comes first, so the good one is still reported after a failure; the status
    // is 1 for the whole run.
    TRun r = Probe({missing, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavori-cli: Cannot open input file \"" + missing + "\"\n");
    ASSERT_FALSE(r.out.empty());
    // The failure is also written to standard output as the first line, which keeps the report in
    // the order the files were given.
    EXPECT_EQ(r.out[0], "Cannot open input file \"" + missing + "\"");
    EXPECT_NE(std::find(r.out.begin(), r.out.end(), "File: " + good), r.out.end());

    TRun two = Probe({good, good});
    EXPECT_EQ(two.status, 0);
    // The same file named twice is reported twice; repeated names are not merged.
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), "File: " + good), 2);

    TRun none = Probe({});
    // No operand is a usage error, status 2, with "usage" on standard error.
    EXPECT_EQ(none.status, 2);  // a command line without its operand
    EXPECT_NE(none.err.find("usage"), std::string::npos);
}
