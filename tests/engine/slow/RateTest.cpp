// The video rate through the whole pipeline, on pictures that are expensive
// to code: the MPEG-2 stream of the title must hold the average asked for,
// and whatever the pictures, the peak rate and the decoder buffer of a DVD
// (9.1 Mbit/s here, 1,835,008 bits). The VOB is read back with FFmpeg's
// program-stream demuxer; the buffer is checked by a model of its own here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "dvd/mux/DvdMuxer.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::TempDir;

struct VideoStream {
    std::vector<int64_t> pictureBytes; // decoding order
    int64_t sequenceBitRate = 0;       // bit_rate of the sequence header (bit/s)
    int vbvBufferBits = 0;             // vbv_buffer_size of the sequence header (bits)
};

// The coded pictures of the title's video stream, as FFmpeg's demuxer and
// parser cut them, and the first sequence header's rate fields.
VideoStream ReadVideo(const fs::path& vob) {
    VideoStream v;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, vob.c_str(), nullptr, nullptr) < 0) return v;
    avformat_find_stream_info(fc, nullptr);
    const int s = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (s >= 0 && av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == s) {
            v.pictureBytes.push_back(pkt->size);
            if (v.vbvBufferBits == 0) {
                for (int i = 0; i + 11 < pkt->size; ++i) {
                    const uint8_t* d = pkt->data + i;
                    if (d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0xB3) {
                        // ISO/IEC 13818-2 sequence header: bit_rate_value (18 bits, units
                        // of 400 bit/s) after the size, aspect and rate; a marker bit;
                        // vbv_buffer_size_value (10 bits, units of 16,384 bits).
                        const uint32_t rate = uint32_t(d[8]) << 10 | uint32_t(d[9]) << 2 | d[10] >> 6;
                        const uint32_t vbv = uint32_t(d[10] & 0x1F) << 5 | d[11] >> 3;
                        v.sequenceBitRate = int64_t(rate) * 400;
                        v.vbvBufferBits = int(vbv) * 16384;
                        break;
                    }
                }
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fc);
    return v;
}

// Pictures that were not all in a 9.1 Mbit/s decoder buffer of 1,835,008
// bits at their decoding time (the buffer starts with the bits the
// multiplexer delivers before the first decoding time, which the encoder's
// rate control assumes too, and stops filling when full).
int Underflows(const std::vector<int64_t>& pictureBytes, double frameRate) {
    const double size = 1835008, perPicture = 9100000 / frameRate;
    // What the multiplexer delivers before the first picture is decoded.
    double fullness = double(TDvdMuxer::kStartVideoBits);
    int n = 0;
    for (int64_t bytes : pictureBytes) {
        fullness -= double(bytes) * 8;
        if (fullness < 0) {
            ++n;
            fullness = 0;
        }
        fullness = std::min(size, fullness + perPicture);
    }
    return n;
}

// One clip converted at a video bit rate: the video of its title as written, the log, the result.
struct RatedTitle {
    VideoStream video;
    std::vector<std::string> log;
    bool result = false;
};

RatedTitle ConvertAtRate(const std::string& clip, double seconds, int64_t rate, int standard = 1) {
    test::EnsureGuiApp();
    TempDir dir;
    TAVConverter conv;
    RatedTitle c;
    std::mutex m;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        std::lock_guard lock(m);
        c.log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
    };
    TConversionRequest request;
    request.Settings.OutputFolder = (dir.path() / "VIDEO_TS").string();
    request.Settings.VideoBitrate = rate;
    request.Settings.TvFmt_Video_Standard = standard;
    request.Titles.push_back({.File = clip, .Duration = seconds / 86400});
    conv.Run(request);
    c.result = conv.Result();
    c.video = ReadVideo(dir.path() / "VIDEO_TS" / "VTS_01_1.VOB");
    return c;
}

std::string Joined(const std::vector<std::string>& log) {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
}

// A moving test pattern under grain that changes with every picture, and sound.
std::string DetailedClip() {
    return MakeClip("rate_detailed.mp4",
                    "-f lavfi -i testsrc2=size=720x576:rate=25:duration=8,noise=alls=24:allf=t "
                    "-f lavfi -i sine=f=440:duration=8 -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p "
                    "-c:a aac -ac 2")
        .string();
}

TEST(Rate, DetailedPicturesHoldTheAverageAskedFor) {
    const std::string clip = DetailedClip();
    for (int64_t rate : {2000000, 4000000, 6000000}) {
        const RatedTitle c = ConvertAtRate(clip, 8, rate);
        ASSERT_TRUE(c.result) << Joined(c.log);
        ASSERT_EQ(c.video.pictureBytes.size(), 200u);
        int64_t bytes = 0;
        for (int64_t b : c.video.pictureBytes) bytes += b;
        const double written = double(bytes) * 8 / 8.0;
        EXPECT_NEAR(written / double(rate), 1.0, 0.05) << rate << " bit/s asked, " << written << " written";
        EXPECT_EQ(Underflows(c.video.pictureBytes, 25), 0) << rate;
        // The stream announces the DVD's peak and buffer.
        EXPECT_EQ(c.video.sequenceBitRate, 9100000);
        EXPECT_EQ(c.video.vbvBufferBits, 1835008);
    }
}

TEST(Rate, NoiseKeepsThePeakRateAndTheDecoderBuffer) {
    // Noise over the whole picture, new in every picture, from the first
    // picture on and after two seconds of plain pictures; PAL and NTSC.
    struct Case {
        const char* name;
        const char* filter;
        int standard;
        double frameRate;
    };
    const Case cases[] = {
        {"rate_noise.mkv", "nullsrc=s=720x576:r=25:d=4,geq=lum='random(1)*219+16':cb=128:cr=128", 1, 25},
        {"rate_noise_late.mkv",
         "testsrc2=size=720x576:rate=25:duration=5,noise=alls=100:allf=t:enable='gte(t,2)'", 2, 30000.0 / 1001},
    };
    for (const auto& k : cases) {
        const std::string clip =
            MakeClip(k.name, std::string("-f lavfi -i \"") + k.filter + "\" -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p").string();
        const double seconds = std::string(k.name) == "rate_noise.mkv" ? 4 : 5;
        const RatedTitle c = ConvertAtRate(clip, seconds, 8000000, k.standard);
        ASSERT_TRUE(c.result) << Joined(c.log);
        const auto& p = c.video.pictureBytes;
        ASSERT_NEAR(double(p.size()), seconds * k.frameRate, 1.0) << k.name;
        EXPECT_EQ(Underflows(p, k.frameRate), 0) << k.name;
        // Over the whole clip: the peak rate, plus what the buffer held at the start.
        int64_t bytes = 0;
        for (int64_t b : p) bytes += b;
        const double duration = double(p.size()) / k.frameRate;
        EXPECT_LE(double(bytes) * 8, 9100000 * duration + double(TDvdMuxer::kStartVideoBits)) << k.name;
        for (const auto& l : c.log) EXPECT_EQ(l.find("decoder buffer"), std::string::npos) << k.name << ": " << l;
    }
}

} // namespace
} // namespace kavori
