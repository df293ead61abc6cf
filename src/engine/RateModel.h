#pragma once
// Bookkeeping of the MPEG-2 video rate: the decoder buffer of a variable-rate
// stream (the video buffering verifier of ISO/IEC 13818-2 annex C), the
// average against the requested one, and the choice between the linear and
// the non-linear quantiser scale. Plain arithmetic, no FFmpeg types.
#include <cstdint>
#include <deque>

namespace kavori {

// The decoder buffer of a variable-rate stream: it fills at the peak rate
// until it is full; each coded picture leaves it whole at its decoding time
// (one picture period after the previous one).
class TVbvModel {
public:
    // peakRate in bit/s, bufferBits the buffer size, frameRate pictures per
    // second, initialBits the fullness when the first picture is decoded.
    TVbvModel(double peakRate, double bufferBits, double frameRate, double initialBits);

    // Takes one coded picture (decoding order). Returns false when the
    // picture was not all in the buffer at its decoding time (underflow).
    bool Remove(int64_t bits);

    // Bits in the buffer when the next picture is decoded.
    double Fullness() const { return fullness_; }
    double BufferBits() const { return buffer_; }
    int64_t Underflows() const { return underflows_; }
    // Bits the pictures that did not fit lacked, in total.
    double MissingBits() const { return missing_; }

private:
    double rate_;
    double buffer_;
    double perPicture_;
    double fullness_;
    int64_t underflows_ = 0;
    double missing_ = 0;
};

// How coarsely the MPEG-2 encoder may quantise. The linear quantiser scale
// gives steps of 2 to 62 and the finest control of picture quality; the
// non-linear scale reaches steps of 112, which pictures full of fine detail
// or noise need to stay within the peak rate and, at low rates, the average;
// on pictures softened to half resolution as well, even pure noise keeps the
// peak rate.
enum class TQuantiserRange { qr_linear, qr_nonlinear, qr_softened };

// Decides, picture by picture, when the encoder should change its quantiser
// range. Every change starts a new encoder, whose rate control spends freely
// for its first second, so changes are kept rare. Going coarser: a reference
// picture (I or P) at the top step of its range while the decoder buffer runs
// low; on the linear scale also while the stream runs two buffers over the
// average asked for and its latest pictures at the top step still come out
// above it. Going finer: ten seconds of pictures well inside the finer range
// with the buffer at least half full. Coded pictures that would not fit the
// buffer, or that the range cannot bring down to what the peak rate brings in
// per picture, are judged by the coding path as soon as they are coded
// (Unsustainable).
class TQuantiserScalePolicy {
public:
    // requestedRate: the average asked for, peakRate the peak (bit/s).
    TQuantiserScalePolicy(double requestedRate, double peakRate, double frameRate);

    struct TPicture {
        int64_t Bits = 0;
        int QScale = 0;             // the quantiser scale code of the picture (1..31)
        bool Bidirectional = false; // a B picture (coded coarser than its references)
        double Fullness = 0;        // decoder buffer after the picture (TVbvModel::Fullness)
        double BufferBits = 0;
    };
    // Takes the coded picture; returns the range the next pictures should use.
    TQuantiserRange Next(const TPicture& p);
    // A reference picture at the top step of the current range that still
    // needs more than the peak rate brings in per picture.
    bool Unsustainable(const TPicture& p) const;
    // The encoder has changed its range (a new encoder).
    void Changed(TQuantiserRange now);
    TQuantiserRange Current() const { return current_; }

    // The next coarser range (the coarsest stays).
    static TQuantiserRange Coarser(TQuantiserRange r);
    // The code at the top of a range (FFmpeg's own upper bound on the
    // non-linear scale is 28), and the code up to which a picture is well
    // inside the next finer range: non-linear 22 is step 48 (linear code 24);
    // softened 10 is step 12.
    static int TopCode(TQuantiserRange r);
    static int ComfortCode(TQuantiserRange r);
    static constexpr double kSettleSeconds = 10;
    static constexpr int kRecentPictures = 25; // pictures at the top step looked back on

private:
    double perPicture_;
    double peakPerPicture_;
    int64_t settle_;          // pictures of comfort before going finer
    TQuantiserRange current_ = TQuantiserRange::qr_linear;
    int64_t pictures_ = 0;    // since the stream started
    double bits_ = 0;         // since the stream started
    int64_t comfortable_ = 0; // consecutive pictures well inside the finer range
    std::deque<int64_t> top_;  // sizes of the latest pictures at the top linear step (bits)
    double topBits_ = 0;
};

} // namespace kavori
