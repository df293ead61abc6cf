/*
 * Checks the pure functions that turn a source's frame rate, display aspect, picture size and
 * audio layout into DVD output settings, along with the messages logged about each choice. Every
 * test feeds a table or short list of inputs and compares the returned structs, message formats
 * and settings fields. No files, threads or converter are involved, so each decision is tested on
 * its own. Forced user choices are checked to override what the source would suggest, and the
 * automatic ones to follow it.
 */
#include <gtest/gtest.h>

#include <utility>

#include "engine/OutputDecisions.h"
#include "support/Error.h"

namespace kavori {
namespace {

// In automatic mode only an exact 25 fps source gives PAL; 50 fps, like film and 29.97, gives
// NTSC. A forced choice ignores the rate, and every message here is informational.
TEST(OutputDecisions, StandardFollowsChoiceAndFirstFrameRate) {
    struct Case {
        int choice;
        double rate;
        bool pal;
        const char* message;
    };
    const Case cases[] = {
        {kStandardAutomatic, 23.976, false, "NTSC 29.97 FPS output format set automatically"},
        {kStandardAutomatic, 24.0, false, "NTSC 29.97 FPS output format set automatically"},
        {kStandardAutomatic, 25.0, true, "PAL 25 FPS output format set automatically"},
        {kStandardAutomatic, 29.97, false, "NTSC 29.97 FPS output format set automatically"},
        {kStandardAutomatic, 50.0, false, "NTSC 29.97 FPS output format set automatically"},
        {kStandardForcePal, 29.97, true, "PAL 25 FPS output format set by user"},
        {kStandardForceNtsc, 25.0, false, "NTSC 29.97 FPS output format set by user"},
    };
    for (const auto& c : cases) {
        auto d = DecideStandard(c.choice, c.rate);
        EXPECT_EQ(d.Pal, c.pal) << c.rate;
        EXPECT_EQ(d.Message.Format, c.message) << c.rate;
        EXPECT_EQ(d.Message.Severity, EVT_INFO);
    }
}

// In automatic mode 16:9 gives widescreen, while 4:3 and 1.5 give fullscreen. FrameAspect always
// follows the resulting Wide flag.
TEST(OutputDecisions, ScreenFollowsChoiceAndDisplayAspect) {
    struct Case {
        int choice;
        double aspect;
        bool wide;
        const char* message;
    };
    const Case cases[] = {
        {kScreenAutomatic, 16.0 / 9, true, "Widescreen (16:9) set automatically"},
        {kScreenAutomatic, 4.0 / 3, false, "Fullscreen (4:3) set automatically"},
        {kScreenAutomatic, 1.5, false, "Fullscreen (4:3) set automatically"},
        {kScreenForceFull, 2.35, false, "Fullscreen (4:3) set by user"},
        {kScreenForceWide, 1.33, true, "Widescreen (16:9) set by user"},
    };
    for (const auto& c : cases) {
        auto d = DecideScreen(c.choice, c.aspect);
        EXPECT_EQ(d.Wide, c.wide) << c.aspect;
        EXPECT_EQ(d.Message.Format, c.message);
        EXPECT_FLOAT_EQ(float(d.FrameAspect), c.wide ? 16.f / 9 : 4.f / 3);
    }
}

// Each bar is half the unused size. For 2.35 content on a 4:3 frame, 576 lines show 576 × (4/3) /
// 2.35 ≈ 327, leaving about 125 per side. The expected values are those halves rounded down to a
// multiple of 8; the 11-line case, rounding to 8, gets no bars at all.
TEST(OutputDecisions, BarsKeepThePictureShape) {
    struct Case {
        double frameAspect, displayAspect;
        int w, h;
        TBars bars;
    };
    const Case cases[] = {
        {4.0 / 3, 2.35, 720, 576, {120, 120, 0, 0}},   // letterbox: 125 -> 120
        {16.0 / 9, 1.85, 720, 576, {0, 0, 0, 0}},      // 11 -> 8 -> dropped
        {16.0 / 9, 4.0 / 3, 720, 576, {0, 0, 88, 88}}, // pillarbox: 90 -> 88
        {16.0 / 9, 1.7778, 720, 480, {0, 0, 0, 0}},    // within 0.02
        {4.0 / 3, 16.0 / 9, 720, 480, {56, 56, 0, 0}}, // round(60) -> 56
    };
    for (const auto& c : cases) {
        TBars b = ComputeBars(c.frameAspect, c.displayAspect, c.w, c.h);
        EXPECT_EQ(b, c.bars) << c.frameAspect << " " << c.displayAspect << " -> " << b.Top << "/" << b.Left;
    }
}

// Same size without bars is left unchanged, and same size with bars is marked unchanged_nobars. A
// 720x336 source fits exactly between 120-line bars (576 − 240), so it is padded. Any other size,
// including 720x400 with those bars, is scaled.
TEST(OutputDecisions, ScalePathOrderOfTests) {
    const TBars none{};
    const TBars letter{120, 120, 0, 0};
    EXPECT_EQ(ChooseScalePath(720, 576, 720, 576, none), TScalePath::sp_unchanged);
    EXPECT_EQ(ChooseScalePath(720, 576, 720, 576, letter), TScalePath::sp_unchanged_nobars);
    EXPECT_EQ(ChooseScalePath(720, 336, 720, 576, letter), TScalePath::sp_pad);
    EXPECT_EQ(ChooseScalePath(1280, 720, 720, 576, none), TScalePath::sp_scale);
    EXPECT_EQ(ChooseScalePath(720, 400, 720, 576, letter), TScalePath::sp_scale);
}

TEST(OutputDecisions, DvdTargetPerStandardWithRateWarnings) {
    {
        TVideoEncoderSettings s;
        auto w = ApplyDvdTarget(s, true, 23.976);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->Severity, EVT_WARNING);
        // The rate is printed with one decimal, so 23.976 appears as 24.0.
        EXPECT_EQ(FormatOrRaw(w->Format, w->Args),
                  "Input framerate 24.0 does not match required output framerate (25 fps). Rate compensation will "
                  "be used.");
        EXPECT_EQ(s.Width, 720);
        EXPECT_EQ(s.Height, 576);
        EXPECT_EQ(s.GopSize, 12);
        EXPECT_EQ(s.RateNum, 25);
        EXPECT_EQ(s.RateDen, 1);
        EXPECT_EQ(s.RcBufferSize, 1835008);
        EXPECT_EQ(s.MaxBFrames, 1);
        EXPECT_EQ(s.AudioSampleRate, 48000);
        EXPECT_EQ(s.FormatName, "dvd");
    }
    {
        TVideoEncoderSettings s;
        // Matching rates give no warning. The same settings object is reused, and applying NTSC
        // overwrites the earlier PAL values.
        EXPECT_FALSE(ApplyDvdTarget(s, true, 25.0).has_value());
        EXPECT_FALSE(ApplyDvdTarget(s, false, 29.97).has_value());
        EXPECT_EQ(s.Height, 480);
        EXPECT_EQ(s.GopSize, 15);
        EXPECT_EQ(s.MaxBFrames, 2); // one B picture would end each group of 15 a picture late
        EXPECT_EQ(s.RateNum, 2997);
        EXPECT_EQ(s.RateDen, 100);
        auto w = ApplyDvdTarget(s, false, 25.0);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(FormatOrRaw(w->Format, w->Args),
                  "Input framerate 25.0 does not match output framerate (29.97 fps). Rate compensation will be used.");
    }
}

TEST(OutputDecisions, IntraDcBitsFollowTheTitlesRate) {
    const std::pair<int64_t, int> cases[] = {
        {1000000, 8}, {3999999, 8}, {kFineDcRate, 10}, {4700000, 10}, {9100000, 10}};
    // Rates below kFineDcRate, as 3999999 shows, use 8 DC bits; from kFineDcRate up they use 10.
    for (const auto& [rate, bits] : cases) EXPECT_EQ(DvdIntraDcBits(rate), bits) << rate;
}

TEST(OutputDecisions, RateLimitsFrameSizeAndGopParsing) {
    // The maximum rate is capped at 9100000 and the minimum floored at 100000. Values inside those
    // limits pass through.
    EXPECT_EQ(CapMaxRate(9800000), 9100000);
    EXPECT_EQ(CapMaxRate(8000000), 8000000);
    EXPECT_EQ(FloorMinRate(0), 100000);
    EXPECT_EQ(FloorMinRate(2000000), 2000000);
    int w = 0, h = 0;
    ParseFrameSize("352x288", w, h);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    // Only a WxH form with even sizes is accepted. ParseGopSize falls back to 12 for text that is
    // not a number.
    EXPECT_THROW(ParseFrameSize("720by576", w, h), KavoriError);
    try {
        ParseFrameSize("721x576", w, h);
        FAIL();
    } catch (const KavoriError& e) {
        EXPECT_STREQ(e.what(), "Frame size must be a multiple of two");
    }
    EXPECT_EQ(ParseGopSize("15"), 15);
    EXPECT_EQ(ParseGopSize("x"), 12);
}

TEST(OutputDecisions, SampleAspectAndSupportedRates) {
    // The sample aspect is the display aspect times height over width, reduced. For example, 4/3 ×
    // 576/720 = 2304/2160 = 16/15, and 16/9 × 480/720 = 32/27.
    EXPECT_EQ(SampleAspectFor(4.0 / 3, 720, 576), (TFraction{16, 15}));
    EXPECT_EQ(SampleAspectFor(16.0 / 9, 720, 576), (TFraction{64, 45}));
    EXPECT_EQ(SampleAspectFor(4.0 / 3, 720, 480), (TFraction{8, 9}));
    EXPECT_EQ(SampleAspectFor(16.0 / 9, 720, 480), (TFraction{32, 27}));
    const TFraction mpegRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}};
    // 2997/100 (29.97) is nearest to 30000/1001 in the list of MPEG rates.
    EXPECT_EQ(NearestSupportedRate({2997, 100}, mpegRates, 7), (TFraction{30000, 1001}));
    EXPECT_EQ(NearestSupportedRate({25, 1}, mpegRates, 7), (TFraction{25, 1}));
    EXPECT_EQ(NearestFraction(16.0 / 9, 100), (TFraction{16, 9}));
    // With 100 as the second argument, 2.35 comes out as 47/20.
    EXPECT_EQ(NearestFraction(2.35, 100), (TFraction{47, 20}));
}

