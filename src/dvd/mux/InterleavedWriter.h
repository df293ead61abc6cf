#pragma once
// Orders the packets of several streams by decoding time before they reach the
// multiplexer, the way FFmpeg's av_interleaved_write_frame does: packets are
// queued per stream and the earliest (by DTS, then stream index) leaves when
// every stream has a packet queued, when the queue spans more than the maximum
// interleave delta (10 s by default, so a silent stream cannot hold the others
// back), or at Flush.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "dvd/mux/DvdMuxer.h"

namespace kavori {

class TInterleavedWriter {
public:
    // `streamCount` streams, numbered as in the muxer's WriteHeader.
    TInterleavedWriter(TDvdMuxer& muxer, int streamCount);
    // Same ordering, packets handed to `sink` instead of a multiplexer.
    TInterleavedWriter(std::function<void(const TMuxPacket&)> sink, int streamCount);

    // Queues the packet and passes every packet that may leave to the muxer.
    // Packets of streams outside 0..streamCount-1 are dropped.
    void Write(TMuxPacket packet);
    // Passes every queued packet to the muxer in order (call before WriteTrailer).
    void Flush();

    void SetMaxInterleaveDelta(int64_t ticks) { maxDelta_ = ticks; }
    int QueuedPackets() const;

private:
    static int64_t OrderTime(const TMuxPacket& p) { return p.Dts != kNoTimestamp ? p.Dts : p.Pts; }
    bool ReleaseOne(bool flushing);

    std::function<void(const TMuxPacket&)> sink_;
    std::vector<std::deque<TMuxPacket>> queues_;
    int64_t maxDelta_ = 10 * 90000;
};

} // namespace kavori
