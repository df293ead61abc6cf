// Subtitle units read back by FFmpeg's DVD subtitle decoder, as a player would:
// the decoded 2-bit picture, after the palette mapping, equals our canvas pixel
// for pixel, at the canvas position, with the entry's time and duration.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "dvd/subpicture/SubFifo.h"
#include "subpicture/QtEnvironment.h"

namespace kavori {
namespace {

// Lets unique_ptr own FFmpeg objects, so a throw halfway through DecodeWithFfmpeg still frees
// them; avcodec_free_context takes a pointer to the pointer, hence the address of the deleter's
// local copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SubtitleDeleter {
    // avsubtitle_free releases what the decoder put inside the struct but not the struct itself,
    // which DecodeWithFfmpeg made with new, so it is deleted here as well.
    void operator()(AVSubtitle* s) const {
        avsubtitle_free(s);
        delete s;
    }
};

// Builds the decoder's "palette" option as comma-separated six-digit hex RGB, dropping each
// entry's top byte; entries 0xFF123456 and 0x00ABCDEF give "123456,abcdef". The 16-byte buffer
// holds a comma, six digits and the terminator.
std::string PaletteOption(const TPalette& palette) {
    std::string s;
    char b[16];
    for (uint32_t c : palette) {
        std::snprintf(b, sizeof b, "%s%06x", s.empty() ? "" : ",", unsigned(c & 0xFFFFFF));
        s += b;
    }
    return s;
}

struct Decoded {
    std::unique_ptr<AVSubtitle, SubtitleDeleter> sub;
    int64_t ptsUs = 0;
};

// Opens a fresh decoder for each unit with the fifo's palette, wraps the unit's bytes in one
// packet stamped with spu.Time, decodes once, and throws when decoding fails or yields no
// subtitle.
Decoded DecodeWithFfmpeg(const TSPUH& spu, const TPalette& palette) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec) throw std::runtime_error("no dvdsub decoder");
    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
    // The packet pts is read as 90 kHz ticks, so for the pts check to hold spu.Time must be in
    // ticks: startMs 1000 means Time 90000 and ptsUs 1000000.
    ctx->pkt_timebase = AVRational{1, 90000};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "palette", PaletteOption(palette).c_str(), 0);
    const int opened = avcodec_open2(ctx.get(), codec, &options);
    // avcodec_open2 leaves only unused options in the dictionary, so it is freed here whether or
    // not the open worked.
    av_dict_free(&options);
    if (opened < 0) throw std::runtime_error("cannot open the dvdsub decoder");

    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    if (av_new_packet(pkt.get(), int(spu.Size())) < 0) throw std::runtime_error("no memory");
    std::copy(spu.Bytes().begin(), spu.Bytes().end(), pkt->data);
    pkt->pts = spu.Time;

    Decoded d;
    d.sub.reset(new AVSubtitle{});
    int got = 0;
    // A decode that succeeds but sets got to 0 counts as a failure too.
    if (avcodec_decode_subtitle2(ctx.get(), d.sub.get(), &got, pkt.get()) < 0 || !got)
        throw std::runtime_error("the decoder gave no subtitle");
    d.ptsUs = d.sub->pts;
    return d;
}

struct Case {
    const char* name;
    bool pal;
    bool box;
    bool forced;
    std::vector<std::string> lines;
    TSubtitleFont font;
    int64_t startMs, durationMs;
    std::string srt; // when set, the entry comes from this SRT file (code page 1251)
};

