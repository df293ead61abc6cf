#pragma once
// One input video file: container detection, stream information and the facts
// the rest of the program decides on (stream kinds, duration, frame size,
// frame rate, display aspect, audio channels), plus packet reading, decoding
// and seeking for the pipeline and the previews.
//
// Every input byte is read through a TVOBStream (read mode), so a recording
// split into name.ts, name.ts.001, ... or a VOB set reads as one stream.
//
// This header does not include FFmpeg headers; engine code that needs the
// underlying FFmpeg objects includes engine/AvInputfileInternal.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/LogEvent.h"

struct AVPacket;
struct AVFrame;

namespace kavori {

class TVOBStream;

enum class TStreamKind { sk_video, sk_audio, sk_subtitle, sk_other };

// What the probe learnt about one stream of the file (index = library stream
// index, in file order).
struct TAvStreamInfo {
    int Index = 0;
    TStreamKind Kind = TStreamKind::sk_other;
    int CodecId = 0;            // the library's codec id
    std::string CodecName;      // the library's short codec name ("mpeg4", "h264", "mp3", "wmv2", ...)
    std::string Description;    // StreamDescription(Index)
    std::string Language;       // the container's "language" tag, empty when absent
    // audio (after the 0 channels -> 2, 0 Hz -> 48000 rules)
    int Channels = 0;           // 0 for streams that are not audio
    int SampleRate = 0;
    // video
    int Width = 0;
    int Height = 0;
    int PixelFormat = -1;       // the library's pixel format code
    int SampleAspectNum = 0;    // 0/0 when unknown
    int SampleAspectDen = 0;
    double DisplayAspect = 0;
    int FrameRateNum = 0;
    int FrameRateDen = 0;
    int64_t DurationUs = 0;     // stream duration in microseconds, 0 when unknown
    int64_t BitRate = 0;        // bits per second, 0 when unknown
};

class TAvInputfile {
public:
    TAvInputfile();
    ~TAvInputfile();
    TAvInputfile(const TAvInputfile&) = delete;
    TAvInputfile& operator=(const TAvInputfile&) = delete;

    // Message sink: severity EVT_INFO, EVT_WARNING or EVT_ERROR with a printf
    // format and its arguments. May stay empty.
    TLogMessageEvent OnLogMessage;

    // End of input reached (set by ReadPacket at the end and by SeekTo).
    bool AtEnd = false;
    // The duration (days) the conversion job planned with; Probe raises it to
    // the probed duration when it is smaller.
    double PlannedDuration = 0;

    // Closes any previous file, keeps the name and probes it unless the name is
    // empty. Returns Opened().
    bool Open(const std::string& fileName);
    // Opens FileName(): format detection, stream information, stream facts.
    // Every failure reports one message, leaves the object closed and returns
    // false; no exception leaves it.
    bool Probe();
    // Closes decoders, the demuxer and the reader; clears counts and tables.
    void Close();

    bool Opened() const { return opened_; }
    const std::string& FileName() const { return fileName_; }
    bool IsTransportStream() const { return transportStream_; }
    int LastResult() const { return lastResult_; }  // result of the latest library call

    // Stream facts (valid while opened).
    int StreamCount() const { return streamCount_; }
    int AudioCount() const { return audioCount_; }
    int VideoCount() const { return videoCount_; }
    int VideoStreamIndex() const { return videoStreamIndex_; }  // last video stream, -1 when none
    // The picture as displayed: a display matrix's quarter turn swaps the
    // coded width and height (and inverts the sample aspect).
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Clockwise turn (0, 90, 180 or 270 degrees) the decoded pictures need to be shown upright.
    int Rotation() const { return rotation_; }
    int PixelFormat() const { return pixelFormat_; }
    int SampleAspectNum() const { return sampleAspectNum_; }
    int SampleAspectDen() const { return sampleAspectDen_; }
    double DisplayAspect() const { return displayAspect_; }
    int FrameRateNum() const { return frameRateNum_; }
    int FrameRateDen() const { return frameRateDen_; }
    double Duration() const { return duration_; }       // days (1 day = 86400 s)
    int64_t DurationUs() const { return durationUs_; }  // microseconds
    const std::vector<TAvStreamInfo>& Streams() const { return streams_; }
    // Names of the files the reader combined (one entry for a single file).
    std::vector<std::string> GroupFiles() const;

