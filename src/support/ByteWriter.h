#pragma once
// Explicit big-endian access to byte buffers, for on-disc tables (IFO, PCI/DSI,
// pack headers). No packed structs or compiler bit fields are used for layout.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

// Writes big-endian fields into a fixed buffer at explicit offsets. Every
// field is checked against the buffer: a field outside it throws
// AssertionError naming `what` (the structure the buffer holds), the offset,
// the field's width, the buffer's size and the writing call's source line.
// The writer views the buffer: take a new one after the buffer was resized.
class ByteWriter {
public:
    // The writing call's file and line. As a default argument, current()
    // takes them where the writer's method is called (GCC and Clang both place
    // __builtin_FILE/__builtin_LINE at the call site; Clang 14 with the C++
    // library of GCC 12 has no std::source_location).
    struct At {
        const char* file;
        unsigned lineNumber;
        static constexpr At current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
            return {file, line};
        }
        constexpr const char* file_name() const { return file; }
        constexpr unsigned line() const { return lineNumber; }
    };

    explicit ByteWriter(std::span<uint8_t> buf, const char* what = "byte field") : buf_(buf), what_(what) {}

    size_t size() const { return buf_.size(); }
    std::span<uint8_t> bytes() const { return buf_; }

    void put8(size_t off, uint8_t v, At at = At::current()) {
        check(off, 1, at);
        buf_[off] = v;
    }
    void put16(size_t off, uint16_t v, At at = At::current()) {
        check(off, 2, at);
        buf_[off] = uint8_t(v >> 8);
        buf_[off + 1] = uint8_t(v);
    }
    void put24(size_t off, uint32_t v, At at = At::current()) {
        check(off, 3, at);
        buf_[off] = uint8_t(v >> 16);
        buf_[off + 1] = uint8_t(v >> 8);
        buf_[off + 2] = uint8_t(v);
    }
    void put32(size_t off, uint32_t v, At at = At::current()) {
        check(off, 4, at);
        for (int i = 0; i < 4; ++i) buf_[off + i] = uint8_t(v >> (24 - 8 * i));
    }
    void put64(size_t off, uint64_t v, At at = At::current()) {
        check(off, 8, at);
        for (int i = 0; i < 8; ++i) buf_[off + i] = uint8_t(v >> (56 - 8 * i));
    }
    void putBytes(size_t off, std::span<const uint8_t> src, At at = At::current()) {
        check(off, src.size(), at);
        for (size_t i = 0; i < src.size(); ++i) buf_[off + i] = src[i];
    }
    void fill(size_t off, size_t n, uint8_t v, At at = At::current()) {
        check(off, n, at);
        for (size_t i = 0; i < n; ++i) buf_[off + i] = v;
    }

private:
    void check(size_t off, size_t n, const At& at) const {
        if (off > buf_.size() || n > buf_.size() - off)
            check_detail::Failed("offset + bytes <= size", what_, at.file_name(), int(at.line()), "offset", off,
                                 "bytes", n, "size", buf_.size());
    }
    std::span<uint8_t> buf_;
    const char* what_;
};

// Reads big-endian fields from a buffer; out-of-range reads throw.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> buf) : buf_(buf) {}
    size_t size() const { return buf_.size(); }
    uint8_t get8(size_t off) const { check(off, 1); return buf_[off]; }
    uint16_t get16(size_t off) const { check(off, 2); return uint16_t(buf_[off] << 8 | buf_[off + 1]); }
    uint32_t get24(size_t off) const {
        check(off, 3);
        return uint32_t(buf_[off]) << 16 | uint32_t(buf_[off + 1]) << 8 | buf_[off + 2];
    }
    uint32_t get32(size_t off) const {
        check(off, 4);
        return uint32_t(buf_[off]) << 24 | uint32_t(buf_[off + 1]) << 16 | uint32_t(buf_[off + 2]) << 8 |
               buf_[off + 3];
    }
    uint64_t get64(size_t off) const { return uint64_t(get32(off)) << 32 | get32(off + 4); }

private:
    void check(size_t off, size_t n) const {
        if (off > buf_.size() || n > buf_.size() - off) throw KavoriError("read past the end of a buffer");
    }
    std::span<const uint8_t> buf_;
};

// MSB-first bit writer for bit-packed headers (pack header SCR, PES timestamps,
// subpicture run-length codes).
class BitWriter {
public:
    void putBits(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) putBit((value >> i) & 1);
    }
    void putBit(bool b) {
        if (bitPos_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> bitPos_);
        bitPos_ = (bitPos_ + 1) & 7;
    }
    // Pads with zero bits to the next byte boundary.
    void alignByte() { bitPos_ = 0; }
    bool byteAligned() const { return bitPos_ == 0; }
    size_t bitCount() const { return bytes_.size() * 8 - (bitPos_ ? 8 - bitPos_ : 0); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bitPos_ = 0;
};

} // namespace kavori
