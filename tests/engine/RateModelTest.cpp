/*
 * Tests two rate pieces. TVbvModel models a decoder buffer: it removes each picture's bits, then
 * refills by one picture period at the peak rate, up to the buffer size. TQuantiserScalePolicy
 * chooses between the linear, non-linear and softened quantiser ranges from each picture's bits,
 * quantiser step, type and buffer fullness. Next is called once per coded picture and returns the
 * wanted range, Changed tells the policy which range is now in use, and Unsustainable judges a
 * single picture.
 */
#include <gtest/gtest.h>

#include "engine/RateModel.h"

namespace kavori {
namespace {

constexpr double kPeak = 9100000;
constexpr double kBuffer = 1835008;
constexpr double kPerPicture = kPeak / 25; // 364,000 bits at 25 pictures per second

TEST(VbvModel, FillsAtThePeakRateUntilFullAndReportsPicturesThatDoNotFit) {
    struct Step {
        int64_t bits;
        bool fits;
        double fullnessAfter;
    };
    const double start = kBuffer * 3 / 4; // 1,376,256
    // Trace: 1,376,256 minus 1,000,000 is 376,256, plus 364,000 gives 740,256. Removing exactly
    // that leaves 0, which refills to 364,000. A request of 364,001 then does not fit: the buffer
    // empties and one missing bit is counted. Five empty periods reach 1,820,000, and the next
    // refill is capped at 1,835,008.
    const Step steps[] = {
        {1000000, true, start - 1000000 + kPerPicture},          // 740,256
        {740256, true, kPerPicture},                             // exactly what is there
        {364001, false, kPerPicture},                            // one bit short: empty, then one period
        {0, true, 2 * kPerPicture},
        {0, true, 3 * kPerPicture},
        {0, true, 4 * kPerPicture},
        {0, true, 5 * kPerPicture},                              // 1,820,000
        {0, true, kBuffer},                                      // a variable-rate buffer stops when full
        {0, true, kBuffer},
    };
    // The last argument is the starting fullness.
    TVbvModel m(kPeak, kBuffer, 25, start);
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(m.Remove(s.bits), s.fits) << "step " << i;
        EXPECT_DOUBLE_EQ(m.Fullness(), s.fullnessAfter) << "step " << i;
        ++i;
    }
    // Only the third step underflowed, and by a single bit.
    EXPECT_EQ(m.Underflows(), 1);
    EXPECT_DOUBLE_EQ(m.MissingBits(), 1);
}

// Every picture carries kBuffer as its buffer size, so the fullness values below read as fractions
// of it.
TQuantiserScalePolicy::TPicture Picture(int64_t bits, int q, bool b, double fullness) {
    TQuantiserScalePolicy::TPicture p;
    p.Bits = bits;
    p.QScale = q;
    p.Bidirectional = b;
    p.Fullness = fullness;
    p.BufferBits = kBuffer;
    return p;
}

TEST(QuantiserScalePolicy, LinearScaleGivesWayOnlyWhenItHasRunOut) {
    // perPicture is the request spread over 25 pictures a second, 160,000 bits. Only a reference
    // picture at step 31 with the buffer at a quarter turns non-linear. A finer step, a B picture
    // or a full buffer keeps the linear range.
    const double request = 4000000, perPicture = request / 25;
    struct Case {
        const char* what;
        TQuantiserScalePolicy::TPicture p;
        TQuantiserRange expected;
    };
    const Case cases[] = {
        {"coarsest step, buffer comfortable, on budget", Picture(int64_t(perPicture), 31, false, kBuffer), TQuantiserRange::qr_linear},
        {"finer step, buffer low", Picture(int64_t(perPicture), 30, false, kBuffer / 4), TQuantiserRange::qr_linear},
        {"B picture at the coarsest step, buffer low", Picture(int64_t(perPicture), 31, true, kBuffer / 4), TQuantiserRange::qr_linear},
        {"reference picture at the coarsest step, buffer low", Picture(int64_t(perPicture), 31, false, kBuffer / 4), TQuantiserRange::qr_nonlinear},
    };
    for (const auto& c : cases) {
        // A fresh policy for each case keeps earlier pictures' history out of the outcome.
        TQuantiserScalePolicy policy(request, kPeak, 25);
        EXPECT_EQ(policy.Current(), TQuantiserRange::qr_linear);
        EXPECT_EQ(policy.Next(c.p), c.expected) << c.what;
    }
}

TEST(QuantiserScalePolicy, OverspendingAtTheTopStepCountsOnlyWhileThePicturesStayAboveTheRequest) {
    const double request = 1000000, perPicture = request / 25;
    // The first second spends far above the request (a rate control starting
    // without knowledge of the pictures); then the pictures come out below
    // the request at the coarsest step: the debt is being paid back.
    TQuantiserScalePolicy paying(request, kPeak, 25);
    // Twenty-five pictures at eight times the per-picture budget, 320,000 bits each, build a debt.
    // The fifty pictures after them at 0.8 of the budget stay linear even at step 31, because
    // spending is now below the request.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(paying.Next(Picture(int64_t(perPicture * 8), 20, false, kBuffer)), TQuantiserRange::qr_linear);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(paying.Next(Picture(int64_t(perPicture * 0.8), 31, i % 3 != 0, kBuffer)), TQuantiserRange::qr_linear) << i;

    // The same debt, but the pictures at the coarsest step still come out
    // above the request: the linear scale cannot bring the average back.
    TQuantiserScalePolicy stuck(request, kPeak, 25);
    for (int i = 0; i < 25; ++i) stuck.Next(Picture(int64_t(perPicture * 8), 20, false, kBuffer));
    TQuantiserRange last = TQuantiserRange::qr_linear;
    // The loop stops at the first non-linear answer, which must come within 25 pictures at 1.5
    // times the budget.
    for (int i = 0; i < 25 && last == TQuantiserRange::qr_linear; ++i)
        last = stuck.Next(Picture(int64_t(perPicture * 1.5), 31, i % 3 != 0, kBuffer));
    EXPECT_EQ(last, TQuantiserRange::qr_nonlinear);
}

TEST(QuantiserScalePolicy, NonLinearScaleComesBackAfterTenEasySecondsOnly) {
    TQuantiserScalePolicy policy(4000000, kPeak, 25);
    policy.Changed(TQuantiserRange::qr_nonlinear);
    // ComfortCode gives the step that still counts as easy for a range. One step above it is hard
    // and restarts the count.
    const auto easy = Picture(100000, TQuantiserScalePolicy::ComfortCode(TQuantiserRange::qr_nonlinear), false, kBuffer);
    const auto hard = Picture(100000, TQuantiserScalePolicy::ComfortCode(TQuantiserRange::qr_nonlinear) + 1, false, kBuffer);
    // Nine and a half easy seconds, one hard picture: counting starts again.
    for (int i = 0; i < 237; ++i) ASSERT_EQ(policy.Next(easy), TQuantiserRange::qr_nonlinear) << i;
    EXPECT_EQ(policy.Next(hard), TQuantiserRange::qr_nonlinear);
    // After the hard picture, 249 easy ones stay non-linear, and the 250th, ten seconds at 25 a
    // second, brings back the linear range.
    for (int i = 0; i < 249; ++i) ASSERT_EQ(policy.Next(easy), TQuantiserRange::qr_nonlinear) << i;
    EXPECT_EQ(policy.Next(easy), TQuantiserRange::qr_linear);
    // A low buffer is no comfort either.
    policy.Changed(TQuantiserRange::qr_nonlinear);
    // Step 10 is easy, but the buffer is at a quarter, so 300 pictures never return to linear.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(policy.Next(Picture(100000, 10, false, kBuffer / 4)), TQuantiserRange::qr_nonlinear) << i;
}

TEST(QuantiserScalePolicy, ReferencePictureAboveThePeakBudgetAtTheTopOfItsRangeIsUnsustainable) {
    struct Case {
        TQuantiserRange range;
        int64_t bits;
        int q;
        bool b;
        bool unsustainable;
    };
    // 364,008 bits is one byte above what the peak rate brings in per picture.
    const int64_t over = int64_t(kPerPicture) + 8;
    const Case cases[] = {
        {TQuantiserRange::qr_linear, over, 31, false, true},
        {TQuantiserRange::qr_linear, int64_t(kPerPicture), 31, false, false}, // what the peak brings in
        {TQuantiserRange::qr_linear, over * 2, 30, false, false},             // a step left
        {TQuantiserRange::qr_linear, over * 2, 31, true, false},              // B pictures are judged by their references
        {TQuantiserRange::qr_nonlinear, over, 28, false, true},               // FFmpeg's top there is 28
        {TQuantiserRange::qr_nonlinear, over, 27, false, false},
        {TQuantiserRange::qr_softened, over * 4, 31, false, false},             // nothing coarser to go to
    };
    for (const auto& c : cases) {
        TQuantiserScalePolicy policy(4000000, kPeak, 25);
        policy.Changed(c.range);
        EXPECT_EQ(policy.Unsustainable(Picture(c.bits, c.q, c.b, kBuffer)), c.unsustainable)
            << int(c.range) << " " << c.bits << " q" << c.q;
    }
    // Coarser moves one range up and stays at softened once there.
    EXPECT_EQ(TQuantiserScalePolicy::Coarser(TQuantiserRange::qr_linear), TQuantiserRange::qr_nonlinear);
    EXPECT_EQ(TQuantiserScalePolicy::Coarser(TQuantiserRange::qr_nonlinear), TQuantiserRange::qr_softened);
    EXPECT_EQ(TQuantiserScalePolicy::Coarser(TQuantiserRange::qr_softened), TQuantiserRange::qr_softened);
}

TEST(QuantiserScalePolicy, NonLinearRangeGoesCoarseWhenItsTopStepRunsTheBufferLowAndComesBack) {
    TQuantiserScalePolicy policy(4000000, kPeak, 25);
    policy.Changed(TQuantiserRange::qr_nonlinear);
    // A B picture at step 28 does not count, and neither does a reference picture at 27. Only a
    // reference picture at 28 with a low buffer moves to softened.
    EXPECT_EQ(policy.Next(Picture(100000, 28, true, kBuffer / 4)), TQuantiserRange::qr_nonlinear);
    EXPECT_EQ(policy.Next(Picture(100000, 27, false, kBuffer / 4)), TQuantiserRange::qr_nonlinear);
    EXPECT_EQ(policy.Next(Picture(100000, 28, false, kBuffer / 4)), TQuantiserRange::qr_softened);
    policy.Changed(TQuantiserRange::qr_softened);
    const auto easy = Picture(100000, TQuantiserScalePolicy::ComfortCode(TQuantiserRange::qr_softened), false, kBuffer);
    // Softened steps back to non-linear after the same 250 easy pictures.
    for (int i = 0; i < 249; ++i) ASSERT_EQ(policy.Next(easy), TQuantiserRange::qr_softened) << i;
    EXPECT_EQ(policy.Next(easy), TQuantiserRange::qr_nonlinear);
}

} // namespace
} // namespace kavori
