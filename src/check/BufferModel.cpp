#include "check/BufferModel.h"

#include <algorithm>

namespace kavori::check {

void TBufferModel::UnitStart(double decodeTime, bool exact) {
    units_.push_back({delivered_, decodeTime, exact});
    if (units_.size() > 4096) units_.pop_front(); // a stream whose times never come due
}

void TBufferModel::drain(double time) {
    // Units due by `time` leave; the last unit stays while it may still grow.
    while (units_.size() > 1 && units_.front().Time <= time) {
        units_.pop_front();
        removed_ = std::max(removed_, units_.front().Start);
    }
    if (units_.size() == 1 && units_.front().Time <= time) removed_ = delivered_;
}

void TBufferModel::Arrive(double time, int64_t count, uint32_t sector, double elapsed) {
    if (count <= 0 || units_.empty()) return; // bytes before the first unit with a time are not modelled
    drain(time);
    if (!units_.empty() && units_.size() == 1 && units_.back().Time + kLateTolerance < time) {
        // The bytes of a unit already due: they reach the decoder late.
        TUnit& unit = units_.back();
        delivered_ += count;
        removed_ = delivered_;
        if (unit.Exact) {
            lateBytes_ += count;
            if (!unit.CountedLate) {
                unit.CountedLate = true;
                ++lateUnits_;
            }
            if (time - unit.Time > worstLate_) {
                worstLate_ = time - unit.Time;
                worstLateSector_ = sector;
                worstLateElapsed_ = elapsed;
            }
        }
        return;
    }
    delivered_ += count;
    const int64_t occupancy = delivered_ - removed_;
    peak_ = std::max(peak_, occupancy);
    if (occupancy > size_) {
        if (!over_) ++overflows_;
        over_ = true;
        if (occupancy - size_ > worstExcess_) {
            worstExcess_ = occupancy - size_;
            worstOverflowSector_ = sector;
            worstOverflowElapsed_ = elapsed;
        }
    } else {
        over_ = false;
    }
}

void TBufferModel::Restart() {
    removed_ = delivered_;
    units_.clear();
    over_ = false;
}

} // namespace kavori::check
