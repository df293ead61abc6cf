/*
 * Tests the rules behind a job: the sound estimate of a segment, the video bit rate from a byte
 * budget and a duration within a minimum and a maximum, the project name from a file name, the
 * length limit on the output folder and which folders may be erased. Segment builds bare records
 * with a duration in days and one stream entry per channel count. The erase test builds real
 * folders, a file and a symbolic link in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/JobPlanning.h"
#include "app/SegmentData.h"
#include "common/Fixtures.h"

using namespace kavori;
namespace fs = std::filesystem;

namespace {

// Duration is stored in days; each channel count gives one stream entry (0 for video), and
// audioFormat picks the estimate.
TSegmentData Segment(double seconds, std::vector<int> channels, uint8_t audioFormat = 0) {
    TSegmentData s;
    s.Duration = seconds / 86400.0;
    for (int c : channels) s.Streams.push_back({"", c});
    s.AudioFormat = audioFormat;
    return s;
}

TEST(JobPlanning, WorkedExampleTwoHoursStereo) {
    // 4300 MB target, two hours, video entry + one stereo entry: 640 kbit/s of
    // estimated sound, 4,368,000 bit/s of video.
    TSegmentData s = Segment(7200, {0, 2});
    // 640 is 448 for the video entry with no channels plus 192 for the stereo one, as format 0
    // gives in AudioRateByFormat; 640,000 bit/s × 7200 s / 8 is the 576,000,000 bytes below.
    EXPECT_EQ(SegmentAudioRate(s), 640);
    EXPECT_EQ(SegmentAudioBytes(s), 576000000);
    int64_t target = 4300LL * 1048576;
    // 4,508,876,800 - 576,000,000 = 3,932,876,800 bytes over 7,200,000 ms is 546 whole bytes per
    // ms, times 8000 gives 4,368,000; the last two arguments are the minimum and the maximum.
    auto d = ComputeVideoBitrate(target - SegmentAudioBytes(s), 7200000, 0, 9100000);
    EXPECT_EQ(d.Rate, 4368000);
    auto floored = ComputeVideoBitrate(target - SegmentAudioBytes(s), 7200000, 6000000, 9100000);
    EXPECT_EQ(floored.Rate, 6000000);
    // The whole target over one minute would be far above the maximum, so the rate stops at
    // 9,100,000.
    auto capped = ComputeVideoBitrate(target, 60000, 0, 9100000);
    EXPECT_EQ(capped.Rate, 9100000);
}

TEST(JobPlanning, AudioRateByFormat) {
    const struct {
        std::vector<int> channels;
        uint8_t format;
        int64_t rate;
    } cases[] = {
        {{0, 2, 6}, 0, 448 + 192 + 448}, {{0, 2, 6}, 1, 1088}, {{0, 2, 6}, 2, 192},
        {{0, 2, 6}, 3, 768 * 8},         {{0, 2}, 7, 0},
    };
    // Formats 0 and 1 give the same total here (1088), format 3 gives 768 × 8 and format 7
    // nothing.
    for (const auto& c : cases) EXPECT_EQ(SegmentAudioRate(Segment(1, c.channels, c.format)), c.rate);
}

TEST(JobPlanning, ProjectNames) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"/v/Holiday 2024.avi", "Holiday 2024"},
        {"/v/  spaced  .mkv", "spaced"},
        {"/v/.avi", FallbackProjectName},
        {"/v/   .avi", FallbackProjectName},
        {"/v/...avi", FallbackProjectName},  // ".." must never climb out of the working folder
        {"/v/clip", "clip"},
    };
    // Names are trimmed of spaces, and a name left empty or made only of dots becomes
    // FallbackProjectName.
    for (const auto& c : cases) EXPECT_EQ(ProjectNameFromFile(c.file), c.name) << c.file;
}

TEST(JobPlanning, OutputFolderIsShortenedBelow256) {
    EXPECT_EQ(OutputFolderFor("/work", "a"), "/work/a/VIDEO_TS");
    // A trailing slash on the working folder is not doubled.
    EXPECT_EQ(OutputFolderFor("/work/", "a"), "/work/a/VIDEO_TS");
    std::string work = "/w/" + std::string(150, 'x');
    std::string name(200, 'n');
    std::string out = OutputFolderFor(work, name);
    // The output folder plus the longest file name written in it must stay below 256 characters.
    EXPECT_LT(out.size() + std::string("/VTS_01_1.VOB").size(), 256u);
    EXPECT_EQ(out.rfind(work + "/nnn", 0), 0u);
    EXPECT_EQ(ProjectFolderOf(out).substr(0, work.size() + 1), work + "/");
    // Multi-byte names are cut between characters.
    std::string cut = OutputFolderFor(work, std::string(40, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(100, 'b'));
    // Each lead byte 0xC3 must still be followed by its 0xA9, so no character is cut in half.
    for (size_t i = 0; i + 1 < cut.size(); ++i)
        if (static_cast<unsigned char>(cut[i]) == 0xC3) EXPECT_EQ(static_cast<unsigned char>(cut[i + 1]), 0xA9);
    // A working folder that leaves no room still gives a project folder of its own.
    std::string deep = "/" + std::string(250, 'd');
    // Even a 251-character working folder gives a project folder below it.
    EXPECT_NE(ProjectFolderOf(OutputFolderFor(deep, "movie")), deep);
    EXPECT_NE(ProjectFolderOf(OutputFolderFor(deep, "movie")), deep + "/");
}

// A working folder so deep that no name fits below 256 characters still
// gives a project folder named after the video (shortened when long), never
// a meaningless letter.
TEST(JobPlanning, ADeepWorkingFolderKeepsTheVideosName) {
    // 545 characters: no name fits below 256 here.
    const std::string deep = "/" + std::string(544, 'w');
    const struct {
        std::string work, name, leaf;
    } cases[] = {
        {deep, "holiday", "holiday"},
        {deep, "Summer holiday in the mountains with the whole family", "Summer holiday in the mountains "},
        {deep, std::string(20, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(20, 'b'),
         std::string(20, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"/work", std::string(300, 'n'), std::string(227, 'n')},  // below 256 with "/VIDEO_TS/VIDEO_TS.BUP"
    };
    for (const auto& c : cases) {
        const std::string project = ProjectFolderOf(OutputFolderFor(c.work, c.name));
        // A cut that ends in a space loses it; 300 n's give 227, since "/work/" (6) + 227 +
        // "/VIDEO_TS/VIDEO_TS.BUP" (22) = 255.
        EXPECT_EQ(project, c.work + "/" + (c.leaf.back() == ' ' ? c.leaf.substr(0, c.leaf.size() - 1) : c.leaf))
            << c.name;
    }
}

// Only an existing real folder strictly inside the working folder may be erased; trailing slashes
// do not matter, and "proj/.." names the working folder itself.
TEST(JobPlanning, OnlyRealFoldersInsideTheWorkingFolderAreErasable) {
    test::TempDir tmp;
    fs::path work = tmp / "work";
    fs::create_directories(work / "proj");
    fs::create_directories(tmp / "elsewhere");
    // A link inside the working folder that leads outside it.
    fs::create_directory_symlink(tmp / "elsewhere", work / "link");
    std::ofstream(work / "file.txt") << "x";
    EXPECT_TRUE(IsErasableProjectFolder(work.string(), (work / "proj").string()));
    EXPECT_TRUE(IsErasableProjectFolder(work.string() + "/", (work / "proj").string() + "/"));
    EXPECT_FALSE(IsErasableProjectFolder(work.string(), work.string()));
    EXPECT_FALSE(IsErasableProjectFolder(work.string(), (work / "link").string()));
    EXPECT_FALSE(IsErasableProjectFolder(work.string(), (work / "file.txt").string()));
    EXPECT_FALSE(IsErasableProjectFolder(work.string(), (tmp / "elsewhere").string()));
    EXPECT_FALSE(IsErasableProjectFolder(work.string(), (work / "proj" / "..").string()));
    EXPECT_FALSE(IsErasableProjectFolder(work.string(), (work / "missing").string()));
}

} // namespace
