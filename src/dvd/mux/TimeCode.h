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

// The 25-bit time_code of an MPEG-2 GOP header (ISO/IEC 13818-2: drop_frame_flag
// 0, hours 5, minutes 6, marker bit, seconds 6, pictures 6) for `frames`
// pictures shown before the group, counted at `rate` pictures a second (25,
// or 30 for NTSC: no drop frame), in the low 25 bits.
uint32_t GopTimeCode(int64_t frames, int rate);

// Finds, among the headers of one coded picture (before its first slice), a
// GOP header and the picture header after it: `at` is the offset of the
// group's time code, `reference` that picture's temporal_reference. Returns 1
// when found, 0 when there is none, -1 when the headers are cut short.
int FindGopTimeCode(const uint8_t* data, size_t size, size_t& at, int& reference);
// Writes the time code of `frames` pictures at `rate` (see GopTimeCode) into
// the GOP header's 32 bits at `at`, keeping closed_gop and broken_link.
void WriteGopTimeCode(uint8_t* data, size_t at, int64_t frames, int rate);

// Rewrites, in place, the time code of a GOP header among the headers of one
// coded picture (before its first slice) so that the group counts on the
// title's pictures: `displayIndex` is the picture's place in display order and
// the group starts `temporal_reference` pictures before it. An encoder that is
// opened again mid-title starts its time codes at zero; the title's do not.
// Returns 1 when a time code was written, 0 when the data holds no GOP header
// before a picture header, -1 (nothing changed) when the headers are cut short.
int SetGopTimeCode(uint8_t* data, size_t size, int64_t displayIndex, int rate);

} // namespace kavori
