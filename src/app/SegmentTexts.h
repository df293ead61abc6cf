#pragma once
// The texts the project shows: the nodes of the segment tree (shared by the
// window and kavori-cli), the summary lines and sizes as text.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ExtensionFilter.h"  // TTranslateFn
#include "app/SegmentData.h"
#include "support/TextUtils.h"  // SizeText

namespace kavori {


// Nearest fraction num/den of a value with numerator and denominator at most
// `max` (continued fractions).
void NearestFraction(double value, int max, int& num, int& den);

// The file name without folder and extension.
std::string FileTitle(const std::string& path);

// Level 0: "%s - (~ %d min.)".
std::string SegmentNodeText(const TSegmentData& seg, const TTranslateFn& tr = {});
// Level 1: the four groups.
std::string AudioGroupText(const TSegmentData& seg, const TTranslateFn& tr = {});
std::string SubtitlesGroupText(const TSegmentData& seg, const TTranslateFn& tr = {});
std::string ChaptersGroupText(const TSegmentData& seg, const TTranslateFn& tr = {});
std::string SourceDetailsGroupText(const TTranslateFn& tr = {});
// Level 2 entries.
// A stream description with numeric codec tags the way FFmpeg's tools print
// a tag that is no readable text: "mp3 (U[0][0][0] / 0x0055)" reads
// "mp3 (0x0055)"; readable tags ("avc1 / 0x31637661") stay.
std::string ReadableCodecTags(const std::string& description);
std::string AudioEntryText(const TSegmentData& seg, int k);  // k-th audio stream
std::string SubtitleEntryText(const TStt& stt);
std::string ChapterEntryText(int index, double position);    // index from 0
// The details: file type, duration, aspect ratio, automatic size, stream
// count, then one line per stream.
std::vector<std::string> DetailTexts(const TSegmentData& seg, const TTranslateFn& tr = {});

struct TTreeNodeText {
    int Level;         // 0 segment, 1 group, 2 entry
    std::string Text;
    std::string Hint;  // the full path on segment nodes
};
// Every node of a segment's subtree in tree order.
std::vector<TTreeNodeText> SegmentTreeTexts(const TSegmentData& seg, const TTranslateFn& tr = {});

} // namespace kavori
