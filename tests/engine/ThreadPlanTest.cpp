// When the converter's worker thread decodes alone and when the decoder takes
// frame threads.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "engine/ThreadPlan.h"

namespace kavori {
namespace {

struct PlanCase {
    const char* name;
    TDecodeLoad source;
    int cores;
    int threads;
};

TEST(ThreadPlan, TheDecoderWorksAloneWhileItKeepsUpWithThePictureSide) {
    const PlanCase cases[] = {
        // Two cores: a 720p H.264 source decodes in about the picture side's time.
        {"h264 720p25, 2 cores", {AV_CODEC_ID_H264, 1280, 720, 25, false}, 2, 1},
        {"h264 720p30, 2 cores", {AV_CODEC_ID_H264, 1280, 720, 30, false}, 2, 1},
        {"h264 1080p25, 2 cores", {AV_CODEC_ID_H264, 1920, 1080, 25, false}, 2, 2},
        {"h264 720p50, 2 cores", {AV_CODEC_ID_H264, 1280, 720, 50, false}, 2, 2},
        {"hevc 720p25, 2 cores", {AV_CODEC_ID_HEVC, 1280, 720, 25, false}, 2, 2},
        {"xvid 640x272, 2 cores", {AV_CODEC_ID_MPEG4, 640, 272, 25, false}, 2, 1},
        {"mpeg2 1080i25, 2 cores", {AV_CODEC_ID_MPEG2VIDEO, 1920, 1080, 25, true}, 2, 2},
        {"mpeg2 576i25, 2 cores", {AV_CODEC_ID_MPEG2VIDEO, 720, 576, 25, true}, 2, 1},
        // More cores share the picture side: only cheap sources decode alone.
        {"h264 720p25, 4 cores", {AV_CODEC_ID_H264, 1280, 720, 25, false}, 4, 4},
        {"xvid 640x272, 4 cores", {AV_CODEC_ID_MPEG4, 640, 272, 25, false}, 4, 1},
        {"xvid 720x576, 8 cores", {AV_CODEC_ID_MPEG4, 720, 576, 25, false}, 8, 8},
        // One core: nothing to share; an unknown size decodes with threads.
        {"h264 1080p25, 1 core", {AV_CODEC_ID_H264, 1920, 1080, 25, false}, 1, 1},
        {"unknown size, 2 cores", {AV_CODEC_ID_H264, 0, 0, 25, false}, 2, 2},
        // An unknown rate counts as the output's.
        {"h264 720p, rate unknown", {AV_CODEC_ID_H264, 1280, 720, 0, false}, 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecoderThreadsFor(c.source, 720, 576, 25, c.cores), c.threads) << c.name;
}

TEST(ThreadPlan, ThePictureSideRunsBelowTheJobsPriorityWithinTheNiceRange) {
    EXPECT_EQ(PictureSideNice(0), kPictureSideNiceSteps);
    EXPECT_GT(PictureSideNice(-15), -15);
    EXPECT_EQ(PictureSideNice(15), 19);
    EXPECT_EQ(PictureSideNice(19), 19);
}

} // namespace
} // namespace kavori
