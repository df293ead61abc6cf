#pragma once
// The link between FFmpeg's encoders and the DVD multiplexer: encoded packets
// become TMuxPacket values on the 90 kHz clock, and a plain file can serve as
// the multiplexer's output. Engine-internal (includes FFmpeg headers).
#include <cstdio>
#include <string>

#include "dvd/mux/DvdMuxer.h"
#include "engine/FFmpegWrappers.h"

namespace kavori {

inline constexpr AVRational kMuxTimeBase{1, 90000};

// Copies an encoded packet into a multiplexer packet of stream `streamIndex`,
// with timestamps rescaled from `timeBase` to 90 kHz and the given duration
// (90 kHz ticks).
TMuxPacket ToMuxPacket(const AVPacket* packet, int streamIndex, AVRational timeBase, int64_t duration90k);

// Multiplexer output into one plain file, created when absent and appended to
// when present. Throws KavoriError "Cannot create file %s" / "Cannot write file %s: <reason>".
class TFileMuxOutput : public TMuxOutput {
public:
    explicit TFileMuxOutput(const std::string& fileName);
    ~TFileMuxOutput() override;
    TFileMuxOutput(const TFileMuxOutput&) = delete;
    TFileMuxOutput& operator=(const TFileMuxOutput&) = delete;
    int64_t Size() override;
    void Write(const uint8_t* data, size_t count) override;
    void Flush() override;

private:
    std::string WriteFailure() const; // the message, with errno's text when set

    std::string fileName_;
    std::FILE* file_ = nullptr;
};

} // namespace kavori
