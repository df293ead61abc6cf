// Audio languages of a new segment taken from the language tags of the
// source's streams (ISO 639-1 and 639-2 codes), the setting filling the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/KavoriSettings.h"
#include "app/LanguageTable.h"
#include "app/Project.h"
#include "common/Fixtures.h"

namespace kavori {
namespace {

using test::MakeClip;
using test::ShellQuote;

TEST(LanguageTags, NameTheirRowByEitherCodeOfTheLanguage) {
    struct Case {
        const char* tag;
        const char* code; // "" = no row
    };
    const Case cases[] = {
        {"eng", "en"}, {"fre", "fr"}, {"fra", "fr"}, {"ger", "de"}, {"deu", "de"}, {"spa", "es"},
        {"chi", "zh"}, {"zho", "zh"}, {"dut", "nl"}, {"nld", "nl"}, {"gre", "el"}, {"ell", "el"},
        {"cze", "cs"}, {"ces", "cs"}, {"rum", "ro"}, {"ron", "ro"}, {"jpn", "ja"}, {"rus", "ru"},
        {"heb", "he"}, {"ind", "id"}, {"yid", "yi"}, {"nor", "no"}, {"nob", "no"}, {"nno", "no"},
        {"scc", "sr"}, {"scr", "hr"}, {"zul", ""},  // Zulu has no row
        {"en", "en"},  {"FR", "fr"},  {"iw", "iw"}, {"nb", "no"},  {"Eng", "en"}, {"DEU", "de"},
        {"en-US", "en"}, {"pt_BR", "pt"}, {"fra-CA", "fr"}, {" eng", "en"},
        {"und", ""}, {"mul", ""}, {"zxx", ""}, {"qaa", ""}, {"", ""}, {"e", ""}, {"english", ""},
        {"xx", ""}, {"-en", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageCode(LanguageRowByTag(c.tag)), c.code) << '"' << c.tag << '"';
}

// Host whose callbacks all do nothing, so adding files to a project needs no window.
struct QuietHost : TProjectHost {
    void ShowBatchWarning(const std::string&) override {}
    void ShowStatus(const std::string&) override {}
    void SegmentAppended(int) override {}
    void StartConversion() override {}
    void SetBusy(bool) override {}
    void SetBackgroundPicture(const QImage&) override {}
};

// Video, four mono audio streams tagged eng, fra, ger and none, a subtitle
// stream tagged ita.
std::filesystem::path TaggedMkv() {
    // The subtitle fixture is written only if it is missing, so later runs reuse it.
    const std::filesystem::path srt = test::FixtureDir() / "app_tagged_input.srt";
    if (!std::filesystem::exists(srt)) std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nCiao\n\n";
    // Input 0 is video, inputs 1 to 4 are sine tones and input 5 is the subtitle file. The maps
    // give stream order v, a, a, a, a, s. That makes stream indices 0 to 5, and only the first
    // three audio streams get a language tag.
    std::string args = "-f lavfi -i testsrc=size=64x48:rate=5";
    for (int f : {440, 550, 660, 770})
        args += " -f lavfi -i sine=frequency=" + std::to_string(f) + ":sample_rate=48000";
    args += " -i " + ShellQuote(srt.string()) +
            " -t 2 -map 0:v -map 1:a -map 2:a -map 3:a -map 4:a -map 5:s -c:v mpeg4 -c:a mp2 -b:a 64k -ac 1 -c:s srt"
            " -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:a:2 language=ger"
            " -metadata:s:s:0 language=ita";
    return MakeClip("app_tagged_languages.mkv", args);
}

class SourceLanguage : public ::testing::Test {
protected:
    // The settings get an empty path and NoLoad, so no file is read. The default audio language
    // "es" is what every untagged stream should take. The project is declared after host and
    // settings because its constructor takes both.
    SourceLanguage() : settings("", TKavoriSettings::NoLoad{}), project(settings, &host) {
        settings.Aud_default_language = "es";
    }
    // Replaces the pending list with one file and expects exactly one segment, so it fits one call
    // per fixture.
    const TSegmentData& Add(const std::filesystem::path& file) {
        project.PendingFiles = {file.string()};
        EXPECT_TRUE(project.AddPendingFiles());
        EXPECT_EQ(project.Count(), 1);
        return project.Segment(project.Count() - 1);
    }
    std::vector<std::string> AudioLanguages(const TSegmentData& seg) {
        std::vector<std::string> out;
        // Languages is indexed by stream index, not by audio number. AudioStreamIndex maps the
        // k-th audio stream to its stream index: in the tagged clip, k = 0 gives stream 1.
        for (int k = 0; k < seg.AudioStreamCount(); ++k) out.push_back(seg.Languages[size_t(seg.AudioStreamIndex(k))]);
        return out;
    }

    QuietHost host;
    TKavoriSettings settings;
    TProject project;
};

TEST_F(SourceLanguage, TaggedAudioStreamsKeepTheirLanguages) {
    const TSegmentData& seg = Add(TaggedMkv());
    // One video, four audio and one subtitle stream.
    ASSERT_EQ(seg.Streams.size(), 6u);
    // "ger" becomes "de", and the fourth stream has no tag, so it takes "es" from the setting.
    EXPECT_EQ(AudioLanguages(seg), (std::vector<std::string>{"en", "fr", "de", "es"}));
    EXPECT_EQ(seg.Languages[0], "es"); // the video stream
    EXPECT_EQ(seg.Languages[5], "es"); // a subtitle stream is not converted: its tag is not taken

    // The user's choice still rules afterwards.
    ASSERT_TRUE(project.SetAudioLanguage(0, 1, "it"));
    // Segment 0, audio number 1 is the stream tagged "fra". Only that entry changes.
    EXPECT_EQ(AudioLanguages(project.Segment(0)), (std::vector<std::string>{"en", "it", "de", "es"}));
}

TEST_F(SourceLanguage, UntaggedFilesTakeTheSetting) {
    struct Case {
        const char* name;
        std::string args;
    };
    const Case cases[] = {
        // MP4 writes "und" for streams without a language.
        {"app_untagged.mp4",
         "-f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
         "-c:v mpeg4 -c:a aac"},
        // AVI has no language tags at all.
        {"app_untagged.avi",
         "-f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i sine=frequency=440:sample_rate=48000 "
         "-f lavfi -i sine=frequency=660:sample_rate=48000 -t 2 -map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a mp2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project per case starts with no segments, so Segment(0) is this case's clip,
        // while the settings are shared.
        TProject fresh(settings, &host);
        fresh.PendingFiles = {MakeClip(c.name, c.args).string()};
        ASSERT_TRUE(fresh.AddPendingFiles());
        ASSERT_EQ(fresh.Count(), 1);
        const TSegmentData& seg = fresh.Segment(0);
        ASSERT_GE(seg.AudioStreamCount(), 1);
        // Every stream, the video included, falls back to the setting.
        for (const std::string& language : seg.Languages) EXPECT_EQ(language, "es");
    }
}

} // namespace
} // namespace kavori
