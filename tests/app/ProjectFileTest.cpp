// Project files (.kavori): the round trip, every kind of node, damaged and
// incomplete files, paths relative to the project file, the safe write and
// the unsaved-changes test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/AppFixtures.h"
#include "common/FileNodes.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/ProjectFile.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::kMinute;
using test::kSecond;
using test::RecordingHost;
using test::TempDir;

// A write that worked, or the reason it did not.
::testing::AssertionResult IsSaved(const TStatus& written) {
    // Passes when the write reported success; otherwise the failure message carries the status's
    // cause, so a failed save shows why it failed.
    if (written.Ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << written.Cause();
}

// A transport stream split by a recorder: name.ts and name.ts.001, cut at a
// packet boundary.
void MakeSplitRecording(const fs::path& first) {
    // Two seconds of 64x48 test picture and a 440 Hz tone, muxed as MPEG-2 video and MP2 sound in
    // a transport stream.
    const fs::path whole = test::MakeClip("app_split_whole.ts",
                                          "-f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -c:a mp2 -f mpegts");
    const std::string bytes = test::ReadFile(whole);
    // Forty transport packets of 188 bytes is the least this accepts, so that each half holds
    // whole packets.
    ASSERT_GT(bytes.size(), 188u * 40);
    // Half the number of whole packets, times 188, so the cut falls on a packet boundary. For
    // example, 18988 bytes is 101 packets; 101 / 2 = 50 packets gives a cut at 9400.
    const size_t cut = (bytes.size() / 188 / 2) * 188;
    test::WriteFile(first, bytes.substr(0, cut));
    // The rest, from the cut to the end, goes to the ".001" part beside the first file.
    test::WriteFile(first.string() + ".001", bytes.substr(cut));
}

class ProjectFile : public ::testing::Test {
protected:
    // The settings are built without loading anything from disk, and the project sees them and the
    // recording host from here on.
    ProjectFile() : settings("", TKavoriSettings::NoLoad{}), project(settings, &host) {
        // These defaults show up in a file saved from the fixture. The damaged-file cases below
        // search the saved text for them (for example "language": "en").
        settings.Aud_default_language = "en";
        settings.Stt_default_language = "fr";
        settings.Chap_dont_insert_in_small_segments = false;
        // Only messages at warning level or above are kept. Add() prints the last one when adding
        // files fails.
        project.OnLogMessage = [this](const void*, TSeverity sev, const std::string& fmt, const TLogArgs& args) {
            if (sev >= EVT_WARNING) warnings.push_back(FormatOrRaw(fmt, args));
        };
    }

    void Add(const std::vector<fs::path>& files) {
        for (const fs::path& f : files) project.PendingFiles.push_back(f.string());
        // AddPendingFiles consumes the PendingFiles queue filled above.
        ASSERT_TRUE(project.AddPendingFiles()) << (warnings.empty() ? "" : warnings.back());
    }

    // A project with every kind of node: two segments (one of them a split
    // recording), two sound streams with languages and delays, subtitle
    // channels with every style bit, colour and code page, chapters by hand
    // and automatic ones, and disc values that are not the defaults.
    void BuildFullProject() {
        // Sources sit in a subfolder of the project's folder so they are saved as relative paths.
        // notes.srt sits in the other temporary folder so it is saved as an absolute path.
        fs::create_directories(dir / "clips");
        fs::copy_file(test::ClipWithFourStreams(), dir / "clips" / "four.mkv");
        MakeSplitRecording(dir / "clips" / "rec.ts");
        test::WriteFile(dir / "clips" / "four.fr.srt", "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n\n");
        test::WriteFile(outside / "notes.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n");
        Add({dir / "clips" / "four.mkv", dir / "clips" / "rec.ts"});
        ASSERT_EQ(project.Count(), 2);
        ASSERT_EQ(project.Segment(0).AudioStreamCount(), 2);
        ASSERT_TRUE(project.SetAudioLanguage(0, 0, "de"));
        ASSERT_TRUE(project.SetAudioLanguage(0, 1, "ja"));
        // AudioDelays is indexed by the position of the sound stream in the segment's list. The
        // two values check a positive and a negative delay.
        project.Segment(0).AudioDelays[0] = 120;
        project.Segment(0).AudioDelays[1] = -40;
        ASSERT_TRUE(project.AddSubtitleFiles(0, {(dir / "clips" / "four.fr.srt").string(), (outside / "notes.srt").string()}));
        // Style 0x0F sets four style bits; the colour is 0x00BBGGRR. Code pages 1251 and 932 are
        // both values other than the usual 1252.
        ASSERT_TRUE(project.ChangeSubtitle(0, 0, "fr", "DejaVu Sans", "24", 0x0F, 0x00336699, 1251));
        ASSERT_TRUE(project.ChangeSubtitle(0, 1, "", "Liberation Serif", "12", 0x02, 0x00FFFFFF, 932));
        // Chapters added by hand switch the segment off its automatic chapters. rec.ts keeps
        // automatic ones.
        ASSERT_TRUE(project.AddChapter(0, 1 * kSecond));
        ASSERT_TRUE(project.AddChapter(0, 1.5 * kSecond));
        // Every disc value is moved off what the fixture starts with, so the round trip cannot
        // pass by falling back to defaults.
        settings.Enc_target_size = 8100;
        settings.TvFmt_Video_Standard = vs_forcentsc;
        settings.TvFmt_TV_Screen = tvs_forcewide;
        settings.TvFmt_Resize = r_letterbox;
        settings.Auth_Auto_Start = false;
        settings.Auth_Loop_Playback = false;
        settings.Aud_auto_select_on_dvd = false;
        settings.Stt_auto_select_on_dvd = true;
        settings.Stt_relative_position = 75;
    }

    // The text this project would be saved as. It is built in memory, so nothing is written.
    // Relative paths are resolved against projectPath.
    std::string Text() { return ProjectFileText(ProjectDocumentOf(project, settings), projectPath.string()); }

    // dir must be declared before projectPath, which is initialised from it. settings and host
    // must come before project, whose constructor takes both.
    TempDir dir, outside;
    fs::path projectPath = dir / "disc.kavori";
    RecordingHost host;
    TKavoriSettings settings;
    TProject project;
    std::vector<std::string> warnings;
};

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

TEST_F(ProjectFile, EveryKindOfNodeIsWrittenAndComesBackTheSame) {
    BuildFullProject();
    ASSERT_TRUE(IsSaved(SaveProjectFile(project, settings, projectPath.string())));
    const std::string saved = test::ReadFile(projectPath);

    const QJsonObject top = Json(saved);
    EXPECT_EQ(top["format"].toString(), "kavori-project");
    EXPECT_EQ(top["version"].toInt(), 1);
    const QJsonObject disc = top["disc"].toObject();
    // Each value checked here was set in BuildFullProject. The enum values are written by their
    // identifier names, not by number.
    EXPECT_EQ(disc["target_size_mb"].toInt(), 8100);
    EXPECT_EQ(disc["video_standard"].toString(), "vs_forcentsc");
    EXPECT_EQ(disc["tv_screen"].toString(), "tvs_forcewide");
    EXPECT_EQ(disc["resize"].toString(), "r_letterbox");
    EXPECT_FALSE(disc["menu"].toObject()["auto_start"].toBool(true));
    EXPECT_EQ(disc["subtitle_position"].toInt(), 75);
    const QJsonArray segments = top["segments"].toArray();
    ASSERT_EQ(segments.size(), 2);
    const QJsonObject first = segments[0].toObject();
    EXPECT_EQ(first["file"].toString(), "clips/four.mkv");
    const QJsonArray audio = first["audio"].toArray();
    ASSERT_EQ(audio.size(), 2);
    // "stream" is the stream's number in the source file, not its place in the audio list; the
    // first sound stream here is stream 1.
    EXPECT_EQ(audio[0].toObject()["stream"].toInt(), 1);
    EXPECT_EQ(audio[0].toObject()["language"].toString(), "de");
    EXPECT_EQ(audio[0].toObject()["delay_ms"].toInt(), 120);
    EXPECT_EQ(audio[1].toObject()["delay_ms"].toInt(), -40);
    const QJsonObject stt = first["subtitles"].toArray()[0].toObject();
    EXPECT_EQ(stt["file"].toString(), "clips/four.fr.srt");
    EXPECT_EQ(stt["code_page"].toInt(), 1251);
    // 0x00336699 splits into BB=33, GG=66, RR=99, which gives #996633.
    EXPECT_EQ(stt["font"].toObject()["colour"].toString(), "#996633") << "0x00BBGGRR written as #RRGGBB";
    // 0x0F has four bits set, so four style names.
    EXPECT_EQ(stt["font"].toObject()["style"].toArray().size(), 4);
    EXPECT_EQ(first["subtitles"].toArray()[1].toObject()["file"].toString(),
              QString::fromStdString((outside / "notes.srt").string()))
        << "a file outside the project's folder keeps its absolute path";
    EXPECT_FALSE(first["chapters"].toObject()["automatic"].toBool(true));
    // The two hand-made chapters (1 s and 1.5 s) plus the one at 0 make three.
    EXPECT_EQ(first["chapters"].toObject()["times"].toArray().size(), 3);
    const QJsonObject second = segments[1].toObject();
    EXPECT_EQ(second["file"].toString(), "clips/rec.ts");
    // The split recording's second file is stored as a part of the segment, not as a segment of
    // its own.
    ASSERT_EQ(second["parts"].toArray().size(), 1);
    EXPECT_EQ(second["parts"].toArray()[0].toString(), "clips/rec.ts.001");
    EXPECT_TRUE(second["chapters"].toObject()["automatic"].toBool(false));

    // Loaded into another session with other settings: the same project.
    TKavoriSettings otherSettings("", TKavoriSettings::NoLoad{});
    otherSettings.Aud_default_language = "it";
    TProject loaded(otherSettings);
    const TProjectLoadReport report = LoadProjectFile(loaded, otherSettings, projectPath.string());
    ASSERT_TRUE(report.Complete()) << report.MessageText(nullptr);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_TRUE(TProjectDiscValues::From(otherSettings) == TProjectDiscValues::From(settings));
    for (int i = 0; i < 2; ++i) {
        const TSegmentData &a = project.Segment(i), &b = loaded.Segment(i);
        EXPECT_EQ(a.File, b.File);
        EXPECT_EQ(a.Duration, b.Duration);
        EXPECT_EQ(a.AudioDelays, b.AudioDelays);
        EXPECT_EQ(a.Chapters.Values(), b.Chapters.Values());
        EXPECT_EQ(a.ChaptersAutomatic, b.ChaptersAutomatic);
        EXPECT_EQ(a.AudioFormat, b.AudioFormat);
        ASSERT_EQ(a.Subtitles.Count(), b.Subtitles.Count());
        for (int s = 0; s < a.Subtitles.Count(); ++s) {
            const TStt &x = a.Subtitles.Items(s), &y = b.Subtitles.Items(s);
            EXPECT_EQ(std::tie(x.File, x.Language, x.FontName, x.FontSize, x.Style, x.Colour, x.CodePage),
                      std::tie(y.File, y.Language, y.FontName, y.FontSize, y.Style, y.Colour, y.CodePage));
        }
        // Languages is indexed by the file's stream number, so each k-th sound stream is looked up
        // through AudioStreamIndex on both sides.
        for (int k = 0; k < a.AudioStreamCount(); ++k)
            EXPECT_EQ(a.Languages[size_t(a.AudioStreamIndex(k))], b.Languages[size_t(b.AudioStreamIndex(k))]);
    }
    // save -> load -> save: the same bytes.
    ASSERT_TRUE(IsSaved(SaveProjectFile(loaded, otherSettings, projectPath.string())));
    // Saving again gives identical bytes, which shows the text is produced deterministically and
    // that loading neither drops nor changes anything.
    EXPECT_EQ(test::ReadFile(projectPath), saved);
}

TEST_F(ProjectFile, ChapterTimesComeBackAsTheSameNumbers) {
    // Times that are no whole milliseconds, and the automatic ones (a
    // product of the interval, not a quotient).
    TProjectDocument doc;
    TProjectSegmentEntry seg;
    seg.File = (dir / "a.mkv").string();
    const double interval = 5 * kMinute;
    // Automatic chapters are computed as i * interval. Comparing the doubles with EXPECT_EQ
    // demands that the file gives back exactly those bits.
    for (int i = 0; i < 255; ++i) seg.Chapters.push_back(i * interval);
    // A third of a second has no exact decimal form, so the last chapter tests a time with no
    // whole number of milliseconds.
    seg.Chapters.push_back(255 * interval + 1.0 / 3 * kSecond);
    doc.Segments.push_back(seg);
    // A chapter placed by hand reads as its seconds.
    TProjectSegmentEntry byHand;
    byHand.File = seg.File;
    // Times are kept as fractions of a day, so 754.5 / 86400 is 754.5 seconds. It must appear in
    // the text as the plain number 754.5.
    byHand.Chapters = {0, 754.5 / 86400};
    doc.Segments.push_back(byHand);
    const std::string text = ProjectFileText(doc, projectPath.string());
    const TProjectParse parse = ParseProjectText(text, projectPath.string());
    ASSERT_TRUE(parse.Ok) << parse.Error;
    ASSERT_EQ(parse.Document.Segments.size(), 2u);
    EXPECT_EQ(parse.Document.Segments[0].Chapters, seg.Chapters);
    EXPECT_EQ(parse.Document.Segments[1].Chapters, byHand.Chapters);
    EXPECT_TRUE(std::regex_search(text, std::regex("\\s754\\.5\\s"))) << text;
    // Writing the parsed document again reproduces the text exactly.
    EXPECT_EQ(ProjectFileText(parse.Document, projectPath.string()), text);
}

TEST_F(ProjectFile, DamagedFilesAreRefusedWithTheirPlaceAndNothingChanges) {
    Add({test::ClipWithFourStreams()});
    ASSERT_TRUE(IsSaved(SaveProjectFile(project, settings, projectPath.string())));
    const std::string good = test::ReadFile(projectPath);
    const struct {
        const char* name;
        // Each case damages one spot of a good saved file. The pattern must match, or the case
        // would test nothing.
        std::string from, to;  // a regular expression and its replacement in the good file
        const char* message;   // a part of the error
    } cases[] = {
        {"truncated", "[\\s\\S]{40}$", "", "is damaged"},
        {"not JSON", "^[\\s\\S]*$", "<project/>", "is damaged"},
        {"another format", "\"kavori-project\"", "\"dvd-project\"", "not a Kavori project file"},
        {"unknown version", "\"version\": 1", "\"version\": 2", "version 2 is not known"},
        {"target size out of range", "\"target_size_mb\": \\d+", "\"target_size_mb\": 9000",
         "disc.target_size_mb: 9000 is out of range (1 to 8500)"},
        {"delay out of range", "\"delay_ms\": 0", "\"delay_ms\": 7200000",
         "segments[0].audio[0].delay_ms: 7200000 is out of range"},
        {"unknown standard", "vs_automatic", "vs_secam", "\"vs_secam\" is not one of"},
        {"unknown language", "\"language\": \"en\"", "\"language\": \"xx\"", "\"xx\" is not a language code"},
        {"position out of range", "\"subtitle_position\": 90", "\"subtitle_position\": 101",
         "disc.subtitle_position: 101 is out of range (0 to 100)"},
        {"negative chapter", "\"times\": \\[\\s*0\\s*\\]", "\"times\": [-1]", "chapters.times[0]: -1 is out of range"},
        {"missing key", ",\\s*\"parts\": \\[\\s*\\]", "", "segments[0].parts: missing"},
        {"unknown key", "\"parts\"", "\"extra\": 1, \"parts\"", "segments[0].extra: unknown key"},
        {"fractional size", "\"target_size_mb\": \\d+", "\"target_size_mb\": 4300.5", "a whole number was expected"},
    };
    for (const auto& c : cases) {
        const std::string damaged = std::regex_replace(good, std::regex(c.from), c.to);
        // Fails the test at once if a pattern no longer matches the saved text, for example after
        // a change of format.
        ASSERT_NE(damaged, good) << c.name << ": the fixture did not change";
        test::WriteFile(projectPath, damaged);
        // The marker 1234 is put in before each load, so any disc value that reaches the settings
        // from a refused file would show.
        settings.Enc_target_size = 1234;
        const TProjectLoadReport report = LoadProjectFile(project, settings, projectPath.string());
        EXPECT_FALSE(report.Loaded) << c.name;
        EXPECT_NE(report.Error.find(c.message), std::string::npos) << c.name << ": " << report.Error;
        EXPECT_NE(report.MessageText(nullptr).find("The project was not loaded."), std::string::npos) << c.name;
        // The one segment added before saving must survive each refused load. Loading has to
        // validate everything before it replaces anything.
        EXPECT_EQ(project.Count(), 1) << c.name << ": the project stays as it was";
        EXPECT_EQ(settings.Enc_target_size, 1234) << c.name << ": the settings stay as they were";
    }
    // A file that does not exist is also refused.
    EXPECT_FALSE(LoadProjectFile(project, settings, (dir / "none.kavori").string()).Loaded);
}

TEST_F(ProjectFile, AMissingSourceIsListedByNameAndTheRestLoads) {
    fs::create_directories(dir / "clips");
    fs::copy_file(test::ClipWithFourStreams(), dir / "clips" / "a.mkv");
    fs::copy_file(test::ClipWithFourStreams(), dir / "clips" / "b.mkv");
    MakeSplitRecording(dir / "clips" / "c.ts");
    test::WriteFile(dir / "clips" / "a.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n");
    Add({dir / "clips" / "a.mkv", dir / "clips" / "b.mkv", dir / "clips" / "c.ts"});
    // The subtitle beside a.mkv was attached by Add() without being named, and it is saved with
    // the project.
    ASSERT_EQ(project.Segment(0).Subtitles.Count(), 1) << "a.srt beside a.mkv";
    ASSERT_TRUE(IsSaved(SaveProjectFile(project, settings, projectPath.string())));
    fs::remove(dir / "clips" / "b.mkv");
    // Only the second part of c.ts goes. The segment depends on all its parts, so it is dropped as
    // a whole.
    fs::remove(dir / "clips" / "c.ts.001");
    fs::remove(dir / "clips" / "a.srt");

    TProject loaded(settings);
    const TProjectLoadReport report = LoadProjectFile(loaded, settings, projectPath.string());
    EXPECT_TRUE(report.Loaded);
    EXPECT_FALSE(report.Complete());
    // Missing subtitles, segments and parts all go into one list of full paths, resolved against
    // the project's folder.
    EXPECT_EQ(report.MissingFiles, (std::vector<std::string>{(dir / "clips" / "a.srt").string(),
                                                             (dir / "clips" / "b.mkv").string(),
                                                             (dir / "clips" / "c.ts.001").string()}));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Segment(0).File, (dir / "clips" / "a.mkv").string());
    // The segment whose subtitle file is gone still loads, but without that channel.
    EXPECT_EQ(loaded.Segment(0).Subtitles.Count(), 0);
    const std::string message = report.MessageText(nullptr);
    EXPECT_NE(message.find("were not found"), std::string::npos) << message;
    EXPECT_NE(message.find("b.mkv"), std::string::npos) << message;
}

