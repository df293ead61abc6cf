// The title menu page and the still encoder that turns it into VIDEO_TS.VOB.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "dvd/mux/VobuCollection.h"
#include "dvd/subpicture/MenuPage.h"
#include "dvd/subpicture/Spu.h"
#include "engine/FFMpegEncoder.h"
#include "engine/MenuBuilder.h"
#include "support/Error.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

using test::EnsureGuiApp;

// Passing true to SetStandard gives a 576-line page, the divisor used below.
TEST(MenuPage, ThreeButtonsAreSpreadAndWrapAround) {
    EnsureGuiApp();
    TMenuPage page;
    page.SetStandard(true);
    page.AddButtons({"One", "Two", "Three"});
    ASSERT_EQ(page.ButtonCount(), 3);
    const float t = float(page.TextHeight());
    ASSERT_GT(t, 0);
    const float expected[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i) {
        // Three buttons are centred at a quarter, a half and three quarters of the height.
        // YPosition is the top edge: the centre less half the text height, as a fraction of 576
        // lines.
        EXPECT_NEAR(page.Button(i).YPosition, expected[i] - t / (2 * 576), 1e-5) << i;
        EXPECT_DOUBLE_EQ(page.Button(i).XPosition, 0.15);
        EXPECT_EQ(page.Button(i).ColourGroup, 1);
        // Button numbers start at 1, and with a single column left and right lead back to the same
        // button.
        EXPECT_EQ(page.LeftNumber(i), i + 1);
        EXPECT_EQ(page.RightNumber(i), i + 1);
    }
    // Up from the first goes to the last, down from the last to the first.
    EXPECT_EQ(page.UpNumber(0), 3);
    EXPECT_EQ(page.DownNumber(0), 2);
    EXPECT_EQ(page.DownNumber(2), 1);
    EXPECT_EQ(page.UpNumber(2), 2);

    QImage canvas;
    page.DrawSubpicture(canvas);
    EXPECT_EQ(canvas.width(), 720);
    // The subpicture canvas is 720 wide and 572 high, not the 576 of the page.
    EXPECT_EQ(canvas.height(), 572);
    for (int i = 0; i < 3; ++i) {
        const TMenuButton& b = page.Button(i);
        EXPECT_EQ(b.XStart, 76);
        EXPECT_EQ(b.XEnd, 93);
        EXPECT_GT(b.YEnd, b.YStart);
        // The marker square is drawn in the marker colour inside the rectangle's columns.
        const int my = (b.YStart + b.YEnd) / 2;
        // Palette index 1 is the marker colour and index 0 is the background, which is what lies
        // just right of the marker columns.
        EXPECT_EQ(canvas.pixel(b.XStart + 2, my), page.Palette()[1]) << i;
        EXPECT_EQ(canvas.pixel(b.XEnd + 4, my), page.Palette()[0]) << i;
    }
    EXPECT_EQ(page.ButtonColours()[8], 0xCB);
    EXPECT_EQ(page.ButtonColours()[12], 0xFE);
}

// An NTSC page is 480 lines high. A lone button wraps onto itself and is centred at half the
// height.
TEST(MenuPage, OneButtonPointsAtItselfAndIsCentred) {
    EnsureGuiApp();
    TMenuPage page;
    page.SetStandard(false);
    page.AddButtons({"Only"});
    EXPECT_EQ(page.Height(), 480);
    EXPECT_EQ(page.UpNumber(0), 1);
    EXPECT_EQ(page.DownNumber(0), 1);
    EXPECT_NEAR(page.Button(0).YPosition, 0.5 - page.TextHeight() / (2.0 * 480), 1e-5);
}

TEST(MenuPage, FramesAreBlackWithYellowTextWithoutBackground) {
    EnsureGuiApp();
    TMenuPage page;
    page.SetStandard(true);
    page.AddButtons({"Holiday"});
    QImage frame;
    // Frames can be drawn at a size other than the page's, here the 720x540 still-picture source
    // size.
    page.DrawFrame(frame, 720, 540);
    ASSERT_EQ(frame.width(), 720);
    ASSERT_EQ(frame.height(), 540);
    EXPECT_EQ(frame.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(frame.pixel(719, 539), 0xFF000000u);
    int yellow = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 720; ++x) {
            QRgb p = frame.pixel(x, y);
            // Counts near-yellow pixels: red and green high, blue low. The threshold of 50 only
            // shows that some text was drawn.
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60) ++yellow;
        }
    EXPECT_GT(yellow, 50);
    // The subpicture unit of the markers is forced and belongs to the page.
    auto spu = page.BuildMenuSpu();
    EXPECT_EQ(spu->SubstreamId, 0x20);
    // The unit points back to the page that built it.
    EXPECT_EQ(spu->MenuPage, &page);
    EXPECT_GT(spu->Size(), 20u);
}

