#pragma once

// The scale of a running conversion's progress: positions run from 0 (nothing
// done) to kProgressMax (every input byte read). The engine's snapshot, the
// session and the front ends' bars share it.

namespace kavori {

inline constexpr int kProgressMax = 65536;

// The copy of original files and the burner report 0..kDeviceProgressMax
// (the burn engine's event values).
inline constexpr int kDeviceProgressMax = 65535;

} // namespace kavori
