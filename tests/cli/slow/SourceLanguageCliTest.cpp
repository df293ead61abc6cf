// What the sources say reaches the disc: kavori-cli converts a 16:9 Matroska
// file whose audio streams are tagged eng, fra, deu and one untagged, and an
// untagged 4:3 AVI, each with a subtitle file beside it. lsdvd (libdvdread)
// reads the audio languages; FFmpeg decodes the subtitles over the pictures,
// where the letter "O" must have one shape on the 16:9 and on the 4:3 screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

// All tests of the suite share one conversion. SetUpTestSuite makes both sources and runs
// kavori-cli once, and each test first checks the saved status.
class SourceLanguageCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = std::make_unique<TempDir>();
        const fs::path wide = *tmp_ / "wide.mkv", narrow = *tmp_ / "narrow.avi";
        // 320x180 (16:9) video with four mono AAC streams at different pitches. Only the first
        // three carry language tags, so the fourth is untagged.
        fs::copy_file(MakeClip("cli_lang_wide.mkv",
                               "-f lavfi -i color=c=black:size=320x180:rate=25 "
                               "-f lavfi -i sine=frequency=440:sample_rate=48000 "
                               "-f lavfi -i sine=frequency=550:sample_rate=48000 "
                               "-f lavfi -i sine=frequency=660:sample_rate=48000 "
                               "-f lavfi -i sine=frequency=770:sample_rate=48000 "
                               "-t 3 -map 0:v -map 1:a -map 2:a -map 3:a -map 4:a -c:v libx264 -pix_fmt yuv420p "
                               "-c:a aac -ac 1 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra "
                               "-metadata:s:a:2 language=deu"),
                      wide);
        // 320x240 (4:3) AVI with one untagged MP2 stream.
        fs::copy_file(MakeClip("cli_lang_narrow.avi",
                               "-f lavfi -i color=c=black:size=320x240:rate=25 "
                               "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -c:v mpeg4 -c:a mp2"),
                      narrow);
        // Each source gets a subtitle file with its own base name and one cue "O" from 0.3 s to
        // 2.7 s, so the frame LetterOf takes at 1.5 s falls inside the cue.
        for (const char* srt : {"wide.srt", "narrow.srt"})
            std::ofstream(*tmp_ / srt) << "1\n00:00:00,300 --> 00:00:02,700\nO\n";
        // Aud_default_language=es is the language the tests expect for untagged audio. Standard
        // output is dropped and standard error goes to log.txt, which the failure messages name.
        const std::string command =
            "KAVORI_CONFIG_DIR=" + ShellQuote((*tmp_ / "cfg").string()) + " " + CliPath() + " --workdir " +
            ShellQuote(tmp_->path().string()) +
            " --set Aud_default_language=es --set Stt_font_size=64 --set Gen_AddOriginalFilesToDvd=False " +
            ShellQuote(wide.string()) + " " + ShellQuote(narrow.string()) + " >/dev/null 2>" +
            ShellQuote((*tmp_ / "log.txt").string());
        // Kept instead of asserted, so every test reports a failed conversion on its own.
        status_ = RunCommand(command);
    }
    // Removes the temporary folder with the clips, the log and the disc.
    static void TearDownTestSuite() { tmp_.reset(); }

    // Both inputs end up under the folder named after the first one: the tests read titles VTS_01
    // (wide) and VTS_02 (narrow) from it.
    static fs::path Disc() { return *tmp_ / "wide"; }

    static std::unique_ptr<TempDir> tmp_;
    static int status_;
};

std::unique_ptr<TempDir> SourceLanguageCli::tmp_;
// Starts at -1, so a set-up that never reached RunCommand still fails the tests' checks.
int SourceLanguageCli::status_ = -1;

