#pragma once
// Listening to one audio stream of a segment before converting: the file is
// opened a second time, the chosen stream is decoded on a worker thread of its
// own and its samples are written, as 16-bit interleaved PCM, to a sound
// output with queued buffers (TSoundOutput; the window's is over QAudioSink).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/LogEvent.h"

namespace kavori {

class TAvInputfile;

// Front-left, front-right, centre, low frequency, back left/right, side
// left/right: the speaker set of a multi-channel output.
constexpr uint32_t MultiChannelSpeakerMask = 0x63F;

// A sound output with queued buffers. WriteSamples copies into the buffer
// being filled; a full buffer is queued and, when every buffer is queued, the
// call waits until one has been played. ResetDevice silences the output at
// once; CloseDevice lets the queued sound finish first.
class TSoundOutput {
public:
    virtual ~TSoundOutput() = default;
    virtual bool OpenDevice(int sampleRate, int channels, uint32_t speakerMask, int bufferCount, int framesPerBuffer,
                            int bitsPerSample) = 0;
    virtual void WriteSamples(const uint8_t* data, size_t length) = 0;
    virtual void FlushSamples() = 0;
    virtual void ResetDevice() = 0;
    virtual void CloseDevice() = 0;
};
using TSoundOutputFactory = std::function<std::unique_ptr<TSoundOutput>()>;

class TAVAudioStreamPlayer {
public:
    static constexpr int BufferCount = 4;
    static constexpr int FramesPerBuffer = 4096;
    static constexpr size_t DecodeBufferBytes = 131072;

    // Opens the file; `audioIndex` counts the file's audio streams from 0
    // (AudioStreamIndex() is -1 when the file has fewer: nothing is played).
    TAVAudioStreamPlayer(const std::string& fileName, int audioIndex, TSoundOutputFactory makeOutput,
                         TLogMessageEvent onLogMessage = {});
    // Stops the worker, waits for it and closes the file.
    ~TAVAudioStreamPlayer();
    TAVAudioStreamPlayer(const TAVAudioStreamPlayer&) = delete;
    TAVAudioStreamPlayer& operator=(const TAVAudioStreamPlayer&) = delete;

    // Raised on the calling thread by Play, and on the worker when it ends
    // (after Playing() went false).
    std::function<void()> OnPlayStart;
    std::function<void()> OnPlayEnd;

    // Starts the worker unless one runs.
    void Play();
    // Asks the worker to stop after the packet in hand; the output is reset.
    void Stop();
    bool Playing() const { return playing_; }
    // Waits until the worker has ended.
    void Wait();

    int AudioStreamIndex() const { return streamIndex_; }
    bool FileOpened() const;
    // Output format chosen by the worker (0 before it opened the output).
    int OutputChannels() const { return outChannels_; }
    int OutputSampleRate() const { return outRate_; }

private:
    void run();

    std::unique_ptr<TAvInputfile> input_;
    TSoundOutputFactory makeOutput_;
    TLogMessageEvent onLog_;
    int streamIndex_ = -1;
    std::mutex workerMutex_;
    std::thread worker_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> outChannels_{0};
    std::atomic<int> outRate_{0};
};

} // namespace kavori
