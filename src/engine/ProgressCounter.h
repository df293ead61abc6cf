#pragma once

// The job's byte count: titles already finished plus the reader's highest
// position in the current one. The worker publishes under one lock and a
// reader takes both parts together, so a title ending between two reads can
// never make the sum step back.

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace kavori {

class TProgressCounter {
public:
    struct TReading {
        int Segment = -1;        // title being converted, -1 before the first
        int64_t DoneBytes = 0;   // finished titles + the position in the current one
        int64_t TitleBytes = 0;  // the current title's input size
    };

    // Before a job: nothing done, no title.
    void Reset() {
        std::lock_guard lock(mutex_);
        reading_ = {};
        finished_ = 0;
    }
    // Title `segment` of `bytes` input bytes starts at position 0.
    void BeginTitle(int segment, int64_t bytes) {
        std::lock_guard lock(mutex_);
        reading_.Segment = segment;
        reading_.TitleBytes = std::max<int64_t>(bytes, 0);
        reading_.DoneBytes = finished_;
    }
    // The reader reached `position` within the current title; only a
    // higher position counts, and never more than the title's size (when
    // that is known).
    void Advance(int64_t position) {
        std::lock_guard lock(mutex_);
        int64_t within = std::max<int64_t>(position, 0);
        if (reading_.TitleBytes > 0) within = std::min(within, reading_.TitleBytes);
        reading_.DoneBytes = std::max(reading_.DoneBytes, finished_ + within);
    }
    // The current title's whole size counts as done (or what was read of
    // it, when that is more).
    void EndTitle() {
        std::lock_guard lock(mutex_);
        finished_ = std::max(finished_ + reading_.TitleBytes, reading_.DoneBytes);
        reading_.DoneBytes = finished_;
    }
    TReading Read() const {
        std::lock_guard lock(mutex_);
        return reading_;
    }

private:
    mutable std::mutex mutex_;
    TReading reading_;
    int64_t finished_ = 0;
};

} // namespace kavori
