#include <gtest/gtest.h>

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "engine/AudioEncodePath.h"

namespace kavori {
namespace {

// A block of a 1 kHz tone (left) and 500 Hz (right, and further channels), planar float.
ff::FramePtr Tone(int channels, int rate, int samples, int64_t first, AVSampleFormat fmt = AV_SAMPLE_FMT_FLTP) {
    ff::FramePtr f(av_frame_alloc());
    f->format = fmt;
    f->sample_rate = rate;
    f->nb_samples = samples;
    av_channel_layout_default(&f->ch_layout, channels);
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i) {
            double v = 0.5 * std::sin(2 * M_PI * (c == 0 ? 1000 : 500) * double(first + i) / rate);
            if (fmt == AV_SAMPLE_FMT_FLTP)
                reinterpret_cast<float*>(f->extended_data[c])[i] = float(v);
            else // s16 interleaved
                reinterpret_cast<int16_t*>(f->data[0])[i * channels + c] = int16_t(v * 32767);
        }
    return f;
}

struct Out {
    std::vector<int64_t> pts;
    std::vector<std::vector<uint8_t>> data;
};

void Attach(TAudioEncodePath& p, Out& o) {
    p.OnPacket = [&o](AVPacket* pkt) {
        o.pts.push_back(pkt->pts);
        o.data.emplace_back(pkt->data, pkt->data + pkt->size);
    };
}

TAudioPathSetup AudioSetup(int declared, int out, int64_t bitRate) {
    TAudioPathSetup s;
    s.DeclaredChannels = declared;
    s.OutChannels = out;
    s.BitRate = bitRate;
    return s;
}

// Decodes AC-3 packets; returns channel count and sample count.
std::pair<int, int64_t> DecodeAc3(const Out& o, std::vector<std::vector<float>>* planes = nullptr) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
    ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
    avcodec_open2(dec.get(), codec, nullptr);
    ff::PacketPtr pkt(av_packet_alloc());
    ff::FramePtr f(av_frame_alloc());
    int channels = 0;
    int64_t samples = 0;
    for (const auto& d : o.data) {
        av_new_packet(pkt.get(), int(d.size()));
        std::copy(d.begin(), d.end(), pkt->data);
        EXPECT_GE(avcodec_send_packet(dec.get(), pkt.get()), 0);
        av_packet_unref(pkt.get());
        while (avcodec_receive_frame(dec.get(), f.get()) >= 0) {
            channels = f->ch_layout.nb_channels;
            samples += f->nb_samples;
            if (planes) {
                planes->resize(size_t(channels));
                for (int c = 0; c < channels; ++c) {
                    const float* s = reinterpret_cast<const float*>(f->extended_data[c]);
                    (*planes)[size_t(c)].insert((*planes)[size_t(c)].end(), s, s + f->nb_samples);
                }
            }
            av_frame_unref(f.get());
        }
    }
    return {channels, samples};
}

TEST(AudioEncodePath, StereoFramesOfAc3WithTimestampsFromThePosition) {
    TAudioEncodePath p;
    Out o;
    Attach(p, o);
    ASSERT_TRUE(p.Open(AudioSetup(2, 2, 192000)).Ok());
    EXPECT_EQ(p.Encoder()->frame_size, 1536);
    EXPECT_EQ(p.Encoder()->bit_rate, 192000);
    // 200 ms late: positions start at 9600.
    int64_t pos = 9600;
    for (int i = 0; i < 20; ++i) {
        auto f = Tone(2, 48000, 1024, pos - 9600, AV_SAMPLE_FMT_S16);
        p.Push(f.get(), pos);
        pos += 1024;
    }
    p.Flush();
    ASSERT_GE(o.pts.size(), 13u);
    const int64_t delay = p.Encoder()->initial_padding;
    EXPECT_EQ(o.pts[0], 9600 - delay);
    for (size_t i = 1; i < o.pts.size(); ++i) EXPECT_EQ(o.pts[i] - o.pts[i - 1], 1536);
    for (const auto& d : o.data) EXPECT_EQ(d.size(), 192000u * 1536 / 48000 / 8);
    auto [ch, n] = DecodeAc3(o);
    EXPECT_EQ(ch, 2);
    EXPECT_GE(n, 20 * 1024);
}

