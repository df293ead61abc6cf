// Still pictures for the video preview: the first picture, a picture near a
// slider position, and the messages of files that cannot be shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PreviewInput.h"
#include "common/Fixtures.h"
#include "ui/UiTestApp.h"

using namespace kavori;

namespace {
// Warnings and errors.
struct TMessages {
    std::vector<std::string> texts;
    TLogMessageEvent Event() {
        return [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            if (s != EVT_INFO) texts.push_back(FormatOrRaw(f, a));
        };
    }
};

// Mean of the red channel: testsrc2's picture changes over time.
double MeanRed(const TPreviewPicture& p) {
    double sum = 0;
    for (size_t i = 0; i < p.Rgba.size(); i += 4) sum += p.Rgba[i];
    return sum / double(p.Rgba.size() / 4);
}
} // namespace

TEST(PreviewInput, ShowsTheFirstPictureAndOneNearASliderPosition) {
    TPreviewInput input;
    TMessages log;
    input.OnLogMessage = log.Event();
    ASSERT_TRUE(input.Open(test::UiClipMp4().string()));
    EXPECT_EQ(input.Width(), 256);
    EXPECT_EQ(input.Height(), 144);
    TPreviewPicture first;
    ASSERT_EQ(input.PictureAt(0, first), TPreviewInput::TResult::Picture);
    EXPECT_EQ(first.Width, 256);
    EXPECT_EQ(first.Height, 144);
    EXPECT_EQ(first.Rgba.size(), size_t(256 * 144 * 4));
    EXPECT_LT(first.TimeUs, 100000);
    EXPECT_EQ(input.FirstPictureTimeUs(), first.TimeUs);
    TPreviewPicture later;
    ASSERT_EQ(input.PictureAt(2000000, later), TPreviewInput::TResult::Picture);
    EXPECT_GE(later.TimeUs, 2000000 - 1000000 / 30);
    EXPECT_LT(later.TimeUs, 3000000);
    EXPECT_NE(MeanRed(first), MeanRed(later));
    // Back to the start gives the first picture again.
    TPreviewPicture again;
    ASSERT_EQ(input.PictureAt(0, again), TPreviewInput::TResult::Picture);
    EXPECT_EQ(again.Rgba, first.Rgba);
    EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

TEST(PreviewInput, APositionAfterTheEndFindsNoPictureAndSaysSo) {
    TPreviewInput input;
    TMessages log;
    input.OnLogMessage = log.Event();
    ASSERT_TRUE(input.Open(test::UiClipAvi().string()));
    TPreviewPicture p;
    EXPECT_EQ(input.PictureAt(60000000, p), TPreviewInput::TResult::NotFound);
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts.back(), "Unable to find a picture near this position");
}

TEST(PreviewInput, MissingAndUnreadableFilesAreNotOpened) {
    test::TempDir dir;
    TPreviewInput input;
    TMessages log;
    input.OnLogMessage = log.Event();
    EXPECT_FALSE(input.Open((dir / "missing.avi").string()));
    EXPECT_TRUE(log.texts.empty()) << "a missing file is skipped without a message";
    const std::string junk = (dir / "junk.avi").string();
    test::RunCommand("head -c 5000 /dev/urandom > " + test::ShellQuote(junk));
    EXPECT_FALSE(input.Open(junk));
    EXPECT_FALSE(input.IsOpen());
    TPreviewPicture p;
    EXPECT_EQ(input.PictureAt(0, p), TPreviewInput::TResult::NotOpen);
}

TEST(PreviewInput, APhonesTurnedClipIsShownUprightNotSquashed) {
    // 64 x 32 stored, red left half and blue right half, with a display
    // matrix that turns it a quarter: shown 32 x 64, the halves one above
    // the other (a squashed picture would keep them side by side).
    const auto stored = test::MakeClip("ui_turn_base.mp4",
                                       "-f lavfi -i color=c=red:s=64x32:d=1,drawbox=x=32:y=0:w=32:h=32:color=blue:t=fill "
                                       "-c:v libx264 -preset ultrafast -pix_fmt yuv444p");
    const auto turned = test::MakeClip("ui_turn.mp4", "-i " + stored.string() + " -c copy -metadata:s:v:0 rotate=90");
    TPreviewInput input;
    ASSERT_TRUE(input.Open(turned.string()));
    EXPECT_EQ(input.Width(), 32);
    EXPECT_EQ(input.Height(), 64);
    TPreviewPicture p;
    ASSERT_EQ(input.PictureAt(0, p), TPreviewInput::TResult::Picture);
    ASSERT_EQ(p.Width, 32);
    ASSERT_EQ(p.Height, 64);
    auto pixel = [&](int x, int y) {
        const uint8_t* px = &p.Rgba[(size_t(y) * 32 + size_t(x)) * 4];
        return px[0] > 128 ? 'r' : px[2] > 128 ? 'b' : '?';
    };
    // One colour across each row, different colours at the top and the bottom.
    EXPECT_EQ(pixel(4, 8), pixel(27, 8));
    EXPECT_EQ(pixel(4, 56), pixel(27, 56));
    EXPECT_NE(pixel(16, 8), pixel(16, 56));
    EXPECT_NE(pixel(16, 8), '?');
}
