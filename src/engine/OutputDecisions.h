#pragma once
// The decisions made before a segment is converted: TV standard, screen shape,
// the black bars that keep the picture's shape, the scaling path, the MPEG-2
// encoder settings and the AC-3 audio format. Pure functions over plain values
// (no FFmpeg types), so that they can be tested on tables of cases.
#include <cstdint>
#include <optional>
#include <string>

#include "support/LogEvent.h"

namespace kavori {

// Values of TvFmt_Video_Standard.
inline constexpr int kStandardAutomatic = 0; // vs_automatic
inline constexpr int kStandardForcePal = 1;  // vs_forcepal
inline constexpr int kStandardForceNtsc = 2; // vs_forcentsc
// Values of TvFmt_TV_Screen.
inline constexpr int kScreenAutomatic = 0; // tvs_automatic
inline constexpr int kScreenForceFull = 1; // tvs_forcefull (4:3)
inline constexpr int kScreenForceWide = 2; // tvs_forcewide (16:9)

// A message with its severity, as handed to OnLogMessage.
struct TDecisionMessage {
    TSeverity Severity = EVT_INFO;
    std::string Format;
    TLogArgs Args;
};

struct TFraction {
    int Num = 0;
    int Den = 1;
    double Value() const { return Den ? double(Num) / Den : 0.0; }
    bool operator==(const TFraction&) const = default;
};

// The fraction nearest to v whose numerator and denominator do not exceed max
// (best rational approximation by continued fractions).
TFraction NearestFraction(double v, int max);

// --- standard and screen --------------------------------------------------

struct TStandardDecision {
    bool Pal = true;
    TDecisionMessage Message;
};
// choice: TvFmt_Video_Standard. frameRate: the first segment's frame rate.
// Automatic gives PAL for rates above 24.9 and below 29.9, else NTSC.
TStandardDecision DecideStandard(int choice, double frameRate);

struct TScreenDecision {
    bool Wide = false;
    double FrameAspect = 4.0 / 3.0; // 4/3 or 16/9
    TDecisionMessage Message;
};
// choice: TvFmt_TV_Screen. displayAspect: the segment's display aspect.
TScreenDecision DecideScreen(int choice, double displayAspect);

// --- bars and scaling -----------------------------------------------------

struct TBars {
    int Top = 0, Bottom = 0, Left = 0, Right = 0;
    bool Any() const { return Top || Bottom || Left || Right; }
    bool operator==(const TBars&) const = default;
};
// Letterbox or pillarbox bars (multiples of 8, never 8 or less) that keep a
// picture of displayAspect inside a frame of frameAspect at the encoded size.
TBars ComputeBars(double frameAspect, double displayAspect, int encodedWidth, int encodedHeight);

enum class TScalePath {
    sp_unchanged,       // same size, no bars: the decoded picture is used as it is
    sp_unchanged_nobars,// same size, bars present: used as it is, bars ignored
    sp_pad,             // picture + bars = frame: copied into a full frame, bars painted
    sp_scale,           // scaled into the area between the bars, bars painted
};
TScalePath ChooseScalePath(int inWidth, int inHeight, int outWidth, int outHeight, const TBars& bars);

// --- encoder settings -------------------------------------------------------

// Every setting of the MPEG-2 video encoder with its default.
struct TVideoEncoderSettings {
    std::string CodecName = "mpeg2video";
    std::string FormatName;            // output format; empty: resolved by the output path
    int Width = 720, Height = 576;
    int RateNum = 25, RateDen = 1;     // frames per second as a fraction
    int GopSize = 12;
    int MaxBFrames = 0;                // DvdBFrames(GopSize) once the DVD target is applied
    int BFrameStrategy = 0;
    int64_t BitRate = 6000000;
    int BitRateTolerance = 4000000;
    int64_t RcMaxRate = 9100000;       // already capped
    // The job's minimum, already raised. It is not handed to the encoder:
    // FFmpeg's one-pass rate control stops holding the average once a
    // minimum is set (ConfigureMpeg2Encoder).
    int64_t RcMinRate = 100000;
    int RcBufferSize = 0;              // 1,835,008 once the DVD target is applied
    int64_t RcInitialOccupancy = 0;    // bits in the buffer at the start; 0: three quarters
    double RcBufferAggressivity = 1.0;
    double RcInitialComplexity = 0;
    std::string RcEquation = "tex^qComp";
    // The finest step is quantiser code 1 (MPEG-2 allows 1 to 31): with two
    // B pictures coded 1.25 times coarser than their references, a floor of 2
    // left easy pictures below the bit rate asked for, and the disc emptier
    // and blurrier than it needed to be.
    int QMin = 1, QMax = 31, MbQMin = 1, MbQMax = 31, MaxQDiff = 3;
    int LMin = 1 * 118, LMax = 31 * 118;
    // The non-linear quantiser scale (steps up to 112 instead of 62), for
    // pictures the linear scale cannot keep within the peak rate or the
    // average. FFmpeg takes at most code 28 as the upper bound there (its
    // buffer retries go on to 31), and the Lagrange factor must be free to grow
    // past the rate control's own bound (32767) in those retries, so that
    // mode decisions turn cheap as well.
    bool NonLinearQuant = false;
    int NonLinearQMax = 28;
    int NonLinearLMax = 100000;
    double QBlur = 0.5, QCompress = 0.5;
    double BQuantFactor = 1.25, BQuantOffset = 1.25;
    double IQuantFactor = -0.8, IQuantOffset = 0;
    int IntraQuantBias = 999999, InterQuantBias = 999999; // the library's "default" marker
    int MeMethod = 5;                  // EPZS
    int IldctCmp = 8;                  // VSAD; every other comparison SAD
    int MbDecision = 0;                // simple
    int IntraDcPrecision = 8;          // bits; a title's DvdIntraDcBits of its rate
    int StrictCompliance = 1;
    int Threads = 1;
    int AudioSampleRate = 44100;       // 48,000 once the DVD target is applied
};

// Caps and floors of the job's rates: maximum at most 9,100,000 bit/s, minimum
// at least 100,000 bit/s.
int64_t CapMaxRate(int64_t jobMax);
int64_t FloorMinRate(int64_t jobMin);

// "720x576" -> 720, 576. Throws KavoriError("Incorrect frame size") or
// ("Frame size must be a multiple of two").
void ParseFrameSize(const std::string& text, int& width, int& height);
// A GOP size from text; text that is not a number gives 12.
int ParseGopSize(const std::string& text);

// B pictures between references in a DVD group of gopSize pictures: one when
// the references can fall on the group's end (an even length), else two (the
// NTSC group of 15). FFmpeg makes the first reference picture at or after the
// group's length an I picture, so a length the references miss would come out
// one picture longer.
int DvdBFrames(int gopSize);

// Bits of the intra DC coefficients for a title's video rate: 10 from
// kFineDcRate on (smooth gradients keep their steps small instead of banding),
// else 8.
constexpr int64_t kFineDcRate = 4000000;
int DvdIntraDcBits(int64_t videoRate);

// The per-segment DVD target: codec, format "dvd", frame rate, size, GOP,
// rate-control buffer, B-frames, audio rate. Returns the frame-rate warning
// when the source rate does not match the standard's.
std::optional<TDecisionMessage> ApplyDvdTarget(TVideoEncoderSettings& s, bool pal, double sourceFrameRate);

// The sample aspect of a frame of frameAspect at width x height: the fraction
// nearest frameAspect * height / width with terms up to 255.
TFraction SampleAspectFor(double frameAspect, int width, int height);

// The supported rate nearest the requested one (the first on a tie).
TFraction NearestSupportedRate(TFraction wanted, const TFraction* supported, int count);

// --- audio -------------------------------------------------------------------

struct TAudioDecision {
    int Channels = 2;       // output channels (the source's, at most 6 for AC-3)
    int SampleRate = 48000;
    int64_t BitRate = 192000;
    bool Resample = false;  // sample rate or channel count differs
    bool DecoderDownmix = false; // an AC-3 decoder is asked for the output channel count
};
TAudioDecision DecideAudio(int inChannels, int inSampleRate, bool inIsAc3);

} // namespace kavori
