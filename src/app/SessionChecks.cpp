/*
 * Prepares and checks a conversion session. BuildConversionRequest turns the project and settings
 * into one title request per segment, with notes for the user, and the Check functions refuse
 * settings, project sizes, image targets and pseudo-drives before work begins. InputInsideFolder
 * stops inputs that overlap an output folder. TProjectFolderLock holds an exclusive flock on a
 * "<folder>.lock" file for a run. An image is written under a hidden ".part" name that CommitImage
 * syncs and renames into place. A failure comes back as a TStatus with its message, and a default
 * TStatus means success.
 */
#include "app/SessionChecks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/BurnDialogModel.h"
#include "app/JobPlanning.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"
#include "app/Stt.h"
#include "burn/DvdFolderCheck.h"
#include "dvd/mux/VobuCollection.h"
#include "engine/AVConverter.h"
#include "support/FileUtils.h"
#include "support/LogEvent.h"
#include "support/TextUtils.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

constexpr int kMaxTitles = 99;
constexpr int64_t kMaxRate = 9800000;       // bit/s, a DVD's whole mux rate
// The floor for the maximum bit rate and for the average the pictures get in CheckProjectFits.
constexpr int64_t kLowestUsableRate = 100000; // bit/s, the encoder's floor

// The path with symbolic links and dots resolved as far as it exists.
fs::path Canonical(const std::string& path) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and normalises the rest
    // lexically.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal() : p;
}

// A component-wise prefix test, so "/a/bc" is not inside "/a/b", and equal paths count as inside.
bool Inside(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

} // namespace

