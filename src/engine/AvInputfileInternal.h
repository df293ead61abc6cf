#pragma once
// Engine-internal access to the FFmpeg objects behind a TAvInputfile, for the
// pipeline and the previews that decode through it. Includes FFmpeg headers:
// only engine/ includes this file.
#include <vector>

#include "dvd/mux/VobFile.h"
#include "engine/AvInputfile.h"
#include "engine/FFmpegWrappers.h"

namespace kavori {

struct TAvInputfile::TImpl {
    // Order matters for destruction: the demuxer goes before its byte context,
    // the byte context before the reader it calls.
    std::unique_ptr<TVOBStream> reader;
    ff::AvioContextPtr avio;
    ff::InputFormatContextPtr format;
    const AVInputFormat* inputFormat = nullptr;
    // One decoder per stream (null where no decoder was opened), by stream index.
    std::vector<ff::CodecContextPtr> decoders;

    ~TImpl() {
        decoders.clear();
        format.reset();
        avio.reset();
        reader.reset();
    }
};

// The demuxer context of an opened file (null while closed).
inline AVFormatContext* FormatContext(const TAvInputfile& f) { return f.Impl().format.get(); }
// The stream of a library index (null when out of range or closed).
inline AVStream* Stream(const TAvInputfile& f, int index) {
    AVFormatContext* fc = FormatContext(f);
    if (!fc || index < 0 || unsigned(index) >= fc->nb_streams) return nullptr;
    return fc->streams[index];
}
// The open decoder of a stream (null when decoders are closed or the stream has none).
inline AVCodecContext* DecoderContext(const TAvInputfile& f, int index) {
    auto& d = f.Impl().decoders;
    if (index < 0 || size_t(index) >= d.size()) return nullptr;
    return d[size_t(index)].get();
}
// Clockwise turn (0, 90, 180, 270) a stream's display matrix asks for.
int StreamRotation(const AVStream* stream);

// The byte reader under the demuxer (null while closed).
inline TVOBStream* Reader(const TAvInputfile& f) { return f.Impl().reader.get(); }

} // namespace kavori
