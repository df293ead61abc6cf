#include "engine/RateModel.h"

#include <algorithm>

namespace kavori {

TVbvModel::TVbvModel(double peakRate, double bufferBits, double frameRate, double initialBits)
    : rate_(peakRate), buffer_(bufferBits), perPicture_(frameRate > 0 ? peakRate / frameRate : 0),
      fullness_(std::clamp(initialBits, 0.0, bufferBits)) {}

bool TVbvModel::Remove(int64_t bits) {
    bool fits = double(bits) <= fullness_;
    if (!fits) {
        ++underflows_;
        missing_ += double(bits) - fullness_;
        // The decoder waits for the rest of the picture: the buffer is empty
        // when it has arrived.
        fullness_ = 0;
    } else {
        fullness_ -= double(bits);
    }
    // A variable-rate buffer stops filling when it is full.
    fullness_ = std::min(buffer_, fullness_ + perPicture_);
    return fits;
}

TQuantiserScalePolicy::TQuantiserScalePolicy(double requestedRate, double peakRate, double frameRate)
    : perPicture_(frameRate > 0 ? requestedRate / frameRate : 0),
      peakPerPicture_(frameRate > 0 ? peakRate / frameRate : 0),
      settle_(frameRate > 0 ? int64_t(kSettleSeconds * frameRate + 0.5) : 250) {}

TQuantiserRange TQuantiserScalePolicy::Coarser(TQuantiserRange r) {
    return r == TQuantiserRange::qr_linear ? TQuantiserRange::qr_nonlinear : TQuantiserRange::qr_softened;
}

int TQuantiserScalePolicy::TopCode(TQuantiserRange r) { return r == TQuantiserRange::qr_linear ? 31 : 28; }

int TQuantiserScalePolicy::ComfortCode(TQuantiserRange r) {
    return r == TQuantiserRange::qr_softened ? 10 : r == TQuantiserRange::qr_nonlinear ? 22 : 0;
}

void TQuantiserScalePolicy::Changed(TQuantiserRange now) {
    current_ = now;
    comfortable_ = 0;
}

bool TQuantiserScalePolicy::Unsustainable(const TPicture& p) const {
    return current_ != TQuantiserRange::qr_softened && !p.Bidirectional && p.QScale >= TopCode(current_) &&
           double(p.Bits) > peakPerPicture_;
}

TQuantiserRange TQuantiserScalePolicy::Next(const TPicture& p) {
    ++pictures_;
    bits_ += double(p.Bits);
    const bool atTop = p.QScale >= TopCode(current_);
    if (current_ == TQuantiserRange::qr_linear && atTop) {
        top_.push_back(p.Bits);
        topBits_ += double(p.Bits);
        if (top_.size() > size_t(kRecentPictures)) {
            topBits_ -= double(top_.front());
            top_.pop_front();
        }
    }
    const bool bufferLow = p.Fullness < p.BufferBits / 2;
    // B pictures reach the top step long before their references do.
    if (!p.Bidirectional && atTop && current_ != TQuantiserRange::qr_softened) {
        // Two buffers above the average with the latest pictures at the top
        // step still above it (below it, the rate control is paying back).
        const bool overspent = current_ == TQuantiserRange::qr_linear &&
                               bits_ - perPicture_ * double(pictures_) > 2 * p.BufferBits &&
                               topBits_ > perPicture_ * double(top_.size());
        if (bufferLow || overspent) return Coarser(current_);
    }
    if (current_ == TQuantiserRange::qr_linear) return current_;
    // Finer again once the pictures have been easy for a while with the
    // buffer comfortable. What was borrowed from the average goes over to the
    // new encoder's rate control.
    if (p.QScale <= ComfortCode(current_) && !bufferLow) ++comfortable_;
    else comfortable_ = 0;
    if (comfortable_ >= settle_)
        return current_ == TQuantiserRange::qr_softened ? TQuantiserRange::qr_nonlinear : TQuantiserRange::qr_linear;
    return current_;
}

} // namespace kavori
