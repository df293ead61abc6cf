#include "dvd/mux/Pulldown.h"

#include <algorithm>
#include <vector>

namespace kavori {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtension = 0xB5;
constexpr uint8_t kGroupOfPictures = 0xB8;
constexpr uint8_t kPicture = 0x00;
constexpr int kSequenceExtension = 1;
constexpr int kPictureCodingExtension = 8;
constexpr uint8_t kRateFilm = 1;  // 24000/1001
constexpr uint8_t kRateNtsc = 4;  // 30000/1001

} // namespace

int64_t PulldownFieldsBefore(int64_t n) {
    const int64_t pairs = FloorDiv(n, 2);
    return pairs * 5 + (n - pairs * 2) * 3;
}

int64_t PulldownTicks(int64_t n) { return FloorDiv(PulldownFieldsBefore(n) * 3003, 2); }

int64_t PulldownFrames(int64_t n) { return FloorDiv(PulldownFieldsBefore(n) + 1, 2); }

void PulldownFlagsOf(int64_t n, bool& topFieldFirst, bool& repeatFirstField) {
    const int64_t phase = n - FloorDiv(n, 4) * 4;
    topFieldFirst = phase == 0 || phase == 3;
    repeatFirstField = phase == 0 || phase == 2;
}

int SetPulldownFlags(uint8_t* data, size_t size, int64_t displayIndex) {
    if (!data) return 0;
    bool tff = false, rff = false;
    PulldownFlagsOf(displayIndex, tff, rff);
    // Two passes: the headers are checked before any byte changes.
    struct Edit {
        size_t at;
        uint8_t mask;
        uint8_t value;
    };
    std::vector<Edit> edits;
    int pictures = 0;
    size_t gop = 0; // offset of a GOP header's time code, 0: none
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        // The first slice ends the headers.
        if (code >= 0x01 && code <= 0xAF) break;
        if (code == kGroupOfPictures) {
            if (i + 8 > size) return -1;
            gop = i + 4;
        } else if (code == kPicture && gop != 0) {
            // The GOP's time code: the 29.97 frames shown before its first
            // picture in display order (this picture's temporal_reference
            // pictures before it), counted at 30 to the second, no drop frame.
            if (i + 6 > size) return -1;
            const int reference = data[i + 4] << 2 | data[i + 5] >> 6;
            const int64_t frames = std::max<int64_t>(0, PulldownFrames(displayIndex - reference));
            const uint32_t timeCode = uint32_t(frames / 108000 % 24) << 19 | uint32_t(frames / 1800 % 60) << 13 |
                                      1u << 12 | uint32_t(frames / 30 % 60) << 6 | uint32_t(frames % 30);
            const uint32_t old = uint32_t(data[gop]) << 24 | uint32_t(data[gop + 1]) << 16 |
                                 uint32_t(data[gop + 2]) << 8 | data[gop + 3];
            const uint32_t value = timeCode << 7 | (old & 0x7F); // closed_gop, broken_link kept
            for (size_t b = 0; b < 4; ++b) edits.push_back({gop + b, 0xFF, uint8_t(value >> (24 - 8 * b))});
            gop = 0;
        } else if (code == kSequenceHeader) {
            // horizontal size (12), vertical size (12), aspect (4), frame_rate_code (4)
            if (i + 8 > size) return -1;
            const uint8_t rate = data[i + 7] & 0x0F;
            if (rate != kRateFilm && rate != kRateNtsc) return -1;
            edits.push_back({i + 7, 0x0F, kRateNtsc});
        } else if (code == kExtension && i + 5 <= size) {
            const int id = data[i + 4] >> 4;
            if (id == kSequenceExtension) {
                // id (4), profile_and_level (8), progressive_sequence (1)
                if (i + 6 > size) return -1;
                edits.push_back({i + 5, 0x08, 0x00});
            } else if (id == kPictureCodingExtension) {
                // id (4), f_codes (16), intra_dc_precision (2), picture_structure (2),
                // top_field_first, frame_pred_frame_dct, concealment_motion_vectors,
                // q_scale_type, intra_vlc_format, alternate_scan, repeat_first_field,
                // chroma_420_type, progressive_frame
                if (i + 9 > size) return -1;
                const int structure = data[i + 6] & 0x03;
                const bool framePredFrameDct = (data[i + 7] & 0x40) != 0;
                if (structure != 3 || !framePredFrameDct) return -1;
                edits.push_back({i + 7, 0x83, uint8_t((tff ? 0x80 : 0) | (rff ? 0x02 : 0) | 0x01)});
                edits.push_back({i + 8, 0x80, 0x80});
                ++pictures;
            }
        }
        i += 3;
    }
    for (const Edit& e : edits) data[e.at] = uint8_t((data[e.at] & ~e.mask) | e.value);
    return pictures;
}

} // namespace kavori
