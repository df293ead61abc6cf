/*
 * Every packet's timestamp gets one running correction, built from clock jumps found against each
 * stream's expected next time; Picture and AudioPosition take timestamps already corrected and
 * measure from the first picture.
 */
#include "engine/TimestampNormaliser.h"

#include <cmath>

namespace kavori {

// A negative stream count gives no streams, so Packet only reports the correction; a frame length
// of zero or less becomes 40000 µs.
TTimestampNormaliser::TTimestampNormaliser(int streamCount, int64_t frameUs)
    : next_(size_t(streamCount > 0 ? streamCount : 0), kNone), frameUs_(frameUs > 0 ? frameUs : 40000) {}

TTimestampNormaliser::TPacketTime TTimestampNormaliser::Packet(int stream, int64_t tsUs, int64_t durationUs) {
    TPacketTime t;
    if (tsUs != kNone && stream >= 0 && size_t(stream) < next_.size()) {
        int64_t us = tsUs + correction_;
        int64_t& next = next_[size_t(stream)];
        if (next != kNone) {
            const int64_t delta = us - next;
            // Example: 5,000,000 expected, 20,000,000 read: the correction drops by 15 s and the
            // packet lands at 5,000,000.
            if (delta > kJumpUs || delta < -kJumpUs) {
                // The clock jumped: everything from here on is moved back by
                // the jump, so the output continues without a gap.
                correction_ -= delta;
                us -= delta;
                t.Jumped = true;
                t.JumpUs = delta;
                t.OffsetUs = correction_ - (videoStart_ == kNone ? 0 : videoStart_);
            }
        }
        next = us + (durationUs > 0 ? durationUs : 0);
    }
    t.CorrectionUs = correction_;
    return t;
}

double TTimestampNormaliser::Picture(int64_t tsUs) {
    int64_t us = tsUs;
    // Example: after a picture at 1,000,000 µs, an untimed one lands at 1,040,000 with 40000 µs
    // frames.
    if (us == kNone) us = lastPicture_ == kNone ? 0 : lastPicture_ + frameUs_;
    lastPicture_ = us;
    if (videoStart_ == kNone) videoStart_ = us;
    return double(us - videoStart_) / 1e6;
}

int64_t TTimestampNormaliser::AudioPosition(int64_t tsUs, int sampleRate) const {
    if (tsUs == kNone || videoStart_ == kNone) return kNone;
    // Example: 0.5 s after the first picture at 48000 Hz gives sample 24000.
    return int64_t(std::llround(double(tsUs - videoStart_) * double(sampleRate) / 1e6));
}

} // namespace kavori
