#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "dvd/mux/DvdMuxer.h"
#include "engine/VideoEncodePath.h"

namespace kavori {
namespace {

ff::FramePtr MakeYuv(int w, int h, int frameIndex, AVPixelFormat fmt = AV_PIX_FMT_YUV420P) {
    ff::FramePtr f(av_frame_alloc());
    f->format = fmt;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    // A moving gradient, bright enough to tell from the black bars.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(100 + ((x + y + frameIndex * 4) % 100));
    const int ch = fmt == AV_PIX_FMT_YUV420P ? (h + 1) / 2 : h;
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y) std::memset(f->data[p] + y * f->linesize[p], 100 + p * 20, size_t(f->linesize[p]));
    return f;
}

struct Collected {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int64_t> pts, dts;
    std::vector<bool> keys;
};

TVideoPathSetup PalSetup(int inW, int inH, TBars bars = {}) {
    TVideoPathSetup s;
    ApplyDvdTarget(s.Encoder, true, 25);
    s.Encoder.BitRate = 5000000;
    s.Encoder.RcMaxRate = 9100000;
    s.Encoder.RcMinRate = 100000;
    s.InWidth = inW;
    s.InHeight = inH;
    s.Bars = bars;
    s.Threads = 2;
    return s;
}

void Attach(TVideoEncodePath& p, Collected& c) {
    p.OnPacket = [&c](AVPacket* pkt) {
        c.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        c.pts.push_back(pkt->pts);
        c.dts.push_back(pkt->dts);
        c.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
    };
}

// Decodes an MPEG-2 elementary stream; returns the pictures' types and the first picture.
struct Decoded {
    int count = 0;
    int width = 0, height = 0;
    std::string types;
    std::vector<uint8_t> firstLuma; // width x height
    int linesize = 0;
    std::vector<double> meanLuma;   // of every picture, in display order
};

Decoded DecodeAll(const Collected& c) {
    Decoded d;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
    EXPECT_GE(avcodec_open2(dec.get(), codec, nullptr), 0);
    ff::PacketPtr pkt(av_packet_alloc());
    ff::FramePtr f(av_frame_alloc());
    auto drain = [&] {
        while (avcodec_receive_frame(dec.get(), f.get()) >= 0) {
            if (d.count == 0) {
                d.width = f->width;
                d.height = f->height;
                for (int y = 0; y < f->height; ++y)
                    d.firstLuma.insert(d.firstLuma.end(), f->data[0] + y * f->linesize[0],
                                       f->data[0] + y * f->linesize[0] + f->width);
            }
            ++d.count;
            int64_t sum = 0;
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width; ++x) sum += f->data[0][y * f->linesize[0] + x];
            d.meanLuma.push_back(double(sum) / (f->width * f->height));
            av_frame_unref(f.get());
        }
    };
    for (const auto& p : c.packets) {
        av_new_packet(pkt.get(), int(p.size()));
        std::memcpy(pkt->data, p.data(), p.size());
        avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        drain();
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    return d;
}

// Picture coding type of an MPEG-2 picture packet (the first picture header in it).
char PictureType(const std::vector<uint8_t>& p) {
    for (size_t i = 0; i + 5 < p.size(); ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0) {
            int t = (p[i + 5] >> 3) & 7;
            return " IPB"[t < 4 ? t : 0];
        }
    return '?';
}

TEST(VideoEncodePath, FrameRateConversionDuplicatesAndDrops) {
    struct Case {
        double inRate;
        int frames;
        int duplicated, dropped; // expected, +-1
    };
    const Case cases[] = {
        {25.0, 50, 0, 0},
        {24000.0 / 1001, 48, 2, 0}, // about one in 24 repeated
        {30000.0 / 1001, 60, 0, 10}, // about one in six dropped
    };
    for (const auto& c : cases) {
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        ASSERT_TRUE(p.Open(PalSetup(720, 576)).Ok());
        for (int i = 0; i < c.frames; ++i) {
            auto f = MakeYuv(720, 576, i);
            p.Encode(f.get(), i / c.inRate);
        }
        p.Flush();
        EXPECT_NEAR(double(p.Duplicated), c.duplicated, 1.0) << c.inRate;
        EXPECT_NEAR(double(p.Dropped), c.dropped, 1.0) << c.inRate;
        EXPECT_EQ(p.SyncOutCounter, c.frames + p.Duplicated - p.Dropped);
        // Every picture handed to the encoder comes out once the encoder is drained.
        EXPECT_EQ(int64_t(col.packets.size()), p.SyncOutCounter);
        EXPECT_EQ(p.Pictures, c.frames);
    }
}

// Numbered flat pictures (luma 20 + 4 * number) through the whole path: the
// decoded title shows, at every output picture, the source picture the
// output clock asks for.
TEST(VideoEncodePath, OutputPicturesFollowTheSourceClock) {
    struct Case {
        double inRate;
        int frames;
        int (*expected)(int slot); // source picture number shown at an output slot
    };
    const Case cases[] = {
        {50.0, 50, [](int n) { return 2 * n; }},
        {10.0, 20, [](int n) { return int(std::floor(n * 10 / 25.0 + 0.5 * 10 / 25 + 1e-9)); }},
    };
    for (const auto& c : cases) {
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        ASSERT_TRUE(p.Open(PalSetup(720, 576)).Ok());
        for (int i = 0; i < c.frames; ++i) {
            ff::FramePtr f(av_frame_alloc());
            f->format = AV_PIX_FMT_YUV420P;
            f->width = 720;
            f->height = 576;
            ASSERT_GE(av_frame_get_buffer(f.get(), 0), 0);
            for (int y = 0; y < 576; ++y) std::memset(f->data[0] + y * f->linesize[0], 20 + 4 * i, 720);
            for (int pl = 1; pl <= 2; ++pl)
                for (int y = 0; y < 288; ++y) std::memset(f->data[pl] + y * f->linesize[pl], 128, 360);
            p.Encode(f.get(), i / c.inRate);
        }
        p.Flush();
        const Decoded d = DecodeAll(col);
        ASSERT_EQ(d.count, std::lround(c.frames / c.inRate * 25)) << c.inRate;
        for (int n = 0; n < d.count; ++n)
            EXPECT_EQ(std::lround((d.meanLuma[size_t(n)] - 20) / 4), c.expected(n)) << c.inRate << " slot " << n;
    }
}

// Display-order picture types of a coded stream ('I', 'P', 'B'), and whether
// each I picture's group is closed (no B picture before it in display order
// that follows it in the stream).
struct Structure {
    std::string types;         // display order
    std::vector<int> iPictures; // display positions
    std::vector<bool> closed;
};
Structure DisplayStructure(const Collected& c) {
    // Coded order first, with display positions from the time stamps.
    std::vector<std::pair<int64_t, char>> coded;
    for (size_t i = 0; i < c.packets.size(); ++i) coded.emplace_back(c.pts[i], PictureType(c.packets[i]));
    Structure s;
    std::vector<std::pair<int64_t, char>> display = coded;
    std::sort(display.begin(), display.end());
    for (auto& d : display) s.types += d.second;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (coded[i].second != 'I') continue;
        s.iPictures.push_back(int(coded[i].first));
        bool closed = true;
        for (size_t j = i + 1; j < coded.size() && coded[j].second == 'B'; ++j)
            if (coded[j].first < coded[i].first) closed = false;
        s.closed.push_back(closed);
    }
    std::sort(s.iPictures.begin(), s.iPictures.end());
    return s;
}

