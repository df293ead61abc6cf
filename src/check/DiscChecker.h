#pragma once
// The check of a DVD-Video disc as a standalone player reads it: the IFO
// tables and their BUP copies, the VOB files (navigation packs, groups of
// pictures, streams, decoder buffers), the languages, and for an image its
// file systems. Headers only are read; no picture is decoded, and every file
// is read once from start to end in large blocks.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "check/CheckReport.h"

namespace kavori::check {

struct TCheckOptions {
    // Called now and then from the checking thread with the bytes read and
    // the bytes there are to read.
    std::function<void(uint64_t done, uint64_t total)> OnProgress;
    // Set (from any thread) to stop the check; the result says it was cancelled.
    const std::atomic<bool>* Cancel = nullptr;
};

struct TCheckResult {
    bool IsDisc = false;      // false: the path holds no DVD-Video disc
    std::string NotDisc;      // why not, when it is none
    bool Cancelled = false;
    bool Image = false;       // the path was an image file
    uint64_t BytesRead = 0;   // VOB bytes read
    TCheckReport Report;
};

// Checks the disc at `path`: a VIDEO_TS folder, the folder that holds one, or
// an ISO image file.
TCheckResult CheckDisc(const std::filesystem::path& path, const TCheckOptions& options = {});

} // namespace kavori::check
