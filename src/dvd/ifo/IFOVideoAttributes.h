#pragma once
// The attribute block of a management table: video attributes, audio stream
// count and attributes, subpicture stream count and attributes. It lives at
// byte 256 (menu attributes) and, in a title set, at byte 512 (title
// attributes). Both use the same layout: eight audio and 32 subpicture entries.
#include <array>
#include <cstdint>

#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TIFOVideoAttributes : public TIfoPart {
public:
    static constexpr int kVideo = 0;            // 2 bytes
    static constexpr int kAudioCount = 2;       // 2 bytes
    static constexpr int kAudio = 4;            // 8 x 8 bytes
    static constexpr int kAudioSize = 8;
    static constexpr int kSubpictureCount = 84; // 2 bytes
    static constexpr int kSubpicture = 86;      // 32 x 6 bytes
    static constexpr int kSubpictureSize = 6;
    static constexpr int kBlockSize = kSubpicture + 32 * kSubpictureSize;

    explicit TIFOVideoAttributes(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // Byte 0: MPEG-2, PAL (25) or NTSC (30) standard, 16:9 or 4:3; byte 1: 0.
    void SetVideo(int frameRate, bool wide);
    void SetAudioCount(int n) { Fields().put16(kAudioCount, uint16_t(n)); }
    void SetAudio(int i, const std::array<uint8_t, 8>& attributes);
    void SetSubpictureCount(int n) { Fields().put16(kSubpictureCount, uint16_t(n)); }
    void SetSubpicture(int i, const std::array<uint8_t, 6>& attributes);

    // Video attribute byte 0 for a frame-rate class and shape.
    static uint8_t VideoByte(int frameRate, bool wide);

protected:
    void UpdateSize() override;
};

} // namespace kavori
