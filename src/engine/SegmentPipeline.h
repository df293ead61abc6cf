#pragma once
// The conversion of one segment, as named stages:
//   open    the input's streams are mapped to the output streams (video
//           first, then one AC-3 stream per audio stream), the encoders and
//           decoders are opened and the multiplexer's header is written;
//   decode  packets are read and decoded until the end of the input; a read
//           or demux error fails the segment with its cause (only the end of
//           the file ends the title); pictures are turned upright and
//           deinterlaced (TPictureFilter);
//   time    packet and frame timestamps are brought onto the title's time
//           line (TTimestampNormaliser);
//   encode  pictures go through the picture stage (frame-rate conversion,
//           scaling, MPEG-2; on a thread of its own), sound through the AC-3
//           paths;
//   mux     the encoded packets are interleaved into the DVD multiplexer;
//           the trailer closes the title.
// A title whose pictures end well before the input's duration is kept, with a
// warning that the file may be damaged or incomplete.
// Runs on the converter's worker thread (the picture stage on one more).
// Engine-internal: includes FFmpeg headers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dvd/mux/DvdMuxer.h"
#include "engine/AudioEncodePath.h"
#include "engine/FFmpegWrappers.h"
#include "engine/OutputDecisions.h"
#include "engine/TimestampNormaliser.h"
#include "engine/VideoEncodePath.h"
#include "support/LogEvent.h"

namespace kavori {

class TAvInputfile;
class TInterleavedWriter;
class TPictureFilter;

// Whether the title's video goes out as film with pulldown: an NTSC title
// (`v` after the DVD target) and a progressive (or unmarked) source at a
// constant 23.976 or 24 pictures a second.
bool IsFilmForNtsc(const TVideoEncoderSettings& v, const AVStream* source);
// The GOP length for film with pulldown in place of an NTSC GOP of
// `ntscGopSize` frames: at most as many fields shown (15 -> 12).
int FilmGopSize(int ntscGopSize);

// What a segment's conversion needs from its owner.
struct TSegmentEnvironment {
    TVideoEncoderSettings Video; // after the DVD target, rates set
    double FrameAspect = 4.0 / 3.0;
    int Threads = 2;             // encoder slice threads and decoder threads; 1: no picture thread
    int AudioOutputs = 0;        // AC-3 streams (output streams 1..)
    std::vector<double> ChapterDays; // chapter times (days from the title's start): closed groups of pictures start there

    std::function<void(TSeverity, const std::string& format, const TLogArgs& args)> Log;
    std::function<void(const std::string& format, const TLogArgs& args)> Status;
    // A warning about the input that the run's summary repeats (a damaged or
    // incomplete file); it is logged as well.
    std::function<void(const std::string& text)> InputWarning;
    // The input reader's position after a decoded picture (worker thread).
    std::function<void(int64_t position)> ReaderPosition;
    std::function<void(int width, int height, int rate, int aspectNum, int aspectDen)> PreviewInit;
    std::function<void(const uint8_t* bgra, int64_t counter)> PreviewFrame;
    std::function<bool()> PreviewEnabled;
    std::function<bool()> Cancelled;
    std::function<void()> WaitWhilePaused;
    // Run after every packet handed to the multiplexer (under its lock, on
    // either thread) with the bytes of the packets handed over so far (the
    // multiplexer holds minutes of them before they reach the file): a
    // KavoriError it throws (the output has outgrown its plan) ends the
    // segment with its text.
    std::function<void(int64_t muxedBytes)> CheckOutputSize;
    // Run on the picture thread when it starts and before it ends.
    std::function<void()> ThreadStart, ThreadEnd;
};

class TSegmentPipeline {
public:
    // streams: the output streams as declared to the multiplexer (their
    // channel counts and rates are filled in by the open stage).
    TSegmentPipeline(TSegmentEnvironment env, TAvInputfile& input, TDvdMuxer& muxer, std::vector<TMuxStream>& streams);
    ~TSegmentPipeline();
    TSegmentPipeline(const TSegmentPipeline&) = delete;
    TSegmentPipeline& operator=(const TSegmentPipeline&) = delete;

    // Runs every stage. Nothing is thrown: a failure (also a title without
    // a picture) is logged where it is found and returned with that text.
    TStatus Run();

    // After Run.
    TBars Bars() const { return bars_; }
    int64_t DuplicatedFrames() const { return video_.Duplicated; }
    int64_t DroppedFrames() const { return video_.Dropped; }
    int64_t Pictures() const { return video_.Pictures; }

    struct TInStream; // per input stream

private:
    // Stages.
    void DescribeInput();
    TStatus Open();
    TStatus OpenVideo();
    TStatus OpenAudio();
    // Logs the outcome of opening the encoder of output stream `stream`: the
    // failure with FFmpeg's reason, or the encoder's description.
    TStatus EncoderOpened(int stream, const TStatus& opened, AVCodecContext* encoder);
    TStatus OpenDecoders();
    void StartPictureStage();
    TStatus Decode();
    // A failure gives FFmpeg's reason; the caller decides (a warning).
    TStatus DecodePacket(int stream, AVPacket* packet);
    void TakePicture(TInStream& st, const AVFrame* frame);
    void TakeUprightPicture(const AVFrame* frame);
    void TakeSound(int stream, TInStream& st, const AVFrame* frame, int64_t us);
    void ReportAudioStart(int stream, TInStream& st);
    TStatus Finish(bool drain);
    void CheckCoverage();
    void Release();
    // Mux.
    void WritePacket(TMuxPacket packet);
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args = {});
    // Logs an error and returns it as a failure with the same text.
    TStatus Fail(const std::string& format, const TLogArgs& args = {});
    int64_t FrameTimeUs(const TInStream& st, const AVFrame* frame) const;

    class TPictureStage;

    TSegmentEnvironment env_;
    TAvInputfile& input_;
    TDvdMuxer& muxer_;
    std::vector<TMuxStream>& streams_;
    AVFormatContext* format_ = nullptr;
    std::chrono::steady_clock::time_point start_;

    std::vector<std::unique_ptr<TInStream>> in_;
    int videoSource_ = -1;
    std::vector<int> audioSource_; // input stream per audio output (output 1 + n)
    TBars bars_;
    TVideoEncodePath video_;
    std::vector<std::unique_ptr<TAudioEncodePath>> audio_;
    std::unique_ptr<TPictureStage> stage_;
    std::unique_ptr<TTimestampNormaliser> time_;
    std::unique_ptr<TInterleavedWriter> writer_;
    std::mutex muxMutex_;
    ff::FramePtr frame_;
    ff::FramePtr filtered_;
    std::unique_ptr<TPictureFilter> filter_; // upright and deinterlaced pictures (made at the first picture)
    int rotation_ = 0;
    double lastPicture_ = 0; // title time of the latest decoded picture (s)
    double covered_ = 0;     // time the decoded pictures cover (s)
    double coverGap_ = 1;    // the longest step between pictures that still counts as covered (s)
    int64_t jumps_ = 0; // timestamp discontinuities found
    int64_t muxedBytes_ = 0; // bytes of the packets handed to the multiplexer (under muxMutex_)
    std::atomic<int64_t> framesOut_{0}; // the picture stage's frame number, for messages of the worker
};

} // namespace kavori
