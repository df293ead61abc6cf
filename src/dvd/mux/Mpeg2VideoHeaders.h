#pragma once
// Start codes and field places of the MPEG-2 video headers (ISO/IEC 13818-2)
// that the multiplexer reads or rewrites in coded pictures. Byte offsets count
// from the first byte of the start code (00 00 01 xx).
#include <cstddef>
#include <cstdint>

namespace kavori::mpeg2video {

constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtension = 0xB5;
constexpr uint8_t kGroupOfPictures = 0xB8;
constexpr uint8_t kPicture = 0x00;
constexpr uint8_t kFirstSlice = 0x01, kLastSlice = 0xAF;

// GOP header: time_code (25: drop_frame_flag, hours 5, minutes 6, marker,
// seconds 6, pictures 6), closed_gop, broken_link, in the 32 bits from here.
constexpr size_t kTimeCodeByte = 4;
constexpr uint32_t kAfterTimeCodeBits = 7; // closed_gop, broken_link and 5 bits that follow
// Picture header: temporal_reference (10).
constexpr size_t kTemporalReferenceByte = 4;

} // namespace kavori::mpeg2video
