#pragma once
// PES packet header builder. Despite the name (kept from the format's first
// user) it serves video, audio and subpicture packets alike.
#include <array>
#include <cstdint>
#include <span>

namespace kavori {

// PES_packet_length of a packet that fills its sector: 2048 - 14 - 6.
constexpr int kFullPesLength = 2028;
constexpr size_t kPesLengthOffset = 4; // within the PES header (sector bytes 18-19)

// P-STD buffer words of the first packet of each elementary stream.
constexpr uint16_t kPStdVideo = 0x60E8;     // scale 1, 232 x 1024 bytes
constexpr uint16_t kPStdPrivate1 = 0x603A;  // scale 1, 58 x 1024 bytes (AC-3, subpictures)
constexpr uint16_t kPStdMpegAudio = 0x4020; // scale 0, 32 x 128 bytes

class TMPEG2_video_pack {
public:
    static constexpr int kMaxHeaderSize = 22;

    TMPEG2_video_pack() { ResetPesHeader(); }

    // Keeps the start code; length 2028, flags 0x80 / 0, no time stamps, no extension.
    void ResetPesHeader();
    void SetStreamId(uint8_t id);
    uint8_t StreamId() const { return streamId_; }
    void SetPacketLength(int n) { length_ = uint16_t(n); }
    void SetOriginal(bool flag);
    void SetPtsDtsFlags(int flags) { ptsDtsFlags_ = flags & 3; }
    void SetPTS(int64_t v) { pts_ = v; }
    void SetDTS(int64_t v) { dts_ = v; }
    // Adds the PES extension with the P-STD buffer field.
    void SetPStdBuffer(uint16_t word);

    int PtsDtsFlags() const { return ptsDtsFlags_; }
    // Bytes WritePesHeader will write.
    int HeaderSize() const;
    // Serialises the header; returns its size. Returns true in `wrapped` when a
    // time stamp had to be written modulo 2^33.
    int WritePesHeader(std::span<uint8_t> dest, bool* wrapped = nullptr) const;

private:
    uint8_t streamId_ = 0xE0;
    uint16_t length_ = kFullPesLength;
    uint8_t flags1_ = 0x80;
    int ptsDtsFlags_ = 0;
    bool extension_ = false;
    bool pstd_ = false;
    uint8_t extensionByte_ = 0x0E;
    uint16_t pstdWord_ = 0;
    int64_t pts_ = 0;
    int64_t dts_ = 0;
};

} // namespace kavori
