#pragma once
// The sound output of the audio preview over Qt Multimedia's QAudioSink.
//
// TAudioBufferQueue holds the buffers: the writer (the player's worker) fills
// one buffer at a time; a full buffer is queued; when every buffer is queued
// the writer waits until the sink has taken one. The sink pulls the queued
// bytes through the QIODevice interface on the output's own thread.
// TMCI_Out owns that thread and the sink and implements TSoundOutput.
#include <QIODevice>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "app/AudioPreview.h"

class QAudioSink;

namespace kavori::ui {

class TAudioBufferQueue : public QIODevice {
    Q_OBJECT
public:
    TAudioBufferQueue(int bufferCount, qint64 bufferBytes, QObject* parent = nullptr);

    // Writer side (any one thread).
    // Copies into the buffer being filled; queues full buffers; waits while
    // every buffer is queued (until one is played or the queue is reset).
    void WriteSamples(const uint8_t* data, size_t length);
    // Queues the partly filled buffer.
    void Flush();
    // Drops every queued byte and the partial buffer; a waiting writer goes on.
    void Reset();

    // Buffers queued and not yet completely taken by the sink.
    int QueuedBuffers() const;
    // Buffers free for the writer (the counting semaphore).
    int FreeBuffers() const { return free_.available(); }
    int BufferCount() const { return bufferCount_; }
    qint64 BufferBytes() const { return bufferBytes_; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void queueFill();  // mutex held

    const int bufferCount_;
    const qint64 bufferBytes_;
    mutable QMutex mutex_;
    mutable QSemaphore free_;
    std::deque<std::vector<uint8_t>> queued_;
    size_t headOffset_ = 0;  // bytes of the head buffer already taken
    std::vector<uint8_t> fill_;
    std::atomic<unsigned> resetGeneration_{0};
};

class TMCI_Out : public TSoundOutput {
public:
    TMCI_Out();
    ~TMCI_Out() override;

    bool OpenDevice(int sampleRate, int channels, uint32_t speakerMask, int bufferCount, int framesPerBuffer,
                    int bitsPerSample) override;
    void WriteSamples(const uint8_t* data, size_t length) override;
    void FlushSamples() override;
    void ResetDevice() override;
    // Waits (polling every 20 ms) until the queued sound has been played,
    // then stops the sink.
    void CloseDevice() override;

    bool Opened() const { return sink_ != nullptr; }

private:
    void runOnOutputThread(const std::function<void()>& call);

    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_
    QAudioSink* sink_ = nullptr;  // lives on thread_
    TAudioBufferQueue* queue_ = nullptr;  // lives on thread_
};

} // namespace kavori::ui
