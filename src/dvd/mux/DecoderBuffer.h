#pragma once
// The multiplexer's picture of one elementary stream's decoder buffer in a
// player (the system target decoder of an MPEG-2 program stream): bytes enter
// when their pack arrives (its SCR) and leave all at once at their access
// unit's decoding time. The multiplexer asks it, for every pack, the earliest
// SCR at which the pack fits, so that no stream is sent further ahead than its
// buffer holds. Times are 27 MHz clock values on the SCR time line (the same
// clock as every PTS and DTS written, times 300).
#include <cstdint>
#include <deque>

namespace kavori {

// Buffer sizes announced in the DVD system header.
constexpr int64_t kVideoBufferSize = 232 * 1024;
constexpr int64_t kPrivate1BufferSize = 58 * 1024;  // AC-3 (and subpictures, counted apart)
constexpr int64_t kMpegAudioBufferSize = 32 * 128;

class TDecoderBuffer {
public:
    explicit TDecoderBuffer(int64_t size = kVideoBufferSize) : size_(size) {}

    int64_t Size() const { return size_; }
    // Bytes still held at `scr`: those of units whose decoding time is later.
    // Queries must not go back in time (units decoded by then are forgotten).
    int64_t HeldAt(double scr);
    // The earliest time, not before `scr`, at which `bytes` more bytes fit.
    // Bytes that could never fit (more than the whole buffer) get the time the
    // buffer is empty.
    double RoomAt(double scr, int64_t bytes);
    // `bytes` of an access unit decoded at `decodeTime` entered the buffer.
    void Add(double decodeTime, int64_t bytes);
    // Decoding time of the last unit that entered (0 when none did).
    double LastDecodeTime() const { return last_; }

private:
    struct Held {
        double DecodeTime;
        int64_t Bytes;
    };
    int64_t size_;
    int64_t held_ = 0;
    double last_ = 0;
    std::deque<Held> units_; // in decoding order
};

} // namespace kavori