TConversionRequest BuildConversionRequest(const TProject& project, const TKavoriSettings& settings,
                                          std::vector<TRequestNote>* notes) {
    // When notes is null, the messages are dropped and the request is still built.
    auto note = [&](TSeverity severity, const std::string& format, const TLogArgs& args) {
        if (notes) notes->push_back({severity, FormatOrRaw(format, args)});
    };
    TConversionRequest request;
    request.Settings.TvFmt_Video_Standard = int(settings.TvFmt_Video_Standard);
    request.Settings.TvFmt_TV_Screen = int(settings.TvFmt_TV_Screen);
    TSubtitleFont canvasFont;
    canvasFont.Name = settings.Stt_font_name;
    canvasFont.Size = settings.Stt_font_size;
    // The canvas font's style comes from the settings' FontStyleBit bits, while each subtitle
    // channel below uses its own 1/2/4/8 style bits.
    canvasFont.Bold = (settings.Stt_font_style & FontStyleBit(fsBold)) != 0;
    canvasFont.Italic = (settings.Stt_font_style & FontStyleBit(fsItalic)) != 0;
    canvasFont.Underline = (settings.Stt_font_style & FontStyleBit(fsUnderline)) != 0;
    canvasFont.StrikeOut = (settings.Stt_font_style & FontStyleBit(fsStrikeOut)) != 0;
    for (int k = 0; k < project.Count(); ++k) {
        const TSegmentData& seg = project.Segment(k);
        TTitleRequest title;
        title.File = seg.File;
        title.Name = FileTitle(seg.File);
        title.Duration = seg.Duration;
        title.AudioBytes = SegmentAudioBytes(seg);
        // A source size of -1 (unknown) leaves the title's own default.
        if (seg.SourceBytes >= 0) title.SourceBytes = seg.SourceBytes;
        const TDiscChapters chapters = DiscChapters(seg.Chapters.Values());
        title.Chapters = chapters.Times;
        // Reports the earliest chapter the segment had when DiscChapters added one at the start.
        if (chapters.StartAdded) {
            const std::vector<double>& times = seg.Chapters.Values();
            note(EVT_INFO, "Title %d: its first chapter lies at %s; a chapter at 00:00:00 begins the title",
                 Args(k + 1, SpanText(*std::min_element(times.begin(), times.end()), true)));
        }
        if (chapters.Merged > 0)
            note(EVT_WARNING,
                 "Title %d: %d chapter(s) less than %d second(s) after the chapter before are merged into it "
                 "(a chapter needs at least that much video of its own)",
                 Args(k + 1, chapters.Merged, int(MinChapterGapSeconds)));
        // j counts the audio streams, so the delays are indexed in audio order; streams past the
        // eighth get no delay.
        int j = 0;
        for (size_t s = 0; s < seg.Streams.size(); ++s) {
            if (seg.Streams[s].Channels == 0) continue;
            title.AudioLanguages.push_back(s < seg.Languages.size() ? seg.Languages[s] : std::string());
            int64_t delayMs = j < MaxAudioDelays ? seg.AudioDelays[size_t(j)] : 0;
            // Milliseconds become 90 kHz ticks: 250 ms is 22500.
            title.AudioDelays.push_back(delayMs * 90);
            ++j;
        }
        // The channels that are left out are listed numbered from 1 with their files.
        if (seg.Subtitles.Count() > kMaxSubpictureStreams) {
            // The channels beyond the format's limit are named: the disc lacks them.
            std::string left;
            for (int i = kMaxSubpictureStreams; i < seg.Subtitles.Count(); ++i)
                left += (left.empty() ? "" : ", ") + FormatOrRaw("%d (%s)", Args(i + 1, seg.Subtitles.Items(i).File));
            note(EVT_WARNING,
                 "\"%s\" has %d subtitle channels and a DVD title holds at most %d: subtitle channel(s) %s left out",
                 Args(seg.File, seg.Subtitles.Count(), kMaxSubpictureStreams, left));
        }
        for (int i = 0; i < std::min(seg.Subtitles.Count(), kMaxSubpictureStreams); ++i) {
            const TStt& stt = seg.Subtitles.Items(i);
            TSubtitleChannel ch;
            ch.FileName = stt.File;
            ch.Language = stt.Language;
            ch.Font.Name = stt.FontName;
            ch.Font.Size = stt.FontSize;
            ch.Font.Bold = (stt.Style & 1) != 0;
            ch.Font.Italic = (stt.Style & 2) != 0;
            ch.Font.Underline = (stt.Style & 4) != 0;
            ch.Font.StrikeOut = (stt.Style & 8) != 0;
            ch.Font.Colour = uint32_t(stt.Colour);
            ch.CodePage = stt.CodePage;
            title.Subtitles.push_back(ch);
        }
        title.CanvasFont = canvasFont;
        // The setting is a percentage: 90 becomes 0.9.
        title.SubtitlePosition = settings.Stt_relative_position / 100.0;
        request.Titles.push_back(std::move(title));
    }
    return request;
}

std::string InputInsideFolder(const TConversionRequest& request, const std::string& folder,
                              const std::vector<std::string>& extra) {
    const fs::path outer = Canonical(folder);
    // Overlap either way counts: an input inside the folder, or the folder inside an input's path.
    auto clash = [&](const std::string& file) {
        // Empty names never clash.
        if (file.empty()) return false;
        fs::path p = Canonical(file);
        return Inside(p, outer) || Inside(outer, p);
    };
    std::vector<std::string> files = extra;
    for (const TTitleRequest& title : request.Titles) {
        files.push_back(title.File);
        // The further files of a split recording (name.ts.001, ...).
        for (int n = 1; n <= 999; ++n) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, ".%03d", n);
            std::error_code ec;
            if (!fs::exists(title.File + suffix, ec)) break;
            files.push_back(title.File + suffix);
        }
        for (const TSubtitleChannel& ch : title.Subtitles) files.push_back(ch.FileName);
    }
    for (const std::string& file : files)
        if (clash(file)) return file;
    return {};
}

// A refusal, in words for the user.
static TStatus Refused(const std::string& format, const TLogArgs& args) { return TStatus::Failed(FormatOrRaw(format, args)); }