    // Total size of the file or file group, 0 when closed.
    int64_t FileSize() const;
    // The library's one-line description of a stream ("Video: mpeg4 (XVID / ...), ..."),
    // or "unexisting stream" when index is out of range.
    std::string StreamDescription(int index) const;
    // Short name of the detected format ("avi", "mpegts", ...) or "unknown".
    std::string FormatName() const;
    // Frame rate numerator / denominator (the numerator when the denominator is 0).
    double FrameRate() const;
    // Library stream index of the n-th audio stream (file order), -1 when none.
    int AudioStreamIndex(int n) const;
    // Channel count of the n-th audio stream, 0 when closed or out of range.
    int AudioChannels(int n) const;
    // Sample rate of the n-th audio stream, 0 when closed or out of range.
    int AudioSampleRate(int n) const;

    // Opens a (threaded) decoder for every stream that has one. Returns false
    // at the first decoder that fails to open.
    bool OpenDecoders();
    void CloseDecoders();
    bool DecodersOpen() const { return decodersOpen_; }

    // Reads the next packet into packet (unreferenced first). False at the end
    // of input or on an error (AtEnd is set at the end; after an error
    // LastResult() holds its cause, e.g. a failed read of the file).
    bool ReadPacket(AVPacket* packet);
    // Decodes one packet of the video stream. On success gotPicture tells
    // whether picture holds a new frame. Pass a null packet repeatedly at the
    // end to drain the decoder until gotPicture stays false.
    bool DecodeVideoPacket(const AVPacket* packet, AVFrame* picture, bool& gotPicture);
    // The same for any stream with an open decoder (audio: one frame per call;
    // call ReceiveFrame to collect further frames of the same packet).
    bool DecodePacket(int streamIndex, const AVPacket* packet, AVFrame* frame, bool& gotFrame);
    // Collects one more decoded frame of a stream without sending input.
    bool ReceiveFrame(int streamIndex, AVFrame* frame, bool& gotFrame);
    // Seeks to the first key frame at or after a timestamp in microseconds on
    // the container's time line (which starts at StartTimeUs(), e.g. 1.4 s for
    // many transport streams). On failure AtEnd is set when the reader stands
    // at 90 % of the size or more.
    bool SeekTo(int64_t timestampUs);
    // First timestamp of the container in microseconds, 0 when unknown.
    int64_t StartTimeUs() const;

    // Reader position and bytes read so far (for measurements and SeekTo).
    int64_t ReaderPosition() const;
    int64_t BytesRead() const;

    // Engine-internal state (see engine/AvInputfileInternal.h).
    struct TImpl;
    TImpl& Impl() const { return *impl_; }

private:
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args) const;
    bool FailProbe(TSeverity severity, const std::string& format, const TLogArgs& args);
    void ReadStreamFacts();

    std::unique_ptr<TImpl> impl_;
    std::string fileName_;
    bool transportStream_ = false;
    bool opened_ = false;
    bool decodersOpen_ = false;
    int lastResult_ = 0;
    int streamCount_ = 0;
    int audioCount_ = 0;
    int videoCount_ = 0;
    int videoStreamIndex_ = -1;
    int width_ = 0;
    int height_ = 0;
    int rotation_ = 0;
    int pixelFormat_ = -1;
    int sampleAspectNum_ = 0;
    int sampleAspectDen_ = 0;
    double displayAspect_ = 0;
    int frameRateNum_ = 0;
    int frameRateDen_ = 0;
    double duration_ = 0;
    int64_t durationUs_ = 0;
    std::vector<int> audioStreams_;
    std::vector<TAvStreamInfo> streams_;
};

// "hh:nn:ss.zzz" for a duration in microseconds (hours do not wrap).
std::string DurationText(int64_t us);

} // namespace kavori
