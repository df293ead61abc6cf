#pragma once
// A decoder buffer of the program-stream system target decoder, fed as the
// packs arrive: bytes enter at the time their pack's SCR and the mux rate
// give, and each access unit leaves at once at its decoding time. The model
// counts the times the buffer runs over its size (overflows) and the bytes
// that arrive after their unit was due (late bytes), and keeps the worst of
// each with where it happened.
#include <cstdint>
#include <deque>
#include <string>

namespace kavori::check {

class TBufferModel {
public:
    TBufferModel(std::string name, int64_t size) : name_(std::move(name)), size_(size) {}

    // A new access unit starts at the next byte to arrive and is due at
    // `decodeTime` (90 kHz). `exact`: the time comes from a time stamp, not
    // from the units before it (only such units count late bytes).
    void UnitStart(double decodeTime, bool exact);
    // Gives the newest unit another decoding time (one learnt from its header).
    void RetimeLastUnit(double decodeTime, bool exact) {
        if (!units_.empty()) units_.back().Time = decodeTime, units_.back().Exact = exact;
    }
    // `count` bytes arrive at `time` (90 kHz) in `sector`; `elapsed` (90 kHz)
    // is the presentation time there, kept for the worst overflow or late unit.
    void Arrive(double time, int64_t count, uint32_t sector, double elapsed);
    // The time base starts again (an SCR that goes back): empties the buffer.
    void Restart();

    const std::string& Name() const { return name_; }
    int64_t Size() const { return size_; }
    int64_t Peak() const { return peak_; }
    int64_t Overflows() const { return overflows_; }
    int64_t WorstExcess() const { return worstExcess_; }
    uint32_t WorstOverflowSector() const { return worstOverflowSector_; }
    double WorstOverflowElapsed() const { return worstOverflowElapsed_; }
    int64_t LateBytes() const { return lateBytes_; }
    int64_t LateUnits() const { return lateUnits_; }
    double WorstLateness() const { return worstLate_; } // 90 kHz
    uint32_t WorstLateSector() const { return worstLateSector_; }
    double WorstLateElapsed() const { return worstLateElapsed_; }

    // A unit whose bytes come after its decoding time by less than this
    // (90 kHz) is not counted late: the times of the model round by a tick.
    static constexpr double kLateTolerance = 2;

private:
    struct TUnit {
        int64_t Start;
        double Time;
        bool Exact;
        bool CountedLate = false;
    };
    void drain(double time);

    std::string name_;
    int64_t size_;
    int64_t delivered_ = 0; // bytes that entered the buffer
    int64_t removed_ = 0;   // of those, bytes that left with their unit
    std::deque<TUnit> units_;
    bool over_ = false;
    int64_t peak_ = 0, overflows_ = 0, worstExcess_ = 0, lateBytes_ = 0, lateUnits_ = 0;
    double worstLate_ = 0;
    uint32_t worstOverflowSector_ = 0, worstLateSector_ = 0;
    double worstOverflowElapsed_ = 0, worstLateElapsed_ = 0;
};

} // namespace kavori::check
