// kavori-cli project FILE...: the project tree as text, warnings, exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::Lines;
using test::TempDir;

// Each test gets a settings store of its own in a temporary folder, so the defaults printed in the
// tree come from the values below.
class ProjectCli : public ::testing::Test {
protected:
    ProjectCli() {
        // A store of our own: audio language "en", no small-segment rule.
        TKavoriSettings settings((config / "settings.ini").string(), TKavoriSettings::NoLoad{});
        settings.Aud_default_language = "en";
        // A subtitle found beside a video is listed under this language, as "de - long" in the
        // thirteen-minute test.
        settings.Stt_default_language = "de";
        settings.Chap_dont_insert_in_small_segments = false;
        settings.Save();
    }

    // Prepends the "project" command and points the run at this fixture's config folder.
    CliResult Run(const std::vector<std::string>& files) {
        std::vector<std::string> args{"project"};
        args.insert(args.end(), files.begin(), files.end());
        return test::RunCli(args, config.path());
    }

    TempDir config;
};

TEST_F(ProjectCli, FourStreamClip) {
    std::string clip = test::ClipWithFourStreams().string();
    CliResult r = Run({clip});
    const std::vector<std::string> out = Lines(r.out);
    EXPECT_EQ(r.status, 0) << r.err;
    // The report must be long enough to hold the fixed lines compared below.
    ASSERT_GE(out.size(), 16u);
    // Lines whose codec details depend on the FFmpeg build are compared by their start.
    struct Line {
        size_t index;
        const char* text;
        bool prefix;
    } lines[] = {
        {0, "app_4streams - (~ 1 min.)", false},
        {1, "  Audio (2 streams)", false},
        {2, "    en - mp2, 48000 Hz, stereo", true},
        {3, "    en - mp2, 48000 Hz, mono", true},
        {4, "  Subtitles (0 streams)", false},
        {5, "  Chapters (1)", false},
        {6, "    #1 - 00:00:00", false},
        {7, "  Source Details", false},
        {8, "    Input file type: matroska,webm", false},
        {9, "    Duration: 00:00:0", true},
        {10, "    Aspect ratio: 1.3333 (4:3)", false},
        {11, "    Automatic size: FullScreen (4:3)", false},
    };
    // For a prefix entry, rfind(text, 0) == 0 checks that the line starts with the text; other
    // entries must match whole.
    for (const Line& l : lines) {
        if (l.prefix) EXPECT_EQ(out[l.index].rfind(l.text, 0), 0u) << out[l.index];
        else EXPECT_EQ(out[l.index], l.text);
    }
    EXPECT_EQ(out[12], "    Stream count: 4");
    EXPECT_EQ(out[13].rfind("    #1 - Video: mpeg4", 0), 0u) << out[13];
    EXPECT_EQ(out[16].rfind("    #4 - Subtitle: subrip", 0), 0u) << out[16];
    // 750 Kb. is 768000 bytes divided by 1024.
    EXPECT_EQ(out.back(), "1 video(s), ~ 00:00:02 - 750 Kb. on media") << "2 s x 384000 bytes = 768000";
}

// The same file given twice makes two separate segments, and each one carries its own chapters and
// its own subtitle.
TEST_F(ProjectCli, ThirteenMinutesSameFileTwiceAndSubtitleBeside) {
    TempDir dir;
    fs::copy_file(test::ThirteenMinuteClip(), dir / "long.mkv");
    { std::ofstream(dir / "long.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n"; }
    std::string clip = (dir / "long.mkv").string();
    CliResult r = Run({clip, clip});
    const std::vector<std::string> out = Lines(r.out);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> segments, chapters;
    // Lines with no leading space are the segment headers and the closing summary; chapter lines
    // are indented by four spaces, start with "#" and hold a time.
    for (const std::string& line : out) {
        if (!line.empty() && line[0] != ' ') segments.push_back(line);
        if (line.rfind("    #", 0) == 0 && line.find(" - 00:") != std::string::npos) chapters.push_back(line);
    }
    // The total is twice thirteen minutes, 00:26:00.
    EXPECT_EQ(segments, (std::vector<std::string>{"long - (~ 13 min.)", "long - (~ 13 min.)",
                                                  "2 video(s), ~ 00:26:00 - 571 Mb. on media"}));
    std::vector<std::string> four = {"    #1 - 00:00:00", "    #2 - 00:05:00", "    #3 - 00:10:00", "    #4 - 00:15:00"};
    std::vector<std::string> both = four;
    both.insert(both.end(), four.begin(), four.end());
    // Each segment has the same four chapters in the same order, so the two lists follow one
    // another.
    EXPECT_EQ(chapters, both);
    int subtitleEntries = 0;
    // Counts whole-line matches, so a subtitle entry must appear exactly as "    de - long", once
    // per segment.
    for (const std::string& line : out) subtitleEntries += line == "    de - long";
    EXPECT_EQ(subtitleEntries, 2);
    EXPECT_NE(std::find(out.begin(), out.end(), "  Subtitles (1 streams)"), out.end());
}

// A missing file and an audio-only file are refused with warnings, while the good clip between
// them is still loaded; one refusal makes the status 1.
TEST_F(ProjectCli, RejectedFilesPrintWarningsAndExitWithOne) {
    TempDir dir;
    std::string missing = (dir / "missing.avi").string();
    std::string audio = test::AudioOnlyClip().string();
    CliResult r = Run({missing, test::ClipWithFourStreams().string(), audio});
    const std::vector<std::string> out = Lines(r.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File \"" + missing + "\" is unsupported or not A/V file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File \"" + audio + "\" not added (doesn't contain a video stream)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("At least one file can't be converted.\nSee the log for more details."), std::string::npos)
        << r.err;
    // The tree holds only the accepted clip, and the summary counts one video.
    EXPECT_EQ(out.front(), "app_4streams - (~ 1 min.)");
    EXPECT_EQ(out.back().rfind("1 video(s), ~ ", 0), 0u);
}

TEST_F(ProjectCli, OnlyRejectedFiles) {
    TempDir dir;
    CliResult r = Run({(dir / "none.mkv").string()});
    const std::vector<std::string> out = Lines(r.out);
    EXPECT_EQ(r.status, 1);
    // With no file accepted, standard output holds only the empty-list hint.
    EXPECT_EQ(out, std::vector<std::string>{"Drag && drop video files to the list or click the add button"});
}

} // namespace
} // namespace kavori
