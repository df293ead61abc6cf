#pragma once
// Conversion priorities, 0 (idle) to 6 (time critical); on Linux each maps to
// a nice value of the worker threads.
#include <cstdint>

namespace kavori {

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

} // namespace kavori
