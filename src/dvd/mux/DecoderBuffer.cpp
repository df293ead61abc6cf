/*
 * Tracks one decoder buffer as a queue of decoding times with byte counts. HeldAt forgets every
 * unit decoded by the asked time, and RoomAt scans the units that remain.
 */
#include "dvd/mux/DecoderBuffer.h"

#include <algorithm>

namespace kavori {

int64_t TDecoderBuffer::HeldAt(double scr) {
    // A unit leaves at exactly its decoding time, so a query at that time no longer counts it.
    while (!units_.empty() && units_.front().DecodeTime <= scr) {
        held_ -= units_.front().Bytes;
        units_.pop_front();
    }
    return held_;
}

double TDecoderBuffer::RoomAt(double scr, int64_t bytes) {
    int64_t held = HeldAt(scr);
    if (held + bytes <= size_) return scr;
    double t = scr;
    // Units leave in decoding order; with size 10, held 8 as (t1, 5) then (t2, 3), and 4 more
    // bytes wanted, removing the first gives 3 + 4 ≤ 10, so the answer is t1.
    for (const Held& u : units_) {
        held -= u.Bytes;
        t = u.DecodeTime;
        if (held + bytes <= size_) break;
    }
    // If nothing is enough, t is the last unit's decoding time, when the buffer is empty.
    return std::max(t, scr);
}

void TDecoderBuffer::Add(double decodeTime, int64_t bytes) {
    if (bytes <= 0) return;
    // Bytes of the same decoding time join one unit.
    if (!units_.empty() && units_.back().DecodeTime == decodeTime) units_.back().Bytes += bytes;
    else units_.push_back({decodeTime, bytes});
    held_ += bytes;
    last_ = std::max(last_, decodeTime);
}

} // namespace kavori
