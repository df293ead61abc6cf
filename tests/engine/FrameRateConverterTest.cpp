// Frame-rate conversion decisions: which source picture every output picture
// shows, for constant, low, high and variable source rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/FrameRateConverter.h"

namespace kavori {
namespace {

// The source picture index shown in every output slot.
std::vector<int> Slots(const std::vector<double>& times, double outRate) {
    TFrameRateConverter c(outRate);
    std::vector<int> shown;
    for (size_t i = 0; i < times.size(); ++i) {
        const int64_t copies = c.Push(times[i]);
        if (copies > 0) shown.insert(shown.end(), size_t(copies), int(i) - 1);
    }
    const int64_t copies = c.Finish();
    if (copies > 0) shown.insert(shown.end(), size_t(copies), int(times.size()) - 1);
    EXPECT_EQ(int64_t(shown.size()), c.NextSlot());
    return shown;
}

std::vector<double> Times(int count, double rate, double start = 0.0, bool millisecondClock = false) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i) {
        double v = start + i / rate;
        if (millisecondClock) v = std::round(v * 1000) / 1000;
        t.push_back(v);
    }
    return t;
}

TEST(FrameRateConverter, FiftyToTwentyFiveKeepsEverySecondPicture) {
    for (bool ms : {false, true}) {
        const auto shown = Slots(Times(500, 50.0, 0.0, ms), 25.0);
        ASSERT_EQ(shown.size(), 250u) << ms;
        for (size_t n = 0; n < shown.size(); ++n) ASSERT_EQ(shown[n], int(2 * n)) << "slot " << n << " ms " << ms;
    }
}

TEST(FrameRateConverter, FilmToPalRepeatsEvenlyAndFollowsTheClock) {
    const double film = 24000.0 / 1001;
    for (bool ms : {false, true}) {
        const int count = 24 * 20;
        const auto t = Times(count, film, 0.0, ms);
        const auto shown = Slots(t, 25.0);
        // 20.02 s of film at 25 fps.
        EXPECT_NEAR(double(shown.size()), count / film * 25, 0.5);
        std::vector<size_t> repeats;
        for (size_t n = 1; n < shown.size(); ++n) {
            const int step = shown[n] - shown[n - 1];
            ASSERT_TRUE(step == 0 || step == 1) << "slot " << n << " step " << step;
            if (step == 0) repeats.push_back(n);
            // Each output picture is the source picture nearest its time.
            EXPECT_LE(std::fabs(t[size_t(shown[n])] - n / 25.0), 0.5 / film + 0.001) << n;
        }
        // One repeat every 24 or 25 output pictures, never bunched.
        for (size_t i = 1; i < repeats.size(); ++i) {
            EXPECT_GE(repeats[i] - repeats[i - 1], 24u) << i;
            EXPECT_LE(repeats[i] - repeats[i - 1], 25u) << i;
        }
        EXPECT_NEAR(double(repeats.size()), 20.02 * (25 - film), 1.0);
    }
}

TEST(FrameRateConverter, LowAndVariableRatesFillTheWholeTime) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double duration; // of the source, seconds
    };
    std::vector<double> vfr = Times(90, 30.0);                 // 3 s at 30 fps,
    for (double t : Times(30, 10.0, 3.0)) vfr.push_back(t);    // then 3 s at 10 fps
    std::vector<double> late = Times(50, 25.0, 0.5);           // the first picture at 0.5 s
    const Case cases[] = {
        {"1fps", Times(10, 1.0), 10.0},
        {"5fps", Times(50, 5.0), 10.0},
        {"10fps", Times(100, 10.0), 10.0},
        {"12fps", Times(120, 12.0), 10.0},
        {"vfr", vfr, 6.0},
        {"late start", late, 2.5},
    };
    for (const auto& c : cases) {
        const auto shown = Slots(c.times, 25.0);
        EXPECT_NEAR(shown.size() / 25.0, c.duration, 0.5 / 25 + 1e-9) << c.name;
        // Every source picture at least an output picture after the previous
        // one appears, within half an output picture of its time.
        for (size_t i = 0; i < c.times.size(); ++i) {
            size_t first = 0;
            while (first < shown.size() && shown[first] < int(i)) ++first;
            ASSERT_LT(first, shown.size()) << c.name << " picture " << i;
            // (The first picture also fills the time before it.)
            if (i > 0 && c.times[i] - c.times[i - 1] >= 1 / 25.0 - 1e-9) {
                ASSERT_EQ(shown[first], int(i)) << c.name << " picture " << i << " dropped";
                EXPECT_LE(std::fabs(first / 25.0 - c.times[i]), 0.5 / 25 + 1e-9) << c.name << " picture " << i;
            }
        }
    }
}

TEST(FrameRateConverter, ClockJumpsAreBridgedNotFilled) {
    // Two seconds at 25 fps, a jump of the clock, two more seconds: the title
    // lasts the four seconds of pictures, whatever the jump (a damaged
    // transport stream's 83,513 s, a clock an hour back), and every picture
    // is shown once. A gap below the limit is still held (a stretch without
    // pictures).
    struct Case {
        const char* name;
        double jump;     // seconds added to the times of the second half
        double duration; // of the title, seconds
    };
    const double limit = TFrameRateConverter::kMaxStepSeconds;
    const Case cases[] = {
        {"83513 s ahead", 83513.252978, 4.0},
        {"an hour back", -3600.0, 4.0},
        {"just over the limit ahead", limit + 0.5, 4.0},
        {"just over the limit back", -(limit + 0.5), 4.0},
        {"a gap below the limit", limit - 1.0, 4.0 + limit - 1.0},
    };
    for (const auto& c : cases) {
        std::vector<double> times = Times(50, 25.0);
        for (double t : Times(50, 25.0, 2.0)) times.push_back(t + c.jump);
        TFrameRateConverter conv(25.0);
        int64_t slots = 0;
        std::vector<int64_t> perPicture;
        for (double t : times) {
            const int64_t copies = conv.Push(t);
            if (copies >= 0) perPicture.push_back(copies);
            slots += std::max<int64_t>(copies, 0);
        }
        const int64_t last = conv.Finish();
        perPicture.push_back(last);
        slots += last;
        EXPECT_NEAR(slots / 25.0, c.duration, 1.0 / 25 + 1e-9) << c.name;
        const bool gap = std::fabs(c.jump) < limit;
        EXPECT_EQ(conv.Bridged(), gap ? 0 : 1) << c.name;
        for (size_t i = 0; i < perPicture.size(); ++i) {
            if (gap && i == 49) continue; // the picture before the gap is held through it
            EXPECT_EQ(perPicture[i], 1) << c.name << " picture " << i;
        }
        if (!gap) {
            EXPECT_NEAR(conv.LastJump(), c.jump, 1e-6) << c.name;
        }
    }
}

TEST(FrameRateConverter, CountsOfRepeatsAndDrops) {
    // 30 -> 25 drops one picture in six; a clock going back drops until it catches up.
    TFrameRateConverter c(25.0);
    int dropped = 0, extra = 0;
    auto take = [&](int64_t copies) {
        if (copies == 0) ++dropped;
        if (copies > 1) extra += int(copies - 1);
    };
    for (double t : Times(60, 30.0)) take(c.Push(t));
    take(c.Finish());
    EXPECT_EQ(dropped, 10);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(c.NextSlot(), 50);
    // Nothing held: nothing to finish.
    EXPECT_EQ(c.Finish(), -1);
    TFrameRateConverter first(25.0);
    EXPECT_EQ(first.Push(0.0), -1);
}

} // namespace
} // namespace kavori
