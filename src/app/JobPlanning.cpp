/*
 * Holds the arithmetic and naming steps of a job as free functions that share no state. They cover
 * the audio size estimate from a segment's format, the video rate from the budget, and the disc's
 * chapter list. They also derive the project name, output folder and project folder from the first
 * file and the working folder. Only IsErasableProjectFolder looks at the file system.
 */
#include "app/JobPlanning.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/SegmentData.h"
#include "support/FileUtils.h"
#include "support/TextUtils.h"

namespace fs = std::filesystem;

namespace kavori {

const char* const FallbackProjectName = "DVD";

namespace {
// Longest name written inside the output folder, with its separator.
constexpr size_t kLongestInnerName = sizeof("/VIDEO_TS.BUP") - 1;
// When a path reaches this length, OutputFolderFor shortens its project-name part.
constexpr size_t kPathLimit = 256;
const std::string kVideoTs = "/VIDEO_TS";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

int64_t SegmentAudioRate(const TSegmentData& segment) {
    int64_t r = 0;
    switch (segment.AudioFormat) {
    case 0:
    case 1:
        // AC-3 streams of 2 and 6 channels give 192 + 448 = 640 kbit/s.
        for (const auto& e : segment.Streams) r += e.Channels == 2 ? 192 : 448;
        return r;
    case 2:
        return 192;
    case 3:
        // Two stereo streams give 768 × 2 + 768 × 2 = 3072 kbit/s.
        for (const auto& e : segment.Streams) r += 768 * int64_t(e.Channels);
        return r;
    default:
        return 0;
    }
}

int64_t SegmentAudioBytes(const TSegmentData& segment) {
    // Milliseconds times kbit/s gives bits, so one hour (3,600,000 ms) at 192 kbit/s gives
    // 3,600,000 × 192 / 8 = 86,400,000 bytes.
    int64_t ms = int64_t(segment.Duration * 86400000.0);
    return ms * SegmentAudioRate(segment) / 8;
}

TBitrateDecision ComputeVideoBitrate(int64_t videoBudget, int64_t totalMs, int32_t minRate, int32_t maxRate) {
    TBitrateDecision d;
    // The division comes first: 4,000,000,000 bytes over 7,200,000 ms gives 555 bytes per ms,
    // which times 8000 is 4,440,000 bit/s. A budget or length of 0 or less gives 0, which the
    // floor below raises to minRate when minRate is above 0.
    d.Rate = totalMs > 0 && videoBudget > 0 ? (videoBudget / totalMs) * 8000 : 0;
    if (d.Rate < minRate) {
        d.Rate = minRate;
        d.Clamped = true;
    } else if (d.Rate > maxRate) {
        d.Rate = maxRate;
        d.Clamped = true;
    }
    return d;
}

TDiscChapters DiscChapters(const std::vector<double>& times) {
    TDiscChapters d;
    std::vector<double> sorted;
    for (double t : times)
        if (std::isfinite(t)) sorted.push_back(std::max(t, 0.0));
    std::stable_sort(sorted.begin(), sorted.end());
    // The gap is expressed in days, like the times: 1 s is 1/86400 day.
    const double gap = MinChapterGapSeconds / 86400.0;
    d.Times.push_back(0);
    if (sorted.empty()) return d;
    // A first chapter within the gap is the title's start itself; a later
    // one follows a chapter at 0.
    size_t i = 0;
    if (sorted.front() < gap) ++i;
    else d.StartAdded = true;
    for (; i < sorted.size(); ++i) {
        // Each time is measured against the last chapter kept. For example, times of 0.5 s, 10 s
        // and 10.4 s give Times {0, 10 s} with Merged 1, the 0.5 s chapter being taken as the
        // start.
        if (sorted[i] - d.Times.back() < gap) ++d.Merged;
        else d.Times.push_back(sorted[i]);
    }
    return d;
}

std::string ProjectNameFromFile(const std::string& file) {
    std::string name = Trim(ExtractFileNameNoExt(file));
    if (name.empty() || name == "." || name == "..") return FallbackProjectName;
    return name;
}

std::string OutputFolderFor(const std::string& workingFolder, const std::string& projectName) {
    std::string base = IncludeTrailingSeparator(workingFolder);
    std::string name = projectName;
    std::string path = base + name + kVideoTs;
    // A 100-character base leaves 255 − (100 + 9 + 13) = 133 bytes for the name. A 240-character
    // base leaves none, so the 32-byte minimum is kept.
    if (path.size() >= kPathLimit) {
        size_t fixed = base.size() + kVideoTs.size() + kLongestInnerName;
        size_t room = fixed < kPathLimit - 1 ? kPathLimit - 1 - fixed : 0;
        // A working folder that deep leaves little room: the path goes past
        // 256 characters (the system takes longer paths) rather than the
        // folder losing the video's name.
        name = Trim(Utf8Prefix(name, std::max(room, MinProjectNameBytes)));
        // Shortening can leave only blanks or a dot name, so the same fallback as in
        // ProjectNameFromFile applies.
        if (name.empty() || name == "." || name == "..") name = FallbackProjectName;
        path = base + name + kVideoTs;
    }
    return path;
}

std::string ProjectFolderOf(const std::string& outputFolder) {
    // Only an exact "/VIDEO_TS" ending is removed; any other path comes back unchanged.
    if (outputFolder.size() >= kVideoTs.size() &&
        outputFolder.compare(outputFolder.size() - kVideoTs.size(), kVideoTs.size(), kVideoTs) == 0)
        return outputFolder.substr(0, outputFolder.size() - kVideoTs.size());
    return outputFolder;
}

bool IsErasableProjectFolder(const std::string& workingFolder, const std::string& projectFolder) {
    std::error_code ec;
    if (workingFolder.empty() || projectFolder.empty()) return false;
    // symlink_status does not follow links, so a project folder that is a symbolic link fails here
    // even when it points to a directory.
    fs::file_status st = fs::symlink_status(projectFolder, ec);
    if (ec || !fs::is_directory(st)) return false;
    fs::path work = fs::weakly_canonical(workingFolder, ec);
    if (ec) return false;
    // The folder's parent, resolved, must be the working folder: the project
    // folder itself is taken as written (it is not a link, checked above).
    fs::path proj = fs::path(projectFolder).lexically_normal();
    // "work/name/" normalises to an empty filename, and stepping to the parent path makes it
    // "work/name".
    if (proj.filename().empty()) proj = proj.parent_path();
    fs::path parent = fs::weakly_canonical(proj.parent_path(), ec);
    if (ec) return false;
    std::string leaf = proj.filename().string();
    // Rejects leaves that would put the folder at or above the working folder.
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    // Both sides are resolved with weakly_canonical, so links or ".." in either path still compare
    // equal when they lead to the same place.
    return parent == work;
}

} // namespace kavori