TEST(DvdSubRoundTrip, DecodedPictureEqualsTheCanvas) {
    TSubtitleFont yellow;
    yellow.Name = "Tahoma";
    yellow.Size = 18;
    yellow.Colour = 0x0000FFFF;
    // The SRT cue runs from 01:02:03,456 (3723456 ms) to 01:02:05,000, a duration of 1544 ms,
    // which is what its startMs and durationMs expect.
    const Case cases[] = {
        {"PAL, box", true, true, false, {"Hello, world!", "A second, longer line of text"}, TSubtitleFont{}, 1000,
         2500, ""},
        {"NTSC, Cyrillic, yellow, forced", false, false, true,
         {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!"}, yellow, 61234, 4000, ""},
        {"SRT file, Windows-1251", true, false, false, {}, TSubtitleFont{}, 3723456, 1544,
         "1\r\n01:02:03,456 --> 01:02:05,000\r\n\xCF\xF0\xE8\xE2\xE5\xF2!\r\nSecond line\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSubFifo fifo;
        fifo.SetStandard(c.pal);
        TSPUH* spu = nullptr;
        if (c.srt.empty()) {
            spu = fifo.RenderEntry(3, c.lines, &c.font, c.box, c.forced, c.startMs, c.durationMs);
        } else {
            test::TempDir dir;
            // Binary mode keeps the \r\n pairs, and the temporary stream closes at the end of the
            // statement, so the file is complete before LoadSubtitleFile reads it.
            std::ofstream(dir / "t.srt", std::ios::binary) << c.srt;
            ASSERT_EQ(fifo.LoadSubtitleFile((dir / "t.srt").string(), 3, &c.font, 1251), 1);
            ASSERT_EQ(fifo.Count(), 1u);
            spu = fifo.First();
        }
        ASSERT_NE(spu, nullptr);
        const TPixelView canvas = fifo.CanvasPixels();
        const TPalette& palette = fifo.Palette();
        // The unit's own colour word (the font colour chose the text index for this entry).
        const uint16_t colourWord = spu->ControlSequences().at(0)->Get16(6);
        Decoded d = DecodeWithFfmpeg(*spu, palette);

        EXPECT_EQ(d.ptsUs, c.startMs * 1000);
        EXPECT_EQ(d.sub->start_display_time, 0u);
        // The stop delay counts 1024/90000 s units: within one unit of the duration.
        EXPECT_NEAR(double(d.sub->end_display_time), double(c.durationMs), 1024.0 / 90.0);
        ASSERT_EQ(d.sub->num_rects, 1u);
        const AVSubtitleRect* r = d.sub->rects[0];
        ASSERT_EQ(r->type, SUBTITLE_BITMAP);
        EXPECT_EQ(r->flags & AV_SUBTITLE_FLAG_FORCED, c.forced ? AV_SUBTITLE_FLAG_FORCED : 0);
        // The decoder trims transparent borders; the rest lies inside the canvas at (0, 2).
        ASSERT_GE(r->x, 0);
        ASSERT_GE(r->y, 2);
        ASSERT_LE(r->x + r->w, canvas.Width);
        ASSERT_LE(r->y + r->h, 2 + canvas.Height);
        // data[1] is the rect's ARGB palette, indexed by the 2-bit code in data[0].
        const uint32_t* rectPalette = reinterpret_cast<const uint32_t*>(r->data[1]);

        int opaque = 0;
        // The loop covers the whole canvas, not just the rect: pixels outside the trimmed rect are
        // taken as code 0, so every trimmed border pixel must map to code 0.
        for (int y = 0; y < canvas.Height; ++y) {
            for (int x = 0; x < canvas.Width; ++x) {
                // Canvas row y is screen row y + 2, because the canvas sits at (0, 2).
                const int rx = x - r->x, ry = y + 2 - r->y;
                const bool inside = rx >= 0 && ry >= 0 && rx < r->w && ry < r->h;
                const uint8_t decoded = inside ? r->data[0][size_t(ry) * size_t(r->linesize[0]) + size_t(rx)] : 0;
                const uint32_t pixel = canvas.Row(y)[x];
                ASSERT_EQ(decoded, SpuPixelCode(pixel, palette, colourWord)) << x << "," << y;
                const uint32_t shown = rectPalette[decoded];
                if (shown >> 24) { // visible: the colour the player shows is the canvas colour
                    ASSERT_EQ(shown & 0xFFFFFF, pixel & 0xFFFFFF) << x << "," << y;
                    ++opaque;
                }
            }
        }
        // Guards against passing on an empty canvas, where every pixel would trivially match code
        // 0.
        EXPECT_GT(opaque, 500); // the text really is there
    }
}

} // namespace
} // namespace kavori
