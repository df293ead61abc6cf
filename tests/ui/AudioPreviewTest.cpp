// The audio preview: the sound output's four queued buffers (a writer waits
// while all are queued, a reset silences at once, a flush queues the rest),
// and the player that decodes one stream into it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/AudioPreview.h"
#include "ui/AudioOut.h"
#include "ui/UiTestApp.h"

using namespace kavori;
using namespace kavori::ui;
using namespace std::chrono_literals;

namespace {

// Reads what the sink would pull.
qint64 Drain(TAudioBufferQueue& q, qint64 max) {
    // A buffer of max bytes; read returns how many it filled, which may be fewer.
    std::vector<char> buf(static_cast<size_t>(max));
    return q.read(buf.data(), max);
}

} // namespace

TEST(AudioBufferQueue, AWriterWaitsWhileEveryBufferIsQueued) {
    kavori::test::EnsureWidgetApp();
    // Four buffers of 1000 bytes each; the four writes below fill every one of them.
    TAudioBufferQueue q(4, 1000);
    std::vector<uint8_t> block(1000, 7);
    for (int i = 0; i < 4; ++i) q.WriteSamples(block.data(), block.size());
    EXPECT_EQ(q.QueuedBuffers(), 4);
    EXPECT_EQ(q.FreeBuffers(), 0);
    std::atomic<bool> fifthDone{false};
    // The fifth write runs on its own thread because it blocks until the reading side frees a
    // buffer.
    std::thread writer([&] {
        q.WriteSamples(block.data(), block.size());
        fifthDone = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fifthDone) << "the fifth buffer must wait for a free one";
    // The device takes half a buffer: still nothing free.
    EXPECT_EQ(Drain(q, 500), 500);
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(fifthDone);
    // The rest of the first buffer: one slot free, the writer goes on.
    EXPECT_EQ(Drain(q, 500), 500);
    writer.join();
    EXPECT_TRUE(fifthDone);
    // Back to four queued: the freed buffer took the fifth block.
    EXPECT_EQ(q.QueuedBuffers(), 4);
}

TEST(AudioBufferQueue, ResetDropsEverythingAndReleasesAWaitingWriter) {
    kavori::test::EnsureWidgetApp();
    TAudioBufferQueue q(4, 256);
    // 256 * 6 + 100 = 1636 bytes would fill six buffers and part of a seventh, so the writer
    // stalls once all four are queued.
    std::vector<uint8_t> block(256 * 6 + 100, 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        q.WriteSamples(block.data(), block.size());  // more than four buffers: blocks
        done = true;
    });
    std::this_thread::sleep_for(80ms);
    EXPECT_FALSE(done);
    // Reset both wakes the blocked writer and drops what it had not yet queued, so nothing is left
    // to read.
    q.Reset();
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(q.QueuedBuffers(), 0);
    EXPECT_EQ(q.FreeBuffers(), 4);
    EXPECT_EQ(q.bytesAvailable(), 0);
}

TEST(AudioBufferQueue, FlushQueuesThePartlyFilledBufferInOrder) {
    kavori::test::EnsureWidgetApp();
    TAudioBufferQueue q(4, 100);
    std::vector<uint8_t> a(150), b(30);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(200 + i);
    // 150 bytes fill one 100-byte buffer, which is queued, and leave 50 in the next, which is not.
    q.WriteSamples(a.data(), a.size());
    EXPECT_EQ(q.QueuedBuffers(), 1) << "only the full buffer is queued";
    q.WriteSamples(b.data(), b.size());
    // The partial buffer now holds 50 + 30 = 80 bytes; Flush queues it behind the full one.
    q.Flush();
    EXPECT_EQ(q.QueuedBuffers(), 2);
    std::vector<char> out(180);
    ASSERT_EQ(q.read(out.data(), 180), 180);
    for (size_t i = 0; i < 150; ++i) ASSERT_EQ(uint8_t(out[i]), uint8_t(i));
    for (size_t i = 0; i < 30; ++i) ASSERT_EQ(uint8_t(out[150 + i]), uint8_t(200 + i));
    // Reading all 180 bytes frees both buffers again.
    EXPECT_EQ(q.FreeBuffers(), 4);
}

