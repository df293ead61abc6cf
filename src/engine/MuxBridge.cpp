/*
 * Converts FFmpeg packets to multiplexer packets and provides a multiplexer output backed by a
 * stdio file opened for appending.
 */
#include "engine/MuxBridge.h"

#include <cerrno>
#include <cstring>

#include "support/Error.h"

namespace kavori {

TMuxPacket ToMuxPacket(const AVPacket* packet, int streamIndex, AVRational timeBase, int64_t duration90k) {
    TMuxPacket p;
    p.StreamIndex = streamIndex;
    // For example, pts 3 on a 1/25 time base becomes 3 * 3600 = 10800 ticks; a missing timestamp
    // stays missing as kNoTimestamp.
    p.Pts = packet->pts == AV_NOPTS_VALUE ? kNoTimestamp : av_rescale_q(packet->pts, timeBase, kMuxTimeBase);
    p.Dts = packet->dts == AV_NOPTS_VALUE ? kNoTimestamp : av_rescale_q(packet->dts, timeBase, kMuxTimeBase);
    p.Duration = duration90k;
    p.Flags = (packet->flags & AV_PKT_FLAG_KEY) ? TMuxPacket::kKeyFrame : 0;
    p.Data.assign(packet->data, packet->data + packet->size);
    return p;
}

TFileMuxOutput::TFileMuxOutput(const std::string& fileName) : fileName_(fileName) {
    // Append mode keeps any bytes already in the file, and every write lands at its end wherever
    // the position is.
    file_ = std::fopen(fileName.c_str(), "ab");
    if (!file_) throw KavoriError("Cannot create file " + fileName);
}

TFileMuxOutput::~TFileMuxOutput() {
    if (file_) std::fclose(file_);
}

int64_t TFileMuxOutput::Size() {
    // Flushing first makes the size include bytes still held in the stdio buffer.
    std::fflush(file_);
    std::fseek(file_, 0, SEEK_END);
    return int64_t(std::ftell(file_));
}

void TFileMuxOutput::Write(const uint8_t* data, size_t count) {
    // errno is cleared so that WriteFailure reports only a reason set by this call.
    errno = 0;
    if (std::fwrite(data, 1, count, file_) != count) throw KavoriError(WriteFailure());
}

void TFileMuxOutput::Flush() {
    errno = 0;
    if (std::fflush(file_) != 0) throw KavoriError(WriteFailure());
}

std::string TFileMuxOutput::WriteFailure() const {
    const int error = errno;
    return "Cannot write file " + fileName_ + (error != 0 ? ": " + std::string(std::strerror(error)) : std::string());
}

} // namespace kavori
