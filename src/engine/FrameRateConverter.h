#pragma once
// Frame-rate conversion by repeating and dropping pictures.
//
// Every source picture starts at the output picture slot nearest its time
// (slot n is at n / rate on the title's clock) and lasts until the next one
// starts; when source pictures come faster than slots, each slot shows the
// source picture nearest to it and the others are dropped. Decided one
// picture late: a picture's share of slots is known when the next picture's
// time arrives, and the last picture lasts as long as the interval before it. The title's picture
// time thus follows the source's at every point, whatever the source rate
// (below half the output rate, variable, or above it), and repeats and drops
// fall evenly: 50 -> 25 keeps every second picture, 23.976 -> 25 repeats one
// picture in about 24.
//
// A step between two pictures of more than kMaxStepSeconds, forward or back,
// is a jump of the source's clock, not a picture shown that long: it is
// bridged (the held picture lasts as long as the interval before it, the new
// picture starts at the next slot and every later time moves by the jump), so
// the title never runs longer than the source's pictures last.
#include <cstdint>
#include <vector>

namespace kavori {

class TFrameRateConverter {
public:
    // Longer steps between pictures are bridged; the last picture is held at
    // most this long too.
    static constexpr double kMaxStepSeconds = 10.0;

    explicit TFrameRateConverter(double outputRate = 25.0) : rate_(outputRate) {}

    // A source picture at `time` seconds arrives. Returns how many output
    // slots the previous picture fills (0: it is dropped), or -1 when there
    // was no previous picture.
    int64_t Push(double time);
    // The source has ended: the number of slots of the last picture (-1 when
    // there was none). The converter is then empty again, its slot count kept.
    int64_t Finish();

    // The next output slot (the count of slots filled so far).
    int64_t NextSlot() const { return next_; }
    double Rate() const { return rate_; }
    // Jumps bridged so far, and the seconds the latest one took out (positive
    // for a jump ahead).
    int64_t Bridged() const { return bridged_; }
    double LastJump() const { return lastJump_; }

private:
    int64_t FillUntil(double time);

    double rate_;
    int64_t next_ = 0;
    bool held_ = false;
    double heldTime_ = 0.0;
    double lastInterval_ = 0.0;
    double offset_ = 0.0; // added to every time: the jumps taken out
    int64_t bridged_ = 0;
    double lastJump_ = 0.0;
};

} // namespace kavori
