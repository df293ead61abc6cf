#pragma once
// The arithmetic and naming rules of a conversion job: the audio estimate, the
// video bit rate, the project name and the output folder. Pure functions, so
// that both front ends and the tests share them.
#include <cstdint>
#include <string>
#include <vector>

namespace kavori {

struct TSegmentData;

// Estimated bytes of a segment's sound: whole milliseconds × R / 8 with R in
// kbit/s from the segment's audio format (see SegmentAudioRate).
int64_t SegmentAudioBytes(const TSegmentData& segment);
// R in kbit/s: automatic/AC-3: 192 per entry with exactly 2 channels, 448 per
// other entry (the video entry included); MPEG: 192 once; PCM: 768 × channels
// summed; anything else 0.
int64_t SegmentAudioRate(const TSegmentData& segment);

struct TBitrateDecision {
    int64_t Rate = 0;  // bit/s
    bool Clamped = false;
};
// (videoBudget div totalMs) × 8000, then floor at minRate, else ceiling at maxRate.
TBitrateDecision ComputeVideoBitrate(int64_t videoBudget, int64_t totalMs, int32_t minRate, int32_t maxRate);

// Chapters closer together than this are one chapter on the disc: a cell
// begins only where a new VOBU begins, and a VOBU lasts at least 0.4 s.
inline constexpr double MinChapterGapSeconds = 1.0;

// The chapters of a title on the disc, from a segment's chapter times (days).
struct TDiscChapters {
    std::vector<double> Times;  // ascending, the first at 0
    bool StartAdded = false;    // the first chapter lay MinChapterGapSeconds or more in: a chapter at 0 was added
    int Merged = 0;             // chapters less than MinChapterGapSeconds after the one kept before them
};
// Sorts the times and makes the title begin with a chapter at 0 (without
// one the pictures before the first chapter would belong to no cell and
// never play): a first chapter less than MinChapterGapSeconds in is moved to
// 0, a later one gets a chapter at 0 before it, an empty list becomes one
// chapter at 0. Then every chapter that follows the chapter kept before it
// by less than MinChapterGapSeconds is merged into that one.
TDiscChapters DiscChapters(const std::vector<double>& times);

// The name used when the first file's name gives no usable folder name
// (".avi", only blanks, "." or "..").
extern const char* const FallbackProjectName;

// The first segment's file name without folder and extension, trimmed of
// blanks; FallbackProjectName when that is empty or a dot name.
std::string ProjectNameFromFile(const std::string& file);

// workingFolder + separator + projectName + "/VIDEO_TS". When that path has
// 256 characters or more the project-name part is shortened (by whole UTF-8
// characters) so that the longest file name written inside, "/VIDEO_TS.BUP"
// and "/VTS_99_9.VOB" alike, still ends the path below 256 characters; but
// it keeps at least its first MinProjectNameBytes bytes (whole characters),
// so that a deep working folder still gives a folder named after the video
// (the path then passes 256 characters, which the system takes).
inline constexpr size_t MinProjectNameBytes = 32;
std::string OutputFolderFor(const std::string& workingFolder, const std::string& projectName);

// The project folder: the output folder without its last part "/VIDEO_TS".
std::string ProjectFolderOf(const std::string& outputFolder);

// True when `projectFolder` may be erased by the overwrite step: a real
// folder (not a symbolic link) strictly inside `workingFolder`.
bool IsErasableProjectFolder(const std::string& workingFolder, const std::string& projectFolder);

} // namespace kavori
