// Audio/video synchronisation through the whole pipeline: clips with a white
// flash and a beep at the same instants (every 2 s) are converted; the title's
// VOB is decoded with FFmpeg and every flash must have its beep as in the
// source: within 5 ms for 25 and 29.97 fps, within an output picture for rates
// the title repeats or drops pictures for (10, 5 and 1 fps, a clip whose rate
// changes), within a frame and 10 ms on average for 23.976 fps film, which an
// NTSC title keeps at its rate with pulldown. The title lasts as long as the
// source.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "common/PstdChecker.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

using test::EnsureGuiApp;

// lavfi sources: a black picture with a white flash on the first picture at
// or after every multiple of 2 s (for 0.1 s), and a 1 kHz beep starting at
// that picture's time, so that flash and beep start together in the source.
// rateNum / rateDen: the picture rate.
std::string FlashSource(int rateNum, int rateDen, int seconds) {
    return "-f lavfi -i \"color=c=black:s=160x120:r=" + std::to_string(rateNum) + "/" + std::to_string(rateDen) +
           ":d=" + std::to_string(seconds) + ",drawbox=c=white:t=fill:enable='lt(mod(t,2),0.1)'\" ";
}
std::string BeepSource(int rateNum, int rateDen, int sampleRate, int seconds) {
    // Start of the beep in the current 2 s block: the first picture time at or after the block's start.
    const std::string start = "ceil(floor(t/2)*2*" + std::to_string(rateNum) + "/" + std::to_string(rateDen) + "-1e-9)*" +
                              std::to_string(rateDen) + "/" + std::to_string(rateNum);
    return "-f lavfi -i \"sine=f=1000:sample_rate=" + std::to_string(sampleRate) + ":d=" + std::to_string(seconds) +
           ",volume=volume=0:enable='not(between(t," + start + "," + start + "+0.1))'\" ";
}

struct Onsets {
    std::vector<double> flashes, beeps;
    int64_t pictures = 0;
};

// Decodes a program stream and finds where flashes and beeps begin.
Onsets FindOnsets(const fs::path& vob) {
    Onsets o;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, vob.c_str(), nullptr, nullptr) < 0) return o;
    avformat_find_stream_info(fc, nullptr);
    std::vector<AVCodecContext*> dec(fc->nb_streams, nullptr);
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVCodec* c = avcodec_find_decoder(fc->streams[i]->codecpar->codec_id);
        if (!c) continue;
        dec[i] = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(dec[i], fc->streams[i]->codecpar);
        dec[i]->pkt_timebase = fc->streams[i]->time_base;
        avcodec_open2(dec[i], c, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    bool bright = false;
    double lastLoud = -10;
    int audioStream = -1;
    auto take = [&](unsigned s) {
        while (avcodec_receive_frame(dec[s], f) >= 0) {
            const double t = f->best_effort_timestamp == AV_NOPTS_VALUE
                                 ? 0
                                 : double(f->best_effort_timestamp) * av_q2d(fc->streams[s]->time_base);
            if (dec[s]->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++o.pictures;
                int64_t sum = 0, n = 0;
                for (int y = f->height / 4; y < f->height * 3 / 4; y += 4)
                    for (int x = f->width / 4; x < f->width * 3 / 4; x += 4) {
                        sum += f->data[0][y * f->linesize[0] + x];
                        ++n;
                    }
                const bool b = n && sum / n > 128;
                if (b && !bright) o.flashes.push_back(t);
                bright = b;
            } else if (dec[s]->codec_type == AVMEDIA_TYPE_AUDIO && (audioStream < 0 || audioStream == int(s))) {
                audioStream = int(s);
                const float* left = reinterpret_cast<const float*>(f->extended_data[0]);
                for (int i = 0; i < f->nb_samples; ++i) {
                    const double ts = t + double(i) / f->sample_rate;
                    if (std::fabs(left[i]) > 0.05) {
                        if (ts - lastLoud > 0.5) o.beeps.push_back(ts);
                        lastLoud = ts;
                    }
                }
            }
            av_frame_unref(f);
        }
    };
    while (av_read_frame(fc, pkt) >= 0) {
        const unsigned s = unsigned(pkt->stream_index);
        if (s < dec.size() && dec[s] && avcodec_send_packet(dec[s], pkt) >= 0) take(s);
        av_packet_unref(pkt);
    }
    for (unsigned s = 0; s < dec.size(); ++s)
        if (dec[s]) {
            avcodec_send_packet(dec[s], nullptr);
            take(s);
            avcodec_free_context(&dec[s]);
        }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avformat_close_input(&fc);
    return o;
}

struct SyncCase {
    const char* name;
    std::string (*clip)();
    double seconds;
    // Compare with the distances measured in the source; otherwise (a source
    // whose clock jumps cannot be measured on one time line) the flash and the
    // beep start together in each part of the source.
    bool compareWithSource;
    // How far a flash may move against its beep (s); 0: one output picture.
    double tolerance;
    // How far the title's length may be from the source's (s); 0: one output picture.
    double lengthTolerance;
};

