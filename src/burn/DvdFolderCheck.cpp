#include "burn/DvdFolderCheck.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "burn/HweLibrary.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// Identifiers at the start of the manager and title set IFO files.
constexpr char kVmgIdentifier[] = "DVDVIDEO-VMG";
constexpr char kVtsIdentifier[] = "DVDVIDEO-VTS";
constexpr size_t kIdentifierLength = 12;

bool IfoOpens(const fs::path& path, const char* identifier) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char id[kIdentifierLength];
    if (!in.read(id, kIdentifierLength)) return false;
    return std::memcmp(id, identifier, kIdentifierLength) == 0;
}

bool Readable(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

// "VTS_nn_0" of a title set's IFO or BUP, else empty.
std::string TitleSetStem(const std::string& name, const char* ext) {
    // VTS_nn_0.EXT
    if (name.size() != 12 || name.compare(0, 4, "VTS_") != 0 || name.compare(6, 2, "_0") != 0 ||
        name.compare(8, 4, ext) != 0)
        return {};
    if (!isdigit(static_cast<unsigned char>(name[4])) || !isdigit(static_cast<unsigned char>(name[5]))) return {};
    return name.substr(0, 8);
}

} // namespace

int32_t CheckDvdFolder(const fs::path& folder, TDvdFolderLayout& layout) {
    layout = TDvdFolderLayout{};
    layout.Folder = folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fs::exists(folder, ec) ? HWE_WRITE_NO_ACCESS : HWE_WRITE_NO_FILES;

    // Every regular file below the folder; a folder that cannot be listed is
    // a file that cannot be accessed.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) return HWE_WRITE_NO_ACCESS;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return HWE_WRITE_NO_ACCESS;
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        uint64_t size = it->file_size(fec);
        if (fec) return HWE_WRITE_NO_ACCESS;
        layout.Files.push_back({it->path(), size});
        layout.TotalSize += size;
    }
    if (ec) return HWE_WRITE_NO_ACCESS;
    if (layout.Files.empty()) return HWE_WRITE_NO_FILES;

    if (fs::is_regular_file(folder / "VIDEO_TS.IFO", ec)) {
        layout.VideoTs = folder;
        layout.FolderIsVideoTs = true;
    } else {
        layout.VideoTs = folder / "VIDEO_TS";
    }

    std::set<std::string> names;
    for (fs::directory_iterator d(layout.VideoTs, ec); !ec && d != fs::directory_iterator(); d.increment(ec))
        if (d->is_regular_file()) names.insert(d->path().filename().string());
    if (!names.count("VIDEO_TS.IFO") || !names.count("VIDEO_TS.BUP")) return HWE_WRITE_IFO_BUP_MISSING;
    for (const auto& name : names) {
        std::string stem = TitleSetStem(name, ".IFO");
        if (!stem.empty() && !names.count(stem + ".BUP")) return HWE_WRITE_IFO_BUP_MISSING;
        stem = TitleSetStem(name, ".BUP");
        if (!stem.empty() && !names.count(stem + ".IFO")) return HWE_WRITE_IFO_BUP_MISSING;
    }

    if (!IfoOpens(layout.VideoTs / "VIDEO_TS.IFO", kVmgIdentifier)) return HWE_WRITE_IFO_INVALID;
    for (const auto& name : names)
        if (!TitleSetStem(name, ".IFO").empty() && !IfoOpens(layout.VideoTs / name, kVtsIdentifier))
            return HWE_WRITE_IFO_INVALID;

    for (const auto& f : layout.Files)
        if (!Readable(f.Path)) return HWE_WRITE_NO_ACCESS;
    return 0;
}

bool LayoutUnchanged(const TDvdFolderLayout& layout) {
    for (const auto& f : layout.Files) {
        std::error_code ec;
        uint64_t size = fs::file_size(f.Path, ec);
        if (ec || size != f.Size) return false;
    }
    return true;
}

} // namespace kavori