TEST_F(ProjectFile, ASourceThatChangedKeepsItsSegmentAndSaysSo) {
    fs::copy_file(test::ClipWithFourStreams(), dir / "a.mkv");
    Add({dir / "a.mkv"});
    ASSERT_TRUE(IsSaved(SaveProjectFile(project, settings, projectPath.string())));
    // The file is replaced by one with no sound.
    fs::remove(dir / "a.mkv");
    // Same name, different content. Loading does not fail; it keeps the segment and records one
    // problem.
    fs::copy_file(test::ThirteenMinuteClip(), dir / "a.mkv");
    TProject loaded(settings);
    const TProjectLoadReport report = LoadProjectFile(loaded, settings, projectPath.string());
    EXPECT_TRUE(report.Loaded);
    ASSERT_EQ(report.Problems.size(), 1u);
    EXPECT_NE(report.Problems[0].find("other sound streams"), std::string::npos) << report.Problems[0];
    EXPECT_EQ(loaded.Count(), 1);
}

TEST_F(ProjectFile, RelativePathsFollowTheFolderWhenItMoves) {
    fs::create_directories(dir / "work" / "clips");
    fs::copy_file(test::ClipWithFourStreams(), dir / "work" / "clips" / "a.mkv");
    fs::copy_file(test::ClipWithFourStreams(), outside / "b.mkv");
    Add({dir / "work" / "clips" / "a.mkv", outside / "b.mkv"});
    const fs::path file = dir / "work" / "p.kavori";
    ASSERT_TRUE(IsSaved(SaveProjectFile(project, settings, file.string())));
    const std::string text = test::ReadFile(file);
    // Inside the project's folder the path is stored relative, with a forward slash. Outside it,
    // the path stays absolute.
    EXPECT_NE(text.find("\"file\": \"clips/a.mkv\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"file\": \"" + (outside / "b.mkv").string() + "\""), std::string::npos) << text;

    // Moving the whole folder leaves the relative path pointing at the clip's new place, while the
    // absolute path to b.mkv is unaffected.
    fs::rename(dir / "work", dir / "moved");
    TProject loaded(settings);
    const TProjectLoadReport report = LoadProjectFile(loaded, settings, (dir / "moved" / "p.kavori").string());
    ASSERT_TRUE(report.Complete()) << report.MessageText(nullptr);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Segment(0).File, (dir / "moved" / "clips" / "a.mkv").string());
    EXPECT_EQ(loaded.Segment(1).File, (outside / "b.mkv").string());
    // Saved again in its new place: the same bytes.
    ASSERT_TRUE(IsSaved(SaveProjectFile(loaded, settings, (dir / "moved" / "p.kavori").string())));
    // Saved again from the new place, the text is byte for byte the same, because the relative
    // path is recomputed against the new folder.
    EXPECT_EQ(test::ReadFile(dir / "moved" / "p.kavori"), text);
}

