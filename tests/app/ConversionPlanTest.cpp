// The plan of a conversion, made before any question or write: folders,
// sizes, the video rate, and the refusals that stop a job before it starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/ConversionPlan.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"

namespace kavori {
namespace {

// Bytes per MiB; the target size setting counts in these units, so 4300 gives 4,508,876,800 bytes.
constexpr int64_t kPlanMiB = 1048576;

// The project is built on settings, so settings is declared before project and is constructed
// first; the working folder "/discs" gives the expected "/discs/film" folders.
class ConversionPlanTest : public ::testing::Test {
public:
    ConversionPlanTest() : project(settings) {
        settings.Gen_Workingfolder = "/discs";
        settings.Enc_target_size = 4300;
    }
protected:
    // "/opt/kavori" is passed as the program folder; the menu background is expected under it.
    TConversionPlan Plan() { return PlanConversion({project, settings, protectedFiles, "/opt/kavori"}); }
    // Two hours with one stereo track, its size as the probe measured it
    // (the file itself does not exist: the plan must not open it).
    void AddFilm(int64_t bytes) {
        // Durations count in days: 7200 / 86400 is one twelfth of a day, two hours.
        auto seg = test::SegmentRecord("film", 1, 1, 2 * 3600 / 86400.0);
        seg->SourceBytes = bytes;
        project.AddSegmentRecord(std::move(seg));
    }

public:
    TKavoriSettings settings;
    TProject project;
    std::vector<std::string> protectedFiles;
};

// With a 4300 MiB target, 900 MiB of originals leave room and are added, while 3000 MiB would
// leave less than 1 GiB for the rest, so they are left out and flagged as too big.
TEST_F(ConversionPlanTest, SizesComeFromTheProbeAndTheOriginalsGoWhenTheyLeaveRoom) {
    const int64_t target = 4300 * kPlanMiB;
    const struct {
        const char* what;
        bool originals;
        int64_t source;
        bool added, tooBig;
    } cases[] = {
        {"no originals", false, 900 * kPlanMiB, false, false},
        {"originals fit", true, 900 * kPlanMiB, true, false},
        {"originals leave less than 1 GiB", true, 3000 * kPlanMiB, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The project is cleared in each loop so every case plans exactly one film.
        project.Clear();
        AddFilm(c.source);
        settings.Gen_AddOriginalFilesToDvd = c.originals;
        const TConversionPlan plan = Plan();
        ASSERT_TRUE(plan.Verdict) << plan.Verdict.Cause();
        EXPECT_EQ(plan.ProjectName, "film");
        EXPECT_EQ(plan.OutputFolder, "/discs/film/VIDEO_TS");
        EXPECT_EQ(plan.ProjectFolder, "/discs/film");
        EXPECT_EQ(plan.SourceBytes, uint64_t(c.source));
        EXPECT_EQ(plan.AddOriginals, c.added);
        EXPECT_EQ(plan.OriginalsTooBig, c.tooBig);
        // The video budget is what the target leaves after the sound and, only when they are
        // added, the originals.
        const int64_t budget = target - int64_t(plan.AudioBytes) - (c.added ? c.source : 0);
        EXPECT_EQ(plan.VideoBudget, budget);
        // A duration in days times 86,400,000 gives milliseconds: two hours give 7,200,000.
        const int64_t totalMs = int64_t(project.Segment(0).Duration * 86400000.0);
        // The budget is divided by milliseconds before multiplying by 8000 (bytes per millisecond
        // to bits per second), so the remainder is dropped: 3,000,000,000 bytes over 7,200,000 ms
        // give 416 × 8000 = 3,328,000 bit/s.
        EXPECT_EQ(plan.Rate.Rate, budget / totalMs * 8000);
        const TConverterSettings& r = plan.Request.Settings;
        EXPECT_EQ(r.TargetSize, target);
        EXPECT_EQ(r.Gen_AddOriginalFilesToDvd, c.added);
        EXPECT_EQ(r.VideoBitrate, plan.Rate.Rate);
        EXPECT_EQ(r.OutputFolder, plan.OutputFolder);
        EXPECT_EQ(r.MenuBackgroundPath, "/opt/kavori/menubg.jpg");
        ASSERT_EQ(plan.Request.Titles.size(), 1u);
        EXPECT_EQ(plan.Request.Titles[0].SourceBytes, c.source);
    }
}

// A refused plan must carry a cause that names the problem: the protected file's path, or "rate".
TEST_F(ConversionPlanTest, AJobThatCannotRunIsRefusedWithItsCause) {
    const struct {
        const char* what;
        void (*arrange)(ConversionPlanTest&);
        const char* cause;
    } cases[] = {
        {"an input inside the project folder",
         [](ConversionPlanTest& t) { t.protectedFiles.push_back("/discs/film/notes.srt"); }, "/discs/film/notes.srt"},
        {"a minimum rate above the maximum",
         [](ConversionPlanTest& t) { t.settings.Enc_min_bitrate = t.settings.Enc_max_bitrate + 1; }, "rate"},
        {"sound alone fills the disc", [](ConversionPlanTest& t) { t.settings.Enc_target_size = 330; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        project.Clear();
        // Settings, project and protected files are reset in each loop, so each case differs from
        // the base job only by what its arrange step changes.
        settings = TKavoriSettings();
        settings.Gen_Workingfolder = "/discs";
        protectedFiles.clear();
        AddFilm(100 * kPlanMiB);
        // Three more segments of three days each (Duration counts in days), each with eight stereo
        // tracks: so much sound that a 330 MiB target cannot hold it.
        for (int k = 0; k < 3; ++k) project.AddSegmentRecord(test::SegmentRecord("more" + std::to_string(k), 8, 1, 3.0));
        c.arrange(*this);
        const TConversionPlan plan = Plan();
        EXPECT_FALSE(plan.Verdict);
        // find("") is always 0, so the sound-only case checks only that the plan is refused.
        EXPECT_NE(plan.Verdict.Cause().find(c.cause), std::string::npos) << plan.Verdict.Cause();
    }
}

// A title begins with a chapter at 0 whatever the project holds (a list
// that starts later, none at all), and chapters closer than a second to the
// one kept before them are one chapter: the multiplexer could only shift them
// onto later pictures, or leave them out as if they lay after the end.
TEST_F(ConversionPlanTest, TheChaptersOfATitleBeginAtZeroAndCloseOnesAreMerged) {
    // One second, in days.
    const double s = 1.0 / 86400;
    std::vector<double> crowded;
    // 999 chapters 3 ms apart: after the one at 0, the next kept one is the first at least a
    // second later, 334 × 3 ms = 1.002 s, then 2.004 s.
    for (int i = 0; i < 999; ++i) crowded.push_back(i * 0.003 * s);
    const struct {
        const char* what;
        std::vector<double> chapters, expected;
    } cases[] = {
        {"first at 1.5 s", {1.5 * s}, {0, 1.5 * s}},
        {"none", {}, {0}},
        {"unsorted, first later", {600 * s, 300 * s}, {0, 300 * s, 600 * s}},
        {"first within a second", {0.3 * s, 5 * s}, {0, 5 * s}},
        {"close ones", {0, 0.5 * s, 0.9 * s, 1.0 * s, 1.2 * s, 2.2 * s, 2.2 * s}, {0, 1.0 * s, 2.2 * s}},
        {"999 three milliseconds apart", crowded, {0, 1.002 * s, 2.004 * s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        project.Clear();
        auto seg = test::SegmentRecord("film", 1, 0);
        for (double t : c.chapters) seg->Chapters.Push(t);
        project.AddSegmentRecord(std::move(seg));
        const TConversionPlan plan = Plan();
        ASSERT_TRUE(plan.Verdict) << plan.Verdict.Cause();
        ASSERT_EQ(plan.Request.Titles.size(), 1u);
        const std::vector<double>& got = plan.Request.Titles[0].Chapters;
        ASSERT_EQ(got.size(), c.expected.size());
        // Compared in seconds with a tolerance, since fractions of a day are not exact in double.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i] * 86400, c.expected[i] * 86400, 1e-6) << i;
    }
    // What changed is said: the chapter added at the start, the merged ones.
    project.Clear();
    auto seg = test::SegmentRecord("film", 1, 0);
    // 1.5 s is kept after the added chapter at 0, and 1.503 and 1.506 merge into it, which gives
    // one info note and one warning counting 2.
    for (double t : {1.5 * s, 1.503 * s, 1.506 * s}) seg->Chapters.Push(t);
    project.AddSegmentRecord(std::move(seg));
    const TConversionPlan plan = Plan();
    ASSERT_EQ(plan.Notes.size(), 2u);
    EXPECT_EQ(plan.Notes[0].Severity, EVT_INFO);
    EXPECT_EQ(plan.Notes[0].Text, "Title 1: its first chapter lies at 00:00:01.500; a chapter at 00:00:00 begins the title");
    EXPECT_EQ(plan.Notes[1].Severity, EVT_WARNING);
    EXPECT_EQ(plan.Notes[1].Text, "Title 1: 2 chapter(s) less than 1 second(s) after the chapter before are merged into it "
                                  "(a chapter needs at least that much video of its own)");
}

// A DVD title holds 32 subtitle streams: the channels after them are not
// handed to the converter.
TEST_F(ConversionPlanTest, ATitleGetsAtMostThirtyTwoSubtitleChannels) {
    auto seg = test::SegmentRecord("film");
    // Forty subtitle channels, named film.1.srt to film.40.srt in the order they are added.
    for (int i = 0; i < 40; ++i) seg->Subtitles.Add(project.NewStt("/videos/film." + std::to_string(i + 1) + ".srt"));
    project.AddSegmentRecord(std::move(seg));
    const TConversionPlan plan = Plan();
    ASSERT_TRUE(plan.Verdict) << plan.Verdict.Cause();
    // The first 32 are kept in order, so the last kept one is film.32.srt.
    ASSERT_EQ(plan.Request.Titles[0].Subtitles.size(), 32u);
    EXPECT_EQ(plan.Request.Titles[0].Subtitles[31].FileName, "/videos/film.32.srt");
    ASSERT_EQ(plan.Notes.size(), 1u);
    EXPECT_EQ(plan.Notes[0].Severity, EVT_WARNING);
    // The warning names each dropped channel by number and file, from 33 on through 40.
    EXPECT_NE(plan.Notes[0].Text.find("\"/videos/film.avi\" has 40 subtitle channels and a DVD title holds at most 32: "
                                      "subtitle channel(s) 33 (/videos/film.33.srt), 34 (/videos/film.34.srt)"),
              std::string::npos)
        << plan.Notes[0].Text;
    EXPECT_NE(plan.Notes[0].Text.find("40 (/videos/film.40.srt) left out"), std::string::npos) << plan.Notes[0].Text;
}

} // namespace
} // namespace kavori