TEST(VideoEncodePath, KeyTimesStartClosedGroupsThatStartAVobu) {
    // PAL (groups of 12, a VOBU at least 10 pictures) and NTSC (15, 12):
    // key times where the encoder's own I picture would fall just before,
    // on or after it, and one that is not on a picture time.
    struct Case {
        const char* what;
        bool pal;
        std::vector<double> seconds;
        std::vector<int> keys; // the output pictures that must be I pictures
    };
    // Sweeps: one key time a second, one picture later in the encoder's
    // group cadence each time.
    Case palSweep{"PAL sweep", true, {}, {}}, ntscSweep{"NTSC sweep", false, {}, {}};
    for (int j = 0; j < 13; ++j) {
        palSweep.keys.push_back(25 * (j + 1) + j);
        palSweep.seconds.push_back(palSweep.keys.back() / 25.0);
    }
    for (int j = 0; j < 16; ++j) {
        ntscSweep.keys.push_back(30 * (j + 1) + j);
        ntscSweep.seconds.push_back(ntscSweep.keys.back() * 1001 / 30000.0);
    }
    const Case cases[] = {
        {"PAL", true, {2.0, 2.92, 4.001}, {50, 73, 101}},
        {"NTSC", false, {1.0, 2.5, 3.2}, {30, 75, 96}},
        palSweep,
        ntscSweep,
    };
    for (const auto& c : cases) {
        TVideoPathSetup s = PalSetup(720, c.pal ? 576 : 480);
        if (!c.pal) ApplyDvdTarget(s.Encoder, false, 29.97);
        for (double t : c.seconds) s.KeyTimesDays.push_back(t / 86400);
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        ASSERT_TRUE(p.Open(s).Ok());
        const double rate = c.pal ? 25 : 30000.0 / 1001;
        const int gop = c.pal ? 12 : 15, vobu = c.pal ? 10 : 12;
        const int pictures = c.keys.back() + 2 * gop;
        for (int i = 0; i < pictures; ++i) p.Encode(MakeYuv(720, c.pal ? 576 : 480, i).get(), i / rate);
        p.Flush();
        const Structure st = DisplayStructure(col);
        const int64_t tick = c.pal ? 3600 : 3003;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            // The first I picture that does not start before the time on the
            // 90 kHz clock, compared as the multiplexer assigns VOBUs to
            // chapters, within one picture of it.
            const double days = c.seconds[k] / 86400;
            const auto at = std::find_if(st.iPictures.begin(), st.iPictures.end(),
                                         [&](int i) { return double(i * tick) / 7.776e9 >= days; });
            ASSERT_NE(at, st.iPictures.end()) << c.what << ": no I picture after " << c.seconds[k] << " s";
            const int key = *at;
            // (a time on a picture's start that the day fraction puts a hair
            // after it goes to the next picture: a whole picture late at most)
            EXPECT_LE(key / rate, c.seconds[k] + 1 / rate + 1e-9) << c.what << ": I picture at " << key << " for "
                                                          << c.seconds[k] << " s in " << st.types;
            // The group starting there is closed...
            size_t codedIndex = 0;
            for (size_t i = 0; i < col.pts.size(); ++i)
                if (col.pts[i] == key) codedIndex = i;
            for (size_t j = codedIndex + 1; j < col.pts.size() && PictureType(col.packets[j]) == 'B'; ++j)
                EXPECT_GT(col.pts[j], key) << c.what << ": B picture " << col.pts[j] << " before key " << key;
            // ... and the I picture before it is at least a VOBU earlier.
            ASSERT_NE(at, st.iPictures.begin());
            EXPECT_GE(key - *(at - 1), vobu) << c.what << " " << st.types;
        }
        // Elsewhere the groups keep their length.
        for (size_t i = 1; i < st.iPictures.size(); ++i) EXPECT_LE(st.iPictures[i] - st.iPictures[i - 1], gop) << c.what;
        EXPECT_EQ(DecodeAll(col).count, pictures) << c.what;
    }
}