// An AC-3 encoder that refuses its sample rate says why.
TEST(AudioEncodePath, AFailedOpenKeepsFFmpegsReason) {
    TAudioEncodePath p;
    TAudioPathSetup s = AudioSetup(2, 2, 192000);
    s.OutSampleRate = 22050;
    const TStatus opened = p.Open(s);
    ASSERT_FALSE(opened.Ok());
    // Found but refused to open, named by its output stream.
    EXPECT_EQ(opened.Cause().rfind("Error while opening encoder for stream #0.1 - ", 0), 0u) << opened.Cause();
    EXPECT_FALSE(p.IsOpen());
    EXPECT_NE(opened.Cause().find("ac3"), std::string::npos) << opened.Cause();
    EXPECT_NE(opened.Cause().find("22050"), std::string::npos) << opened.Cause();
    EXPECT_NE(opened.Cause().find("Invalid argument"), std::string::npos) << opened.Cause();
}

TEST(AudioEncodePath, SoundBeforeTheFirstPictureIsCutOff) {
    TAudioEncodePath p;
    Out o;
    Attach(p, o);
    ASSERT_TRUE(p.Open(AudioSetup(2, 2, 192000)).Ok());
    int64_t pos = -14400; // 300 ms early
    for (int i = 0; i < 40; ++i) {
        auto f = Tone(2, 48000, 1152, pos + 14400);
        p.Push(f.get(), pos);
        pos += 1152;
    }
    p.Flush();
    EXPECT_EQ(p.DroppedSamples, 14400 + p.Encoder()->initial_padding);
    ASSERT_FALSE(o.pts.empty());
    // Every packet written is at 0 or later, the first one at 0.
    for (auto t : o.pts) EXPECT_GE(t, 0);
    EXPECT_EQ(o.pts[0], 0);
}

TEST(AudioEncodePath, SoundStartingWithThePictureKeepsItsFirstFrame) {
    TAudioEncodePath p;
    Out o;
    Attach(p, o);
    ASSERT_TRUE(p.Open(AudioSetup(2, 2, 192000)).Ok());
    auto f = Tone(2, 48000, 4608, 0);
    p.Push(f.get(), 0);
    p.Flush();
    // The encoder dates a frame its delay before its first sample: the first
    // 256 samples are left out so that the first packet is dated 0.
    ASSERT_GE(o.pts.size(), 3u);
    EXPECT_EQ(p.DroppedSamples, p.Encoder()->initial_padding);
    EXPECT_EQ(o.pts[0], 0);
    EXPECT_EQ(o.pts[1], 1536);
}

TEST(AudioEncodePath, ResamplesTo48kHz) {
    TAudioEncodePath p;
    Out o;
    Attach(p, o);
    ASSERT_TRUE(p.Open(AudioSetup(6, 6, 448000)).Ok());
    int64_t pos = 0;
    for (int i = 0; i < 43; ++i) { // about one second at 44.1 kHz
        auto f = Tone(6, 44100, 1024, int64_t(i) * 1024);
        p.Push(f.get(), pos);
        pos += 1024 * 48000 / 44100;
    }
    p.Flush();
    auto [ch, n] = DecodeAc3(o);
    EXPECT_EQ(ch, 6);
    EXPECT_NEAR(double(n), 43 * 1024 * 48000.0 / 44100, 1536 * 2);
    for (const auto& d : o.data) EXPECT_EQ(d.size(), 448000u * 1536 / 48000 / 8);
}

