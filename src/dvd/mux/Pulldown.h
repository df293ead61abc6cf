#pragma once
// Film stored as 24000/1001 pictures a second in a 29.97 frames-a-second
// (NTSC) MPEG-2 stream: the pictures are coded progressive and the decoder
// repeats fields by flag (2:3 pulldown). In display order picture n shows
// three fields when n is even and two when it is odd; its
// (top_field_first, repeat_first_field) pair cycles through (1,1), (0,0),
// (0,1), (1,0), so that top and bottom fields keep alternating on the screen.
// A field lasts 1501.5 ticks of the 90 kHz clock.
#include <cstddef>
#include <cstdint>

namespace kavori {

// Fields shown before display picture `n` (picture 0 starts at field 0;
// negative `n` counts back with the same cadence).
int64_t PulldownFieldsBefore(int64_t n);
// 90 kHz time of the first field of display picture `n` (rounded down).
int64_t PulldownTicks(int64_t n);
// 29.97 frames shown before display picture `n` (fields / 2, a half frame
// rounded up): time codes and playback times count these.
int64_t PulldownFrames(int64_t n);
// The (top_field_first, repeat_first_field) flags of display picture `n`.
void PulldownFlagsOf(int64_t n, bool& topFieldFirst, bool& repeatFirstField);

// Rewrites, in place, the headers of one coded MPEG-2 picture (with the
// sequence header and extensions that may come before it) for display picture
// `displayIndex`: a sequence header's frame_rate_code becomes 29.97 (4), a
// sequence extension's progressive_sequence 0, a GOP header's time code
// counts the 29.97 frames shown before the group (non-drop), and the picture
// coding extension gets the cadence's top_field_first and repeat_first_field,
// chroma_420_type 1 and progressive_frame 1. The lengths do not change.
// Returns the number of picture coding extensions rewritten: 0 when the data
// holds none, or -1 (nothing changed) when a header is one these flags do not
// fit (a field picture, field prediction, a sequence header of a rate other
// than 23.976 or 29.97).
int SetPulldownFlags(uint8_t* data, size_t size, int64_t displayIndex);

} // namespace kavori
