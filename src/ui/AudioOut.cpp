/*
 * Feeds PCM samples from a writer thread to a QAudioSink through a fixed number of equally sized
 * buffers. TAudioBufferQueue is a read-only sequential QIODevice. Its WriteSamples copies into a
 * fill buffer, queues the buffer when it is full, and blocks on a counting semaphore of free
 * slots. readData, called by the sink, hands out queued bytes and releases a slot once a buffer
 * has been fully taken. Reset raises a generation counter so that a blocked writer gives up and
 * drops its data. TMCI_Out creates the sink and the queue on its own thread, runs every sink call
 * there, and ignores writes, flushes and resets until OpenDevice has succeeded.
 */
#include "ui/AudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace kavori::ui {

// The semaphore starts with one permit per buffer. A permit is taken before a full buffer is
// queued and given back when the sink has read all of it, so at most bufferCount buffers are
// queued at once; the fill buffer holds no permit.
TAudioBufferQueue::TAudioBufferQueue(int bufferCount, qint64 bufferBytes, QObject* parent)
    : QIODevice(parent), bufferCount_(bufferCount), bufferBytes_(bufferBytes), free_(bufferCount) {
    fill_.reserve(size_t(bufferBytes));
    // Opened read-only and unbuffered, so every read by the sink goes straight to readData, while
    // writeData refuses writes.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// The caller holds mutex_ and one semaphore permit. The moved-from fill_ is reassigned and
// reserved again, so the next buffer starts empty with its full capacity.
void TAudioBufferQueue::queueFill() {
    queued_.push_back(std::move(fill_));
    fill_ = {};
    fill_.reserve(size_t(bufferBytes_));
}

void TAudioBufferQueue::WriteSamples(const uint8_t* data, size_t length) {
    while (length > 0) {
        bool full = false;
        {
            QMutexLocker lock(&mutex_);
            // Fills at most up to bufferBytes_. For example, with 4096-byte buffers, 1000 bytes
            // already filled and 5000 bytes written, 3096 go in now and the loop carries on with
            // the remaining 1904.
            const size_t room = size_t(bufferBytes_) - fill_.size();
            const size_t n = std::min(room, length);
            fill_.insert(fill_.end(), data, data + n);
            data += n;
            length -= n;
            full = fill_.size() == size_t(bufferBytes_);
        }
        // A partly filled buffer stays in fill_ until more data or Flush completes it.
        if (!full) break;
        // A full buffer needs a free slot in the queue.
        const unsigned generation = resetGeneration_;
        // Waits in 20 ms steps rather than without limit, so that a Reset from another thread,
        // seen as a changed generation, can end the wait; that Reset has already cleared what was
        // copied into fill_.
        while (!free_.tryAcquire(1, 20)) {
            if (resetGeneration_ != generation) return;  // reset while waiting: the data is dropped
        }
        QMutexLocker lock(&mutex_);
        // A Reset between getting the permit and taking the lock has cleared fill_. The permit
        // then goes back instead of an empty buffer being queued.
        if (resetGeneration_ != generation) {
            free_.release(1);
            return;
        }
        queueFill();
    }
    emit readyRead();
}

void TAudioBufferQueue::Flush() {
    {
        QMutexLocker lock(&mutex_);
        // With nothing to flush, no permit is taken. The lock is released before waiting so that
        // readData and Reset can run meanwhile.
        if (fill_.empty()) return;
    }
    const unsigned generation = resetGeneration_;
    while (!free_.tryAcquire(1, 20))
        if (resetGeneration_ != generation) return;
    QMutexLocker lock(&mutex_);
    // Checked again under the lock, because a Reset may have emptied fill_ during the wait; the
    // permit then goes back.
    if (resetGeneration_ != generation || fill_.empty()) {
        free_.release(1);
        return;
    }
    queueFill();
}

void TAudioBufferQueue::Reset() {
    QMutexLocker lock(&mutex_);
    // Raising the generation first tells any writer waiting in WriteSamples or Flush to return.
    ++resetGeneration_;
    const int dropped = int(queued_.size());
    queued_.clear();
    headOffset_ = 0;
    fill_.clear();
    // One permit per dropped buffer brings the semaphore back to its full count. The cleared fill_
    // never held a permit, so it returns none.
    if (dropped > 0) free_.release(dropped);
}

int TAudioBufferQueue::QueuedBuffers() const {
    QMutexLocker lock(&mutex_);
    return int(queued_.size());
}

qint64 TAudioBufferQueue::bytesAvailable() const {
    QMutexLocker lock(&mutex_);
    qint64 n = 0;
    for (const auto& b : queued_) n += qint64(b.size());
    // Counts only the unread part of the head buffer. For example, two queued 4096-byte buffers
    // with headOffset_ at 1000 give 7192, plus whatever QIODevice itself reports.
    return n - qint64(headOffset_) + QIODevice::bytesAvailable();
}

// Called by the sink on the output thread. Copies across buffer boundaries until maxSize is
// reached or the queue is empty, and returns 0 when nothing is queued.
qint64 TAudioBufferQueue::readData(char* data, qint64 maxSize) {
    QMutexLocker lock(&mutex_);
    qint64 done = 0;
    while (done < maxSize && !queued_.empty()) {
        auto& head = queued_.front();
        const size_t n = std::min(size_t(maxSize - done), head.size() - headOffset_);
        std::memcpy(data + done, head.data() + headOffset_, n);
        headOffset_ += n;
        done += qint64(n);
        if (headOffset_ == head.size()) {
            // The device has this buffer: its slot is free again.
            queued_.pop_front();
            headOffset_ = 0;
            free_.release(1);
        }
    }
    return done;
}

// The thread starts at once. context_ is moved onto it so that calls invoked on context_ run on
// the output thread.
TMCI_Out::TMCI_Out() {
    thread_.setObjectName("TMCI_Out");
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
}

// ResetDevice first drops the pending sound so that no writer stays blocked on the semaphore. The
// objects that live on the output thread are then deleted there, before the thread is stopped.
TMCI_Out::~TMCI_Out() {
    ResetDevice();
    runOnOutputThread([this] {
        delete sink_;
        sink_ = nullptr;
        delete queue_;
        queue_ = nullptr;
        delete context_;
        context_ = nullptr;
    });
    thread_.quit();
    thread_.wait();
}

// Runs call synchronously. On the output thread it is called directly, because a blocking queued
// call there would never return; from any other thread the caller blocks until it has run through
// context_. Once context_ is gone, the call is skipped.
void TMCI_Out::runOnOutputThread(const std::function<void()>& call) {
    if (!context_) return;
    if (QThread::currentThread() == &thread_)
        call();
    else
        QMetaObject::invokeMethod(context_, call, Qt::BlockingQueuedConnection);
}

bool TMCI_Out::OpenDevice(int sampleRate, int channels, uint32_t speakerMask, int bufferCount, int framesPerBuffer,
                          int bitsPerSample) {
    // Fails when a device is already open or any size is not positive.
    if (sink_ || channels <= 0 || sampleRate <= 0 || bufferCount <= 0 || framesPerBuffer <= 0) return false;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    switch (bitsPerSample) {
    case 8: format.setSampleFormat(QAudioFormat::UInt8); break;
    case 16: format.setSampleFormat(QAudioFormat::Int16); break;
    case 32: format.setSampleFormat(QAudioFormat::Int32); break;
    default: return false;
    }
    // Only six channels with the multi-channel mask get the 5.1 layout; other channel counts are
    // given no channel configuration here.
    if (channels > 2 && speakerMask == MultiChannelSpeakerMask && channels == 6)
        format.setChannelConfig(QAudioFormat::ChannelConfigSurround5Dot1);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) return false;
    // One buffer holds framesPerBuffer frames. For example, 1024 frames of 2 channels at 16 bits
    // give 1024*2*2 = 4096 bytes, and the sink's own buffer is set to the same size.
    const qint64 bufferBytes = qint64(framesPerBuffer) * channels * (bitsPerSample / 8);
    bool ok = false;
    // The queue and the sink are created on the output thread so that they live there. On a start
    // error both are deleted and the device stays closed.
    runOnOutputThread([&] {
        queue_ = new TAudioBufferQueue(bufferCount, bufferBytes);
        sink_ = new QAudioSink(device, format);
        sink_->setBufferSize(int(bufferBytes));
        sink_->start(queue_);
        ok = sink_->error() == QAudio::NoError;
        if (!ok) {
            delete sink_;
            sink_ = nullptr;
            delete queue_;
            queue_ = nullptr;
        }
    });
    return ok;
}

