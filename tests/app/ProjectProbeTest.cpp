// AddPendingFiles over real (tiny) clips probed by the engine.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::RecordingHost;
using test::TempDir;

// Runs AddPendingFiles over real clips, so the engine probes each file; the fixture keeps only
// warnings and errors, formatted, in the order logged.
class ProjectProbe : public ::testing::Test {
protected:
    ProjectProbe() : settings("", TKavoriSettings::NoLoad{}), project(settings, &host) {
        // Default languages for audio and subtitles are en and fr, which later checks find on
        // probed streams and attached subtitle channels.
        settings.Aud_default_language = "en";
        settings.Stt_default_language = "fr";
        project.OnLogMessage = [this](const void*, TSeverity sev, const std::string& fmt, const TLogArgs& args) {
            if (sev == EVT_WARNING || sev == EVT_ERROR) warnings.push_back(FormatOrRaw(fmt, args));
        };
    }
    // Queues the files and adds them as one batch; the result is false when any file of the batch
    // is refused, and PendingFiles is empty afterwards.
    bool Add(const std::vector<std::string>& files) {
        project.PendingFiles = files;
        return project.AddPendingFiles();
    }

    RecordingHost host;
    TKavoriSettings settings;
    TProject project;
    std::vector<std::string> warnings;
};

TEST_F(ProjectProbe, FourStreamClipGivesTwoAudioEntriesAndFourLanguages) {
    std::string clip = test::ClipWithFourStreams().string();
    ASSERT_TRUE(Add({clip}));
    ASSERT_EQ(project.Count(), 1);
    EXPECT_TRUE(project.PendingFiles.empty());
    EXPECT_EQ(project.ProbeQueueSize(), 0u);
    const TSegmentData& seg = project.Segment(0);
    EXPECT_EQ(seg.File, clip);
    EXPECT_EQ(seg.FileType, "matroska,webm");
    // Duration is in days; × 86400 gives seconds, about 2 s here.
    EXPECT_NEAR(seg.Duration * 86400, 2.0, 0.2);
    EXPECT_NEAR(seg.AspectRatio, 4.0 / 3, 1e-4);
    ASSERT_EQ(seg.Streams.size(), 4u);
    EXPECT_EQ(seg.Languages, (std::vector<std::string>{"en", "en", "en", "en"}));
    // Only streams 1 and 2 carry channels, and AudioStreamCount counts exactly those two.
    EXPECT_EQ(seg.Streams[0].Channels, 0);
    EXPECT_EQ(seg.Streams[1].Channels, 2);
    EXPECT_EQ(seg.Streams[2].Channels, 1);
    EXPECT_EQ(seg.Streams[3].Channels, 0);
    EXPECT_EQ(seg.AudioStreamCount(), 2);
    EXPECT_EQ(seg.Streams[1].Description.rfind("Audio: mp2", 0), 0u) << seg.Streams[1].Description;
    EXPECT_EQ(AudioGroupText(seg), "Audio (2 streams)");
    EXPECT_EQ(AudioEntryText(seg, 0).rfind("en - mp2", 0), 0u);
    // A clip of about 2 s gets only the chapter at 0.
    EXPECT_EQ(seg.Chapters.Count(), 1);  // short segment
    EXPECT_EQ(seg.Subtitles.Count(), 0);
    EXPECT_EQ(seg.AudioFormat, af_automatic);
    EXPECT_TRUE(host.batch.empty());
    // The host heard of one append, at index 0, and is no longer busy.
    EXPECT_EQ(host.appended, std::vector<int>{0});
    EXPECT_EQ(host.busy, 0);
}

TEST_F(ProjectProbe, SameFileTwiceGivesTwoSegments) {
    std::string clip = test::ClipWithFourStreams().string();
    // The same path twice is not merged: each copy becomes its own segment.
    ASSERT_TRUE(Add({clip, clip}));
    ASSERT_EQ(project.Count(), 2);
    EXPECT_EQ(project.Segment(0).File, project.Segment(1).File);
    EXPECT_EQ(project.Summary().CountText, "Number of video segments: 2");
}