TStatus CheckConversionSettings(const TKavoriSettings& settings, const TProject& project) {
    // A DVD holds at most 99 titles, so a larger project is refused before any setting is checked.
    if (project.Count() > kMaxTitles)
        return Refused("A DVD holds at most %d titles; the project has %d video files",
                           Args(kMaxTitles, project.Count()));
    // The target size's range is the settings table's, as everywhere.
    const TSettingLimit& target = *SettingLimitOf("Enc_target_size");
    if (settings.Enc_target_size < target.Low || settings.Enc_target_size > target.High)
        return Refused("The target size must be %d to %d MB, not %d MB",
                       Args(target.Low, target.High, settings.Enc_target_size));
    // The minimum may be 0, while the maximum must reach the encoder's floor; both are capped at
    // the DVD mux rate.
    if (settings.Enc_min_bitrate < 0 || settings.Enc_min_bitrate > kMaxRate)
        return Refused("The minimum bit rate must be 0 to %d bit/s, not %d", Args(kMaxRate, settings.Enc_min_bitrate));
    if (settings.Enc_max_bitrate < kLowestUsableRate || settings.Enc_max_bitrate > kMaxRate)
        return Refused("The maximum bit rate must be %d to %d bit/s, not %d",
                           Args(kLowestUsableRate, kMaxRate, settings.Enc_max_bitrate));
    if (settings.Enc_min_bitrate > settings.Enc_max_bitrate)
        return Refused("The minimum bit rate (%d bit/s) is above the maximum (%d bit/s)",
                           Args(settings.Enc_min_bitrate, settings.Enc_max_bitrate));
    return {};
}

TStatus CheckOptionRange(const std::string& storedName, const TKavoriSettings& settings) {
    return CheckSettingValue(settings, storedName);
}

TStatus ApplySettingTexts(TKavoriSettings& settings, const std::vector<std::pair<std::string, std::string>>& nameValues) {
    for (const auto& [name, text] : nameValues) {
        // Pairs are applied in order, and the first failure returns at once, leaving the earlier
        // pairs already set.
        if (TStatus set = settings.TrySetByStoredName(name, text); !set) return set;
        if (TStatus inRange = CheckOptionRange(name, settings); !inRange) return inRange;
    }
    // The bit rates are compared only after every pair is applied, so the minimum and maximum can
    // be given in either order.
    if (settings.Enc_min_bitrate > settings.Enc_max_bitrate)
        return Refused("the minimum bit rate (%d bit/s) is above the maximum (%d bit/s)",
                           Args(settings.Enc_min_bitrate, settings.Enc_max_bitrate));
    return {};
}

TStatus CheckProjectFits(int64_t videoBudget, int64_t totalMs, const TKavoriSettings& settings) {
    if (totalMs <= 0) return {};
    // The bytes per millisecond are truncated before they are turned into bit/s: 4,000,000,000
    // bytes over 7,200,000 ms gives 555, which is 4,440,000 bit/s.
    int64_t average = videoBudget / totalMs * 8000;
    // A minimum bit rate at or above the floor lets the project pass even when the average falls
    // short.
    if (average >= kLowestUsableRate || settings.Enc_min_bitrate >= kLowestUsableRate) return {};
    return Refused("The project is too long for a %d MB disc: its pictures would get %d kbit/s, "
                       "and at least %d kbit/s are needed. Raise the target size or remove video files",
                       Args(settings.Enc_target_size, average / 1000, kLowestUsableRate / 1000));
}

// --- project folder lock ---

std::string TProjectFolderLock::FileName(const std::string& projectFolder) {
    std::string p = projectFolder;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p + ".lock";
}

