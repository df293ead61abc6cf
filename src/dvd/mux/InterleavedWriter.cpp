/*
 * Keeps one FIFO per stream. Write appends a packet and then calls ReleaseOne until it refuses,
 * and Flush calls it with flushing set until every queue is empty. Each call hands at most one
 * packet to the sink: the queue head with the smallest order time.
 */
#include "dvd/mux/InterleavedWriter.h"

#include <limits>

namespace kavori {

// The lambda holds the muxer by reference, so the muxer must outlive this writer.
TInterleavedWriter::TInterleavedWriter(TDvdMuxer& muxer, int streamCount)
    : TInterleavedWriter([&muxer](const TMuxPacket& p) { muxer.WritePacket(p); }, streamCount) {}

// A negative stream count leaves no queues, so every later Write is dropped.
TInterleavedWriter::TInterleavedWriter(std::function<void(const TMuxPacket&)> sink, int streamCount)
    : sink_(std::move(sink)), queues_(size_t(streamCount > 0 ? streamCount : 0)) {}

int TInterleavedWriter::QueuedPackets() const {
    size_t n = 0;
    for (const auto& q : queues_) n += q.size();
    return int(n);
}

bool TInterleavedWriter::ReleaseOne(bool flushing) {
    int best = -1;
    int64_t bestTime = std::numeric_limits<int64_t>::max();
    int64_t lastTime = std::numeric_limits<int64_t>::min();
    bool allHave = true;
    for (size_t i = 0; i < queues_.size(); ++i) {
        const auto& q = queues_[i];
        if (q.empty()) {
            allHave = false;
            continue;
        }
        const int64_t t = OrderTime(q.front());
        // Strict less-than: on equal times the lower stream index wins.
        if (best < 0 || t < bestTime) {
            best = int(i);
            bestTime = t;
        }
        const int64_t last = OrderTime(q.back());
        if (last > lastTime) lastTime = last;
    }
    if (best < 0) return false;
    bool release = flushing || allHave;
    // Example with the default delta of 900000 ticks: heads at 0 and a tail at 900001 force a
    // release even while some queue is empty.
    if (!release && maxDelta_ > 0 && bestTime != kNoTimestamp && lastTime - bestTime > maxDelta_) release = true;
    if (!release) return false;
    TMuxPacket p = std::move(queues_[size_t(best)].front());
    queues_[size_t(best)].pop_front();
    sink_(p);
    return true;
}

void TInterleavedWriter::Write(TMuxPacket packet) {
    if (packet.StreamIndex < 0 || size_t(packet.StreamIndex) >= queues_.size()) return;
    queues_[size_t(packet.StreamIndex)].push_back(std::move(packet));
    while (ReleaseOne(false)) {
    }
}

void TInterleavedWriter::Flush() {
    while (ReleaseOne(true)) {
    }
}

} // namespace kavori