TEST(VideoEncodePath, DvdGopStructureAndSettings) {
    TVideoEncodePath p;
    Collected col;
    Attach(p, col);
    ASSERT_TRUE(p.Open(PalSetup(720, 576)).Ok());
    AVCodecContext* e = p.Encoder();
    EXPECT_EQ(e->gop_size, 12);
    EXPECT_EQ(e->max_b_frames, 1);
    // Options of the codec context and of the encoder alike reach the encoder.
    for (const auto& [name, value] : std::vector<std::pair<const char*, int64_t>>{
             {"bidir_refine", 0}, {"sc_threshold", 1000000000}, {"lmin", 118}}) {
        int64_t set = -1;
        EXPECT_GE(av_opt_get_int(e, name, AV_OPT_SEARCH_CHILDREN, &set), 0) << name;
        EXPECT_EQ(set, value) << name;
    }
    EXPECT_EQ(e->rc_buffer_size, 1835008);
    EXPECT_EQ(e->rc_max_rate, 9100000);
    EXPECT_EQ(e->sample_aspect_ratio.num, 16);
    EXPECT_EQ(e->sample_aspect_ratio.den, 15);
    EXPECT_EQ(e->time_base.num, 1);
    EXPECT_EQ(e->time_base.den, 25);
    for (int i = 0; i < 30; ++i) {
        auto f = MakeYuv(720, 576, i);
        p.Encode(f.get(), i / 25.0);
    }
    p.Flush();
    std::string types;
    for (size_t i = 0; i < col.packets.size(); ++i) {
        types += PictureType(col.packets[i]);
        EXPECT_EQ(col.keys[i], types.back() == 'I') << i;
    }
    // Decoding order: I P B P B ... (one B picture between references) with
    // an I picture every 12 pictures.
    EXPECT_EQ(types.substr(0, 13), "IPBPBPBPBPBIB") << types;
    Decoded d = DecodeAll(col);
    EXPECT_EQ(d.count, 30);
    EXPECT_EQ(d.width, 720);
    EXPECT_EQ(d.height, 576);
}

