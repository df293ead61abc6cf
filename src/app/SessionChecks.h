#pragma once
// What the session checks and builds before it starts a conversion or a
// burn: the converter's request from the project, the settings that must
// hold before hours of work, the inputs that a project folder must never
// hold, the lock of a project folder, and the image file that takes its
// name only when it is whole.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/LogEvent.h"
#include "support/Status.h"

namespace kavori {

struct TConversionRequest;
class TKavoriSettings;
class TProject;

// What building a request changed in the project's titles, for the log: a
// chapter added at a title's start, chapters merged, subtitle channels past
// what a title holds.
struct TRequestNote {
    TSeverity Severity = EVT_INFO;
    std::string Text;
};

// The request of a conversion: one title per segment with its chapters as
// the disc gets them (DiscChapters: from 0, close ones merged), audio
// languages and delays (milliseconds x 90; eight slots), subtitle channels
// (the first 32: a title holds no more), and the subtitle canvas' font and
// position from the settings. The rate and output fields are left to the
// caller. What differs from the project is told in `notes`.
TConversionRequest BuildConversionRequest(const TProject& project, const TKavoriSettings& settings,
                                          std::vector<TRequestNote>* notes = nullptr);

// The first input of the request (a video file, a file of its split
// recording, a subtitle file) or of `extra` that lies inside `folder` (or
// that `folder` lies inside); empty when none.
std::string InputInsideFolder(const TConversionRequest& request, const std::string& folder,
                              const std::vector<std::string>& extra = {});

// Settings and project that cannot make a disc, as an error text: more than
// 99 titles, a target size or rate that is no size or rate at all (zero or
// negative), a minimum rate above the maximum.
TStatus CheckConversionSettings(const TKavoriSettings& settings, const TProject& project);

// A value set by its stored name that the table of allowed values
// (SettingLimits, app/KavoriSettings.h) refuses: a failure naming it and
// what is allowed. Fine when the setting has no entry there.
TStatus CheckOptionRange(const std::string& storedName, const TKavoriSettings& settings);

// Settings given for one run by their stored names (kavori-cli's
// "--set Name=Value"), assigned in order and checked as every other door
// checks them: an unknown name, a value that does not convert, a value the
// table refuses (CheckOptionRange), and at the end a minimum rate above the
// maximum. A failure says why the
// first that was not taken was not.
TStatus ApplySettingTexts(TKavoriSettings& settings, const std::vector<std::pair<std::string, std::string>>& nameValues);

// A project whose sound alone fills the target, or whose pictures would get
// less than the encoder can work with.
TStatus CheckProjectFits(int64_t videoBudget, int64_t totalMs, const TKavoriSettings& settings);

// An advisory lock on a project folder: a lock file beside it
// ("<folder>.lock") held with flock while the run lasts. A lock left by a
// process that died is free again (the system releases it with the
// process), so a stale file never blocks a run.
class TProjectFolderLock {
public:
    // Holds the folder's lock in `lock`; fails, leaving `lock` empty, when
    // another run holds the folder or the lock file cannot be made.
    static TStatus Acquire(const std::string& projectFolder, std::unique_ptr<TProjectFolderLock>& lock);
    static std::string FileName(const std::string& projectFolder);
    ~TProjectFolderLock();
    TProjectFolderLock(const TProjectFolderLock&) = delete;
    TProjectFolderLock& operator=(const TProjectFolderLock&) = delete;

private:
    TProjectFolderLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

// An image target that is no ordinary file: a folder, a device, a FIFO or a
// socket (also through a symbolic link), or a temporary name beside it that
// is one: a refusal naming the path and what it is. Fine when the path is an
// ordinary file or does not exist yet. Nothing is written or removed.
TStatus CheckImageNode(const std::string& imagePath);
// A device named "stdio:FILE" (a pseudo-drive writing into FILE) whose FILE
// is no ordinary file: a folder, a device, a FIFO or a socket (also through
// a symbolic link), refused naming it and what it is. Fine for any other
// device and for a FILE that is an ordinary file or does not exist yet.
TStatus CheckPseudoDriveTarget(const std::string& device);
// An image target: refused when CheckImageNode refuses it, inside the folder
// being burnt (or as one of its files), or where the image cannot be
// written.
TStatus CheckImageTarget(const std::string& imagePath, const std::string& burnFolder);
// The name the image is written under until it is complete (beside it).
std::string ImageTemporaryName(const std::string& imagePath);
// Gives the complete image its name, or says why it cannot.
TStatus CommitImage(const std::string& imagePath);
void RemoveImageTemporary(const std::string& imagePath);

// A writer as the disc-writing library lists it.
struct TWriterSlot {
    char Letter = 0;       // the drive letter it goes by
    std::string Address;   // the library's address ("/dev/sr0", "stdio:/path")
};
// The letter of the writer a run names: a drive letter (either case) or a
// listed writer's address. 0 when no listed writer matches.
char WriterLetterFor(const std::string& device, const std::vector<TWriterSlot>& writers);

// A DVD folder checked against its own IFO files: every VOB the IFOs
// address exists and holds at least the sectors they address. A failure
// names the broken file.
TStatus CheckDvdFolderAgainstIfo(const std::string& folder);

} // namespace kavori