// SetStandard ignores case and throws on names other than PAL and NTSC. SourceHeight follows
// FrameAspect: 720 / (4/3) = 540, and at 16:9 the test expects 408 rather than 405.
TEST(StillEncoder, StandardsAndPictureSizes) {
    TFFMpeg_encoder enc;
    EXPECT_NO_THROW(enc.SetStandard("PAL"));
    EXPECT_EQ(enc.Height(), 576);
    EXPECT_EQ(enc.SourceWidth(), 720);
    EXPECT_EQ(enc.SourceHeight(), 540);
    enc.FrameAspect = 16.0 / 9.0;
    EXPECT_EQ(enc.SourceHeight(), 408);
    EXPECT_NO_THROW(enc.SetStandard("Ntsc"));
    EXPECT_EQ(enc.Height(), 480);
    EXPECT_EQ(enc.RateNum(), 30000);
    EXPECT_EQ(enc.RateDen(), 1001);
    try {
        enc.SetStandard("secam");
        FAIL();
    } catch (const KavoriError& e) {
        EXPECT_STREQ(e.what(), "Incorrect video standard set");
    }
    enc.SetStandard("pal");
    enc.SetFrameCount(10);
    // Duration is in days: 10 frames at 25 fps is 0.4 s, hence the factor 86400.
    EXPECT_NEAR(enc.Duration() * 86400, 0.4, 1e-9);
}

// Counts the decoded pictures and keeps the size and sample aspect of the last one.
struct VobFacts {
    int pictures = 0, width = 0, height = 0;
    AVRational sar{0, 1};
};

// Decodes the first video stream of a file. It returns all zeros if the file cannot be opened and
// leaves the facts empty if there is no video stream.
VobFacts DecodeVob(const fs::path& file) {
    VobFacts v;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, file.c_str(), nullptr, nullptr) < 0) return v;
    avformat_find_stream_info(fc, nullptr);
    int vs = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vs >= 0) {
        const AVCodec* c = avcodec_find_decoder(fc->streams[vs]->codecpar->codec_id);
        AVCodecContext* d = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(d, fc->streams[vs]->codecpar);
        avcodec_open2(d, c, nullptr);
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(d, f) >= 0) {
                ++v.pictures;
                v.width = f->width;
                v.height = f->height;
                v.sar = f->sample_aspect_ratio;
                av_frame_unref(f);
            }
        };
        while (av_read_frame(fc, p) >= 0) {
            if (p->stream_index == vs && avcodec_send_packet(d, p) >= 0) drain();
            av_packet_unref(p);
        }
        // A null packet flushes the decoder, so pictures it still holds are counted too.
        avcodec_send_packet(d, nullptr);
        drain();
        av_frame_free(&f);
        av_packet_free(&p);
        avcodec_free_context(&d);
    }
    avformat_close_input(&fc);
    return v;
}

TEST(StillEncoder, MenuVobHasTenPicturesTheHighlightAndTheEndCode) {
    EnsureGuiApp();
    struct Case {
        bool pal, wide;
        int height;
        AVRational sar;
    };
    // The expected sample aspects match SampleAspectFor: 4:3 at 720x576 is 16/15, and 16:9 at
    // 720x480 is 32/27.
    const Case cases[] = {{true, false, 576, {16, 15}}, {false, true, 480, {32, 27}}};
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path file = dir.path() / "VIDEO_TS" / "VIDEO_TS.VOB";
        TMenuPage page;
        page.SetStandard(c.pal);
        page.AddButtons({"First", "Second"});
        std::unique_ptr<TVobuCollection> col = EncodeMenu(page, file.string(), c.wide);
        ASSERT_TRUE(col);
        ASSERT_TRUE(fs::exists(file));
        // VOB files consist of whole 2048-byte sectors.
        EXPECT_EQ(fs::file_size(file) % 2048, 0u);
        EXPECT_GE(col->VobuCount(), 1);
        EXPECT_EQ(col->WideScreen(), c.wide);
        EXPECT_EQ(col->SubpictureCount(), 1);
        // Two buttons still give ten still pictures, both announced and written.
        EXPECT_EQ(col->AnnouncedFrameCount(), 10);
        EXPECT_EQ(col->TotalFrames(), 10);

        VobFacts v = DecodeVob(file);
        EXPECT_EQ(v.pictures, 10);
        EXPECT_EQ(v.width, 720);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.sar.num, c.sar.num);
        EXPECT_EQ(v.sar.den, c.sar.den);

        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 00 00 01 B7 is the MPEG sequence end code.
        const uint8_t end[4] = {0, 0, 1, 0xB7};
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), end, end + 4), bytes.end()) << "sequence end code";
        // A private stream 1 packet carrying subpicture substream 0x20.
        bool subpicture = false;
        // Scans for 00 00 01 BD, a private stream 1 packet start. The bound keeps the
        // header-length byte at offset 8 within the buffer.
        for (size_t i = 0; i + 9 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xBD) {
                // Byte 8 holds the length of the optional PES header fields. The payload therefore
                // starts at 9 plus that length, and its first byte is the substream id.
                size_t header = 9 + bytes[i + 8];
                if (i + header < bytes.size() && bytes[i + header] == 0x20) subpicture = true;
            }
        EXPECT_TRUE(subpicture);
    }
}

} // namespace
} // namespace kavori
