#pragma once
// The project file (".kavori"): the project saved as UTF-8 JSON, so that a
// disc can be built again later or from a script.
//
// What it holds: the format name and version; the segments in order with
// their source files (and the further files of a recording split by the
// recorder, name.ts.001, ...), each audio stream's file stream, language and
// delay, each subtitle channel's file, language, font, style, colour and
// code page, the chapter times and whether they are still the automatic
// ones; and the values that belong to the disc rather than to the machine
// (target size, TV standard, screen and resize choices, the menu's playback
// choices, the automatic selection of sound and subtitles, the subtitles'
// height on the picture). What a probe of the file tells (duration, streams,
// aspect) is not stored: loading probes every source again, so a project
// loaded is the same as one built by adding the files.
//
// Paths are written relative to the project file's folder when they lie
// under it ("clips/a.mkv"), absolute otherwise.
//
// Reading checks everything before anything changes: a damaged file, another
// format, an unknown version, a missing or unknown key and a value out of
// range each give one message naming the place, and the project stays as it
// was. A source file that is missing leaves its segment out (a missing
// subtitle file, its channel) and is listed by name; the rest loads.
//
// Writing goes to a temporary file beside the target, synced, then renamed
// over it: a crash never leaves half a project file. Whether an existing
// file may be replaced is the front end's question (the window asks,
// kavori-cli wants --yes).
//
// Everything here runs on the project's owner thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/KavoriSettings.h"
#include "app/Stt.h"

namespace kavori {

class TProject;

inline constexpr const char* ProjectFormatName = "kavori-project";
inline constexpr int ProjectFormatVersion = 1;
inline constexpr const char* ProjectFileExtension = ".kavori";

// True when `path` ends with ".kavori" (any case).
bool IsProjectFileName(const std::string& path);

// The disc's values: kept in the settings while the program runs, carried
// by the project file.
struct TProjectDiscValues {
    int32_t TargetSizeMb = 4300;
    e_video_standard VideoStandard = vs_automatic;
    e_tv_screen TvScreen = tvs_automatic;
    e_resize Resize = r_automatic;
    bool AutoStart = true;      // the disc plays the first title by itself
    bool LoopPlayback = true;   // after the last title the disc starts again
    bool AudioAutoSelect = true;
    bool SubtitleAutoSelect = false;
    uint8_t SubtitlePosition = 90;  // per cent of the picture's height

    static TProjectDiscValues From(const TKavoriSettings& settings);
    void ApplyTo(TKavoriSettings& settings) const;
    bool operator==(const TProjectDiscValues&) const = default;
};

struct TProjectAudioEntry {
    int Stream = 0;          // index of the stream in the file
    std::string Language;    // two-letter code, or empty
    int32_t DelayMs = 0;
    bool operator==(const TProjectAudioEntry&) const = default;
};

struct TProjectSegmentEntry {
    std::string File;                 // absolute
    std::vector<std::string> Parts;   // absolute: name.ts.001, name.ts.002, ...
    uint8_t AudioFormat = 0;          // 0 automatic, 1 AC-3, 2 MPEG, 3 PCM
    std::vector<TProjectAudioEntry> Audio;  // the audio streams in file order
    std::vector<TStt> Subtitles;      // files absolute
    bool ChaptersAutomatic = true;
    std::vector<double> Chapters;     // days
};

struct TProjectDocument {
    TProjectDiscValues Disc;
    std::vector<TProjectSegmentEntry> Segments;
    // The project file the document was read from (absolute); empty for a
    // document made in memory.
    std::string Path;
};

// The document of a project as it stands (the disc values from `settings`).
// The further files of split recordings are looked up on disk.
TProjectDocument ProjectDocumentOf(const TProject& project, const TKavoriSettings& settings);

// The file's bytes for a project file at `projectPath` (absolute or relative
// to the current folder). The same document always gives the same bytes.
std::string ProjectFileText(const TProjectDocument& document, const std::string& projectPath);

struct TProjectParse {
    bool Ok = false;
    std::string Error;  // why the file is refused (English; see the texts below)
    TProjectDocument Document;
};
// Checks and reads the bytes of a project file at `projectPath` (relative
// paths inside are resolved against its folder).
TProjectParse ParseProjectText(const std::string& bytes, const std::string& projectPath);
TProjectParse ReadProjectFile(const std::string& projectPath);

// The outcome of a load.
struct TProjectLoadReport {
    bool Loaded = false;     // the project was replaced by the file's
    std::string Error;       // why nothing was loaded
    std::vector<std::string> MissingFiles;  // sources not found (full paths)
    std::vector<std::string> Problems;      // other things left out, one sentence each
    int Segments = 0;                       // segments loaded
    bool Complete() const { return Loaded && MissingFiles.empty() && Problems.empty(); }
    // The message for the user: the error, or what was left out; empty when
    // everything loaded. `tr` translates the English texts.
    std::string MessageText(const std::function<std::string(const std::string&)>& tr) const;
};

// Replaces the project by the document's segments, probing every source
// file on this thread, and puts the disc values into `settings` (in memory
// only: the settings file is not written). The project keeps the document's
// path as its file (TProject::FileName). A segment's chapters are sorted and
// begin at 0: a title always starts with a chapter. Refused while a
// conversion runs.
TProjectLoadReport LoadProjectDocument(TProject& project, TKavoriSettings& settings,
                                       const TProjectDocument& document);
TProjectLoadReport LoadProjectFile(TProject& project, TKavoriSettings& settings, const std::string& projectPath);

// Writes `bytes` to `path` through a temporary file in the same folder:
// written, synced, renamed over the target, the folder synced. A failure
// names the file and the system's reason; the target is then untouched.
TStatus WriteFileSafely(const std::string& path, const std::string& bytes);

// ProjectFileText of the project written with WriteFileSafely.
TStatus SaveProjectFile(const TProject& project, const TKavoriSettings& settings, const std::string& projectPath);

// Whether a project differs from what a project file holds: the window's
// "unsaved changes". An empty project with no file has nothing to lose.
class TProjectFileState {
public:
    const std::string& Path() const { return path_; }
    // After a save or a load: `path` holds what `text` says.
    void SetSaved(const std::string& path, const std::string& text);
    // No file any more (a new, empty project).
    void Clear();
    bool Modified(const TProject& project, const TKavoriSettings& settings) const;

private:
    std::string path_;
    std::string text_;
};

} // namespace kavori
