// kavori-cli's manners: help and version, unknown options, "--" before file
// names, and the checks made before any work starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::CliResult;

class CliManners : public ::testing::Test {
protected:
    // Runs kavori-cli in `cwd` (the temporary folder by default) with its own
    // settings store.
    CliResult Run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        return test::RunCli(args, tmp / "cfg", cwd.empty() ? tmp.path() : cwd);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempDir tmp;
};

TEST_F(CliManners, HelpShowsEveryCommandOnStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        CliResult r = Run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        for (const char* part : {"probe", "project", "burn", "--list-writers", "--workdir", "--iso", "--version"})
            EXPECT_TRUE(Has(r.out, part)) << flag << " lacks " << part << "\n" << r.out;
    }
    // Each sub-command has its own usage; "--help" is never taken as a file.
    const struct {
        std::vector<std::string> args;
        std::string usage;
    } cases[] = {
        {{"probe", "--help"}, "usage: kavori-cli probe"},
        {{"project", "-h"}, "usage: kavori-cli project"},
        {{"burn", "--help"}, "usage: kavori-cli burn FOLDER"},
        {{"--list-writers", "--help"}, "usage: kavori-cli --list-writers"},
        {{"--workdir", ".", "--help"}, "usage: kavori-cli [--workdir DIR]"},
    };
    for (const auto& c : cases) {
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_TRUE(Has(r.out, c.usage)) << c.args[0] << "\n" << r.out;
        EXPECT_FALSE(Has(r.err, "Cannot open input file")) << r.err;
    }
}

TEST_F(CliManners, VersionNamesTheProgramAndItsLibraries) {
    CliResult r = Run({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "kavori-cli 0.")) << r.out;
    EXPECT_TRUE(Has(r.out, "FFmpeg libavcodec ")) << r.out;
    EXPECT_TRUE(Has(r.out, "libburn 1.")) << r.out;
    EXPECT_FALSE(Has(r.err, "no video file")) << r.err;
}

TEST_F(CliManners, UnknownOptionsAreErrorsInEverySubCommand) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "x.mp4"}, {"probe", "--bogus", "x.mp4"}, {"project", "--bogus", "x.mp4"},
        {"burn", ".", "--bogus"}, {"--list-writers", "--bogus"},
    };
    for (const auto& args : cases) {
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_TRUE(Has(r.err, "--bogus")) << args[0] << "\n" << r.err;
    }
}

TEST_F(CliManners, ProjectTakesSettings) {
    std::string clip = test::ClipWithFourStreams().string();
    CliResult r = Run({"project", "--set", "Aud_default_language=fr", "--set=Chap_AutoInsertChapter=False", clip});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "fr - ")) << r.out;
    EXPECT_FALSE(Has(r.err, "Aud_default_language")) << r.err;  // not taken as a file
    r = Run({"project", "--set", "No_Such=1", clip});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "No_Such")) << r.err;
}

TEST_F(CliManners, AfterTwoDashesEveryArgumentIsAFile) {
    // Names the option rules would otherwise split or strip.
    std::string clip = test::ClipWithFourStreams().string();
    for (const char* name : {"a=b.mkv", "-dash.mkv", " lead.mkv", "--set"}) fs::copy_file(clip, tmp / name);
    CliResult r = Run({"project", "--", "a=b.mkv", "-dash.mkv", " lead.mkv", "--set"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* title : {"a=b - (", "-dash - (", " lead - (", "--set - ("})
        EXPECT_TRUE(Has(r.out, title)) << title << "\n" << r.out;
    r = Run({"probe", "--", "-dash.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "File: -dash.mkv")) << r.out;
}

TEST_F(CliManners, ChecksBeforeAnyWork) {
    std::string clip = test::ClipWithFourStreams().string();
    const fs::path work = tmp / "work";
    // More than 99 titles.
    std::vector<std::string> many = {"--workdir", work.string(), "--set", "Burn_On_Dvd=False"};
    for (int i = 0; i < 100; ++i) many.push_back(clip);
    CliResult r = Run(many);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "at most 99 titles")) << r.err;
    EXPECT_FALSE(fs::exists(work / "app_4streams"));
    EXPECT_FALSE(Has(r.err, "Converting")) << r.err;

    // A writer that does not exist.
    r = Run({"--workdir", work.string(), "--device", "/dev/no-such-writer", clip});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "no writer /dev/no-such-writer")) << r.err;
    EXPECT_FALSE(fs::exists(work / "app_4streams"));

    // Values the options would not allow, and a minimum above the maximum.
    const struct {
        std::vector<std::string> sets;
        std::string message;
    } cases[] = {
        {{"Enc_target_size=-5"}, "Enc_target_size must be 330 to 8500 (MB), not -5"},
        {{"Enc_max_bitrate=500"}, "Enc_max_bitrate must be 1000000 to 9100000 (bit/s), not 500"},
        {{"Enc_min_bitrate=4000000", "Enc_max_bitrate=2000000"}, "above the maximum"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--workdir", work.string()};
        for (const auto& s : c.sets) args.insert(args.end(), {"--set", s});
        args.push_back(clip);
        r = Run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_FALSE(Has(r.err, "Project size")) << r.err;
    }
}

} // namespace
} // namespace kavori