TEST_F(ProjectFile, TheWriteReplacesWholeOrNotAtAll) {
    const fs::path target = dir / "p.kavori";
    test::WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);
    // Replaces the file's content completely; "old" is shorter than the new text.
    ASSERT_TRUE(IsSaved(WriteFileSafely(target.string(), "new content")));
    EXPECT_EQ(test::ReadFile(target), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // A replacement written through a new file would otherwise take the default mode; the test
    // requires the old file's mode bits to carry over.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    // Every entry in the folder must be the target itself.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "p.kavori") << "no temporary file is left";

    // A folder that cannot be written: an error, the old file untouched.
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        // With no write permission on the folder, no new file can be made beside the target. Root
        // ignores these bits, so the check is skipped when running as root.
        EXPECT_FALSE(WriteFileSafely(target.string(), "other").Ok());
        ::chmod(dir.path().c_str(), 0700);
        // Write permission is given back before the check, so the rest of the test and the
        // temporary folder's cleanup can work.
        EXPECT_EQ(test::ReadFile(target), "new content");
    }
    // A target that is a folder is never replaced.
    fs::create_directories(dir / "folder.kavori");
    // A folder with a project's extension gives an error and stays a folder.
    EXPECT_FALSE(WriteFileSafely((dir / "folder.kavori").string(), "x").Ok());
    EXPECT_TRUE(fs::is_directory(dir / "folder.kavori"));
    const TStatus noFolder = WriteFileSafely((dir / "no" / "such" / "p.kavori").string(), "x");
    EXPECT_FALSE(noFolder.Ok());
    // When the target's parent folders are missing, the error names the file that could not be
    // created.
    EXPECT_NE(noFolder.Cause().find("Cannot create file"), std::string::npos) << noFolder.Cause();
}