void TMCI_Out::WriteSamples(const uint8_t* data, size_t length) {
    // Calls before OpenDevice, or after CloseDevice, do nothing.
    if (queue_) queue_->WriteSamples(data, length);
}

void TMCI_Out::FlushSamples() {
    if (queue_) queue_->Flush();
}

void TMCI_Out::ResetDevice() {
    if (!queue_) return;
    // The queue is reset from the caller's thread to release a blocked writer. Then the sound the
    // sink itself still holds is dropped on the output thread.
    queue_->Reset();
    runOnOutputThread([this] {
        if (sink_) sink_->reset();
    });
}

void TMCI_Out::CloseDevice() {
    if (!queue_) return;
    // Let the queued buffers and what the sink already holds play out.
    QElapsedTimer guard;
    // Polls every 20 ms until the sink has taken every queued buffer, giving up after 10 seconds;
    // bytes left in an unflushed fill buffer are not waited for.
    guard.start();
    while (queue_->QueuedBuffers() > 0 && guard.elapsed() < 10000) QThread::msleep(20);
    runOnOutputThread([this] {
        if (!sink_) return;
        // The bytes the sink still holds are turned into playing time and waited for, capped at 2
        // seconds. For example, 8820 bytes of 44.1 kHz 16-bit stereo (176400 bytes per second) are
        // 50 ms.
        const qint64 held = sink_->bufferSize() - sink_->bytesFree();
        if (held > 0) {
            const QAudioFormat f = sink_->format();
            const int ms = int(f.durationForBytes(int(held)) / 1000);
            QThread::msleep(unsigned(std::min(ms, 2000)));
        }
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
        delete queue_;
        queue_ = nullptr;
    });
}

} // namespace kavori::ui
