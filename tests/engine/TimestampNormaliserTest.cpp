#include <gtest/gtest.h>

#include <vector>

#include "engine/TimestampNormaliser.h"

namespace kavori {
namespace {

constexpr int64_t kNone = TTimestampNormaliser::kNone;
constexpr int64_t kS = 1000000;

TEST(TimestampNormaliser, ClockJumpsAboveTenSecondsAreTakenOutOfLaterTimestamps) {
    // Packets of two streams (video 0 at 25 fps, audio 1 in 24 ms blocks):
    // stream, time, duration, the correction expected, and a jump.
    struct Step {
        int stream;
        int64_t ts, duration;
        int64_t correction;
        int64_t jump; // 0: none
    };
    const Step steps[] = {
        {0, 1 * kS, 40000, 0, 0},
        {1, 1 * kS, 24000, 0, 0},
        {0, 1 * kS + 40000, 40000, 0, 0},
        {0, 11 * kS, 40000, 0, 0},                  // 9.92 s ahead of the expected time: a gap, kept
        {0, 31 * kS + 40000, 40000, -20 * kS, 20 * kS}, // 20 s ahead: taken out
        {1, 31 * kS, 24000, -20 * kS, 0},           // the other stream follows with the same correction
        {0, 31 * kS + 80000, 40000, -20 * kS, 0},
        {0, kNone, 0, -20 * kS, 0},                 // no timestamp: nothing changes
        {0, 1 * kS, 40000, -20 * kS + 30 * kS + 120000, -30 * kS - 120000}, // 30 s back
        {0, 1 * kS + 40000, 40000, 10 * kS + 120000, 0},
    };
    TTimestampNormaliser n(2, 40000);
    int i = 0;
    for (const auto& s : steps) {
        const auto t = n.Packet(s.stream, s.ts, s.duration);
        EXPECT_EQ(t.CorrectionUs, s.correction) << "step " << i;
        EXPECT_EQ(t.Jumped, s.jump != 0) << "step " << i;
        if (s.jump) EXPECT_EQ(t.JumpUs, s.jump) << "step " << i;
        ++i;
    }
}

TEST(TimestampNormaliser, JumpIsReportedAgainstTheFirstPicture) {
    TTimestampNormaliser n(1, 40000);
    n.Packet(0, 5 * kS, 40000);
    EXPECT_DOUBLE_EQ(n.Picture(5 * kS), 0.0);
    const auto t = n.Packet(0, 65 * kS, 40000);
    ASSERT_TRUE(t.Jumped);
    EXPECT_EQ(t.JumpUs, 60 * kS - 40000);
    // The correction, measured from the first picture's time.
    EXPECT_EQ(t.OffsetUs, -(60 * kS - 40000) - 5 * kS);
}

TEST(TimestampNormaliser, FirstPictureIsTheOriginAndMissingTimesFollowByAFrame) {
    TTimestampNormaliser n(1, 40000);
    EXPECT_FALSE(n.VideoStarted());
    EXPECT_EQ(n.AudioPosition(2 * kS), kNone); // no origin yet
    EXPECT_DOUBLE_EQ(n.Picture(2 * kS), 0.0);
    EXPECT_TRUE(n.VideoStarted());
    EXPECT_EQ(n.VideoStartUs(), 2 * kS);
    EXPECT_DOUBLE_EQ(n.Picture(2 * kS + 40000), 0.04);
    EXPECT_DOUBLE_EQ(n.Picture(kNone), 0.08);
    EXPECT_DOUBLE_EQ(n.Picture(kNone), 0.12);
    EXPECT_DOUBLE_EQ(n.Picture(3 * kS), 1.0);
    // Sound by its sample position from the first picture, before it negative.
    EXPECT_EQ(n.AudioPosition(2 * kS), 0);
    EXPECT_EQ(n.AudioPosition(2 * kS + 500000), 24000);
    EXPECT_EQ(n.AudioPosition(2 * kS - 200000), -9600);
    EXPECT_EQ(n.AudioPosition(2 * kS + 1), 0);    // rounded to the sample
    EXPECT_EQ(n.AudioPosition(2 * kS + 11), 1);
    EXPECT_EQ(n.AudioPosition(kNone), kNone);
    EXPECT_EQ(n.AudioPosition(3 * kS, 44100), 44100);
}

TEST(TimestampNormaliser, FirstPictureWithoutTimestampStartsAtZero) {
    TTimestampNormaliser n(1, 33367);
    EXPECT_DOUBLE_EQ(n.Picture(kNone), 0.0);
    EXPECT_EQ(n.VideoStartUs(), 0);
    EXPECT_NEAR(n.Picture(kNone), 0.033367, 1e-9);
}

} // namespace
} // namespace kavori
