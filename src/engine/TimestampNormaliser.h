#pragma once
// Brings the timestamps of one segment's input onto the title's time line:
// jumps of the input's clock (a transport stream whose clock restarts or
// leaps) are taken out of every later timestamp, the first decoded picture
// sets the time origin, pictures without a timestamp follow the previous one
// by a frame, and sound is placed by its 48 kHz sample position from the
// first picture. Plain arithmetic on microseconds, no FFmpeg types.
#include <cstdint>
#include <vector>

namespace kavori {

class TTimestampNormaliser {
public:
    static constexpr int64_t kNone = INT64_MIN;          // a timestamp that is not there
    static constexpr int64_t kJumpUs = 10 * 1000000;      // larger jumps are discontinuities

    // streamCount input streams; frameUs: the length of an output picture (µs).
    TTimestampNormaliser(int streamCount, int64_t frameUs);

    struct TPacketTime {
        int64_t CorrectionUs = 0; // to add to the packet's timestamps
        bool Jumped = false;      // this packet revealed a discontinuity
        int64_t JumpUs = 0;       // the jump taken out (later minus expected)
        int64_t OffsetUs = 0;     // the correction against the first picture's time, as reported
    };
    // A packet of stream `stream` read from the input: tsUs its decoding (or
    // else presentation) time, kNone when it has none; durationUs its length
    // (0 when unknown). Returns the correction for its timestamps.
    TPacketTime Packet(int stream, int64_t tsUs, int64_t durationUs);
    int64_t CorrectionUs() const { return correction_; }

    // A decoded picture whose (corrected) timestamp is tsUs, kNone when it has
    // none. Returns its time on the title's time line in seconds; the first
    // picture is at 0.
    double Picture(int64_t tsUs);
    bool VideoStarted() const { return videoStart_ != kNone; }
    int64_t VideoStartUs() const { return videoStart_; }

    // The output sample position (sampleRate per second, from the first
    // picture) of sound at the corrected timestamp tsUs; kNone before the
    // first picture or without a timestamp.
    int64_t AudioPosition(int64_t tsUs, int sampleRate = 48000) const;

private:
    std::vector<int64_t> next_; // per stream: the timestamp expected next (corrected), kNone at first
    int64_t frameUs_;
    int64_t correction_ = 0;
    int64_t videoStart_ = kNone;
    int64_t lastPicture_ = kNone;
};

} // namespace kavori
