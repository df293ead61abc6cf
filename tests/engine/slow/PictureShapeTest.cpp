// Pictures come out as they are meant to be seen: an interlaced source is
// deinterlaced (a moving edge is single, not the two fields' double edge), and
// a video whose container turns it (phones write portrait video with a display
// matrix) comes out upright, with the displayed size in the file's facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "engine/AVConverter.h"
#include "engine/AvInputfile.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::TempDir;

struct Picture {
    int width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> luma;
    int At(int x, int y) const { return luma[size_t(y) * size_t(width) + size_t(x)]; }
};

// Every picture of the title's video, decoded by FFmpeg.
std::vector<Picture> DecodeTitle(const fs::path& vob) {
    std::vector<Picture> pictures;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, vob.c_str(), nullptr, nullptr) < 0) return pictures;
    avformat_find_stream_info(fc, nullptr);
    const int s = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fc->streams[s]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fc->streams[s]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(dec, f) >= 0) {
            Picture p;
            p.width = f->width;
            p.height = f->height;
            p.interlaced = f->interlaced_frame;
            for (int y = 0; y < f->height; ++y)
                p.luma.insert(p.luma.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
            pictures.push_back(std::move(p));
            av_frame_unref(f);
        }
    };
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == s && avcodec_send_packet(dec, pkt) >= 0) take();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fc);
    return pictures;
}

// One clip converted on its own: the result, the log and the decoded pictures of its title.
struct ShapedTitle {
    bool result = false;
    std::string log;
    std::vector<Picture> pictures;
};

ShapedTitle ConvertAndDecode(const fs::path& clip, double seconds) {
    test::EnsureGuiApp();
    TempDir dir;
    TAVConverter conv;
    ShapedTitle c;
    std::mutex m;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        std::lock_guard lock(m);
        c.log += std::to_string(int(s)) + " " + FormatOrRaw(f, a) + "\n";
    };
    TConversionRequest request;
    request.Settings.OutputFolder = (dir.path() / "VIDEO_TS").string();
    request.Settings.VideoBitrate = 6000000;
    request.Settings.TvFmt_Video_Standard = 1;
    request.Titles.push_back({.File = clip.string(), .Duration = seconds / 86400});
    conv.Run(request);
    c.result = conv.Result();
    c.pictures = DecodeTitle(dir.path() / "VIDEO_TS" / "VTS_01_1.VOB");
    return c;
}

TEST(PictureShape, InterlacedSourceIsDeinterlacedIntoSingleEdges) {
    // A white bar moving 12 pixels a field (50 fields a second), woven into
    // 25 top-field-first interlaced frames: in a source frame, the bar's edge
    // lies 12 pixels apart on neighbouring lines.
    const fs::path clip = MakeClip(
        "interlaced_bar.mkv",
        "-filter_complex \"color=black:s=720x576:r=50:d=2[bg];color=white:s=80x376:r=50:d=2[bar];"
        "[bg][bar]overlay=x='mod(t*600,600)':y=100,interlace=scan=tff:lowpass=0\" "
        "-c:v libx264 -preset ultrafast -crf 10 -flags +ildct+ilme -x264-params tff=1 -pix_fmt yuv420p");
    const ShapedTitle c = ConvertAndDecode(clip, 2);
    ASSERT_TRUE(c.result) << c.log;
    EXPECT_NE(c.log.find("Interlaced video: the pictures are deinterlaced"), std::string::npos) << c.log;
    ASSERT_NEAR(double(c.pictures.size()), 50, 1);
    int moving = 0;
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        const Picture& p = c.pictures[i];
        EXPECT_FALSE(p.interlaced) << "picture " << i;
        // The bar's left edge on every line of its middle: one position.
        int lo = 720, hi = -1;
        for (int y = 150; y < 420; ++y) {
            int x = 0;
            while (x < 719 && p.At(x, y) < 128) ++x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo > 0) ++moving;
        EXPECT_LE(hi - lo, 3) << "picture " << i << ": the edge lies between " << lo << " and " << hi;
    }
    EXPECT_GT(moving, 40);
}

// Writes a display matrix into the first track header ('tkhd') of an MP4: a
// clockwise turn of 90, 180 or 270 degrees, as phones record.
void SetDisplayRotation(const fs::path& file, int clockwise) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string tag = "tkhd";
    const auto at = std::search(data.begin(), data.end(), tag.begin(), tag.end());
    ASSERT_NE(at, data.end());
    const size_t box = size_t(at - data.begin()) - 4;
    const size_t matrix = box + (data[box + 8] == 0 ? 48 : 60); // after the version 0 or 1 fields
    const uint32_t one = 0x00010000, minus = 0xFFFF0000;
    uint32_t m[9] = {one, 0, 0, 0, one, 0, 0, 0, 0x40000000};
    if (clockwise == 90) m[0] = 0, m[1] = one, m[3] = minus, m[4] = 0;
    if (clockwise == 180) m[0] = minus, m[4] = minus;
    if (clockwise == 270) m[0] = 0, m[1] = minus, m[3] = one, m[4] = 0;
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b) data[matrix + size_t(i) * 4 + size_t(b)] = char(m[i] >> (24 - 8 * b));
    f.seekp(0);
    f.write(data.data(), std::streamsize(data.size()));
}

TEST(PictureShape, TurnedVideoComesOutUpright) {
    // A 16:9 picture with a white block in its coded top-left corner.
    const fs::path source = MakeClip("turn_source.mp4",
                                     "-f lavfi -i \"color=black:s=320x180:r=25:d=1,drawbox=x=0:y=0:w=80:h=60:"
                                     "color=white:t=fill\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    struct Case {
        int rotation;
        int width, height; // displayed
        bool right, bottom; // where the block shows
    };
    const Case cases[] = {{90, 180, 320, true, false}, {180, 320, 180, true, true}, {270, 180, 320, false, true}};
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path clip = dir.path() / "phone.mp4";
        fs::copy_file(source, clip);
        SetDisplayRotation(clip, c.rotation);
        TAvInputfile probe;
        ASSERT_TRUE(probe.Open(clip.string()));
        EXPECT_EQ(probe.Rotation(), c.rotation);
        EXPECT_EQ(probe.Width(), c.width);
        EXPECT_EQ(probe.Height(), c.height);
        EXPECT_NEAR(probe.DisplayAspect(), double(c.width) / c.height, 0.01);
        probe.Close();

        const ShapedTitle out = ConvertAndDecode(clip, 1);
        ASSERT_TRUE(out.result) << out.log;
        ASSERT_FALSE(out.pictures.empty());
        const Picture& p = out.pictures.back();
        // The picture between its bars: where is the block?
        int left = 720, right = -1, top = 576, bottom = -1;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.At(x, y) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << c.rotation;
        EXPECT_EQ((left + right) / 2 > p.width / 2, c.right) << c.rotation << ": block " << left << ".." << right;
        EXPECT_EQ((top + bottom) / 2 > p.height / 2, c.bottom) << c.rotation << ": block " << top << ".." << bottom;
        // Portrait pictures get side bars on a 4:3 screen: the block is narrower than tall there.
        if (c.rotation != 180) EXPECT_LT(right - left, bottom - top) << c.rotation;
    }
}

} // namespace
} // namespace kavori
