// kavori-cli against hostile and unlucky command lines: nodes that are no
// files named as subtitles, list files and pseudo-drives; list files that
// cannot be read; options without their values; a Ctrl-C at every stage of a
// run; control characters and huge values in what the terminal shows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"
#include "common/FileNodes.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::TempDir;

// What `timeout` answers for a run it had to end: the run hung.
constexpr int kHung = 124;

class HostileCli : public ::testing::Test {
protected:
    HostileCli() {
        // A working folder in the settings that a run must not fall back to.
        TKavoriSettings settings((tmp / "cfg" / "settings.ini").string(), TKavoriSettings::NoLoad{});
        settings.Gen_Workingfolder = (tmp / "settings-workdir").string();
        fs::create_directories(tmp / "cfg");
        settings.Save();
        fs::create_directories(tmp / "clips");
        fs::copy_file(test::ClipWithFourStreams(), tmp / "clips" / "a.mkv");
        fs::create_directories(tmp / "dvd" / "VIDEO_TS");
    }

    // Runs kavori-cli in the temporary folder with its own settings store and
    // the variables `env` ("NAME=value"). A run that hangs is ended after two
    // minutes (status kHung), so that a hang fails the test instead of
    // holding it.
    CliResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::string cmd = "cd " + test::ShellQuote(tmp.path().string()) +
                          " && env KAVORI_CONFIG_DIR=" + test::ShellQuote((tmp / "cfg").string());
        for (const std::string& e : env) cmd += " " + test::ShellQuote(e);
        cmd += " timeout -k 5 120 " + test::ShellQuote(test::CliPath());
        for (const std::string& a : args) cmd += " " + test::ShellQuote(a);
        TempDir errDir;
        const fs::path errFile = errDir / "stderr.txt";
        CliResult r;
        r.status = test::RunCommand(cmd + " 2>" + test::ShellQuote(errFile.string()) + " </dev/null", &r.out);
        r.err = test::ReadFile(errFile);
        return r;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static std::string ArgsText(const std::vector<std::string>& args) {
        std::string text;
        for (const std::string& a : args) text += " [" + a.substr(0, 80) + "]";
        return text;
    }

    TempDir tmp;
    const std::string work = (tmp / "work").string();
    const std::string clip = (tmp / "clips" / "a.mkv").string();
};

// A FIFO waits for a writer and a device reads without end: as a list file or
// as the file of a "stdio:" pseudo-drive each is refused, naming it and what
// it is, before anything opens it, and it is left as it was.
TEST_F(HostileCli, NodesThatAreNoFilesAreRefusedAsListFilesAndPseudoDrives) {
    std::vector<test::TNodeCase> nodes = test::MakeNodes(tmp / "nodes");
    ASSERT_FALSE(HasFatalFailure());
    for (const test::TNodeCase& node : nodes) {
        const std::string path = node.path.string();
        // A folder is what the system says it is when it is read.
        const std::string listReason = node.kind == "a folder" ? "Is a directory" : "it is " + node.kind;
        const struct {
            std::vector<std::string> args;
            std::string message;
        } cases[] = {
            {{"--workdir", work, "-fl", path}, "The list file \"" + path + "\" cannot be read: " + listReason},
            {{"--workdir", work, "-fl=" + path}, "The list file \"" + path + "\" cannot be read: " + listReason},
            {{"burn", (tmp / "dvd").string(), "--device", "stdio:" + path},
             "Cannot write to the pseudo-drive stdio:" + path + ": it is " + node.kind},
            {{"--workdir", work, "--device", "stdio:" + path, clip},
             "Cannot write to the pseudo-drive stdio:" + path + ": it is " + node.kind},
        };
        for (const auto& c : cases) {
            const CliResult r = Run(c.args);
            EXPECT_EQ(r.status, 1) << node.kind << ArgsText(c.args) << "\n" << r.err;
            EXPECT_TRUE(Has(r.err, c.message)) << c.message << "\n" << r.err;
            EXPECT_FALSE(fs::exists(tmp / "work" / "a")) << "converted despite" << ArgsText(c.args);
            EXPECT_TRUE(test::SameNode(node)) << node.kind << " was replaced";
        }
    }
}

