#pragma once
// Bounds-checked readers of on-disc fields. Every read names its offset; a
// field past the end of the view reads as 0 and marks the view as read short,
// so that a hostile or cut table never reads outside its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kavori::check {

class TBytes {
public:
    TBytes() = default;
    explicit TBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Size() const { return bytes_.size(); }
    bool Fits(uint64_t offset, uint64_t count) const { return offset <= bytes_.size() && count <= bytes_.size() - offset; }
    // A view of `count` bytes from `offset`, clipped to the bytes there are.
    TBytes Sub(uint64_t offset, uint64_t count = UINT64_MAX) const {
        if (offset >= bytes_.size()) return TBytes();
        return TBytes(bytes_.subspan(size_t(offset), size_t(std::min<uint64_t>(count, bytes_.size() - offset))));
    }
    const uint8_t* Data() const { return bytes_.data(); }

    // Big-endian (the DVD tables, MPEG headers).
    uint8_t U8(uint64_t o) const { return Fits(o, 1) ? bytes_[o] : short8(); }
    uint16_t U16(uint64_t o) const { return Fits(o, 2) ? uint16_t(bytes_[o] << 8 | bytes_[o + 1]) : short16(); }
    uint32_t U32(uint64_t o) const {
        return Fits(o, 4) ? uint32_t(bytes_[o]) << 24 | uint32_t(bytes_[o + 1]) << 16 | uint32_t(bytes_[o + 2]) << 8 |
                                bytes_[o + 3]
                          : short32();
    }
    // Little-endian (UDF, the ISO 9660 both-endian fields' first half).
    uint16_t L16(uint64_t o) const { return Fits(o, 2) ? uint16_t(bytes_[o] | bytes_[o + 1] << 8) : short16(); }
    uint32_t L32(uint64_t o) const {
        return Fits(o, 4) ? uint32_t(bytes_[o]) | uint32_t(bytes_[o + 1]) << 8 | uint32_t(bytes_[o + 2]) << 16 |
                                uint32_t(bytes_[o + 3]) << 24
                          : short32();
    }
    uint64_t L64(uint64_t o) const { return uint64_t(L32(o)) | uint64_t(L32(o + 4)) << 32; }

    // True after a read past the end.
    bool ReadShort() const { return short_; }

private:
    uint8_t short8() const { return short_ = true, 0; }
    uint16_t short16() const { return short_ = true, 0; }
    uint32_t short32() const { return short_ = true, 0; }

    std::span<const uint8_t> bytes_;
    mutable bool short_ = false;
};

} // namespace kavori::check