TStatus TProjectFolderLock::Acquire(const std::string& projectFolder, std::unique_ptr<TProjectFolderLock>& lock) {
    // The lock is cleared first, so a failure always leaves it empty.
    lock.reset();
    const std::string path = FileName(projectFolder);
    std::error_code ec;
    // Creates the folder the lock file lives in; any error here surfaces when open fails.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The loop starts again when the file was replaced between open and flock, up to five
    // attempts.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return TStatus::Failed(
                FormatOrRaw("Cannot create the lock file %s: %s", Args(path, std::string(std::strerror(errno)))));
        // The lock does not block: a lock held by another run is refused at once.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            close(fd);
            if (e == EWOULDBLOCK)
                return TStatus::Failed(FormatOrRaw(
                    "Another conversion is using the folder \"%s\"; try again when it has ended", Args(projectFolder)));
            return TStatus::Failed(FormatOrRaw("Cannot lock %s: %s", Args(path, std::string(std::strerror(e)))));
        }
        // The file may have been removed by the run that held it just
        // before we locked it: hold the file that bears the name.
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            // Stores the holder's process id in the file; a failed write still keeps the lock.
            std::string pid = std::to_string(getpid()) + "\n";
            if (ftruncate(fd, 0) == 0) (void)!write(fd, pid.data(), pid.size());
            lock.reset(new TProjectFolderLock(fd, path));
            return {};
        }
        // The lock was taken on a file that no longer bears the name, so it is closed and the name
        // is opened again.
        close(fd);
    }
    return TStatus::Failed(FormatOrRaw("Cannot lock %s", Args(path)));
}

TProjectFolderLock::~TProjectFolderLock() {
    // Removed while still held, so that a run waiting for it takes the file
    // that bears the name, never this one.
    unlink(path_.c_str());
    // Closing the descriptor releases the flock.
    close(fd_);
}

// --- image target ---

TStatus CheckImageNode(const std::string& imagePath) {
    if (imagePath.empty()) return TStatus::Failed("No image file named");
    // The node the name leads to, through any symbolic link: a device is
    // never replaced, written to or removed.
    struct stat st {};
    // stat follows links, so a link to a device is refused, and a name that does not exist passes.
    if (stat(imagePath.c_str(), &st) == 0) {
        std::string kind = NodeKind(st.st_mode);
        if (!kind.empty()) return Refused("Cannot write an image file at %s: it is %s", Args(imagePath, kind));
    }
    const std::string temp = ImageTemporaryName(imagePath);
    // The temporary name is checked with lstat: even a symbolic link there is refused, since the
    // ".part" file is written, replaced and removed.
    if (lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::string kind = S_ISLNK(st.st_mode) ? std::string("a symbolic link") : NodeKind(st.st_mode);
        return Refused("Cannot write an image file at %s: its temporary name %s is %s", Args(imagePath, temp, kind));
    }
    return {};
}

TStatus CheckPseudoDriveTarget(const std::string& device) {
    const std::string prefix = "stdio:";
    // Only "stdio:" devices are checked; any other device passes.
    if (device.rfind(prefix, 0) != 0) return {};
    const std::string path = device.substr(prefix.size());
    if (const std::string kind = NonFileKind(path); !kind.empty())
        return Refused("Cannot write to the pseudo-drive %s: it is %s, not an ordinary file",
                       Args(MessageValue(device), kind));
    return {};
}