// A list file that cannot be read is named, with the system's reason, never
// taken for an empty list; one larger than a project file may be is not read.
TEST_F(HostileCli, AListFileThatCannotBeReadIsNamedWithTheReason) {
    const fs::path big = tmp / "big.txt";
    test::WriteFile(big, "");
    fs::resize_file(big, (uint64_t(64) << 20) + 1);  // sparse: no disk space taken
    const struct {
        std::string list, reason;
    } cases[] = {
        {(tmp / "no-such.txt").string(), "No such file or directory"},
        {(tmp / "clips").string(), "Is a directory"},
        {big.string(), "it is larger than 64 Mb."},
    };
    for (const auto& c : cases) {
        const CliResult r = Run({"--workdir", work, "-fl", c.list});
        EXPECT_EQ(r.status, 1) << c.list << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "The list file \"" + c.list + "\" cannot be read: " + c.reason)) << r.err;
        EXPECT_FALSE(Has(r.err, "no video file given")) << r.err;
    }
    // A list file that can be read gives its files, here one that is not there.
    test::WriteFile(tmp / "list.txt", (tmp / "none.mkv").string() + "\n");
    const CliResult r = Run({"--workdir", work, "-fl", "list.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "none of the files can be converted")) << r.err;
}

// A subtitle file beside the video, or named by a project file, that is a
// FIFO is left out with a warning: it is never opened, so nothing waits.
TEST_F(HostileCli, SubtitlesThatAreNoFilesAreLeftOutWithAWarning) {
    // Named like the video's subtitles.
    fs::copy_file(clip, tmp / "clips" / "v.mkv");
    ASSERT_EQ(mkfifo((tmp / "clips" / "v.srt").c_str(), 0600), 0);
    CliResult r = Run({"project", "clips/v.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "The subtitle file \"clips/v.srt\" is a FIFO (named pipe), not an ordinary file; "
                           "it is left out"))
        << r.err;
    EXPECT_TRUE(Has(r.out, "Subtitles (0 streams)")) << r.out;

    // In a project file: saved while it was a file, a FIFO when loaded.
    test::WriteFile(tmp / "clips" / "a.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    ASSERT_EQ(Run({"project", "clips/a.mkv", "--save", "p.kavori"}).status, 0);
    ASSERT_TRUE(Has(test::ReadFile(tmp / "p.kavori"), "a.srt"));
    fs::remove(tmp / "clips" / "a.srt");
    ASSERT_EQ(mkfifo((tmp / "clips" / "a.srt").c_str(), 0600), 0);
    const std::string fifo = (tmp / "clips" / "a.srt").string();
    const std::string message = "The subtitle file \"" + fifo + "\" is a FIFO (named pipe), not an ordinary file";
    r = Run({"project", "p.kavori"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, message)) << r.err;
    r = Run({"--workdir", work, "p.kavori"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, message)) << r.err;
    EXPECT_TRUE(Has(r.err, "nothing converted")) << r.err;
}

// Every option that takes a value says so when it has none (or an empty
// one), with the status of a command line that cannot be understood, before
// any work; no run falls back to the settings' working folder.
TEST_F(HostileCli, AMissingValueIsAUsageErrorNamingTheOption) {
    const std::string dvd = (tmp / "dvd").string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"project", clip, "--save"}, "--save needs a file"},
        {{"project", clip, "--save="}, "--save needs a file"},
        {{"--workdir", work, "-file"}, "-file needs a value"},
        {{"--workdir", work, "-fl"}, "-fl needs a value"},
        {{"--workdir", work, "-FL="}, "-fl needs a value"},
        {{"--workdir", work, "-file=", clip}, "-file needs a value"},
        {{"--workdir", work, "-file", "", clip}, "-file needs a value"},
        {{"--workdir=", clip}, "--workdir needs a value"},
        {{"--workdir", "", clip}, "--workdir needs a value"},
        {{"--workdir", work, "--iso=", clip}, "--iso needs a value"},
        {{"--workdir", work, "--device", "", clip}, "--device needs a value"},
        {{"--workdir", work, clip, "--device"}, "--device needs a value"},
        {{"burn", dvd, "--device"}, "--device needs a value"},
        {{"burn", dvd, "--iso", ""}, "--iso needs a value"},
        {{"burn", dvd, "--iso", (tmp / "a.iso").string(), "--volume"}, "--volume needs a value"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << ArgsText(c.args) << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "kavori-cli: " + c.message)) << ArgsText(c.args) << "\n" << r.err;
        EXPECT_FALSE(fs::exists(work)) << "converted despite" << ArgsText(c.args);
        EXPECT_FALSE(fs::exists(tmp / "settings-workdir")) << "converted despite" << ArgsText(c.args);
        EXPECT_FALSE(fs::exists(tmp / "a.iso")) << "written despite" << ArgsText(c.args);
        EXPECT_FALSE(fs::exists(tmp / "p.kavori.kavori")) << ArgsText(c.args);
    }
    // "-auto" alone is no mistake: it leaves the automatic conversion off.
    const CliResult r = Run({"--workdir", work, "-auto"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "no video file given")) << r.err;
}

