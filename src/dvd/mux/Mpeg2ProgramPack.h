#pragma once
// MPEG-2 program-stream pack header (14 bytes) and the fixed DVD system header
// (24 bytes) written at the start of every VOBU.
#include <array>
#include <cstdint>
#include <span>

namespace kavori {

constexpr int kSectorSize = 2048;
constexpr int kPackHeaderSize = 14;
constexpr int kSystemHeaderSize = 24;
constexpr uint32_t kProgramMuxRate = 25200; // units of 50 bytes/s: 10.08 Mbit/s
// 27 MHz time of one 2048-byte pack at the program mux rate.
constexpr double kPackTime = 2048.0 * 27000000.0 / (kProgramMuxRate * 50.0);

class TMPEG2_program_pack {
public:
    static constexpr size_t kScrOffset = 4;
    static constexpr size_t kMuxRateOffset = 10;
    static constexpr size_t kStuffingOffset = 13;
    static constexpr size_t kAudioBoundOffset = kPackHeaderSize + 9; // byte 9 of the system header

    TMPEG2_program_pack() { ResetPackHeader(); }

    // Start code, mux rate, stuffing byte 0xF8, system-header template.
    void ResetPackHeader();
    // SCR from a 27 MHz clock value: base = trunc(x / 300), extension the rest,
    // rounded up into the next base when above 299.5.
    void SetSCR(double clock27);
    // Upper six bits of system-header byte 9.
    void SetAudioBound(int count);
    // 14 bytes, or 38 with the system header; `dest` must have room.
    int WritePackHeader(std::span<uint8_t> dest, bool withSystemHeader) const;

    uint64_t ScrBase() const { return scrBase_; }
    int ScrExtension() const { return scrExt_; }
    std::span<const uint8_t> Bytes() const { return bytes_; }

    // Splits a 27 MHz value into SCR base (modulo 2^33) and extension.
    static void SplitScr(double clock27, uint64_t& base, int& ext);

private:
    std::array<uint8_t, kPackHeaderSize + kSystemHeaderSize> bytes_{};
    uint64_t scrBase_ = 0;
    int scrExt_ = 0;
};

} // namespace kavori
