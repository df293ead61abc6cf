/*
 * Exercises the project model and the segment text helpers without probing any media: segments
 * come from ready-made records, so each test can set exact durations, streams and languages. The
 * fixture wires one project to in-memory settings and a recording host, and keeps every log
 * message already formatted, so tests compare warnings as plain text. Table-driven tests rebuild
 * the project for each case, because one fixture serves the whole loop. Durations and chapter
 * positions are fractions of a day, as the duration arithmetic in the tree node checks shows.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"

namespace kavori {
namespace {

using test::kMinute;
using test::kSecond;
using test::RecordingHost;

// One captured log message: its severity and the text after FormatOrRaw has filled in the
// arguments.
struct LogLine {
    TSeverity severity;
    std::string text;
};

class ProjectModel : public ::testing::Test {
protected:
    // Members are built in declaration order, so host and settings already exist when project is
    // given both of them here; declaring project above them would hand it unconstructed objects.
    ProjectModel() : settings("", TKavoriSettings::NoLoad{}), project(settings, &host) {
        // Every message the project logs lands in log in order, which lets the subtitle tests
        // count and compare warnings exactly.
        project.OnLogMessage = [this](const void*, TSeverity sev, const std::string& fmt, const TLogArgs& args) {
            log.push_back({sev, FormatOrRaw(fmt, args)});
        };
    }

    // A segment named `name` without probing: one video and `audio` stereo streams.
    int AddRecord(const std::string& name, double duration = 10 * kMinute, int audio = 1) {
        // Returns the index AddSegmentRecord gives the new segment, which the tests then pass to
        // the chapter and subtitle calls.
        return project.AddSegmentRecord(test::SegmentRecord(name, audio, 1, duration));
    }

    // The segment names in list order as one string, such as "ABCD" after adding A to D.
    std::string Order() const { return test::SegmentOrder(project); }

    // Chapter positions of segment seg in days, as stored.
    std::vector<double> Chapters(int seg) const { return project.Segment(seg).Chapters.Values(); }

    RecordingHost host;
    TKavoriSettings settings;
    TProject project;
    std::vector<LogLine> log;
};

TEST_F(ProjectModel, Moves) {
    struct Case {
        const char* what;
        std::set<int> selection;
        int op;  // 0 up, 1 down, 2 drop before target, 3 drop after target
        int target;
        const char* order;
        int targetIndex;  // new index of the target, -1 when nothing moved
    } cases[] = {
        {"down A B", {0, 1}, 1, 0, "CABD", 0},
        {"down B", {1}, 1, 0, "ACBD", 1},
        {"down A C", {0, 2}, 1, 0, "BDAC", 1},
        {"down last", {3}, 1, 0, "ABCD", -1},
        {"up C D", {2, 3}, 0, 0, "ACDB", 3},
        {"up B D", {1, 3}, 0, 0, "BDAC", 2},
        {"up first", {0, 2}, 0, 0, "ABCD", -1},
        {"drop A before D", {0}, 2, 3, "BCAD", 3},
        {"drop A after D", {0}, 3, 3, "BCDA", 2},
        {"drop A C after B", {0, 2}, 3, 1, "BACD", 0},
        {"drop C D before A", {2, 3}, 2, 0, "CDAB", 2},
        {"drop onto itself", {1, 2}, 2, 2, "ABCD", -1},
        {"drop nothing", {}, 2, 2, "ABCD", -1},
        {"out of range", {7}, 1, 0, "ABCD", -1},
    };
    for (const Case& c : cases) {
        while (project.Count()) project.RemoveSegments({0});
        // The project is emptied and refilled with A, B, C, D before each case, so every case
        // starts from A at 0 through D at 3. For "drop A before D", selection {0} with target 3
        // gives BCAD and D ends at index 3; "out of range" selects 7, which moves nothing and
        // yields -1.
        for (const char* n : {"A", "B", "C", "D"}) AddRecord(n);
        int result = -1;
        // op picks the call; MoveTo's last argument is true for a drop after the target and false
        // for a drop before it.
        switch (c.op) {
        case 0: result = project.MoveUp(c.selection); break;
        case 1: result = project.MoveDown(c.selection); break;
        case 2: result = project.MoveTo(c.selection, c.target, false); break;
        case 3: result = project.MoveTo(c.selection, c.target, true); break;
        }
        EXPECT_EQ(Order(), c.order) << c.what;
        EXPECT_EQ(result, c.targetIndex) << c.what;
    }
}

TEST_F(ProjectModel, RemoveSegmentsAndReadOnlyWhileConverting) {
    for (const char* n : {"A", "B", "C", "D"}) AddRecord(n);
    // While Converting is set, each edit below is refused with false or -1, and the order stays
    // ABCD.
    project.Converting = true;
    EXPECT_FALSE(project.RemoveSegments({1}));
    EXPECT_EQ(project.MoveDown({0}), -1);
    EXPECT_FALSE(project.AddChapter(0, kMinute));
    EXPECT_FALSE(project.SetAudioLanguage(0, 0, "fr"));
    EXPECT_FALSE(project.AddSubtitleFiles(0, {"/x.srt"}));
    EXPECT_EQ(Order(), "ABCD");
    project.Converting = false;
    // Index 9 lies beyond the four segments and is skipped; the call still succeeds because B and
    // D go, leaving AC.
    EXPECT_TRUE(project.RemoveSegments({1, 3, 9}));
    EXPECT_EQ(Order(), "AC");
    // A removal reports a summary to the host; the last one counts the two remaining segments.
    ASSERT_FALSE(host.summaries.empty());
    EXPECT_EQ(host.summaries.back().SegmentCount, 2);
}

TEST_F(ProjectModel, ChapterEdits) {
    struct Case {
        const char* what;
        int op;  // 0 add, 1 change, 2 remove
        int index;
        double position;
        bool changed;
        std::vector<double> after;
    } cases[] = {
        {"add at the end", 0, 0, 15 * kMinute, true, {0, 5 * kMinute, 10 * kMinute, 15 * kMinute}},
        {"add in the middle sorts", 0, 0, 7 * kMinute, true, {0, 5 * kMinute, 7 * kMinute, 10 * kMinute}},
        {"add an existing position", 0, 0, 5 * kMinute, false, {0, 5 * kMinute, 10 * kMinute}},
        {"change sorts", 1, 1, 12 * kMinute, true, {0, 10 * kMinute, 12 * kMinute}},
        {"change to an existing position", 1, 2, 5 * kMinute, true, {0, 5 * kMinute, 5 * kMinute}},
        {"change keeps the time of day", 1, 1, 1 + 3 * kMinute, true, {0, 3 * kMinute, 10 * kMinute}},
        {"first chapter cannot change", 1, 0, 1 * kMinute, false, {0, 5 * kMinute, 10 * kMinute}},
        {"change out of range", 1, 3, 1 * kMinute, false, {0, 5 * kMinute, 10 * kMinute}},
        {"remove the first", 2, 0, 0, true, {5 * kMinute, 10 * kMinute}},
        {"remove the last", 2, 2, 0, true, {0, 5 * kMinute}},
        {"remove out of range", 2, 3, 0, false, {0, 5 * kMinute, 10 * kMinute}},
    };
    for (const Case& c : cases) {
        while (project.Count()) project.RemoveSegments({0});
        // A fresh record holds one chapter at 0, as "remove the first" shows; with the two pushes
        // every case starts from 0, 5 and 10 minutes.
        int seg = AddRecord("A");
        project.Segment(seg).Chapters.Push(5 * kMinute);
        project.Segment(seg).Chapters.Push(10 * kMinute);
        bool changed = false;
        switch (c.op) {
        // Adding at a position already present returns false and adds no duplicate.
        case 0: changed = project.AddChapter(seg, c.position); break;
        // A change may land on an existing position and keep both entries; 1 + 3 min is one day
        // plus three minutes, and the whole day is dropped so 3 min is stored; index 0 cannot be
        // changed but can be removed.
        case 1: changed = project.ChangeChapter(seg, c.index, c.position); break;
        case 2: changed = project.RemoveChapter(seg, c.index); break;
        }
        EXPECT_EQ(changed, c.changed) << c.what;
        std::vector<double> got = Chapters(seg);
        ASSERT_EQ(got.size(), c.after.size()) << c.what;
        // Positions are floating fractions of a day, so they are compared within 1e-9.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.after[i], 1e-9) << c.what << " #" << i;
    }
}

TEST_F(ProjectModel, EverySegmentMayLoseAllChapters) {
    int seg = AddRecord("A");
    // The only chapter, at 0, may go too, leaving none.
    EXPECT_TRUE(project.RemoveChapter(seg, 0));
    EXPECT_EQ(project.Segment(seg).Chapters.Count(), 0);
    // With no chapters the proposal is 5 minutes; once that is added the next proposal is 10, so
    // proposals follow the chapters already present.
    EXPECT_DOUBLE_EQ(project.ProposedChapterPosition(seg), 5 * kMinute);
    EXPECT_TRUE(project.AddChapter(seg, project.ProposedChapterPosition(seg)));
    EXPECT_DOUBLE_EQ(project.ProposedChapterPosition(seg), 10 * kMinute);
}

TEST_F(ProjectModel, AutomaticChapters) {
    struct Case {
        const char* what;
        double duration;
        bool autoInsert;
        double interval;
        bool smallRule;
        double minimum;
        size_t count;
        double last;
    } cases[] = {
        {"12 min", 12 * kMinute, true, 5 * kMinute, false, 15 * kMinute, 3, 10 * kMinute},
        {"13 min", 13 * kMinute, true, 5 * kMinute, false, 15 * kMinute, 4, 15 * kMinute},
        {"12.5 min: half to even", 12.5 * kMinute, true, 5 * kMinute, false, 0, 3, 10 * kMinute},
        {"17.5 min: half to even", 17.5 * kMinute, true, 5 * kMinute, false, 0, 5, 20 * kMinute},
        {"14 min under the minimum", 14 * kMinute, true, 5 * kMinute, true, 15 * kMinute, 1, 0},
        {"15 min at the minimum", 15 * kMinute, true, 5 * kMinute, true, 15 * kMinute, 4, 15 * kMinute},
        {"30 hours", 30.0 / 24, true, 5 * kMinute, true, 15 * kMinute, 255, 254 * 5 * kMinute},
        {"insertion off", 60 * kMinute, false, 5 * kMinute, false, 0, 1, 0},
        {"interval 0", 60 * kMinute, true, 0, false, 0, 1, 0},
        {"very short", 10 * kSecond, true, 5 * kMinute, false, 0, 1, 0},
    };
    // All four settings are written for each case, so nothing leaks between cases. Traces: 13 / 5
    // = 2.6 rounds to 3 steps, giving 0, 5, 10, 15; 12.5 / 5 = 2.5 rounds half to even to 2,
    // giving 0, 5, 10; 17.5 / 5 = 3.5 rounds to 4, ending at 20. Thirty hours would need 361
    // chapters at 5 minutes, but the expected list stops at 255, the last at 254 × 5 minutes.
    for (const Case& c : cases) {
        settings.Chap_AutoInsertChapter = c.autoInsert;
        settings.Chap_Duration = c.interval;
        settings.Chap_dont_insert_in_small_segments = c.smallRule;
        settings.Chap_minimum_segment_duration = c.minimum;
        std::vector<double> chapters = TProject::AutoChapters(c.duration, settings);
        ASSERT_EQ(chapters.size(), c.count) << c.what;
        // Every case, insertion off and interval 0 included, keeps the chapter at 0 first.
        EXPECT_EQ(chapters.front(), 0.0) << c.what;
        EXPECT_NEAR(chapters.back(), c.last, 1e-9) << c.what;
    }
}

TEST_F(ProjectModel, AudioLanguageFollowsTheAudioStreamOrder) {
    auto seg = std::make_unique<TSegmentData>();
    seg->File = "/v/first-audio.mkv";
    // Audio indexes count only the audio streams: audio 0 is stream 0 (ac3) and audio 1 is stream
    // 3 (aac); no audio 2 exists, so that call fails. Languages runs parallel to Streams, so the
    // changes land at positions 0 and 3.
    seg->Streams = {{"Audio: ac3", 6}, {"Video: h264", 0}, {"Subtitle: subrip", 0}, {"Audio: aac", 2}};
    seg->Languages = {"en", "en", "en", "en"};
    int index = project.AddSegmentRecord(std::move(seg));
    EXPECT_TRUE(project.SetAudioLanguage(index, 0, "fr"));
    EXPECT_TRUE(project.SetAudioLanguage(index, 1, "de"));
    EXPECT_FALSE(project.SetAudioLanguage(index, 2, "it"));
    EXPECT_EQ(project.Segment(index).Languages, (std::vector<std::string>{"fr", "en", "en", "de"}));
    // The entry shows the language, then the codec taken from the stream's description.
    EXPECT_EQ(AudioEntryText(project.Segment(index), 0), "fr - ac3");
    EXPECT_EQ(AudioEntryText(project.Segment(index), 1), "de - aac");
}

TEST_F(ProjectModel, SubtitleChannels) {
    settings.Stt_default_language = "nl";
    settings.Stt_font_name = "Verdana";
    settings.Stt_font_size = 22;
    settings.Stt_font_style = FontStyleBit(fsItalic);
    int seg = AddRecord("A");
    // The dialog adds every file, duplicates included.
    EXPECT_TRUE(project.AddSubtitleFiles(seg, {"/s/one.srt", "/s/one.srt"}));
    // Each channel copies the subtitle settings current when it is added; Colour is not set above
    // and comes out as 0xFFFFFF.
    const TSttList& channels = project.Segment(seg).Subtitles;
    ASSERT_EQ(channels.Count(), 2);
    const TStt& stt = channels.Items(0);
    EXPECT_EQ(stt.Language, "nl");
    EXPECT_EQ(stt.FontName, "Verdana");
    EXPECT_EQ(stt.FontSize, 22);
    EXPECT_EQ(stt.Style, FontStyleBit(fsItalic));
    EXPECT_EQ(stt.Colour, 0xFFFFFF);
    // Settings changed later do not touch existing channels.
    settings.Stt_font_size = 30;
    EXPECT_EQ(channels.Items(1).FontSize, 22);

    // The size text "abc" yields 16, while " 28 " with spaces around it reads as 28; index 2 lies
    // past the two channels and fails.
    EXPECT_TRUE(project.ChangeSubtitle(seg, 1, "fr", "Arial", "abc", 3, 0x0000FF, 1250));
    EXPECT_EQ(channels.Items(1).FontSize, 16);  // not a number
    EXPECT_EQ(channels.Items(1).Language, "fr");
    EXPECT_EQ(channels.Items(1).CodePage, 1250);
    EXPECT_TRUE(project.ChangeSubtitle(seg, 1, "fr", "Arial", " 28 ", 3, 0x0000FF, 1250));
    EXPECT_EQ(channels.Items(1).FontSize, 28);
    EXPECT_FALSE(project.ChangeSubtitle(seg, 2, "fr", "Arial", "20", 0, 0, 1252));

    // Removing channel 0 leaves the changed one; index 5 fails. The entry shows the language and
    // the file name without folder and extension.
    EXPECT_TRUE(project.RemoveSubtitle(seg, 0));
    EXPECT_FALSE(project.RemoveSubtitle(seg, 5));
    EXPECT_EQ(channels.Count(), 1);
    EXPECT_EQ(SubtitleEntryText(channels.Items(0)), "fr - one");

    TSttList copy;
    copy.Add(TStt{});
    // CopyTo replaces what the destination held: its blank channel is gone and only the copied
    // channel remains.
    channels.CopyTo(copy);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.Items(0).FontName, "Arial");
    EXPECT_EQ(copy.Items(0).Colour, 0x0000FF);
}

// A FIFO or a folder given as subtitles would hold the conversion that reads
// it: the dialog and a drop leave it out with a warning saying what it is.
TEST_F(ProjectModel, SubtitlesThatAreNoFilesAreLeftOut) {
    test::TempDir tmp;
    const std::string fifo = (tmp / "pipe.srt").string();
    // mkfifo is POSIX; the test stops if the FIFO cannot be made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << "cannot make a FIFO";
    std::filesystem::create_directories(tmp / "folder.srt");
    const std::string folder = (tmp / "folder.srt").string();
    int seg = AddRecord("A");
    // Neither path is an ordinary file: each is left out with its own warning.
    project.AddSubtitleFiles(seg, {fifo, folder});
    // A drop goes through the same check, so the FIFO gives a third warning with the first one's
    // text.
    project.DropFiles(seg, {fifo});
    EXPECT_EQ(project.Segment(seg).Subtitles.Count(), 0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].severity, EVT_WARNING);
    EXPECT_EQ(log[0].text, "The subtitle file \"" + fifo + "\" is a FIFO (named pipe), not an ordinary file; it is left out");
    EXPECT_EQ(log[1].text, "The subtitle file \"" + folder + "\" is a folder, not an ordinary file; it is left out");
    EXPECT_EQ(log[2].text, log[0].text);
}

TEST_F(ProjectModel, DroppingTheSameSubtitleTwiceAddsOneChannel) {
    int seg = AddRecord("A");
    EXPECT_TRUE(project.DropFiles(seg, {"/s/Movie.srt"}));
    // The second drop counts as the same file, returns true, adds nothing, logs one warning naming
    // the dropped spelling, and sends no batch message to the host.
    EXPECT_TRUE(project.DropFiles(seg, {"/S/MOVIE.SRT"}));  // same path without regard to case
    EXPECT_EQ(project.Segment(seg).Subtitles.Count(), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].severity, EVT_WARNING);
    EXPECT_EQ(log[0].text, "Subtitle File \"MOVIE.SRT\" ignored, it is already included in this video segments.");
    EXPECT_TRUE(host.batch.empty());
}

TEST_F(ProjectModel, SummaryTexts) {
    TProjectSummary empty = project.Summary();
    EXPECT_EQ(empty.CountText, "Number of video segments: 0");
    EXPECT_EQ(empty.DurationText, "Duration: 00:00:00");
    EXPECT_EQ(empty.StatusText, "Drag && drop video files to the list or click the add button");

    // 40 + 20 minutes make one hour; the size estimate grows with duration at 1382400000 bytes per
    // hour, and 1382400000 / 2^30 ≈ 1.29 Gb.
    AddRecord("A", 40 * kMinute);
    AddRecord("B", 20 * kMinute);
    TProjectSummary s = project.Summary();
    EXPECT_EQ(s.CountText, "Number of video segments: 2");
    EXPECT_EQ(s.DurationText, "Duration: 01:00:00");
    EXPECT_EQ(s.StatusText, "2 video(s), ~ 01:00:00 - 1.29 Gb. on media");  // 1382400000 bytes

    AddRecord("C", 1.0);  // a total is no time of day: 25 hours stay 25 hours
    EXPECT_EQ(project.Summary().DurationText, "Duration: 25:00:00");
    // 25 hours × 1382400000 = 34560000000 bytes, which is about 32.2 Gb.
    EXPECT_EQ(project.Summary().StatusText, "3 video(s), ~ 25:00:00 - 32.2 Gb. on media");
}

TEST(SegmentTexts, SizeText) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0    b."},           {512, "512  b."},         {1023, "1023 b."},
        {1024, "1 Kb."},          {1536, "1.5 Kb."},        {1030000, "1005 Kb."},
        {1048576, "1 Mb."},       {1382400000, "1.29 Gb."}, {1023487, "999 Kb."},
        {5ull << 40, "5 Tb."},    {3000ull << 40, "3000 Tb."},
    };
    // Below 1024 bytes the number is padded to four characters before " b."; larger sizes step by
    // 1024: 1536 is 1.5 Kb, 1030000 / 1024 ≈ 1005.9 shows as 1005, and Tb is the largest unit, so
    // 3000 Tb stays in Tb.
    for (const Case& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(SegmentTexts, NearestFraction) {
    struct Case {
        double value;
        int num, den;
    } cases[] = {{4.0 / 3, 4, 3}, {1.3333, 4, 3}, {16.0 / 9, 16, 9}, {1.7778, 16, 9}, {2.35, 47, 20},
                 {1.25, 5, 4},    {0, 0, 1},      {250, 100, 1},     {0.001, 0, 1},    {1.85, 37, 20}};
    for (const Case& c : cases) {
        int num = -1, den = -1;
        // With 100 as the limit, 2.35 gives 47/20 and 1.3333 lands on 4/3; 0 and 0.001 give 0/1,
        // and 250 gives 100/1, so the limit bounds the numerator as well.
        NearestFraction(c.value, 100, num, den);
        EXPECT_EQ(num, c.num) << c.value;
        EXPECT_EQ(den, c.den) << c.value;
    }
}

TEST(SegmentTexts, TreeNodes) {
    TSegmentData seg;
    seg.File = "/v/My.Holiday.mkv";
    seg.FileType = "matroska,webm";
    // 13 min 29.5 s is 809.5 s; adding 30 s makes 839.5 s, about 13.99 minutes, truncated to 13.
    seg.Duration = (13 * 60 + 29.5) / 86400.0;
    seg.AspectRatio = 16.0f / 9;
    seg.Streams = {{"Video: h264 (High), yuv420p, 1280x720", 0},
                   {"Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s", 6},
                   {"Subtitle: subrip", 0}};
    // Video and subtitle streams have no language; only the audio entry shows one.
    seg.Languages = {"", "de", ""};
    seg.Chapters.Push(0);
    seg.Chapters.Push(5.0 / 1440);
    TStt stt;
    stt.File = "/v/My.Holiday.srt";
    stt.Language = "en";
    seg.Subtitles.Add(stt);

    std::vector<std::string> lines;
    // Each node is indented two spaces per Level so the tree compares as flat lines.
    for (const TTreeNodeText& n : SegmentTreeTexts(seg)) lines.push_back(std::string(size_t(n.Level) * 2, ' ') + n.Text);
    std::vector<std::string> expected = {
        "My.Holiday - (~ 13 min.)",
        "  Audio (1 stream)",
        "    de - ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s",
        "  Subtitles (1 streams)",
        "    en - My.Holiday",
        "  Chapters (2)",
        "    #1 - 00:00:00",
        "    #2 - 00:05:00",
        "  Source Details",
        "    Input file type: matroska,webm",
        "    Duration: 00:13:29.500",
        "    Aspect ratio: 1.7778 (16:9)",
        "    Automatic size: WideScreen (16:9)",
        "    Stream count: 3",
        "    #1 - Video: h264 (High), yuv420p, 1280x720",
        "    #2 - Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s",
        "    #3 - Subtitle: subrip",
    };
    EXPECT_EQ(lines, expected);
    // The root node's hint is the full path, while its text drops folder and extension.
    EXPECT_EQ(SegmentTreeTexts(seg)[0].Hint, "/v/My.Holiday.mkv");

    // Minutes: 30 seconds added, then truncated; at least 1.
    seg.Duration = 29.0 / 86400;
    EXPECT_EQ(SegmentNodeText(seg), "My.Holiday - (~ 1 min.)");
    seg.Duration = 90.0 / 86400;
    EXPECT_EQ(SegmentNodeText(seg), "My.Holiday - (~ 2 min.)");
    seg.Streams[1].Channels = 2;
    // Streams[2] is a subtitle by description, yet with channels it counts as audio, so the audio
    // group counts streams by channels.
    seg.Streams[2].Channels = 1;
    EXPECT_EQ(AudioGroupText(seg), "Audio (2 streams)");
    seg.AspectRatio = 1.5f;
    // An aspect of 1.5 gives FullScreen (4:3), where 16:9 gave WideScreen.
    EXPECT_EQ(DetailTexts(seg)[3], "Automatic size: FullScreen (4:3)");

    // A segment of a day and more: its length and its chapters keep their hours.
    seg.Duration = 91373.5 / 86400;
    EXPECT_EQ(DetailTexts(seg)[1], "Duration: 25:22:53.500");
    // 91373.5 s is 25 h 22 min 53.5 s; (91373.5 + 30) / 60 ≈ 1523.4, shown as 1523.
    EXPECT_EQ(SegmentNodeText(seg), "My.Holiday - (~ 1523 min.)");
    // Index 4 is shown as #5.
    EXPECT_EQ(ChapterEntryText(4, 90000.0 / 86400), "#5 - 25:00:00");
    // 100 days and 1 s make 2400 hours; true adds the milliseconds.
    EXPECT_EQ(SpanText(100.0 + 1.0 / 86400, true), "2400:00:01.000");
    // A negative span shows as zero.
    EXPECT_EQ(SpanText(-1), "00:00:00");
    // A time of day still wraps.
    EXPECT_EQ(TimeText(1.0 + 3600.0 / 86400), "01:00:00");
}

} // namespace
} // namespace kavori
