#pragma once
// Small helpers for MPEG-2 program-stream packets: the 5-byte PTS/DTS form and
// a look into a video packet for its picture header.
#include <cstdint>
#include <span>

namespace kavori {

constexpr int64_t kTimeStampModulo = int64_t(1) << 33;

// PTS/DTS prefixes of the 5-byte form.
constexpr uint8_t kPrefixPtsOnly = 0x2;
constexpr uint8_t kPrefixPtsWithDts = 0x3;
constexpr uint8_t kPrefixDts = 0x1;

// Writes `value` (modulo 2^33) as prefix, bits 32..30, marker, bits 29..15,
// marker, bits 14..0, marker. Returns true when the value had to wrap.
bool EncodeTimeStamp(uint8_t* dest, uint8_t prefix, int64_t value);
// Reads the 33-bit value back (tests, readers).
int64_t DecodeTimeStamp(const uint8_t* src);

// The picture header (00 00 01 00) is looked for at each of the first 60 byte
// positions of a video packet.
constexpr int kPictureHeaderSearch = 60;

// temporal_reference (10 bits) of the first picture header, or -1.
int FindTemporalReference(std::span<const uint8_t> data);
// picture_coding_type (1 = I, 2 = P, 3 = B) of the first picture header, or 0.
int FindPictureCodingType(std::span<const uint8_t> data);

} // namespace kavori