namespace {

// A sound output that records what the player does with it; it "plays" a
// buffer as soon as it is written.
struct TRecordingOutput : TSoundOutput {
    // Shared between the test and the output the player creates, since the player owns that output
    // and may destroy it before the checks; the mutex is needed because the player writes to it
    // from its own thread.
    struct Log {
        std::mutex m;
        bool opened = false;
        int rate = 0, channels = 0, bits = 0, buffers = 0, frames = 0;
        uint32_t mask = 0;
        size_t bytes = 0;
        int resets = 0, flushes = 0, closes = 0;
    };
    // With slow set, each written block takes 20 ms, so a player can be stopped part way through a
    // file.
    explicit TRecordingOutput(std::shared_ptr<Log> log, bool slow) : log_(std::move(log)), slow_(slow) {}
    bool OpenDevice(int sampleRate, int channels, uint32_t speakerMask, int bufferCount, int framesPerBuffer,
                    int bitsPerSample) override {
        std::lock_guard l(log_->m);
        log_->opened = true;
        log_->rate = sampleRate;
        log_->channels = channels;
        log_->mask = speakerMask;
        log_->buffers = bufferCount;
        log_->frames = framesPerBuffer;
        log_->bits = bitsPerSample;
        return true;
    }
    void WriteSamples(const uint8_t*, size_t length) override {
        {
            std::lock_guard l(log_->m);
            log_->bytes += length;
        }
        // The sleep comes after the lock is released, so the test can read the log while a write
        // is still pending.
        if (slow_) std::this_thread::sleep_for(20ms);
    }
    void FlushSamples() override {
        std::lock_guard l(log_->m);
        ++log_->flushes;
    }
    void ResetDevice() override {
        std::lock_guard l(log_->m);
        ++log_->resets;
    }
    void CloseDevice() override {
        std::lock_guard l(log_->m);
        ++log_->closes;
    }
    std::shared_ptr<Log> log_;
    bool slow_;
};

// Plays one audio stream to its end through a recording output and returns what it logged;
// OnPlayEnd must have fired and Playing must be false after Wait.
std::shared_ptr<TRecordingOutput::Log> PlayToEnd(const std::string& file, int audioIndex) {
    auto log = std::make_shared<TRecordingOutput::Log>();
    std::atomic<bool> ended{false};
    // The player calls this factory for its output; the log is captured by shared pointer so it
    // outlives that output.
    TAVAudioStreamPlayer player(file, audioIndex, [log] { return std::make_unique<TRecordingOutput>(log, false); });
    player.OnPlayEnd = [&] { ended = true; };
    player.Play();
    player.Wait();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(player.Playing());
    return log;
}

} // namespace

TEST(AudioStreamPlayer, ChannelsFollowTheStreamAC3KeepsAllOthersBecomeStereo) {
    const std::string clip = kavori::test::UiClipSurround().string();
    auto ac3 = PlayToEnd(clip, 0);
    EXPECT_TRUE(ac3->opened);
    EXPECT_EQ(ac3->channels, 6);
    EXPECT_EQ(ac3->mask, MultiChannelSpeakerMask);
    EXPECT_EQ(ac3->rate, 48000);
    EXPECT_EQ(ac3->buffers, 4);
    // The player asks for four buffers of 4096 frames at 16 bits whatever the stream.
    EXPECT_EQ(ac3->frames, 4096);
    EXPECT_EQ(ac3->bits, 16);
    // One second of 16-bit 6-channel sound at 48 kHz, give or take a frame.
    EXPECT_NEAR(double(ac3->bytes), 48000.0 * 6 * 2, 48000.0 * 6 * 2 * 0.1);
    // Playing to the end queues the rest once, closes once and never resets.
    EXPECT_EQ(ac3->flushes, 1);
    EXPECT_EQ(ac3->closes, 1);
    EXPECT_EQ(ac3->resets, 0);

    auto aac = PlayToEnd(clip, 1);
    EXPECT_EQ(aac->channels, 2);
    // A stereo stream gets no speaker mask; one second of it is 48000 * 2 * 2 = 192000 bytes.
    EXPECT_EQ(aac->mask, 0u);
    EXPECT_NEAR(double(aac->bytes), 48000.0 * 2 * 2, 48000.0 * 2 * 2 * 0.1);
}

TEST(AudioStreamPlayer, AStreamTheFileDoesNotHavePlaysNothingAndEnds) {
    const std::string clip = kavori::test::UiClipAvi().string();  // one audio stream
    auto log = PlayToEnd(clip, 1);
    // The file has no stream with index 1, so no device is opened, yet the play still ends.
    EXPECT_FALSE(log->opened);
    EXPECT_EQ(log->bytes, 0u);
}

TEST(AudioStreamPlayer, StopSilencesAtOnceAndTheWorkerEnds) {
    const std::string clip = kavori::test::UiClipMp4().string();
    auto log = std::make_shared<TRecordingOutput::Log>();
    TAVAudioStreamPlayer player(clip, 0, [log] { return std::make_unique<TRecordingOutput>(log, true); });
    player.Play();
    // Waits until the first block has been written, so Stop lands while the player is busy.
    ASSERT_TRUE(kavori::test::WaitUntil([&] { std::lock_guard l(log->m); return log->bytes > 0; }, 5000));
    player.Stop();
    player.Wait();
    EXPECT_FALSE(player.Playing());
    std::lock_guard l(log->m);
    // Stop resets the device, dropping the sound already queued.
    EXPECT_GE(log->resets, 1);
    EXPECT_EQ(log->flushes, 0) << "a stopped player does not queue the rest";
    EXPECT_EQ(log->closes, 1);
    // 48000 * 2 * 2 * 3 * 0.8 = 921600 bytes, 80 percent of three seconds of 16-bit stereo at 48
    // kHz.
    EXPECT_LT(double(log->bytes), 48000.0 * 2 * 2 * 3 * 0.8) << "stopped well before the end";
}

TEST(AudioStreamPlayer, FreeingAPlayingPlayerStopsAndWaitsForIt) {
    const std::string clip = kavori::test::UiClipMp4().string();
    auto log = std::make_shared<TRecordingOutput::Log>();
    {
        // The player is destroyed while playing; its destructor must stop the worker and close the
        // device exactly once.
        TAVAudioStreamPlayer player(clip, 0, [log] { return std::make_unique<TRecordingOutput>(log, true); });
        player.Play();
        kavori::test::WaitUntil([&] { std::lock_guard l(log->m); return log->bytes > 0; }, 5000);
    }
    std::lock_guard l(log->m);
    EXPECT_EQ(log->closes, 1);
}