TEST(AudioEncodePath, FiveOneStreamFallingBackToStereoIsWidened) {
    TAudioEncodePath p;
    Out o;
    Attach(p, o);
    int changes = 0, was = 0, now = 0;
    p.OnChannelChange = [&](int w, int n) {
        ++changes;
        was = w;
        now = n;
    };
    ASSERT_TRUE(p.Open(AudioSetup(6, 6, 448000)).Ok());
    int64_t pos = 0;
    for (int i = 0; i < 30; ++i) {
        auto f = Tone(i < 5 ? 6 : 2, 48000, 1536, pos);
        p.Push(f.get(), pos);
        pos += 1536;
    }
    p.Flush();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(was, 6);
    EXPECT_EQ(now, 2);
    EXPECT_EQ(p.RemixedFrames, 25);
    std::vector<std::vector<float>> planes;
    auto [ch, n] = DecodeAc3(o, &planes);
    ASSERT_EQ(ch, 6);
    // In the stereo part the centre carries (L + R) / 2 and the surrounds are silent.
    double centre = 0, left = 0, right = 0, surround = 0;
    for (size_t i = 20 * 1536; i < 26 * 1536; ++i) {
        left += planes[0][i] * planes[0][i];
        right += planes[1][i] * planes[1][i];
        centre += planes[2][i] * planes[2][i];
        surround += planes[4][i] * planes[4][i] + planes[5][i] * planes[5][i];
    }
    EXPECT_GT(left, 100);
    EXPECT_GT(centre, (left + right) / 4 * 0.5); // energy of the mean of two unrelated tones
    EXPECT_LT(surround, left / 1000);
}

TEST(AudioEncodePath, GapsAreFilledAndSilenceBlocksKeepTheTimeLine) {
    TAudioEncodePath p;
    Out o;
    Attach(p, o);
    ASSERT_TRUE(p.Open(AudioSetup(2, 2, 192000)).Ok());
    auto f = Tone(2, 48000, 4800, 0);
    p.Push(f.get(), 0);
    p.PushSilence(4800);      // a packet that failed to decode
    p.Push(f.get(), 9600);    // lines up: nothing inserted
    p.Push(f.get(), 48000);   // one-second gap in the timestamps: filled
    EXPECT_EQ(p.InsertedSamples, 4800 + (48000 - 14400));
    EXPECT_EQ(p.NextPosition(), 48000 + 4800);
    p.Flush();
    auto [ch, n] = DecodeAc3(o);
    EXPECT_NEAR(double(n), 52800, 1536 * 2);
}

// Timestamps that jump further than kAudioJumpSamples (a damaged clock) are
// bridged: the sound goes on without a stretch of silence or of dropped
// sound, and later blocks keep lining up after the jump.
TEST(AudioEncodePath, ClockJumpsAreBridgedNotFilled) {
    struct Case {
        const char* name;
        int64_t jump; // samples
    };
    const Case cases[] = {
        {"a minute ahead", 60 * 48000},
        {"83513 s ahead", int64_t(83513.252978 * 48000)},
        {"an hour back", -3600 * 48000},
    };
    for (const auto& c : cases) {
        TAudioEncodePath p;
        Out o;
        Attach(p, o);
        ASSERT_TRUE(p.Open(AudioSetup(2, 2, 192000)).Ok());
        auto f = Tone(2, 48000, 4800, 0);
        p.Push(f.get(), 0);
        p.Push(f.get(), 4800 + c.jump);
        p.Push(f.get(), 9600 + c.jump);          // in line after the jump
        p.Push(f.get(), 14400 + 48000 + c.jump); // a gap of a second: filled
        EXPECT_EQ(p.BridgedJumps, 1) << c.name;
        EXPECT_EQ(p.InsertedSamples, 48000) << c.name;
        EXPECT_EQ(p.NextPosition(), 4 * 4800 + 48000) << c.name;
        p.Flush();
        auto [ch, n] = DecodeAc3(o);
        EXPECT_NEAR(double(n), 4 * 4800 + 48000, 1536 * 2) << c.name;
    }
}

} // namespace
} // namespace kavori