TEST_F(SourceLanguageCli, TaggedAudioLanguagesReachTheDisc) {
    ASSERT_EQ(status_, 0) << "kavori-cli failed, see " << (*tmp_ / "log.txt");
    std::string out;
    ASSERT_EQ(RunCommand("lsdvd -a " + ShellQuote(Disc().string()) + " 2>/dev/null", &out), 0) << "lsdvd failed";
    // One list of audio languages per title, in stream order.
    std::vector<std::vector<std::string>> titles;
    // A "Title:" line starts a new list; an audio line adds its language code, which may be empty
    // because of `\w*`.
    const std::regex title("^Title: \\d+"), audio("^\\s+Audio: \\d+, Language: (\\w*) -");
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        // Audio lines before the first title line are skipped by the `!titles.empty()` check.
        if (std::regex_search(l, title)) titles.emplace_back();
        else if (!titles.empty() && std::regex_search(l, m, audio)) titles.back().push_back(m[1]);
    }
    ASSERT_EQ(titles.size(), 2u) << out;
    // The three-letter tags come out as two-letter codes, and the untagged fourth stream gets the
    // default "es".
    EXPECT_EQ(titles[0], (std::vector<std::string>{"en", "fr", "de", "es"})) << out;
    EXPECT_EQ(titles[1], (std::vector<std::string>{"es"})) << out;
}

// Width and height of the white "O" over the black picture of a title, in
// stored pixels (720 x 576), 1.5 s into it.
struct Letter {
    int width = 0, height = 0;
};

// Lays the subtitle stream over the video with ffmpeg, writes the frame at 1.5 s as raw 8-bit
// gray, then measures the bounding box of the pixels brighter than 200.
Letter LetterOf(const fs::path& vob, const fs::path& frame) {
    const int rc = RunCommand("ffmpeg -hide_banner -loglevel error -y -i " + ShellQuote(vob.string()) +
                              " -filter_complex '[0:v][0:s]overlay[v]' -map '[v]' -ss 1.5 -frames:v 1 -f rawvideo"
                              " -pix_fmt gray " + ShellQuote(frame.string()));
    if (rc != 0) throw std::runtime_error("ffmpeg could not decode " + vob.string());
    std::ifstream in(frame, std::ios::binary);
    const std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Gray raw video has one byte per pixel, so a whole frame is 720 * 576 = 414720 bytes.
    if (pixels.size() != 720u * 576) throw std::runtime_error("not a 720 x 576 picture: " + frame.string());
    int left = 720, right = -1, top = 576, bottom = -1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Pixels of 200 or less, which includes the black picture, are not part of the letter.
        if (static_cast<unsigned char>(pixels[i]) <= 200) continue;
        const int x = int(i % 720), y = int(i / 720);
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    // `right` stays -1 when no pixel passes, which gives {0, 0}; the height checks in the test
    // then fail.
    if (right < 0) return {};
    // The box is inclusive: columns 300 to 339 give a width of 40.
    return {right - left + 1, bottom - top + 1};
}

TEST_F(SourceLanguageCli, SubtitleLettersKeepTheirShapeOnTheWideTitle) {
    ASSERT_EQ(status_, 0) << "kavori-cli failed, see " << (*tmp_ / "log.txt");
    const Letter wide = LetterOf(Disc() / "VIDEO_TS" / "VTS_01_1.VOB", *tmp_ / "wide.gray");
    const Letter narrow = LetterOf(Disc() / "VIDEO_TS" / "VTS_02_1.VOB", *tmp_ / "narrow.gray");
    ASSERT_GT(wide.height, 40);
    ASSERT_GT(narrow.height, 40);
    // 720 x 576 shown at 16:9 (pixels of 64:45) and at 4:3 (16:15).
    const double shownWide = wide.width * (64.0 / 45) / wide.height;
    const double shownNarrow = narrow.width * (16.0 / 15) / narrow.height;
    // Allows a difference of 5% of the 4:3 shape.
    EXPECT_NEAR(shownWide, shownNarrow, 0.05 * shownNarrow)
        << "O of " << wide.width << " x " << wide.height << " on 16:9, " << narrow.width << " x " << narrow.height
        << " on 4:3";
}

} // namespace