// The same pictures encoded again and again with slice threads give the same
// bytes each time: a disc made again from the same files is the same disc. Detail that moves a
// different way in each band of rows gives the motion search different
// vectors on either side of the slice boundary.
TEST(VideoEncodePath, TheSamePicturesEncodeToTheSameBytesWithSliceThreads) {
    std::mt19937 rng(7);
    std::vector<uint8_t> texture(1024 * 1024);
    for (auto& v : texture) v = uint8_t(rng() % 200 + 20);
    auto picture = [&](int i) {
        ff::FramePtr f = MakeYuv(720, 576, i);
        for (int y = 0; y < 576; ++y) {
            const int dx = (y / 48) % 2 ? 3 * i : -5 * i, dy = (y / 48) % 3 ? i : 2 * i;
            for (int x = 0; x < 720; ++x)
                f->data[0][y * f->linesize[0] + x] = texture[size_t((y + dy + 512) % 1024) * 1024 + (x + dx + 512) % 1024];
        }
        return f;
    };
    std::vector<Collected> runs(4);
    for (auto& col : runs) {
        TVideoEncodePath p;
        Attach(p, col);
        TVideoPathSetup setup = PalSetup(720, 576);
        setup.Threads = 4;
        ASSERT_TRUE(p.Open(setup).Ok());
        for (int i = 0; i < 24; ++i) p.Encode(picture(i).get(), i / 25.0);
        p.Flush();
    }
    for (size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].packets.size(), runs[0].packets.size());
        for (size_t i = 0; i < runs[0].packets.size(); ++i)
            EXPECT_TRUE(runs[r].packets[i] == runs[0].packets[i]) << "run " << r << ", picture " << i << " of "
                                                                  << runs[0].packets.size();
    }
}

// Pictures of pure noise, new noise in every picture: the hardest material
// there is for an MPEG-2 encoder.
ff::FramePtr MakeNoise(int w, int h, std::mt19937& rng) {
    ff::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    std::uniform_int_distribution<int> d(16, 235);
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(d(rng));
    }
    return f;
}

TEST(VideoEncodePath, EncoderGetsNoRateControlMinimum) {
    // A rate-control minimum makes FFmpeg's one-pass rate control give up
    // the average: the job's minimum stays out of the encoder.
    TVideoPathSetup s = PalSetup(720, 576);
    s.Encoder.RcMinRate = 2000000;
    TVideoEncodePath p;
    ASSERT_TRUE(p.Open(s).Ok());
    EXPECT_EQ(p.Encoder()->rc_min_rate, 0);
    EXPECT_EQ(p.Encoder()->bit_rate, 5000000);
    // The buffer model starts with what the multiplexer delivers before the
    // first decoding time.
    EXPECT_EQ(p.Encoder()->rc_initial_buffer_occupancy, TDvdMuxer::kStartVideoBits);
}