TEST_F(ProjectFile, UnsavedChangesAreSeenAfterEveryKindOfEdit) {
    TProjectFileState state;
    // A fresh state compared against a project with no segments reports nothing to save.
    EXPECT_FALSE(state.Modified(project, settings)) << "an empty project has nothing to lose";
    fs::copy_file(test::ClipWithFourStreams(), dir / "a.mkv");
    Add({dir / "a.mkv"});
    EXPECT_TRUE(state.Modified(project, settings)) << "segments never saved";
    // SetSaved records the path and the text that was saved. Modified compares against that text,
    // so it fails if any edit changes what would be written.
    state.SetSaved(projectPath.string(), Text());
    EXPECT_FALSE(state.Modified(project, settings));
    // One edit of each kind: a language, a chapter, a subtitle channel, a disc setting and
    // removing the segment. Removal comes last because every other edit needs segment 0.
    const std::vector<std::function<void()>> edits = {
        [&] { project.SetAudioLanguage(0, 0, "ja"); },
        [&] { project.AddChapter(0, 1 * kSecond); },
        [&] { project.AddSubtitleFiles(0, {(dir / "x.srt").string()}); },
        [&] { settings.Enc_target_size = 8000; },
        [&] { project.RemoveSegments({0}); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        EXPECT_TRUE(state.Modified(project, settings)) << "edit " << i;
        // The new text becomes the saved state after each edit, so the next edit is judged on its
        // own.
        state.SetSaved(projectPath.string(), Text());
    }
}

TEST(ProjectFileName, TheExtensionInAnyCase) {
    // The match ignores case, needs a name before the extension, and needs the extension at the
    // end.
    EXPECT_TRUE(IsProjectFileName("/a/b.kavori"));
    EXPECT_TRUE(IsProjectFileName("B.KAVORI"));
    EXPECT_FALSE(IsProjectFileName(".kavori"));
    EXPECT_FALSE(IsProjectFileName("a.kavori.mkv"));
}

// A project is saved over an ordinary file only: a device, a FIFO, a
// socket, a folder or a symbolic link keeps its place and its content.
TEST_F(ProjectFile, SavingOverANodeThatIsNoFileIsRefusedAndLeavesItAlone) {
    Add({test::ClipWithFourStreams()});
    std::vector<test::TNodeCase> nodes = test::MakeNodes(dir / "nodes");
    // MakeNodes may fail with a fatal assertion; the test stops here rather than go on with a
    // partial list.
    ASSERT_FALSE(HasFatalFailure());
    const fs::path mine = dir / "mine.kavori";
    test::WriteFile(mine, "my own project");
    const fs::path link = dir / "link.kavori";
    fs::create_symlink(mine, link);
    // The link points at a real project file, which must keep its own content.
    nodes.push_back({link, "a symbolic link", {}});
    for (const test::TNodeCase& node : nodes) {
        const TStatus saved = SaveProjectFile(project, settings, node.path.string());
        EXPECT_FALSE(saved.Ok()) << node.kind;
        // Each refusal names the path and the kind of node exactly.
        EXPECT_EQ(saved.Cause(), "Cannot save the project as " + node.path.string() + ": it is " + node.kind);
        // Every node other than the link must be exactly as MakeNodes made it. The link is checked
        // below, through is_symlink and the content of its target.
        if (node.kind != "a symbolic link") EXPECT_TRUE(test::SameNode(node)) << node.kind;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::ReadFile(mine), "my own project");
    // No temporary file remains after any of the refused saves.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A title always begins with a chapter: chapters that begin later get one at
// 0 when the file is loaded, and the list is in order.
TEST_F(ProjectFile, LoadedChaptersBeginAtZero) {
    Add({test::ClipWithFourStreams()});
    ASSERT_TRUE(IsSaved(SaveProjectFile(project, settings, projectPath.string())));
    const std::string good = test::ReadFile(projectPath);
    const struct {
        const char* times;
        std::vector<double> seconds;
    } cases[] = {
        {"[1.5]", {0, 1.5}},
        {"[2, 1.5]", {0, 1.5, 2}},
        {"[0, 1.5]", {0, 1.5}},
        {"[]", {}},
    };
    for (const auto& c : cases) {
        // Only the "times" array of the saved file is replaced. The rest of the file is loaded as
        // it was saved.
        test::WriteFile(projectPath, std::regex_replace(good, std::regex("\"times\": \\[[^\\]]*\\]"),
                                                        std::string("\"times\": ") + c.times));
        const TProjectLoadReport report = LoadProjectFile(project, settings, projectPath.string());
        // The same project is loaded into again on each pass, so each load replaces the last one.
        ASSERT_TRUE(report.Complete()) << c.times << ": " << report.MessageText(nullptr);
        std::vector<double> seconds;
        // Days are turned into seconds and rounded to milliseconds before comparing, so 1.5 s
        // compares equal despite the conversion.
        for (double t : project.Segment(0).Chapters.Values()) seconds.push_back(std::round(t * 86400 * 1000) / 1000);
        EXPECT_EQ(seconds, c.seconds) << c.times;
    }
}

} // namespace
} // namespace kavori