// A Ctrl-C is heard from the first instant of a conversion or a burn, and
// said the same way at every stage: the interrupt line, status 1, no
// disc and no image. The run interrupts itself through its test hook
// (KAVORI_CLI_TEST_SIGINT_AT), a Ctrl-C at exactly that stage.
TEST_F(HostileCli, ACtrlCAtAnyStageEndsTheRunAsACancel) {
    const std::string iso = (tmp / "out.iso").string();
    const std::string dvd = (tmp / "dvd").string();
    const std::vector<std::string> convert = {"--workdir", work, "--yes", clip};
    const std::vector<std::string> convertToImage = {"--workdir", work, "--yes", "--iso", iso, clip};
    const std::vector<std::string> burn = {"burn", dvd, "--iso", iso, "--yes"};
    const char* const converting = "Interrupted: cancelling the conversion...";
    const char* const writing = "Interrupted: aborting the write...";
    const struct {
        std::vector<std::string> args;
        std::string stage;
        std::vector<std::string> said;
    } cases[] = {
        {convert, "start", {converting}},
        {convert, "session", {converting}},
        {convert, "files", {converting}},
        {convert, "probed", {converting}},
        {convertToImage, "start", {converting}},
        {convertToImage, "probed", {converting}},
        {burn, "start", {writing, "kavori-cli: burn cancelled"}},
        {burn, "burn", {writing, "kavori-cli: burn cancelled"}},
        {{"check", dvd}, "start", {"kavori-cli: check interrupted"}},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args, {"KAVORI_CLI_TEST_SIGINT_AT=" + c.stage});
        const std::string what = c.args[0] + " at " + c.stage;
        EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
        for (const std::string& line : c.said) EXPECT_TRUE(Has(r.err, line)) << what << ": " << line << "\n" << r.err;
        EXPECT_FALSE(fs::exists(tmp / "work" / "a" / "VIDEO_TS" / "VIDEO_TS.IFO")) << what;
        EXPECT_FALSE(fs::exists(iso)) << what;
        EXPECT_FALSE(Has(r.out, "/VIDEO_TS")) << what << "\n" << r.out;
    }
}

// Names from outside (a list file's lines, an option) reach the terminal
// with their control characters escaped: nothing they hold can clear the
// screen, retitle the window or start an escape sequence.
TEST_F(HostileCli, ControlCharactersFromOutsideAreShownEscaped) {
    test::WriteFile(tmp / "list.txt", "clips/\x1b]0;owned\x07x.mkv\nclips/\x1b[2J\xc2\x9b" "1m.mkv\n");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } cases[] = {
        {{"--workdir", work, "-fl", "list.txt"}, {"\\x1b]0;owned\\x07x.mkv", "\\x1b[2J\\u009b1m.mkv"}},
        {{"--workdir", work, "--bogus\x1b[2J", clip}, {"--bogus\\x1b[2J"}},
        {{"project", "--set", "\x1b[2J", clip}, {"--set takes Name=Value, not \"\\x1b[2J\""}},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_NE(r.status, 0) << ArgsText(c.args);
        for (const char* raw : {"\x1b", "\x07", "\xc2\x9b"}) EXPECT_FALSE(Has(r.err, raw)) << ArgsText(c.args) << "\n" << r.err;
        for (const std::string& text : c.shown) EXPECT_TRUE(Has(r.err, text)) << text << "\n" << r.err;
    }
}

// A value of a project file far longer than any real one (a path of a
// megabyte) is cut in the message that quotes it, which says how long it was.
TEST_F(HostileCli, HugeValuesInAProjectFileGiveShortMessages) {
    ASSERT_EQ(Run({"project", "clips/a.mkv", "--save", "p.kavori"}).status, 0);
    const std::string saved = test::ReadFile(tmp / "p.kavori");
    const std::string huge(1 << 20, 'x');
    const struct {
        std::string from, to, said;
    } cases[] = {
        {"\"file\": \"clips/a.mkv\"", "\"file\": \"clips/" + huge + ".mkv\"", "These files were not found"},
        {"\"language\": \"", "\"language\": \"" + huge, "is not a language code"},
        {"\"tv_screen\": \"", "\"tv_screen\": \"" + huge, "is not one of"},
    };
    for (const auto& c : cases) {
        std::string text = saved;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        test::WriteFile(tmp / "huge.kavori", text);
        const CliResult r = Run({"project", "huge.kavori"});
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err.substr(0, 2000);
        EXPECT_LT(r.err.size(), 4096u) << c.said;
        EXPECT_TRUE(Has(r.err, "\xE2\x80\xA6 (")) << r.err.substr(0, 2000);
        EXPECT_TRUE(Has(r.err, " bytes)")) << r.err.substr(0, 2000);
    }
}

} // namespace
} // namespace kavori