TEST(OutputDecisions, AudioFormat) {
    struct Case {
        int ch, rate;
        bool ac3;
        int outCh;
        int64_t bitRate;
        bool resample, downmix;
    };
    // Every case outputs 48000 Hz. Up to two channels get 192000 bit/s and six get 448000.
    // Resampling is asked for when the rate differs and also when 8 channels become 6, and no case
    // here uses the decoder's downmix.
    const Case cases[] = {
        {2, 48000, true, 2, 192000, false, false},  // stereo AC-3 at 48 kHz: as it is
        {6, 44100, false, 6, 448000, true, false},  // 5.1 at 44.1 kHz: resampled
        {1, 48000, false, 1, 192000, false, false}, // mono stays mono
        {8, 48000, false, 6, 448000, true, false},  // 7.1 mixed down to what AC-3 codes
    };
    for (const auto& c : cases) {
        auto d = DecideAudio(c.ch, c.rate, c.ac3);
        EXPECT_EQ(d.Channels, c.outCh);
        EXPECT_EQ(d.SampleRate, 48000);
        EXPECT_EQ(d.BitRate, c.bitRate);
        EXPECT_EQ(d.Resample, c.resample) << c.ch << " " << c.rate;
        EXPECT_EQ(d.DecoderDownmix, c.downmix);
    }
}

} // namespace
} // namespace kavori
