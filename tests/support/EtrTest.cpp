/*
 * Tests TEtr's time-remaining estimate against an injected clock that the test advances by hand.
 * Times are fractions of a day, and the expected estimates fit elapsed × (unfinished / finished
 * share of the range). Polls start only after a delay and give no estimate while the position sits
 * at the minimum. Pausing freezes both the estimate and the elapsed time.
 */
#include <gtest/gtest.h>

#include "support/Etr.h"

using namespace kavori;

namespace {

// The clock counts days, so one second is 1/86400 of a day.
constexpr double kSec = 1.0 / 86400;

struct FakeClock {
    double t = 1000.0;
    // The lambda captures this, so the FakeClock must outlive the TEtr that reads it.
    TEtr::Clock fn() { return [this] { return t; }; }
};

TEST(Etr, SampleAfter105SecondsAtHalfway) {
    FakeClock clock;
    TEtr etr(clock.fn());
    int32_t reported = 0;
    etr.OnPoll = [&](TEtr&, int32_t& pos) { pos = reported; };
    etr.SetMin(0);
    etr.SetMax(65535);
    etr.StartTiming();
    ASSERT_TRUE(etr.Started());
    // At 32768/65535 (about 0.50001) after 105 s, the remaining time is about 105 s, which
    // RemainingTexts words as "2 minutes".
    clock.t += 105 * kSec;
    reported = 32768;
    etr.PollTick();
    EXPECT_NEAR(etr.EstimatedTimeRemaining() / kSec, 105.0, 0.1);
    EXPECT_EQ(etr.RemainingText(), "2 minutes");
}

TEST(Etr, NoEstimateWhilePositionAtMinOrDuringDelay) {
    FakeClock clock;
    TEtr etr(clock.fn());
    int polls = 0;
    etr.OnPoll = [&](TEtr&, int32_t& pos) { ++polls; pos = 0; };
    etr.SetMax(65535);
    etr.StartTiming();
    clock.t += 10 * kSec;
    etr.PollTick();  // inside the 20 s delay: no poll at all
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(etr.EstimatedTimeRemaining(), -1);
    clock.t += 50 * kSec;
    // At 60 s the poll runs, but position 0 equals the minimum, so the estimate stays -1 and the
    // text stays empty.
    etr.PollTick();
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(etr.EstimatedTimeRemaining(), -1);
    EXPECT_EQ(etr.RemainingText(), "");
}

TEST(Etr, RemainingTexts) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {64.9, "60 seconds"}, {3, "5 seconds"},        {0, "5 seconds"},
        {66, "65 seconds"},   {67, "2 minutes"},        {3000, "51 minutes"},
        {7140, "1 hour"},     {2 * 3600 + 60, "2 hours"}, {-1, ""},
    };
    // -1 means no estimate and gives empty text; the table pins boundaries such as 66 s versus 67
    // s.
    for (const auto& c : cases)
        EXPECT_EQ(TEtr::RemainingTextFor(c.seconds < 0 ? -1 : c.seconds * kSec), c.text) << c.seconds;
}

TEST(Etr, StartWithoutPollHandlerAndFrozenRange) {
    FakeClock clock;
    TEtr etr(clock.fn());
    // Without an OnPoll handler, StartTiming leaves the timer unstarted.
    etr.StartTiming();
    EXPECT_FALSE(etr.Started());
    etr.OnPoll = [](TEtr&, int32_t&) {};
    etr.SetMax(65535);
    etr.StartTiming();
    // Once timing has started, the range is frozen and this SetMax is ignored.
    etr.SetMax(10);
    EXPECT_EQ(etr.Max(), 65535);
    clock.t += 30 * kSec;
    etr.StopTiming();
    EXPECT_NEAR(etr.CompletionTime() / kSec, 30, 1e-6);
    EXPECT_NEAR(etr.ElapsedTime() / kSec, 30, 1e-6);
}

TEST(Etr, MaximumEstimationCaps) {
    FakeClock clock;
    TEtr etr(clock.fn());
    etr.OnPoll = [](TEtr&, int32_t& pos) { pos = 1; };
    etr.SetMax(65535);
    // Position 1 after 30 s would estimate about 30 × 65534 s, so the cap of 3600 s applies.
    etr.MaximumTimeEstimation = 3600 * kSec;
    etr.StartTiming();
    clock.t += 30 * kSec;
    etr.PollTick();
    EXPECT_NEAR(etr.EstimatedTimeRemaining() / kSec, 3600, 1e-6);
}

} // namespace

TEST(Etr, APauseFreezesTheEstimateAndDoesNotCountAfterwards) {
    FakeClock clock;
    TEtr etr(clock.fn());
    int32_t reported = 0;
    etr.OnPoll = [&](TEtr&, int32_t& pos) { pos = reported; };
    etr.SetMax(65536);
    etr.StartTiming();
    clock.t += 100 * kSec;
    reported = 32768;
    etr.PollTick();
    const double before = etr.EstimatedTimeRemaining();
    EXPECT_NEAR(before / kSec, 100.0, 0.1);
    etr.Pause();
    EXPECT_TRUE(etr.Paused());
    // Ten minutes of pause: neither the estimate nor the elapsed time moves.
    clock.t += 600 * kSec;
    // A tick during the pause leaves the estimate unchanged.
    etr.PollTick();
    EXPECT_DOUBLE_EQ(etr.EstimatedTimeRemaining(), before);
    EXPECT_NEAR(etr.ElapsedTime() / kSec, 100.0, 0.1);
    EXPECT_EQ(etr.RemainingText(), "2 minutes");
    // Going on: the pause is not part of the operation's speed.
    etr.Resume();
    clock.t += 50 * kSec;
    reported = 49152;
    etr.PollTick();
    // The pause is excluded: elapsed is 150 s, not 750 s, and at 49152/65536 = 0.75 the estimate
    // is 150 × 0.25 / 0.75 = 50 s.
    EXPECT_NEAR(etr.EstimatedTimeRemaining() / kSec, 50.0, 0.1);
    EXPECT_NEAR(etr.ElapsedTime() / kSec, 150.0, 0.1);
}
