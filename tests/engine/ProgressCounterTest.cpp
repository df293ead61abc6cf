#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "engine/ProgressCounter.h"

using namespace kavori;

namespace {

// One worker step: a title starts, the reader moves, or the title ends.
struct TStep {
    enum { Begin, Advance, End } Kind;
    int64_t Value; // title size for Begin, reader position for Advance
};

} // namespace

// Every reading taken between two steps of the worker, titles ending early,
// late (the reader stopped before the end) or with the reader past the
// title's size, is at least the one before, and the last is the sum of sizes.
TEST(ProgressCounter, ReadingsNeverStepBackAcrossTitleBoundaries) {
    const std::vector<TStep> steps = {
        {TStep::Begin, 1000}, {TStep::Advance, 400}, {TStep::Advance, 300}, {TStep::Advance, 990},
        {TStep::End, 0},                                                  // ends short of its size
        {TStep::Begin, 500},  {TStep::Advance, 0},   {TStep::Advance, 700}, // reader past the size
        {TStep::End, 0},
        {TStep::Begin, 0},    {TStep::Advance, 250}, {TStep::End, 0},       // size unknown
        {TStep::Begin, 2000}, {TStep::Advance, 2000}, {TStep::End, 0},
    };
    TProgressCounter counter;
    counter.Reset();
    int64_t last = counter.Read().DoneBytes;
    EXPECT_EQ(last, 0);
    EXPECT_EQ(counter.Read().Segment, -1);
    int segment = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStep& s = steps[i];
        if (s.Kind == TStep::Begin) counter.BeginTitle(++segment, s.Value);
        else if (s.Kind == TStep::Advance) counter.Advance(s.Value);
        else counter.EndTitle();
        const TProgressCounter::TReading r = counter.Read();
        EXPECT_GE(r.DoneBytes, last) << "step " << i;
        EXPECT_EQ(r.Segment, segment) << "step " << i;
        last = r.DoneBytes;
    }
    EXPECT_EQ(last, 1000 + 500 + 250 + 2000);

    counter.Reset();
    EXPECT_EQ(counter.Read().DoneBytes, 0);
    EXPECT_EQ(counter.Read().Segment, -1);
}

// Within a title the reading is the finished titles plus the highest position.
TEST(ProgressCounter, ReadingIsFinishedTitlesPlusHighestPosition) {
    TProgressCounter counter;
    counter.BeginTitle(0, 100);
    counter.Advance(60);
    counter.EndTitle();
    counter.BeginTitle(1, 300);
    EXPECT_EQ(counter.Read().DoneBytes, 100);
    EXPECT_EQ(counter.Read().TitleBytes, 300);
    counter.Advance(120);
    counter.Advance(80);
    EXPECT_EQ(counter.Read().DoneBytes, 220);
}

TEST(ProgressCounter, PositionOnTheSharedScale) {
    struct {
        int64_t done, total;
        int position;
    } const cases[] = {
        {0, 0, 0}, {5, 0, 0}, {0, 100, 0}, {50, 100, kProgressMax / 2}, {100, 100, kProgressMax},
        {150, 100, kProgressMax}, {-5, 100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
}
