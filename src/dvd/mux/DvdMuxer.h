#pragma once
// The "dvd" output format: turns the encoded streams of one title (MPEG-2
// video, AC-3 or MPEG audio, and the subpicture units queued in the title's
// subpicture FIFO) into a DVD-Video program stream of VOBUs with navigation
// packs, writes it to an output byte stream and records VOBUs and cells in the
// title's TVobuCollection.
//
// Packs go out in the order the packets come, and their SCRs follow a model of
// a player's decoder buffers (TDecoderBuffer): a pack is sent only once its
// stream's buffer has room for it, the clock waiting (the SCR jumps) rather
// than running ahead; carried bytes whose decoding time comes near go out in
// packs of their own. A subtitle unit enters only after the unit before it in
// its stream has left the buffer (at its PTS); one that cannot be held is
// dropped with a warning.
//
// Driven through four entry points in this order: SetParameters, WriteHeader,
// WritePacket for every packet in decoding-time order (TInterleavedWriter does
// the ordering), WriteTrailer. No FFmpeg types appear here: the engine converts
// its packets to TMuxPacket.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvd/mux/VobuCollection.h"
#include "support/LogEvent.h"
#include "support/Status.h"

namespace kavori {

// Where the program stream goes (a TVOBStream in write mode, a file, memory).
class TMuxOutput {
public:
    virtual ~TMuxOutput() = default;
    // Current size of the output in bytes (the first VOBU starts at Size() / 2048).
    virtual int64_t Size() = 0;
    // Appends `count` bytes; throws KavoriError when they cannot all be written.
    virtual void Write(const uint8_t* data, size_t count) = 0;
    virtual void Flush() {}
};

// Output into memory (tests, small menus).
class TMemoryMuxOutput : public TMuxOutput {
public:
    int64_t Size() override { return int64_t(bytes_.size()); }
    void Write(const uint8_t* data, size_t count) override { bytes_.insert(bytes_.end(), data, data + count); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

constexpr int64_t kNoTimestamp = INT64_MIN;

// One encoded packet. Times are 90 kHz ticks on the title's time line (the
// first picture of the title is time 0).
struct TMuxPacket {
    static constexpr uint32_t kKeyFrame = 1;

    int StreamIndex = 0;
    int64_t Pts = kNoTimestamp;
    int64_t Dts = kNoTimestamp; // orders packets in TInterleavedWriter; Pts when absent
    int64_t Duration = 0;       // set on every packet
    uint32_t Flags = 0;
    std::vector<uint8_t> Data;

    bool IsKey() const { return (Flags & kKeyFrame) != 0; }
};

enum TMuxStreamKind : uint8_t { msk_video, msk_audio, msk_other };

// One stream of the title, in stream-index order. Stream 0 must be the MPEG-2
// video whose key frames start GOPs.
struct TMuxStream {
    TMuxStreamKind Kind = msk_video;
    TMuxCodec Codec = mc_mpeg2video;
    int Channels = 0;   // audio
    int SampleRate = 0; // audio, Hz
};

struct TMuxParameters {
    std::string Standard = "pal"; // "ntsc" (exactly) selects 29.97 fps, anything else 25 fps
    TVobuCollection* Collection = nullptr; // none keeps the previous one
    // NTSC only: the video is film at 24000/1001 pictures a second whose
    // pictures repeat fields by flag (three and two fields in turn); picture
    // times, VOBU and cell times count the fields shown.
    bool Pulldown = false;
};

class TDvdMuxer {
public:
    static constexpr const char* kName = "dvd";
    static constexpr const char* kLongName = "DVD player compliant PS format (VOB)";
    static constexpr const char* kMimeType = "video/vob";
    static constexpr const char* kExtensions = "vob";
    // Every PTS and DTS written is the title's own time plus this (90 kHz
    // ticks, 0.24 s): the packs start at SCR 0 and the first picture is
    // decoded one picture period before 0.24 s. The 0.2 s before it carry,
    // besides the navigation pack and the sound sent ahead of its frames,
    // kStartVideoBits of video at the mux rate.
    static constexpr int64_t kPtsOffset = 21600;
    // Bits of video that reach the decoder buffer before the first picture's
    // decoding time even with two AC-3 tracks of 448 kbit/s: what an encoder's
    // buffer model may take as present then (three quarters of the DVD's
    // 1,835,008-bit buffer). With less, the first I picture is starved.
    static constexpr int64_t kStartVideoBits = 1376256;

    explicit TDvdMuxer(TMuxOutput& output);
    ~TDvdMuxer();
    TDvdMuxer(const TDvdMuxer&) = delete;
    TDvdMuxer& operator=(const TDvdMuxer&) = delete;

    // TV standard and title collection.
    void SetParameters(const TMuxParameters& parameters);
    // Film with pulldown (see TMuxParameters) for the next WriteHeader; the
    // other parameters stay.
    void SetPulldown(bool pulldown) { params_.Pulldown = pulldown; }
    // Prepares the streams; fails, saying why, when a stream cannot be
    // handled (LPCM rate other than 48/96/44.1/32 kHz, more than 8 LPCM
    // channels) or no collection was given.
    TStatus WriteHeader(const std::vector<TMuxStream>& streams);
    // Always 0; packets of unknown streams, LPCM and DTS are ignored. Throws
    // AssertionError when an invariant of the stream layout breaks and
    // KavoriError when the output fails; either ends the title as failed.
    int WritePacket(const TMuxPacket& packet);
    // Writes out everything still held and releases the state; 0.
    int WriteTrailer();

    // Bytes held in VOBU images not yet written (memory bound checks).
    int64_t BufferedBytes() const;

    TLogMessageEvent OnLogMessage;

    struct TState; // private multiplexer state (DvdMuxer.cpp)

private:
    void ReleaseState();

    TMuxOutput& output_;
    TMuxParameters params_;
    std::unique_ptr<TState> state_;
};

} // namespace kavori