std::string Clip23976() {
    return MakeClip("sync_23976.mp4", FlashSource(24000, 1001, 60) + BeepSource(24000, 1001, 44100, 60) +
                                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2")
        .string();
}
std::string Clip25() {
    return MakeClip("sync_25.avi", FlashSource(25, 1, 60) + BeepSource(25, 1, 48000, 60) +
                                       "-c:v mpeg4 -q:v 4 -c:a libmp3lame -ac 2")
        .string();
}
std::string Clip2997() {
    return MakeClip("sync_2997.mkv", FlashSource(30000, 1001, 60) + BeepSource(30000, 1001, 48000, 60) +
                                         "-c:v mpeg4 -q:v 4 -c:a ac3 -ac 2")
        .string();
}
// Two 30 s transport streams back to back; the second one's clock is 30 s ahead.
std::string ClipTsJump() {
    fs::path a = MakeClip("sync_jump_a.ts", FlashSource(25, 1, 30) + BeepSource(25, 1, 48000, 30) +
                                                "-c:v mpeg2video -q:v 4 -c:a mp2 -ac 2");
    fs::path b = MakeClip("sync_jump_b.ts", FlashSource(25, 1, 30) + BeepSource(25, 1, 48000, 30) +
                                                "-c:v mpeg2video -q:v 4 -c:a mp2 -ac 2 -output_ts_offset 60");
    fs::path joined = test::FixtureDir() / "sync_jump.ts";
    if (!fs::exists(joined)) {
        fs::path tmp = test::FixtureDir() / ".sync_jump.tmp";
        RunCommand("cat " + ShellQuote(a.string()) + " " + ShellQuote(b.string()) + " > " + ShellQuote(tmp.string()));
        fs::rename(tmp, joined);
    }
    return joined.string();
}

// Slide-show and camera rates below half the output rate.
std::string ClipLowRate(int fps) {
    return MakeClip("sync_" + std::to_string(fps) + "fps.mp4",
                    FlashSource(fps, 1, 6) + BeepSource(fps, 1, 48000, 6) +
                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2")
        .string();
}
std::string Clip1() { return ClipLowRate(1); }
std::string Clip5() { return ClipLowRate(5); }
std::string Clip10() { return ClipLowRate(10); }
// A variable rate, as phones and screen recorders write: 30 fps for 3 s, then 10 fps.
std::string ClipVariable() {
    return MakeClip("sync_vfr.mkv", "-f lavfi -i \"color=c=black:s=160x120:r=30:d=6,drawbox=c=white:t=fill:"
                                    "enable='lt(mod(t,2),0.1)',select='lt(t,3)+not(mod(n,3))'\" " +
                                        BeepSource(30, 1, 48000, 6) +
                                        "-fps_mode vfr -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -ac 2")
        .string();
}

class Sync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(Sync, FlashAndBeepStayTogether) {
    EnsureGuiApp();
    const SyncCase& c = GetParam();
    const std::string clip = c.clip();
    TempDir dir;
    TAVConverter conv;
    std::mutex m;
    std::vector<std::string> log;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        std::lock_guard lock(m);
        log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
    };
    TConversionRequest request;
    request.Settings.OutputFolder = (dir.path() / "VIDEO_TS").string();
    request.Settings.VideoBitrate = 2000000;
    request.Titles.push_back({.File = clip, .Duration = c.seconds / 86400});
    conv.Run(request);
    std::string all;
    for (auto& l : log) all += l + "\n";
    ASSERT_TRUE(conv.Result()) << all;
    test::ExpectBuffersClean(dir.path() / "VIDEO_TS");

    // Each flash's distance to its beep, in the source and in the output: the
    // conversion may not move them apart by more than 40 ms. (The source's own
    // distances are not zero: its flashes fall on picture times.)
    auto offsets = [](const Onsets& on) {
        std::vector<double> d;
        for (double fl : on.flashes) {
            double best = 1e9, signedBest = 0;
            for (double b : on.beeps)
                if (std::fabs(b - fl) < best) {
                    best = std::fabs(b - fl);
                    signedBest = b - fl;
                }
            d.push_back(signedBest);
        }
        return d;
    };
    // Film in an NTSC title keeps its pictures (the player repeats fields):
    // the title holds 23.976 pictures a second, shown as 29.97 frames.
    const bool film = all.find("Film source: stored at 23.976 fps with pulldown") != std::string::npos;
    const double frameRate = all.find("PAL 25 FPS") != std::string::npos ? 25.0 : 30000.0 / 1001;
    const double rate = film ? 24000.0 / 1001 : frameRate;
    const double tolerance = c.tolerance > 0 ? c.tolerance : 1 / frameRate;
    const Onsets o = FindOnsets(dir.path() / "VIDEO_TS" / "VTS_01_1.VOB");
    ASSERT_GE(o.flashes.size(), size_t(c.seconds / 2 - 1)) << all;
    ASSERT_GE(o.beeps.size(), size_t(c.seconds / 2 - 1));
    const std::vector<double> dout = offsets(o);
    std::vector<double> ds(dout.size(), 0.0);
    if (c.compareWithSource) ds = offsets(FindOnsets(clip));
    ASSERT_EQ(ds.size(), dout.size());
    for (size_t i = 0; i < dout.size(); ++i) {
        // A move of exactly the tolerance is within it, whatever the last bit
        // of the times' sums (they start later or earlier on the disc's clock).
        EXPECT_NEAR(dout[i], ds[i], tolerance + 1e-9) << "flash " << i << " at " << o.flashes[i] << " s";
        if (getenv("KAVORI_SYNC_TRACE"))
            printf("flash %7.3f beep %+6.1f ms (source %+6.1f ms)\n", o.flashes[i], dout[i] * 1000, ds[i] * 1000);
    }
    if (film) {
        // Pulldown moves a picture by at most half a field from its place on
        // the film's clock: on average the sound stays much closer than a frame.
        double sum = 0;
        for (size_t i = 0; i < dout.size(); ++i) sum += std::fabs(dout[i] - ds[i]);
        EXPECT_LT(sum / double(std::max<size_t>(1, dout.size())), 0.010);
    }
    // The whole length is there, without a gap where the clock jumped.
    EXPECT_NEAR(double(o.pictures) / rate, c.seconds, c.lengthTolerance > 0 ? c.lengthTolerance : 1 / rate);
    if (std::string(c.name) == "ts_jump") {
        // One discontinuity of about 30 s.
        int n = 0;
        for (const auto& l : log) {
            long long delta = 0, offset = 0;
            if (std::sscanf(l.c_str(), "1 Timestamp discontinuity %lld, new offset= %lld", &delta, &offset) == 2) {
                ++n;
                EXPECT_NEAR(double(delta), 30e6, 0.1e6);
            }
        }
        EXPECT_EQ(n, 1) << all;
    }
}

// Sound that starts after the first picture keeps its delay; sound that starts
// before it loses its head. Both are reported.
TEST(SyncStart, LateAndEarlySoundIsReported) {
    EnsureGuiApp();
    struct Case {
        const char* name;
        const char* args;
        const char* word;
        int ms;
    };
    const Case cases[] = {
        {"sync_audio_late.mkv",
         "-f lavfi -i testsrc=size=160x120:rate=25:d=3 -itsoffset 0.2 -f lavfi -i sine=sample_rate=48000:d=3 "
         "-c:v mpeg4 -c:a ac3 -ac 2",
         "late", 200},
        {"sync_audio_early.mkv",
         "-itsoffset 0.3 -f lavfi -i testsrc=size=160x120:rate=25:d=3 -f lavfi -i sine=sample_rate=48000:d=3 "
         "-c:v mpeg4 -c:a ac3 -ac 2",
         "early", 300},
    };
    for (const auto& c : cases) {
        const std::string clip = MakeClip(c.name, c.args).string();
        TempDir dir;
        TAVConverter conv;
        std::vector<std::string> log;
        conv.OnLogMessage = [&](const void*, TSeverity, const std::string& f, const TLogArgs& a) {
            log.push_back(FormatOrRaw(f, a));
        };
        TConversionRequest request;
        request.Settings.OutputFolder = (dir.path() / "VIDEO_TS").string();
        request.Titles.push_back({.File = clip, .Duration = 3.0 / 86400});
        conv.Run(request);
        ASSERT_TRUE(conv.Result());
        test::ExpectBuffersClean(dir.path() / "VIDEO_TS");
        int reported = -1;
        for (const auto& l : log) {
            int stream = 0, ms = 0;
            char word[8] = {0};
            if (std::sscanf(l.c_str(), "Audio stream #%d is %d ms %7s", &stream, &ms, word) == 3 && word == std::string(c.word))
                reported = ms;
        }
        // The fixture's encoder shifts the sound's start a little: the
        // expected figure is what the container says.
        std::string probe;
        RunCommand("ffprobe -v error -show_entries stream=start_time -of csv=p=0 " + ShellQuote(clip), &probe);
        double videoStart = 0, audioStart = 0;
        ASSERT_EQ(std::sscanf(probe.c_str(), "%lf %lf", &videoStart, &audioStart), 2) << probe;
        const double expected = std::fabs(audioStart - videoStart) * 1000;
        EXPECT_NEAR(expected, c.ms, 30) << c.name;
        EXPECT_NEAR(reported, expected, 2) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Sync,
                         ::testing::Values(SyncCase{"fps23976", &Clip23976, 60, true, 0, 0},
                                           SyncCase{"fps25", &Clip25, 60, true, 0.005, 0},
                                           SyncCase{"fps2997", &Clip2997, 60, true, 0.005, 0},
                                           SyncCase{"ts_jump", &ClipTsJump, 60, false, 0.040, 1.0},
                                           SyncCase{"fps1", &Clip1, 6, true, 0, 0},
                                           SyncCase{"fps5", &Clip5, 6, true, 0, 0},
                                           SyncCase{"fps10", &Clip10, 6, true, 0, 0},
                                           SyncCase{"vfr", &ClipVariable, 6, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavori
