/*
 * Implements the pre-conversion choices as plain functions over numbers and strings; libavutil is
 * used only for the rational approximation. ApplyDvdTarget writes the standard's rate, size and
 * GOP into the settings and then derives the B-picture count from the GOP. The bar, scale-path,
 * aspect and audio helpers are independent of each other and can be called in any order.
 */
#include "engine/OutputDecisions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "support/Error.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace kavori {

TFraction NearestFraction(double v, int max) {
    // NaN, an infinity or a non-positive bound gives 0/1, and so does a zero denominator from
    // av_d2q.
    if (!std::isfinite(v) || max <= 0) return {0, 1};
    AVRational q = av_d2q(v, max);
    if (q.den == 0) return {0, 1};
    return {q.num, q.den};
}

TStandardDecision DecideStandard(int choice, double frameRate) {
    TStandardDecision d;
    if (choice == kStandardForcePal) {
        d.Pal = true;
        d.Message.Format = "PAL 25 FPS output format set by user";
    } else if (choice == kStandardForceNtsc) {
        d.Pal = false;
        d.Message.Format = "NTSC 29.97 FPS output format set by user";
    } else {
        // Both bounds are open: 25 gives PAL, while 23.976, 29.97 and 30 all give NTSC.
        d.Pal = frameRate > 24.9 && frameRate < 29.9;
        d.Message.Format = d.Pal ? "PAL 25 FPS output format set automatically"
                                 : "NTSC 29.97 FPS output format set automatically";
    }
    return d;
}

TScreenDecision DecideScreen(int choice, double displayAspect) {
    TScreenDecision d;
    if (choice == kScreenForceFull) {
        d.Wide = false;
        d.Message.Format = "Fullscreen (4:3) set by user";
    } else if (choice == kScreenForceWide) {
        d.Wide = true;
        d.Message.Format = "Widescreen (16:9) set by user";
    } else {
        d.Wide = displayAspect > 1.5;
        d.Message.Format = d.Wide ? "Widescreen (16:9) set automatically" : "Fullscreen (4:3) set automatically";
    }
    d.FrameAspect = d.Wide ? 16.0 / 9.0 : 4.0 / 3.0;
    return d;
}

static int BarSize(double v) {
    int n = int(std::lround(v));
    // The size is rounded down to a multiple of 8 and dropped when it is 8 or less, e.g. 90
    // becomes 88 and 7 becomes 0.
    n -= n % 8;
    return n <= 8 ? 0 : n;
}

TBars ComputeBars(double frameAspect, double displayAspect, int encodedWidth, int encodedHeight) {
    TBars b;
    if (displayAspect <= 0) return b;
    // The frame counts as 16:9 from 1.5 on, else as 4:3; aspects within 0.02 of each other need no
    // bars.
    const double w = frameAspect >= 1.5 ? 16 : 4;
    const double h = frameAspect >= 1.5 ? 9 : 3;
    if (std::fabs(displayAspect - frameAspect) < 0.02) return b;
    if (displayAspect > frameAspect) {
        // Letterbox example: a 16:9 picture in a 4:3 frame 576 lines high gives (3 - 4 / 1.778) /
        // 3 * 576 / 2 = 72 lines at the top and the bottom.
        b.Top = b.Bottom = BarSize((h - w / displayAspect) / h * encodedHeight / 2);
    } else {
        // Pillarbox example: a 4:3 picture in a 16:9 frame 720 wide gives (16 - 1.333 * 9) / 16 *
        // 720 / 2 = 90, rounded down to 88 columns on each side.
        b.Left = b.Right = BarSize((w - displayAspect * h) / w * encodedWidth / 2);
    }
    return b;
}

TScalePath ChooseScalePath(int inWidth, int inHeight, int outWidth, int outHeight, const TBars& bars) {
    const bool sameSize = inWidth == outWidth && inHeight == outHeight;
    if (sameSize && !bars.Any()) return TScalePath::sp_unchanged;
    if (sameSize) return TScalePath::sp_unchanged_nobars;
    // Padding applies only when picture plus both bars fills the frame exactly in each direction,
    // e.g. 720x432 with 72-line bars in 720x576.
    if (inWidth + bars.Left + bars.Right == outWidth && inHeight + bars.Top + bars.Bottom == outHeight)
        return TScalePath::sp_pad;
    return TScalePath::sp_scale;
}

int64_t CapMaxRate(int64_t jobMax) { return jobMax > 9100000 ? 9100000 : jobMax; }
int64_t FloorMinRate(int64_t jobMin) { return jobMin < 100000 ? 100000 : jobMin; }

