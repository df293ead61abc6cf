#pragma once
// The check of a DVD-Video folder before it is written, and the list of its
// files kept to verify after the write that nothing changed under the writer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Status.h"

namespace kavori {

struct TDvdFolderFile {
    std::filesystem::path Path;
    uint64_t Size = 0;
};

struct TDvdFolderLayout {
    std::filesystem::path Folder;   // the folder given
    std::filesystem::path VideoTs;  // its VIDEO_TS folder (may be Folder itself)
    bool FolderIsVideoTs = false;   // the folder holds VIDEO_TS.IFO directly
    std::vector<TDvdFolderFile> Files;  // every regular file below Folder
    uint64_t TotalSize = 0;
};

// Every entry of the VIDEO_TS folder (of `folder`, or `folder` itself) named
// like a DVD file (VIDEO_TS.IFO/BUP/VOB, VTS_nn_m.IFO/BUP/VOB) is an ordinary
// file, also through a symbolic link: a FIFO or a device would be written as
// an empty or endless file. A failure names the entry and what it is.
TStatus CheckDvdFileNodes(const std::filesystem::path& folder);

// Checks `folder` (a folder holding VIDEO_TS, or a VIDEO_TS folder itself) and
// fills `layout`. Returns 0 when it can be written, else a completion status:
// 1 no files, 2 VIDEO_TS.IFO/BUP or a title set's IFO/BUP missing, 3 an IFO
// that cannot be opened or is no DVD-Video IFO, 4 a file that cannot be read
// (or an entry named like a DVD file that is no ordinary file).
int32_t CheckDvdFolder(const std::filesystem::path& folder, TDvdFolderLayout& layout);

// Checks a DVD folder against its own IFO files before anything is written
// (and its DVD files are ordinary files, CheckDvdFileNodes): every IFO is whole (as long as its last sector says), and every VOB file
// the IFOs address exists and holds at least the sectors their cell address
// tables reach (VIDEO_TS.VOB for the manager's menu, VTS_nn_0.VOB for a
// title set's menu, VTS_nn_1.VOB ... for its titles). A failure names the
// broken file.
TStatus CheckFolderAgainstIfos(const std::filesystem::path& folder);

// True when every file of the layout is still there with the same size.
bool LayoutUnchanged(const TDvdFolderLayout& layout);

} // namespace kavori