TEST_F(ProjectProbe, SameNamedSubtitleFileIsAttached) {
    TempDir dir;
    fs::copy_file(test::ClipWithFourStreams(), dir / "movie.mkv");
    { std::ofstream(dir / "movie.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n"; }
    // A .srt with the video's stem in the same folder is attached on probing, in fr and the
    // settings' font.
    ASSERT_TRUE(Add({(dir / "movie.mkv").string()}));
    const TSttList& channels = project.Segment(0).Subtitles;
    ASSERT_EQ(channels.Count(), 1);
    EXPECT_EQ(channels.Items(0).File, (dir / "movie.srt").string());
    EXPECT_EQ(channels.Items(0).Language, "fr");
    EXPECT_EQ(channels.Items(0).FontName, settings.Stt_font_name);
    EXPECT_EQ(SubtitleEntryText(channels.Items(0)), "fr - movie");
}

TEST_F(ProjectProbe, ThirteenMinutesWithFiveMinuteChapters) {
    settings.Chap_dont_insert_in_small_segments = false;
    // Thirteen minutes with a 5-minute interval give chapters at 0, 5, 10 and 15; × 1440 turns
    // days into minutes.
    ASSERT_TRUE(Add({test::ThirteenMinuteClip().string()}));
    std::vector<double> chapters = project.Segment(0).Chapters.Values();
    ASSERT_EQ(chapters.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(chapters[size_t(i)] * 1440, 5.0 * i, 1e-9);
    EXPECT_EQ(SegmentNodeText(project.Segment(0)), "app_13min - (~ 13 min.)");
    // The small-segment rule (minimum 15 minutes) applies to later segments only.
    settings.Chap_dont_insert_in_small_segments = true;
    // The rule is read when a segment is added, so switching it on changes only segment 1; segment
    // 0 keeps its four chapters.
    ASSERT_TRUE(Add({test::ThirteenMinuteClip().string()}));
    EXPECT_EQ(project.Segment(1).Chapters.Count(), 1);
    EXPECT_EQ(project.Segment(0).Chapters.Count(), 4);
}

TEST_F(ProjectProbe, RejectedFilesWarnOncePerFileAndOnceForTheBatch) {
    TempDir dir;
    std::string missing = (dir / "missing.avi").string();
    std::string text = (dir / "notes.avi").string();
    { std::ofstream(text) << "this is not a video file at all\n"; }
    std::string audio = test::AudioOnlyClip().string();
    std::string good = test::ClipWithFourStreams().string();
    // One good file in four: it is still added, but the batch returns false.
    EXPECT_FALSE(Add({missing, good, text, audio}));
    EXPECT_EQ(project.Count(), 1);
    std::vector<std::string> expected = {
        "File \"" + missing + "\" is unsupported or not A/V file",
        "File \"" + text + "\" is unsupported or not A/V file",
        "File \"" + audio + "\" not added (doesn't contain a video stream)",
    };
    // "See the log" leads to the cause: the probe's own error and the
    // media library's reason come before each refusal.
    std::vector<std::string> logged = {
        "Cannot open input file \"" + missing + "\"",
        expected[0],
        "Cannot open input file \"" + text + "\"",
        "notes.avi: Invalid data found when processing input",
        expected[1],
        expected[2],
    };
    // Each unreadable file logs its cause before its refusal; the audio-only clip logs the refusal
    // alone.
    EXPECT_EQ(warnings, logged);
    // The host's status gets only the refusals, and one batch message covers the whole batch.
    EXPECT_EQ(host.status, expected);
    EXPECT_EQ(host.batch,
              std::vector<std::string>{"At least one file can't be converted.\nSee the log for more details."});
    EXPECT_TRUE(project.PendingFiles.empty());
}

TEST_F(ProjectProbe, UnsupportedCodecRejectsTheFile) {
    std::string good = test::ClipWithFourStreams().string();
    // "mp2" matches the clip's audio stream; the match is case-sensitive, so "MP2" below refuses
    // nothing.
    project.UnsupportedCodecs = {"wmv3", "WVP2", "mp2"};
    EXPECT_FALSE(Add({good}));
    EXPECT_EQ(project.Count(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    // The file name without folder and the first refused stream's description.
    EXPECT_EQ(warnings[0].rfind("File \"app_4streams.mkv\" not added (no support for Stream \"Audio: mp2", 0), 0u)
        << warnings[0];
    // The test is case-sensitive.
    warnings.clear();
    project.UnsupportedCodecs = {"MP2"};
    EXPECT_TRUE(Add({good}));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ProjectProbe, PictureBecomesTheBackground) {
    TempDir dir;
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    std::string png = (dir / "Back.PNG").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    std::string broken = (dir / "broken.jpg").string();
    { std::ofstream(broken) << "no jpeg"; }
    // A picture adds no segment: the host receives it as the background, 8×6, converted to RGB888,
    // and the call returns true.
    EXPECT_TRUE(Add({png}));
    EXPECT_EQ(project.Count(), 0);
    EXPECT_EQ(host.background.size(), QSize(8, 6));
    EXPECT_EQ(host.background.format(), QImage::Format_RGB888);
    // A .jpg that does not decode is refused with one batch message.
    EXPECT_FALSE(Add({broken}));
    EXPECT_EQ(project.Count(), 0);
    EXPECT_EQ(host.batch.size(), 1u);
}

TEST_F(ProjectProbe, AutomaticConversionStartsAfterTheBatch) {
    project.AutoConvert = true;
    EXPECT_TRUE(Add({test::ClipWithFourStreams().string()}));
    // AutoConvert is cleared once the first batch starts a conversion, so the second batch starts
    // none.
    EXPECT_FALSE(project.AutoConvert);
    EXPECT_EQ(host.conversions, 1);
    EXPECT_TRUE(Add({test::ClipWithFourStreams().string()}));
    EXPECT_EQ(host.conversions, 1);
}

TEST_F(ProjectProbe, DroppedFilesSplitIntoSubtitlesAndVideos) {
    std::string good = test::ClipWithFourStreams().string();
    ASSERT_TRUE(Add({good}));
    // A subtitle dropped on no segment goes through the file adding and is refused there.
    TempDir dir;
    std::string srt = (dir / "lonely.srt").string();
    { std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n"; }
    // -1 means no segment: the subtitle goes through file adding, is refused there, and the call
    // returns false with one batch message.
    EXPECT_FALSE(project.DropFiles(-1, {srt}));
    EXPECT_EQ(project.Count(), 1);
    EXPECT_EQ(host.batch.size(), 1u);
    // Onto a segment: the subtitle is attached, the video becomes a segment.
    EXPECT_TRUE(project.DropFiles(0, {srt, good}));
    EXPECT_EQ(project.Count(), 2);
    EXPECT_EQ(project.Segment(0).Subtitles.Count(), 1);
    EXPECT_EQ(project.Segment(1).Subtitles.Count(), 0);
}

TEST_F(ProjectProbe, NothingIsAddedWhileConverting) {
    project.Converting = true;
    // While converting nothing is probed or added, yet the pending list is still cleared.
    EXPECT_FALSE(Add({test::ClipWithFourStreams().string()}));
    EXPECT_EQ(project.Count(), 0);
    EXPECT_TRUE(project.PendingFiles.empty());
}

} // namespace
} // namespace kavori