// An encoder that refuses its settings says why: FFmpeg's own message and
// the error code's text are kept for the log.
TEST(VideoEncodePath, AFailedOpenKeepsFFmpegsReason) {
    TVideoPathSetup s = PalSetup(720, 576);
    s.Encoder.BitRate = 9500000; // above the peak rate
    s.Encoder.RcMaxRate = 9100000;
    TVideoEncodePath p;
    const TStatus opened = p.Open(s);
    ASSERT_FALSE(opened.Ok());
    // Found but refused to open, named by its output stream.
    EXPECT_EQ(opened.Cause().rfind("Error while opening encoder for stream #0.0 - ", 0), 0u) << opened.Cause();
    EXPECT_FALSE(p.IsOpen());
    EXPECT_NE(opened.Cause().find("bitrate above max bitrate"), std::string::npos) << opened.Cause();
    EXPECT_NE(opened.Cause().find("Invalid argument"), std::string::npos) << opened.Cause();
    ASSERT_TRUE(p.Open(PalSetup(720, 576)).Ok());
}

TEST(VideoEncodePath, NoiseIsCodedCoarserAndKeepsTheDecoderBuffer) {
    // Pure noise needs softened pictures on top of the
    // non-linear scale; plain pictures keep the linear scale.
    struct Case {
        const char* what;
        bool noise;
        TQuantiserRange scale;
    };
    const Case cases[] = {
        {"moving gradient", false, TQuantiserRange::qr_linear},
        {"noise", true, TQuantiserRange::qr_softened},
    };
    for (const auto& c : cases) {
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        std::vector<std::string> log;
        p.OnLog = [&](TSeverity, const std::string& f, const TLogArgs& a) { log.push_back(FormatOrRaw(f, a)); };
        ASSERT_TRUE(p.Open(PalSetup(720, 576)).Ok());
        std::mt19937 rng(7);
        for (int i = 0; i < 30; ++i) {
            auto f = c.noise ? MakeNoise(720, 576, rng) : MakeYuv(720, 576, i);
            p.Encode(f.get(), i / 25.0);
        }
        p.Flush();
        EXPECT_EQ(p.Scale(), c.scale) << c.what;
        EXPECT_EQ(p.PicturesOverPeak, 0) << c.what;
        ASSERT_EQ(col.packets.size(), 30u) << c.what;
        // The decoder buffer at 9.1 Mbit/s, starting as the encoder assumes, holds every picture.
        double buffer = double(TDvdMuxer::kStartVideoBits);
        for (size_t i = 0; i < col.packets.size(); ++i) {
            buffer -= double(col.packets[i].size()) * 8;
            EXPECT_GE(buffer, 0) << c.what << ", picture " << i;
            buffer = std::min(1835008.0, buffer + 9100000 / 25.0);
        }
        // (A second of pure noise may well need more than the average asked for.)
        for (const auto& l : log)
            if (l.find("decoder buffer") != std::string::npos) ADD_FAILURE() << c.what << ": " << l;
        EXPECT_EQ(DecodeAll(col).count, 30) << c.what;
    }
}

