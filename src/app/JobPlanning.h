#pragma once
// The arithmetic and naming rules of a conversion job: the audio estimate, the
// video bit rate, the project name and the output folder. Pure functions, so
// that both front ends and the tests share them.
#include <cstdint>
#include <string>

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

// The name used when the first file's name gives no usable folder name
// (".avi", only blanks, "." or "..").
extern const char* const FallbackProjectName;

// The first segment's file name without folder and extension, trimmed of
// blanks; FallbackProjectName when that is empty or a dot name.
std::string ProjectNameFromFile(const std::string& file);

// workingFolder + separator + projectName + "/VIDEO_TS". When that path has
// 256 characters or more the project-name part is shortened (by whole UTF-8
// characters) so that the longest file name written inside, "/VIDEO_TS.BUP"
// and "/VTS_99_9.VOB" alike, still ends the path below 256 characters.
std::string OutputFolderFor(const std::string& workingFolder, const std::string& projectName);

// The project folder: the output folder without its last part "/VIDEO_TS".
std::string ProjectFolderOf(const std::string& outputFolder);

// True when `projectFolder` may be erased by the overwrite step: a real
// folder (not a symbolic link) strictly inside `workingFolder`.
bool IsErasableProjectFolder(const std::string& workingFolder, const std::string& projectFolder);

} // namespace kavori
