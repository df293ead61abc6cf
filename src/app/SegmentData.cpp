/*
 * Counts and locates audio streams, the entries with a non-zero channel count, by scanning Streams
 * in file order.
 */
#include "app/SegmentData.h"

namespace kavori {

int TSegmentData::AudioStreamCount() const {
    int n = 0;
    for (const TStreamEntry& s : Streams)
        if (s.Channels != 0) ++n;
    return n;
}

int TSegmentData::AudioStreamIndex(int k) const {
    if (k < 0) return -1;
    for (size_t i = 0; i < Streams.size(); ++i)
        if (Streams[i].Channels != 0 && k-- == 0) return int(i);
    return -1;
}

} // namespace kavori