TEST(VideoEncodePath, NoiseMidStreamChangesTheRangeWithoutLosingAPicture) {
    // Plain pictures, then noise: the pictures coded before the noise stay,
    // the encoder changes its quantiser range (the pictures it held back are
    // coded again) and the stream goes on with the same pictures and
    // continuous time stamps, within the decoder buffer.
    TVideoEncodePath p;
    Collected col;
    Attach(p, col);
    ASSERT_TRUE(p.Open(PalSetup(720, 576)).Ok());
    std::mt19937 rng(11);
    for (int i = 0; i < 60; ++i) {
        auto f = i < 25 ? MakeYuv(720, 576, i) : MakeNoise(720, 576, rng);
        p.Encode(f.get(), i / 25.0);
    }
    p.Flush();
    EXPECT_EQ(p.Scale(), TQuantiserRange::qr_softened);
    EXPECT_GE(p.ScaleChanges, 1);
    EXPECT_EQ(p.PicturesOverPeak, 0);
    ASSERT_EQ(col.packets.size(), 60u);
    double buffer = 600000;
    for (size_t i = 0; i < col.packets.size(); ++i) {
        buffer -= double(col.packets[i].size()) * 8;
        EXPECT_GE(buffer, 0) << "picture " << i;
        buffer = std::min(1835008.0, buffer + 9100000 / 25.0);
    }
    std::vector<int64_t> pts = col.pts;
    std::sort(pts.begin(), pts.end());
    for (int i = 0; i < 60; ++i) EXPECT_EQ(pts[size_t(i)], i);
    // Decoding times go up by one picture per coded picture, across the change too.
    for (size_t i = 1; i < col.dts.size(); ++i) EXPECT_EQ(col.dts[i], col.dts[i - 1] + 1) << i;
    Decoded d = DecodeAll(col);
    EXPECT_EQ(d.count, 60);
    // A new I picture where the range changed, within a picture or two of the noise.
    int keys = 0;
    for (size_t i = 0; i < col.packets.size(); ++i)
        if (col.keys[i] && col.pts[i] >= 23 && col.pts[i] <= 27) ++keys;
    EXPECT_GE(keys, 1);
}

// The pictures shown before a coded group, read from its GOP header's time
// code at `rate` pictures a second, and the group's first picture in display
// order (the picture's index less its temporal_reference); -1 without a GOP.
std::pair<int64_t, int64_t> GopTimeCodeAndStart(const std::vector<uint8_t>& p, int64_t pts, int rate) {
    int64_t frames = -1;
    for (size_t i = 0; i + 8 < p.size(); ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        if (p[i + 3] == 0xB8) {
            const uint32_t v = uint32_t(p[i + 4]) << 24 | uint32_t(p[i + 5]) << 16 | uint32_t(p[i + 6]) << 8 | p[i + 7];
            const uint32_t tc = v >> 7;
            EXPECT_TRUE(tc & (1u << 12)) << "marker bit";
            frames = ((int64_t(tc >> 19 & 31) * 60 + (tc >> 13 & 63)) * 60 + (tc >> 6 & 63)) * rate + (tc & 63);
        } else if (p[i + 3] == 0x00 && frames >= 0) {
            const int reference = p[i + 4] << 2 | p[i + 5] >> 6;
            return {frames, pts - reference};
        }
    }
    return {-1, -1};
}

TEST(VideoEncodePath, GroupTimeCodesCountOnAcrossAReopenedEncoder) {
    // Plain pictures, then noise: the encoder is opened again with another
    // quantiser range, and the groups after that go on counting the title's
    // pictures instead of starting again at 00:00:00:00.
    struct Case {
        bool pal;
        int rate;
    };
    for (const Case c : {Case{true, 25}, Case{false, 30}}) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        TVideoPathSetup s = PalSetup(720, c.pal ? 576 : 480);
        if (!c.pal) ApplyDvdTarget(s.Encoder, false, 29.97);
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        ASSERT_TRUE(p.Open(s).Ok());
        std::mt19937 rng(11);
        const double fps = c.pal ? 25.0 : 30000.0 / 1001;
        for (int i = 0; i < 75; ++i) {
            auto f = i < 40 ? MakeYuv(720, c.pal ? 576 : 480, i) : MakeNoise(720, c.pal ? 576 : 480, rng);
            p.Encode(f.get(), i / fps);
        }
        p.Flush();
        ASSERT_GE(p.ScaleChanges, 1) << "the encoder was not opened again";
        int groups = 0;
        int64_t previous = -1;
        for (size_t i = 0; i < col.packets.size(); ++i) {
            const auto [frames, start] = GopTimeCodeAndStart(col.packets[i], col.pts[i], c.rate);
            if (frames < 0) continue;
            ++groups;
            EXPECT_EQ(frames, start) << "group at picture " << col.pts[i];
            EXPECT_GT(frames, previous) << "group at picture " << col.pts[i];
            previous = frames;
        }
        EXPECT_GE(groups, 4);
        EXPECT_GE(previous, 40) << "no group after the encoder was opened again";
    }
}

