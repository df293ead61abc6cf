#include "dvd/mux/Pulldown.h"

#include "dvd/mux/Mpeg2VideoHeaders.h"
#include "dvd/mux/TimeCode.h"

#include <algorithm>
#include <vector>

namespace kavori {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Extension ids and frame rate codes of ISO/IEC 13818-2.
constexpr int kSequenceExtension = 1;
constexpr int kPictureCodingExtension = 8;
constexpr uint8_t kRateFilm = 1; // frame_rate_code of 24000/1001
constexpr uint8_t kRateNtsc = 4; // frame_rate_code of 30000/1001

// Byte offsets from the start code's first byte, and the bits there.
// Sequence header: horizontal size (12), vertical size (12), aspect (4), frame_rate_code (4).
constexpr size_t kRateCodeByte = 7;
constexpr uint8_t kRateCodeMask = 0x0F;
// Extensions: the extension id in the high nibble of the first byte after the start code.
constexpr size_t kExtensionIdByte = 4;
// Sequence extension: id (4), profile_and_level (8), progressive_sequence.
constexpr size_t kProgressiveSequenceByte = 5;
constexpr uint8_t kProgressiveSequence = 0x08;
// Picture coding extension: id (4), f_codes (16), intra_dc_precision (2),
// picture_structure (2), then top_field_first, frame_pred_frame_dct,
// concealment_motion_vectors, q_scale_type, intra_vlc_format,
// alternate_scan, repeat_first_field, chroma_420_type | progressive_frame.
constexpr size_t kPictureStructureByte = 6;
constexpr uint8_t kPictureStructureMask = 0x03;
constexpr uint8_t kFramePicture = 3;
constexpr size_t kFieldFlagsByte = 7;
constexpr uint8_t kTopFieldFirst = 0x80, kFramePredFrameDct = 0x40, kRepeatFirstField = 0x02,
                  kChroma420Type = 0x01;
constexpr size_t kProgressiveFrameByte = 8;
constexpr uint8_t kProgressiveFrame = 0x80;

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
    using namespace mpeg2video;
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
    // The GOP's time code: the 29.97 frames shown before its first picture in
    // display order (this picture's temporal_reference pictures before it).
    size_t gop = 0;
    int reference = 0;
    const int gopFound = FindGopTimeCode(data, size, gop, reference);
    if (gopFound < 0) return -1;
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        // The first slice ends the headers.
        if (code >= kFirstSlice && code <= kLastSlice) break;
        if (code == kSequenceHeader) {
            if (i + kRateCodeByte + 1 > size) return -1;
            const uint8_t rate = data[i + kRateCodeByte] & kRateCodeMask;
            if (rate != kRateFilm && rate != kRateNtsc) return -1;
            edits.push_back({i + kRateCodeByte, kRateCodeMask, kRateNtsc});
        } else if (code == kExtension && i + kExtensionIdByte + 1 <= size) {
            const int id = data[i + kExtensionIdByte] >> 4;
            if (id == kSequenceExtension) {
                if (i + kProgressiveSequenceByte + 1 > size) return -1;
                edits.push_back({i + kProgressiveSequenceByte, kProgressiveSequence, 0});
            } else if (id == kPictureCodingExtension) {
                if (i + kProgressiveFrameByte + 1 > size) return -1;
                // Only a frame picture coded with frame prediction and frame
                // DCT only: its macroblocks read the same whatever
                // progressive_sequence says.
                const int structure = data[i + kPictureStructureByte] & kPictureStructureMask;
                const bool framePredFrameDct = (data[i + kFieldFlagsByte] & kFramePredFrameDct) != 0;
                if (structure != kFramePicture || !framePredFrameDct) return -1;
                edits.push_back({i + kFieldFlagsByte, uint8_t(kTopFieldFirst | kRepeatFirstField | kChroma420Type),
                                 uint8_t((tff ? kTopFieldFirst : 0) | (rff ? kRepeatFirstField : 0) | kChroma420Type)});
                edits.push_back({i + kProgressiveFrameByte, kProgressiveFrame, kProgressiveFrame});
                ++pictures;
            }
        }
        i += 3;
    }
    for (const Edit& e : edits) data[e.at] = uint8_t((data[e.at] & ~e.mask) | e.value);
    if (gopFound) WriteGopTimeCode(data, gop, PulldownFrames(displayIndex - reference), 30);
    return pictures;
}

} // namespace kavori
