#pragma once
// The still picture of the video preview: one input file opened for preview
// (apart from the conversion), a seek to a slider position and the first
// picture found there as 32-bit RGBA pixels of the file's picture size.
// Runs on the calling (user-interface) thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/LogEvent.h"

struct AVFrame;

namespace kavori {

class TAvInputfile;

struct TPreviewPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgba;  // Width * Height * 4 bytes, red, green, blue, alpha
    int64_t TimeUs = 0;         // from the file's start
};

class TPreviewInput {
public:
    TPreviewInput();
    ~TPreviewInput();
    TPreviewInput(const TPreviewInput&) = delete;
    TPreviewInput& operator=(const TPreviewInput&) = delete;

    // Messages: warnings and errors of the file and of the picture search.
    TLogMessageEvent OnLogMessage;

    // Opens the file and its decoders. False when it does not exist, does not
    // open (the probe's message is logged) or a decoder fails ("Conversion
    // impossible: File %s contains an A/V stream that cannot be decoded.").
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;
    const std::string& FileName() const { return fileName_; }

    int Width() const;
    int Height() const;
    double DisplayAspect() const;
    int64_t DurationUs() const;

    enum class TResult {
        Picture,       // `picture` holds it
        NotFound,      // "Unable to find a picture near this position" was logged
        SeekFailed,    // the seek raised an error: the slider is to be disabled
        DecodeError,   // "Video decoding error. This video format might not be supported." was logged
        NotOpen,
    };
    // The first picture at or after `timeUs` (from the file's start) within
    // 500 packets: the pictures from the key picture before it are decoded
    // but not shown. A seek that fails in the file's first 90 % disables
    // seeking for this file: reading then goes on from the current position.
    TResult PictureAt(int64_t timeUs, TPreviewPicture& picture);

    bool SeekingDisabled() const { return seekingDisabled_; }
    // Time stamp of the picture found for position 0.
    int64_t FirstPictureTimeUs() const { return firstPictureUs_; }

    static constexpr int MaxPackets = 500;

private:
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args = {});
    void convertPicture(const AVFrame* frame, TPreviewPicture& picture);
    bool seekBefore(int64_t timestampUs);
    struct TConvert;

    std::unique_ptr<TAvInputfile> input_;
    std::unique_ptr<TConvert> convert_;
    std::string fileName_;
    bool seekingDisabled_ = false;
    int64_t firstPictureUs_ = 0;
};

} // namespace kavori
