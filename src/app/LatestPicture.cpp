#include "app/LatestPicture.h"

#include <cstring>

namespace kavori {

bool TLatestPicture::Notice() { return !noticePending_.exchange(true); }

bool TLatestPicture::StoreFormat(const TPictureFormat& format) {
    {
        std::lock_guard guard(mutex_);
        format_ = format;
        formatChanged_ = true;
        // A picture of the old shape is never shown with the new one.
        hasPicture_ = false;
    }
    return Notice();
}

bool TLatestPicture::StorePicture(const uint8_t* bgra, int64_t counter) {
    if (!bgra) return false;
    {
        std::lock_guard guard(mutex_);
        if (format_.Width <= 0 || format_.Height <= 0) return false;
        const size_t bytes = size_t(format_.Width) * size_t(format_.Height) * 4;
        bgra_.resize(bytes);
        std::memcpy(bgra_.data(), bgra, bytes);
        hasPicture_ = true;
        counter_ = counter;
    }
    return Notice();
}

void TLatestPicture::Take(TTakenPicture& out) {
    // Cleared before reading: a picture stored from here on brings a new notice.
    noticePending_ = false;
    std::lock_guard guard(mutex_);
    out.FormatChanged = formatChanged_;
    out.Format = format_;
    out.HasPicture = hasPicture_;
    out.Counter = counter_;
    if (hasPicture_) out.Bgra.swap(bgra_);
    formatChanged_ = false;
    hasPicture_ = false;
}

void TLatestPicture::Reset() {
    std::lock_guard guard(mutex_);
    format_ = {};
    formatChanged_ = false;
    hasPicture_ = false;
    bgra_.clear();
}

} // namespace kavori