TStatus CheckImageTarget(const std::string& imagePath, const std::string& burnFolder) {
    if (TStatus node = CheckImageNode(imagePath); !node) return node;
    fs::path image = Canonical(imagePath);
    fs::path folder = Canonical(burnFolder);
    // An image inside the folder it is made from is refused.
    if (Inside(image, folder))
        return Refused("The image file \"%s\" would be inside the folder being burnt", Args(image.string()));
    std::error_code ec;
    if (!fs::is_directory(image.parent_path(), ec))
        return Refused("Cannot write an image file at %s: no folder %s",
                           Args(image.string(), image.parent_path().string()));
    // The system's own reason, before any work: a read-only or full file
    // system is no medium problem.
    const std::string dir = image.parent_path().string();
    if (access(dir.c_str(), W_OK) != 0)
        return Refused("Cannot write the image in %s: %s", Args(dir, std::string(std::strerror(errno))));
    struct statvfs fsInfo {};
    if (statvfs(dir.c_str(), &fsInfo) == 0) {
        // f_bavail counts the blocks open to unprivileged users.
        uint64_t freeBytes = uint64_t(fsInfo.f_bavail) * fsInfo.f_frsize;
        uint64_t folderBytes = FolderSize(burnFolder);
        // The file system of the image adds its own tables: about a megabyte.
        uint64_t needed = folderBytes == UINT64_MAX ? 0 : folderBytes + 1048576;
        std::error_code sec;
        uint64_t replaced = fs::is_regular_file(image, sec) ? fs::file_size(image, sec) : 0;
        // The bytes of an image file about to be replaced count as free: needing 4.2 GB with 3 GB
        // free passes when the old image holds 1.5 GB.
        if (needed > freeBytes + (sec ? 0 : replaced))
            return Refused("Not enough space for the image in %s: about %s needed, %s free",
                               Args(dir, SizeText(needed), SizeText(freeBytes)));
    }
    return {};
}

std::string ImageTemporaryName(const std::string& imagePath) {
    fs::path p = fs::absolute(imagePath).lexically_normal();
    // The hidden name lies in the same folder as the image, so the rename stays on one file
    // system: "/out/disc.iso" gives "/out/.disc.iso.part".
    return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

TStatus CommitImage(const std::string& imagePath) {
    const std::string temp = ImageTemporaryName(imagePath);
    const std::string target = fs::absolute(imagePath).lexically_normal().string();
    auto fail = [&](TStatus failure) {
        // Every failure path removes the temporary file.
        RemoveImageTemporary(imagePath);
        return failure;
    };
    // What took the name while the image was written is never replaced
    // unless it is an ordinary file.
    if (TStatus node = CheckImageNode(imagePath); !node) return fail(node);
    // The bytes are on the disk before the name says the image is whole.
    int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        std::string reason = std::strerror(errno);
        if (fd >= 0) close(fd);
        return fail(Refused("Cannot write the image %s: %s", Args(imagePath, reason)));
    }
    close(fd);
    // rename replaces an existing image at the target name in a single step.
    if (rename(temp.c_str(), target.c_str()) != 0)
        return fail(Refused("Cannot name the image %s: %s", Args(imagePath, std::string(std::strerror(errno)))));
    // And the new name is on the disk too.
    int dir = open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return {};
}

void RemoveImageTemporary(const std::string& imagePath) {
    // Only what this program writes there: an ordinary file.
    const std::string temp = ImageTemporaryName(imagePath);
    struct stat st {};
    if (lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(temp.c_str());
}

char WriterLetterFor(const std::string& device, const std::vector<TWriterSlot>& writers) {
    for (const TWriterSlot& w : writers) {
        // A one-character device is matched against a writer's letter after being upper-cased;
        // longer devices must equal the address exactly. The result is 0 when no writer matches.
        const bool byLetter =
            device.size() == 1 && std::toupper(static_cast<unsigned char>(device[0])) == static_cast<unsigned char>(w.Letter);
        if (byLetter || (device.size() > 1 && device == w.Address)) return w.Letter;
    }
    return 0;
}

TStatus CheckDvdFolderAgainstIfo(const std::string& folder) {
    // A folder without files or without its IFO/BUP pairs ends with the
    // engine's own completion status; the addresses are checked once those
    // are there. An entry named like a DVD file that is no ordinary file is
    // named here, before the engine's status would only say "cannot be read".
    if (TStatus nodes = CheckDvdFileNodes(folder); !nodes) return nodes;
    TDvdFolderLayout layout;
    if (CheckDvdFolder(folder, layout) != 0) return {};
    return CheckFolderAgainstIfos(folder);
}

} // namespace kavori
