#pragma once
// One segment of the project: an input video file with what its probe
// reported, one language per stream, its subtitle channels and chapters.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ChaptersList.h"
#include "app/Stt.h"

namespace kavori {

struct TStreamEntry {
    std::string Description;  // the media library's one-line description
    int32_t Channels = 0;     // 0 for the selected video stream and streams without sound
};

constexpr int MaxAudioDelays = 8;

struct TSegmentData {
    std::string File;      // full path of the input file
    std::string FileType;  // short name of the container format, or "unknown"
    double Duration = 0;   // days
    // Bytes on disk (every file of a split recording), measured by the
    // probe; -1 when not known.
    int64_t SourceBytes = -1;
    float AspectRatio = 0; // display aspect ratio of the video
    std::array<int32_t, MaxAudioDelays> AudioDelays{};  // ms, k-th audio stream
    std::vector<TStreamEntry> Streams;                  // file order
    std::vector<std::string> Languages;                 // two-letter code per stream
    TSttList Subtitles;
    TChaptersList Chapters;
    // The chapters are still the automatic ones (none added, moved or
    // removed by hand since the segment was made).
    bool ChaptersAutomatic = true;
    uint8_t AudioFormat = 0;  // Aud_format when created: 0 automatic, 1 AC-3, 2 MPEG, 3 PCM

    // Audio streams are the entries with a non-zero channel count, counted in
    // file order.
    int AudioStreamCount() const;
    // Index into Streams/Languages of the k-th audio stream, -1 when none.
    int AudioStreamIndex(int k) const;
};

} // namespace kavori
