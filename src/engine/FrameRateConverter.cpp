#include "engine/FrameRateConverter.h"

#include <algorithm>
#include <cmath>

namespace kavori {

namespace {
// Tolerance on a slot boundary, in slots: container timestamps are rounded
// (milliseconds in Matroska), an exact tie goes to the later picture.
constexpr double kEpsilon = 1e-6;
} // namespace

// Slots n >= next_ with n / rate < time go to the held picture.
int64_t TFrameRateConverter::FillUntil(double time) {
    const int64_t end = int64_t(std::ceil(time * rate_ - kEpsilon));
    const int64_t copies = std::max<int64_t>(0, end - next_);
    next_ += copies;
    return copies;
}

int64_t TFrameRateConverter::Push(double time) {
    int64_t copies = -1;
    time += offset_;
    if (held_ && std::fabs(time - heldTime_) > kMaxStepSeconds) {
        // A jump of the clock: the new picture follows the held one after the
        // interval before it (a frame when there was none).
        const double bridged = heldTime_ + (lastInterval_ > 0 ? lastInterval_ : 1.0 / rate_);
        lastJump_ = time - bridged;
        offset_ -= lastJump_;
        time = bridged;
        ++bridged_;
    }
    if (held_) {
        // The new picture starts at the output slot nearest its time; when
        // pictures come faster than slots, each slot takes the nearest one.
        copies = FillUntil(time - std::min((time - heldTime_) / 2, 0.5 / rate_));
        if (time > heldTime_) lastInterval_ = time - heldTime_;
    }
    held_ = true;
    heldTime_ = time;
    return copies;
}

int64_t TFrameRateConverter::Finish() {
    if (!held_) return -1;
    held_ = false;
    const double interval = lastInterval_ > 0 ? std::min(lastInterval_, kMaxStepSeconds) : 1.0 / rate_;
    // The title ends at the slot nearest the source's end.
    const int64_t copies = FillUntil(heldTime_ + interval - 0.5 / rate_);
    lastInterval_ = 0.0;
    return copies;
}

} // namespace kavori
