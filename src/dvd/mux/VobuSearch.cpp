/*
 * Fills the backward and forward search tables of one buffered VOBU from the VOBUs around it,
 * without crossing a cell boundary. Each entry holds the sector distance to the VOBU found for one
 * interval, flagged as a pointer. It is also flagged as not adjacent when it skips past the
 * neighbour of the previous interval's find. The first interval with no find ends the table, and
 * every longer interval is set to kNoVobu.
 */
#include "dvd/mux/VobuSearch.h"

namespace kavori {

const std::array<int64_t, kSearchIntervals> kSearchInterval = {
    45000,  90000,  135000, 180000, 225000, 270000,  315000,  360000,  405000,   450000,
    495000, 540000, 585000, 630000, 675000, 900000, 2700000, 5400000, 10800000,
};

bool SameCell(const TGopStorage& a, const TGopStorage& b) { return a.VobId == b.VobId && a.CellId == b.CellId; }

// Scans back from the VOBU before q for one starting at least the interval earlier; each longer
// interval resumes just before the previous find. Example: with VOBUs every 0.5 s, the 0.5 s entry
// reaches a-1 and the 1 s entry reaches a-2, its neighbour, so it gets no extra flag.
void BuildBackwardTable(const std::deque<std::unique_ptr<TGopStorage>>& buffer, size_t a) {
    TGopStorage& q = *buffer[a];
    int from = int(a) - 1;
    int lastFound = -1;
    for (int k = 0; k < kSearchIntervals; ++k) {
        int found = -1;
        for (int j = from; j >= 0; --j) {
            const TGopStorage& v = *buffer[size_t(j)];
            if (!SameCell(v, q)) break;
            if (v.StartTime <= q.StartTime - kSearchInterval[size_t(k)]) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            // The in-cell marker depends on q.Previous, not on what the buffer still holds.
            const bool previousInCell = q.Previous != nullptr && SameCell(*q.Previous, q);
            q.Bwda[size_t(k)] = previousInCell ? kVobuInCell : kNoVobu;
            for (int m = k + 1; m < kSearchIntervals; ++m) q.Bwda[size_t(m)] = kNoVobu;
            return;
        }
        uint32_t value = (q.StartSector - buffer[size_t(found)]->StartSector) | kVobuPointerFlag;
        if (k > 0 && found != lastFound - 1) value |= kNotAdjacentFlag;
        q.Bwda[size_t(k)] = value;
        lastFound = found;
        from = found - 1;
    }
}

// Forward entries fill the slots in reverse, with the shortest interval in the last slot. The scan
// starts at the VOBU itself and takes the first VOBU whose end reaches its start plus the
// interval, so a VOBU longer than 0.5 s points at itself with distance 0.
void BuildForwardTable(const std::deque<std::unique_ptr<TGopStorage>>& buffer, size_t p) {
    TGopStorage& v0 = *buffer[p];
    const size_t n = buffer.size();
    const bool nextInCell = p + 1 < n && SameCell(*buffer[p + 1], v0);
    if (!nextInCell) v0.NextVobuValue = kNoVobu;
    size_t from = p;
    int lastFound = -1;
    for (int k = 0; k < kSearchIntervals; ++k) {
        int found = -1;
        for (size_t j = from; j < n; ++j) {
            const TGopStorage& v = *buffer[j];
            if (!SameCell(v, v0)) break;
            if (v.EndTime() >= v0.StartTime + kSearchInterval[size_t(k)]) {
                found = int(j);
                break;
            }
        }
        const size_t slot = size_t(kSearchIntervals - 1 - k);
        if (found < 0) {
            // With no find, kVobuInCell needs both a next VOBU in the same cell and at least two
            // VOBUs after p in the buffer.
            const bool notAmongLastTwo = p + 2 < n;
            v0.Fwda[slot] = notAmongLastTwo && nextInCell ? kVobuInCell : kNoVobu;
            for (int m = k + 1; m < kSearchIntervals; ++m) v0.Fwda[size_t(kSearchIntervals - 1 - m)] = kNoVobu;
            return;
        }
        uint32_t value = (buffer[size_t(found)]->StartSector - v0.StartSector) | kVobuPointerFlag;
        if (k > 0 && found != lastFound + 1) value |= kNotAdjacentFlag;
        v0.Fwda[slot] = value;
        lastFound = found;
        from = size_t(found) + 1;
    }
}

} // namespace kavori
