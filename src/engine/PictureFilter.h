#pragma once
// Decoded pictures made ready for scaling: turned upright when the container
// says the picture is to be shown rotated (a quarter or half turn), and
// deinterlaced with a motion-adaptive filter (FFmpeg's bwdif, one picture per
// frame) when the source is interlaced, so that the two fields of a moving
// object are not scaled into one picture with a double edge. Built from
// libavfilter; pictures keep their timestamps. Engine-internal.
#include <string>

#include "engine/FFmpegWrappers.h"

namespace kavori {

// The filter chain for a clockwise turn (0, 90, 180, 270) and deinterlacing;
// empty when the pictures pass unchanged.
std::string PictureFilterChain(int rotation, bool deinterlace);

class TPictureFilter {
public:
    // rotation: clockwise degrees; deinterlace: the source is interlaced (only
    // pictures marked interlaced are deinterlaced). timeBase: the pictures'
    // timestamps.
    TPictureFilter(int rotation, bool deinterlace, AVRational timeBase);
    bool Active() const { return !chain_.empty(); }

    // Hands a picture over (none: the end, the filter gives out what it holds).
    // Throws KavoriError when the filter cannot be built for the picture.
    void Push(const AVFrame* picture);
    // The next filtered picture into `out` (its timestamp on the time base
    // given at construction); false when there is none yet.
    bool Pull(AVFrame* out);

private:
    void Build(const AVFrame* picture);

    std::string chain_;
    AVRational timeBase_;
    ff::FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
};

} // namespace kavori
