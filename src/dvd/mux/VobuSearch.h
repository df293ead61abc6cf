#pragma once
// VOBU search information: the forward and backward search tables of the
// navigation packs (jumps of 0.5 s to 120 s within a cell).
#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "dvd/mux/GopBuffer.h"

namespace kavori {

// Search intervals in 90 kHz ticks: 0.5 s steps up to 7.5 s, then 10, 30, 60, 120 s.
extern const std::array<int64_t, kSearchIntervals> kSearchInterval;

// Same cell: equal (VOB id, cell id).
bool SameCell(const TGopStorage& a, const TGopStorage& b);

// Backward table of the VOBU at buffer index `a` (just closed), against the
// VOBUs before it.
void BuildBackwardTable(const std::deque<std::unique_ptr<TGopStorage>>& buffer, size_t a);

// Forward table of the VOBU at buffer index `p` (about to be written), against
// the VOBUs after it; sets its next-VOBU value to 0x3FFFFFFF when it is the last
// of the buffer or of its cell.
void BuildForwardTable(const std::deque<std::unique_ptr<TGopStorage>>& buffer, size_t p);

} // namespace kavori