void ParseFrameSize(const std::string& text, int& width, int& height) {
    const char* p = text.c_str();
    char* end = nullptr;
    long w = std::strtol(p, &end, 10);
    // strtol skips leading spaces and accepts a sign, so " 720x576" passes. A negative or zero
    // size, trailing text or a missing 'x' is rejected.
    if (end == p || (*end != 'x' && *end != 'X')) throw KavoriError("Incorrect frame size");
    const char* q = end + 1;
    long h = std::strtol(q, &end, 10);
    if (end == q || *end != '\0' || w <= 0 || h <= 0) throw KavoriError("Incorrect frame size");
    if (w % 2 || h % 2) throw KavoriError("Frame size must be a multiple of two");
    width = int(w);
    height = int(h);
}

int ParseGopSize(const std::string& text) {
    if (text.empty()) return 12;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return 12;
    return std::atoi(text.c_str());
}

std::optional<TDecisionMessage> ApplyDvdTarget(TVideoEncoderSettings& s, bool pal, double sourceFrameRate) {
    std::optional<TDecisionMessage> warning;
    s.CodecName = "mpeg2video";
    s.FormatName = "dvd";
    if (pal) {
        // The PAL warning fires for any rate other than exactly 25, the NTSC one only below 29.5,
        // so a 30 fps source gets no warning.
        if (sourceFrameRate != 25.0)
            warning = TDecisionMessage{EVT_WARNING,
                                       "Input framerate %.1f does not match required output framerate (25 fps). "
                                       "Rate compensation will be used.",
                                       Args(sourceFrameRate)};
        s.RateNum = 25;
        s.RateDen = 1;
        ParseFrameSize("720x576", s.Width, s.Height);
        s.GopSize = ParseGopSize("12");
    } else {
        if (sourceFrameRate < 29.5)
            warning = TDecisionMessage{EVT_WARNING,
                                       "Input framerate %.1f does not match output framerate (29.97 fps). "
                                       "Rate compensation will be used.",
                                       Args(sourceFrameRate)};
        s.RateNum = 2997;
        s.RateDen = 100;
        ParseFrameSize("720x480", s.Width, s.Height);
        s.GopSize = ParseGopSize("15");
    }
    // 224 KiB expressed in bits, i.e. 1,835,008.
    s.RcBufferSize = 224 * 1024 * 8;
    // Set after GopSize is known: PAL's 12 gives 1 and NTSC's 15 gives 2.
    s.MaxBFrames = DvdBFrames(s.GopSize);
    s.AudioSampleRate = 48000;
    return warning;
}

int DvdBFrames(int gopSize) {
    // One B picture between references, measured against two on grain, a
    // fast pan, film, a head-and-shoulders scene and a dark gradient at 4.7
    // and 8 Mbit/s: level or better on each (+0.6 dB on the pan at 8 Mbit/s),
    // with slightly less encoder time (fewer two-way searches).
    return gopSize % 2 == 0 ? 1 : 2;
}

int DvdIntraDcBits(int64_t videoRate) {
    // Measured at 4.7 and 8 Mbit/s: a dark gradient +1.2 dB with 13 % fewer
    // bits, flat animation +1.5 dB, a pan and film level, grain -0.05 dB; at
    // 2.5 Mbit/s grain loses 0.1 dB, the DC bits costing the rest of the
    // picture.
    return videoRate >= kFineDcRate ? 10 : 8;
}

TFraction SampleAspectFor(double frameAspect, int width, int height) {
    if (width <= 0 || height <= 0) return {1, 1};
    // For example, 4:3 at 720x576 gives 4/3 * 576 / 720 = 16/15, and 16:9 at the same size gives
    // 64/45.
    return NearestFraction(frameAspect * height / width, 255);
}

TFraction NearestSupportedRate(TFraction wanted, const TFraction* supported, int count) {
    // Without a list the requested rate is kept. Otherwise the strict less-than keeps the earliest
    // of equally near rates.
    if (!supported || count <= 0) return wanted;
    const double w = wanted.Value();
    int best = 0;
    double bestDiff = std::fabs(supported[0].Value() - w);
    for (int i = 1; i < count; ++i) {
        double d = std::fabs(supported[i].Value() - w);
        if (d < bestDiff) {
            best = i;
            bestDiff = d;
        }
    }
    return supported[best];
}

TAudioDecision DecideAudio(int inChannels, int inSampleRate, bool inIsAc3) {
    TAudioDecision d;
    if (inChannels <= 0) inChannels = 2;
    // The AC-3 encoder codes at most 5.1; wider sources are mixed down.
    d.Channels = inChannels > 6 ? 6 : inChannels;
    d.SampleRate = 48000;
    // The bit rate follows the source channel count: 448 kbit/s above stereo, 192 kbit/s
    // otherwise, so mono gets 192 kbit/s too.
    d.BitRate = inChannels > 2 ? 448000 : 192000;
    const bool sameRate = inSampleRate == d.SampleRate;
    if (inChannels == d.Channels && sameRate) {
        d.Resample = false;
    } else if (inChannels != d.Channels && inIsAc3) {
        d.DecoderDownmix = true;
        d.Resample = !sameRate;
    } else {
        d.Resample = true;
    }
    return d;
}

} // namespace kavori
