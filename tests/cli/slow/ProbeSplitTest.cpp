// kavori-cli probe over a split recording and a Matroska file with several tracks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "engine/AvInputfileClips.h"

namespace clips = kavori::test::clips;
using kavori::test::CliPath;
using kavori::test::RunCommand;
using kavori::test::ShellQuote;

namespace {

// Runs `kavori-cli probe` on `file` with standard error thrown away, sets `status` to RunCommand's
// result (the exit code, -1 when popen fails, 128 plus the signal when the process is killed) and
// returns standard output split into lines without their line ends.
std::vector<std::string> ProbeLines(const std::string& file, int& status) {
    std::string out;
    status = RunCommand(ShellQuote(CliPath()) + " probe " + ShellQuote(file) + " 2>/dev/null", &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(ProbeCommandSlow, SplitRecordingIsOneInput) {
    kavori::test::TempDir dir;
    std::string rec = clips::SplitTransportStream(dir.path()).string();
    int status = -1;
    std::vector<std::string> lines = ProbeLines(rec, status);
    EXPECT_EQ(status, 0);
    // A fatal check, so a short output stops the test before the indexing below reads past the
    // end.
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Group of files opened:");
    EXPECT_EQ(lines[1], "#1 - \"rec.ts\"");
    EXPECT_EQ(lines[2], "#2 - \"rec.ts.001\"");
    EXPECT_EQ(lines[3], "#3 - \"rec.ts.002\"");
    // `rfind(prefix, 0) == 0` checks that the line starts with the prefix; only the duration's
    // leading "00:00:0" is fixed, so any estimate under ten seconds passes.
    EXPECT_EQ(lines[4].rfind("2 Stream(s) found - est. duration 00:00:0", 0), 0u);
    EXPECT_EQ(lines[5], "File: " + rec);
    EXPECT_EQ(lines[6], "Format: mpegts");
    EXPECT_EQ(lines[7], "Streams: 2 (video 1, audio 1)");
}

TEST(ProbeCommandSlow, MatroskaWithTwoAudioTracksAndSubtitles) {
    std::string mkv = clips::Matroska().string();
    int status = -1;
    std::vector<std::string> lines = ProbeLines(mkv, status);
    EXPECT_EQ(status, 0);
    // An exact count, so an extra or a missing line fails here instead of shifting the fixed
    // indexes below.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[2], "Format: matroska,webm");
    EXPECT_EQ(lines[3], "Streams: 4 (video 1, audio 2)");
    EXPECT_EQ(lines[7], "Audio #0: 1 channels");
    EXPECT_EQ(lines[8], "Audio #1: 2 channels");
    EXPECT_EQ(lines[9].rfind("Stream #0: Video: h264", 0), 0u) << lines[9];
    EXPECT_EQ(lines[10].rfind("Stream #1: Audio: aac", 0), 0u) << lines[10];
    EXPECT_EQ(lines[11].rfind("Stream #2: Audio: aac", 0), 0u) << lines[11];
    EXPECT_EQ(lines[12], "Stream #3: Subtitle: subrip");
}