TEST(VideoEncodePath, NtscEncodesAtThe30000Over1001Rate) {
    TVideoPathSetup s = PalSetup(720, 480);
    ApplyDvdTarget(s.Encoder, false, 29.97);
    TVideoEncodePath p;
    ASSERT_TRUE(p.Open(s).Ok());
    EXPECT_EQ(p.Encoder()->framerate.num, 30000);
    EXPECT_EQ(p.Encoder()->framerate.den, 1001);
    EXPECT_EQ(p.Encoder()->gop_size, 15);
    EXPECT_EQ(p.Encoder()->height, 480);
}

TEST(VideoEncodePath, ScalingAndBarsFillTheFrame) {
    struct Case {
        int inW, inH;
        TBars bars;
        TScalePath path;
    };
    const Case cases[] = {
        {720, 336, {120, 120, 0, 0}, TScalePath::sp_pad},
        {320, 240, {0, 0, 88, 88}, TScalePath::sp_scale},
        {1280, 720, {}, TScalePath::sp_scale},
    };
    for (const auto& c : cases) {
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        ASSERT_TRUE(p.Open(PalSetup(c.inW, c.inH, c.bars)).Ok());
        EXPECT_EQ(p.Path(), c.path);
        for (int i = 0; i < 3; ++i) {
            auto f = MakeYuv(c.inW, c.inH, i);
            p.Encode(f.get(), i / 25.0);
        }
        p.Flush();
        Decoded d = DecodeAll(col);
        ASSERT_EQ(d.count, 3);
        auto luma = [&](int x, int y) { return int(d.firstLuma[size_t(y) * 720 + size_t(x)]); };
        // Inside the bars: black (16, give or take coding noise); inside the picture: bright.
        if (c.bars.Top) {
            EXPECT_NEAR(luma(360, c.bars.Top / 2), 16, 4);
            EXPECT_NEAR(luma(360, 575 - c.bars.Bottom / 2), 16, 4);
        }
        if (c.bars.Left) {
            EXPECT_NEAR(luma(c.bars.Left / 2, 288), 16, 4);
            EXPECT_NEAR(luma(719 - c.bars.Right / 2, 288), 16, 4);
        }
        EXPECT_GT(luma(360, 288), 80);
    }
}

TEST(VideoEncodePath, OtherPixelFormatsAreConvertedAndPreviewOnlyWhenEnabled) {
    for (bool preview : {false, true}) {
        TVideoPathSetup s = PalSetup(720, 576);
        s.Preview = preview;
        TVideoEncodePath p;
        Collected col;
        Attach(p, col);
        int previews = 0, pictures = 0;
        p.OnPreviewFrame = [&](const uint8_t* bgra, int64_t) {
            ++previews;
            EXPECT_NE(bgra, nullptr);
        };
        p.OnPicture = [&] { ++pictures; };
        // The pacing runs on a clock the test moves: only the pause below
        // lets time pass, however slow the machine.
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        p.PreviewClock = [&] { return now; };
        ASSERT_TRUE(p.Open(s).Ok());
        // Two pictures, a pause longer than the preview interval, two more:
        // the preview shows the first picture of each burst.
        for (int i = 0; i < 4; ++i) {
            if (i == 2) now += TVideoEncodePath::kPreviewInterval + std::chrono::milliseconds(50);
            auto f = MakeYuv(720, 576, i, AV_PIX_FMT_YUV422P);
            p.Encode(f.get(), i / 25.0);
        }
        p.Flush();
        EXPECT_EQ(previews, preview ? 2 : 0);
        EXPECT_EQ(pictures, 4);
        EXPECT_EQ(DecodeAll(col).count, 4);
    }
}

} // namespace
} // namespace kavori
