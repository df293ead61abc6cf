#pragma once
// DVD-Video time codes (BCD hours, minutes, seconds, frames with the frame-rate
// flag in the top two bits of the frame byte), as used by the PCI e_eltm, the
// DSI c_eltm and the playback times of program chains and cells.
#include <cstdint>

namespace kavori {

// Packs the value 0..99 as two BCD digits.
uint8_t ToBcd(int v);

// Time code of `frames` pictures at `rate` frames per second (25, or 30 for
// NTSC): bytes hh mm ss ff, big-endian in the result; the frame byte carries
// 0x40 for 25 fps and 0xC0 for 30 fps. A rate of 26 or more counts as 30.
uint32_t FramesToTimeCode(int64_t frames, int rate);

} // namespace kavori
