#pragma once
// The latest preview picture of a running conversion, handed from the
// encoder's picture thread to the owner thread. The picture thread stores
// each picture (one copy, under a lock) and is told whether the owner must
// be notified; the owner takes the newest picture when the notice arrives.
// Pictures stored while a notice is pending replace each other: the owner
// sees the newest one, never a stale queue of them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kavori {

// The picture's shape as the encoder announced it.
struct TPictureFormat {
    int Width = 0;
    int Height = 0;
    int Rate = 0;
    int AspectNum = 0;
    int AspectDen = 0;
    bool operator==(const TPictureFormat&) const = default;
};

// What the owner thread takes: a format change and/or a picture.
struct TTakenPicture {
    bool FormatChanged = false;
    TPictureFormat Format;
    bool HasPicture = false;
    std::vector<uint8_t> Bgra;   // Format.Width * Format.Height * 4 bytes
    int64_t Counter = 0;
};

class TLatestPicture {
public:
    // Picture thread. Each returns true when the owner has to be notified
    // (no notice is pending yet); false when a pending notice covers it.
    bool StoreFormat(const TPictureFormat& format);
    bool StorePicture(const uint8_t* bgra, int64_t counter);

    // Owner thread: what was stored since the last Take. `out.Bgra` keeps
    // its capacity between calls when the caller reuses `out`.
    void Take(TTakenPicture& out);

    // Forgets a stored picture and format (a new run starts).
    void Reset();

private:
    bool Notice();

    std::mutex mutex_;
    TPictureFormat format_;
    bool formatChanged_ = false;
    std::vector<uint8_t> bgra_;
    bool hasPicture_ = false;
    int64_t counter_ = 0;
    std::atomic<bool> noticePending_{false};
};

} // namespace kavori
