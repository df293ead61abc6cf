#pragma once
// The sound side of a title: decoded sound in, AC-3 frames out. Channel-count
// repairs (a 5.1 stream that falls back to fewer channels is widened to 5.1),
// conversion and resampling to 48 kHz with swresample, a sample queue cut into
// encoder frames of 1536 samples, the AC-3 encoder, and the timestamps of the
// packets on the title's time line. Engine-internal (includes FFmpeg headers).
#include <cstdint>
#include <functional>
#include <string>

#include "engine/FFmpegWrappers.h"

namespace kavori {

struct TAudioPathSetup {
    std::string CodecName = "ac3";
    int DeclaredChannels = 2; // the source stream's channel count when the segment starts
    int OutChannels = 2;
    int OutSampleRate = 48000;
    int64_t BitRate = 192000;
    int OutputStream = 1;     // its number in the title, for the messages
};

// Output sample positions further apart from the decoded timestamps than this
// are brought back in line (silence inserted or samples dropped).
inline constexpr int64_t kAudioResyncSamples = 48000 / 5;
// Further apart than this, the timestamps have jumped (a damaged or restarted
// clock): the jump is bridged, the sound goes on where it stands, without a
// stretch of silence or of dropped sound.
inline constexpr int64_t kAudioJumpSamples = 48000 * 10;

// The channel mapping that widens a block of `inChannels` (2, 3 or 4) to 5.1:
// weight of input j in output i of FFmpeg's 5.1 order (FL FR FC LFE BL BR) at
// matrix[i * inChannels + j]. False for other counts.
bool WideningMatrix(int inChannels, double* matrix /* 6 x inChannels */);

class TAudioEncodePath {
public:
    TAudioEncodePath() = default;
    ~TAudioEncodePath();
    TAudioEncodePath(const TAudioEncodePath&) = delete;
    TAudioEncodePath& operator=(const TAudioEncodePath&) = delete;

    // Finds and opens the encoder; a failure names the output stream and
    // gives FFmpeg's reason.
    TStatus Open(const TAudioPathSetup& setup);
    AVCodecContext* Encoder() const { return enc_.get(); }
    bool IsOpen() const { return bool(enc_); }

    // One decoded block whose first sample belongs at output sample position
    // `position` (48 kHz samples from the title's first picture; negative
    // samples are cut off).
    void Push(const AVFrame* decoded, int64_t position);
    // A block of silence of `samples` output samples (a packet that failed to
    // decode), at the current position.
    void PushSilence(int64_t samples);
    // Encodes what is left (the last frame padded with silence) and drains the encoder.
    void Flush();
    void Close();

    // Encoded packets, timestamps in 1/48000 s.
    std::function<void(AVPacket* packet)> OnPacket;
    // First change of the channel count in the segment: declared and current count.
    std::function<void(int was, int now)> OnChannelChange;

    bool Started() const { return started_; }
    int64_t NextPosition() const { return nextPos_; }
    int64_t RemixedFrames = 0;   // blocks whose channel count differed from the declared one
    int64_t FrameNumber = 0;     // encoder frames handed over
    int64_t AudioBytes = 0;
    int64_t DroppedSamples = 0;  // cut off (before the first picture or resync)
    int64_t InsertedSamples = 0; // silence added (gaps, failed packets)
    int64_t BridgedJumps = 0;    // timestamp jumps bridged

private:
    bool SetupResampler(const AVFrame* f);
    void Queue(uint8_t** planes, int samples);
    void QueueSilence(int64_t samples);
    void EncodeQueued(bool final);
    void Receive();

    TAudioPathSetup setup_;
    ff::CodecContextPtr enc_;
    ff::SwrContextPtr swr_;
    ff::AudioFifoPtr fifo_;
    ff::FramePtr frame_;
    ff::PacketPtr packet_;
    AVChannelLayout swrInLayout_{};
    int swrInRate_ = 0;
    int swrInFormat_ = -1;
    bool widening_ = false;
    bool changeReported_ = false;
    bool started_ = false;
    int64_t nextPos_ = 0;     // output position of the next sample to queue
    int64_t jumpShift_ = 0;   // added to the positions handed in: the jumps bridged
    int64_t encodedPos_ = 0;  // output position of the next sample handed to the encoder
    uint8_t** convBuf_ = nullptr;
    int convCapacity_ = 0;
};

} // namespace kavori
