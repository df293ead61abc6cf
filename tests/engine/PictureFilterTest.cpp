/*
 * Tests the picture filter in two layers. PictureFilterChain turns a rotation in degrees and a
 * deinterlace flag into a filter description string, and TPictureFilter runs frames that are
 * pushed in and pulled out. The turn test pushes and pulls one frame at a time, checking the size,
 * the timestamp and where a marked block lands. The deinterlace test drains with repeated Pull
 * calls, then pushes null to flush, and expects exactly as many pictures out as went in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/PictureFilter.h"

namespace kavori {
namespace {

TEST(PictureFilter, ChainForTurnsAndDeinterlacing) {
    struct Case {
        int rotation;
        bool deinterlace;
        const char* chain;
    };
    // Angles are taken modulo a full turn, so 360 gives the same chain as 0 and -90 the same as
    // 270. When both are asked for, the deinterlacer comes before the turn.
    const Case cases[] = {
        {0, false, ""},
        {360, false, ""},
        {90, false, "transpose=clock"},
        {180, false, "hflip,vflip"},
        {270, false, "transpose=cclock"},
        {-90, false, "transpose=cclock"},
        {0, true, "bwdif=mode=send_frame:parity=auto:deint=interlaced"},
        {90, true, "bwdif=mode=send_frame:parity=auto:deint=interlaced,transpose=clock"},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFilterChain(c.rotation, c.deinterlace), c.chain) << c.rotation;
}

// A 64x32 grey picture with a white 16x8 block in its top-left corner.
ff::FramePtr Marked(int64_t pts) {
    ff::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 32;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    // Luma is 235 inside the block and 60 elsewhere, so the thresholds of 200 and 100 below tell
    // them apart. The 4:2:0 chroma planes are 32x16 and filled with neutral 128.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) f->data[0][y * f->linesize[0] + x] = x < 16 && y < 8 ? 235 : 60;
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < 16; ++y) std::memset(f->data[p] + y * f->linesize[p], 128, 32);
    f->pts = pts;
    return f;
}

TEST(PictureFilter, TurnsPicturesUprightAndKeepsTheirTimes) {
    struct Case {
        int rotation;
        int width, height;
        int markX, markY; // a pixel inside the block after the turn
    };
    // Worked case: the block covers x 0..15 and y 0..7 of a 64x32 picture. A clockwise quarter
    // turn gives a 32x64 picture where the block covers x 24..31 and y 0..15, so (28, 4) lies
    // inside it.
    const Case cases[] = {
        {90, 32, 64, 28, 4},   // top-left goes to the top-right
        {180, 64, 32, 60, 28}, // to the bottom-right
        {270, 32, 64, 4, 60},  // to the bottom-left
    };
    for (const auto& c : cases) {
        TPictureFilter filter(c.rotation, false, AVRational{1, 25});
        ASSERT_TRUE(filter.Active());
        ff::FramePtr out(av_frame_alloc());
        for (int64_t pts = 0; pts < 3; ++pts) {
            filter.Push(Marked(pts).get());
            ASSERT_TRUE(filter.Pull(out.get())) << c.rotation;
            EXPECT_EQ(out->width, c.width);
            EXPECT_EQ(out->height, c.height);
            EXPECT_EQ(out->pts, pts);
            EXPECT_GT(out->data[0][c.markY * out->linesize[0] + c.markX], 200) << c.rotation;
            // The opposite corner stays grey.
            EXPECT_LT(out->data[0][(c.height - 1 - c.markY) * out->linesize[0] + (c.width - 1 - c.markX)], 100);
            // Unref releases the pulled picture's buffers so the same frame can take the next
            // Pull.
            av_frame_unref(out.get());
        }
    }
    // Rotation 0 without deinterlacing gives an empty chain, so this filter reports itself
    // inactive.
    TPictureFilter none(0, false, AVRational{1, 25});
    EXPECT_FALSE(none.Active());
}

TEST(PictureFilter, ProgressivePicturesPassTheDeinterlacerUnchanged) {
    TPictureFilter filter(0, true, AVRational{1, 25});
    ff::FramePtr out(av_frame_alloc());
    int got = 0;
    for (int64_t pts = 0; pts < 4; ++pts) {
        filter.Push(Marked(pts).get());
        // Pull is looped because the deinterlacer may hold pictures back. Timestamps must still
        // come out in order from zero, whatever the delay.
        while (filter.Pull(out.get())) {
            EXPECT_EQ(out->pts, got);
            EXPECT_EQ(out->best_effort_timestamp, got);
            EXPECT_GT(out->data[0][4 * out->linesize[0] + 8], 200);
            EXPECT_LT(out->data[0][20 * out->linesize[0] + 40], 100);
            ++got;
            av_frame_unref(out.get());
        }
    }
    // Null ends the input so the filter hands out any pictures it still holds. The total must then
    // equal the four that were pushed.
    filter.Push(nullptr);
    while (filter.Pull(out.get())) {
        ++got;
        av_frame_unref(out.get());
    }
    EXPECT_EQ(got, 4);
}

} // namespace
} // namespace kavori
