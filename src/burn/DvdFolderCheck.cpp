/*
 * Checks a DVD-Video folder in stages. CheckDvdFolder lists every regular file below the folder,
 * with its size, into the layout. It then requires that entries named like DVD files be ordinary
 * files, that the VIDEO_TS and title set IFO/BUP pairs exist, that each IFO starts with the right
 * identifier and that every file opens, and returns the first HWE_WRITE_* code that fails.
 * CheckFolderAgainstIfos reads the manager IFO and each title set IFO it counts, and compares how
 * far their cell address tables reach with the sizes of the VOB files, naming the broken file.
 * LayoutUnchanged compares the saved sizes with the files as they are now.
 */
#include "burn/DvdFolderCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "burn/HweLibrary.h"
#include "support/ByteWriter.h"
#include "support/LogEvent.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// Identifiers at the start of the manager and title set IFO files.
constexpr char kVmgIdentifier[] = "DVDVIDEO-VMG";
constexpr char kVtsIdentifier[] = "DVDVIDEO-VTS";
constexpr size_t kIdentifierLength = 12;

// True only when the file opens and its first 12 bytes equal the identifier. A file shorter than
// 12 bytes fails the read.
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
    // For example, "VTS_03_0.IFO" with ".IFO" gives "VTS_03_0", while "VTS_03_1.VOB" gives
    // nothing. Unlike DvdFileName, the match is case-sensitive.
    if (!isdigit(static_cast<unsigned char>(name[4])) || !isdigit(static_cast<unsigned char>(name[5]))) return {};
    return name.substr(0, 8);
}

// True for the names of a DVD-Video folder's files: VIDEO_TS.IFO/BUP/VOB
// and VTS_nn_m.IFO/BUP/VOB (any case).
bool DvdFileName(std::string name) {
    // The name is compared in upper case. For example, "vts_01_1.vob" passes: it has 12
    // characters, digits at 4, 5 and 7, '_' at 6 and '.' at 8.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "VIDEO_TS.IFO" || name == "VIDEO_TS.BUP" || name == "VIDEO_TS.VOB") return true;
    if (name.size() != 12 || name.compare(0, 4, "VTS_") != 0 || name[6] != '_' || name[8] != '.') return false;
    const std::string ext = name.substr(9);
    return isdigit(static_cast<unsigned char>(name[4])) && isdigit(static_cast<unsigned char>(name[5])) &&
           isdigit(static_cast<unsigned char>(name[7])) && (ext == "IFO" || ext == "BUP" || ext == "VOB");
}

// What a node that is no ordinary file is.
std::string NodeKindText(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::fifo: return "a FIFO (named pipe)";
    case fs::file_type::socket: return "a socket";
    // fs::status follows links, so not_found here means a link whose target is gone.
    case fs::file_type::not_found: return "a symbolic link that leads nowhere";
    default: return "no ordinary file";
    }
}

} // namespace

TStatus CheckDvdFileNodes(const fs::path& folder) {
    std::error_code ec;
    // The folder itself is checked when it holds VIDEO_TS.IFO or has no VIDEO_TS subfolder;
    // otherwise the subfolder is checked. A folder that cannot be listed ends the loop with
    // success.
    const fs::path dir = fs::is_regular_file(folder / "VIDEO_TS.IFO", ec) || !fs::is_directory(folder / "VIDEO_TS", ec)
                             ? folder
                             : folder / "VIDEO_TS";
    for (fs::directory_iterator d(dir, ec); !ec && d != fs::directory_iterator(); d.increment(ec)) {
        const std::string name = d->path().filename().string();
        if (!DvdFileName(name)) continue;
        std::error_code sec;
        // Through a symbolic link: what the writer would read.
        const fs::file_status st = fs::status(d->path(), sec);
        if (st.type() == fs::file_type::regular) continue;
        return TStatus::Failed(FormatOrRaw("%s is %s, not a file: a DVD folder holds ordinary files only",
                                           Args(d->path().parent_path().filename().string() + "/" + name,
                                                NodeKindText(st.type()))));
    }
    return {};
}

int32_t CheckDvdFolder(const fs::path& folder, TDvdFolderLayout& layout) {
    layout = TDvdFolderLayout{};
    layout.Folder = folder;
    std::error_code ec;
    // A path that is not a folder gives NO_ACCESS when it exists and NO_FILES when it does not.
    if (!fs::is_directory(folder, ec)) return fs::exists(folder, ec) ? HWE_WRITE_NO_ACCESS : HWE_WRITE_NO_FILES;

    // Every regular file below the folder; a folder that cannot be listed is
    // a file that cannot be accessed.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) return HWE_WRITE_NO_ACCESS;
    // increment records a failure in ec. The check at the top of the loop, and the one after it,
    // catch a failure from the increment that ends the walk.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return HWE_WRITE_NO_ACCESS;
        std::error_code fec;
        // This follows symbolic links, so a link to a file is listed with its target's size.
        if (!it->is_regular_file(fec)) continue;
        uint64_t size = it->file_size(fec);
        if (fec) return HWE_WRITE_NO_ACCESS;
        layout.Files.push_back({it->path(), size});
        layout.TotalSize += size;
    }
    if (ec) return HWE_WRITE_NO_ACCESS;
    if (layout.Files.empty()) return HWE_WRITE_NO_FILES;
    // A FIFO, a device or a folder named like a DVD file would be written as
    // an empty or endless file.
    if (!CheckDvdFileNodes(folder)) return HWE_WRITE_NO_ACCESS;

    // Without VIDEO_TS.IFO here, VideoTs is the subfolder even if it is missing. The listing below
    // then finds nothing and gives IFO_BUP_MISSING.
    if (fs::is_regular_file(folder / "VIDEO_TS.IFO", ec)) {
        layout.VideoTs = folder;
        layout.FolderIsVideoTs = true;
    } else {
        layout.VideoTs = folder / "VIDEO_TS";
    }

    // Names keep their case here, so the IFO/BUP checks below need upper-case names.
    std::set<std::string> names;
    for (fs::directory_iterator d(layout.VideoTs, ec); !ec && d != fs::directory_iterator(); d.increment(ec))
        if (d->is_regular_file()) names.insert(d->path().filename().string());
    if (!names.count("VIDEO_TS.IFO") || !names.count("VIDEO_TS.BUP")) return HWE_WRITE_IFO_BUP_MISSING;
    // Each title set pair is checked both ways: VTS_02_0.IFO without VTS_02_0.BUP fails, and so
    // does the BUP without the IFO.
    for (const auto& name : names) {
        std::string stem = TitleSetStem(name, ".IFO");
        if (!stem.empty() && !names.count(stem + ".BUP")) return HWE_WRITE_IFO_BUP_MISSING;
        stem = TitleSetStem(name, ".BUP");
        if (!stem.empty() && !names.count(stem + ".IFO")) return HWE_WRITE_IFO_BUP_MISSING;
    }

    // A BUP is only required to exist; only the IFOs are checked for their identifier.
    if (!IfoOpens(layout.VideoTs / "VIDEO_TS.IFO", kVmgIdentifier)) return HWE_WRITE_IFO_INVALID;
    for (const auto& name : names)
        if (!TitleSetStem(name, ".IFO").empty() && !IfoOpens(layout.VideoTs / name, kVtsIdentifier))
            return HWE_WRITE_IFO_INVALID;

    // Each listed file is opened once more, which catches files the walk could size but not read.
    for (const auto& f : layout.Files)
        if (!Readable(f.Path)) return HWE_WRITE_NO_ACCESS;
    return 0;
}

namespace {

// Fields of the IFO management tables (VMGI_MAT, VTSI_MAT) used here, as
// libdvdread names them.
constexpr size_t kLastSectorOfIfo = 0x1C;     // vmgi_last_sector / vtsi_last_sector
constexpr size_t kNrOfTitleSets = 0x3E;       // vmg_nr_of_title_sets (VMGI_MAT)
constexpr size_t kMenuVobs = 0xC0;            // vmgm_vobs / vtsm_vobs: start sector, 0 when none
constexpr size_t kTitleVobs = 0xC4;           // vtstt_vobs (VTSI_MAT)
constexpr size_t kMenuCellAddresses = 0xD8;   // vmgm_c_adt / vtsm_c_adt: sector in the IFO
constexpr size_t kTitleCellAddresses = 0xE0;  // vts_c_adt (VTSI_MAT)
constexpr size_t kMatMinimum = 0xE8;          // bytes a table must hold to be read at all
// C_ADT: nr_of_vobs (2), zero (2), last_byte (4), then 12-byte cell entries
// whose last_sector is at offset 8.
constexpr size_t kCadtHeader = 8, kCellEntry = 12, kCellLastSector = 8;
// The 2048-byte DVD sector that all sector fields count in.
constexpr uint64_t kSector = 2048;

std::string ReadFile(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    if (!ok) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint64_t FileSectors(const fs::path& path, bool& exists) {
    std::error_code ec;
    exists = fs::is_regular_file(path, ec);
    if (!exists) return 0;
    uint64_t size = fs::file_size(path, ec);
    // Only whole sectors count: 5000 bytes gives 2.
    return ec ? 0 : size / kSector;
}

// Sectors a cell address table reaches (last_sector + 1 of its furthest
// cell); 0 for no table. Throws when the table lies outside the IFO.
uint64_t CellSectors(const ByteReader& ifo, uint32_t tableSector) {
    if (tableSector == 0) return 0;
    // The table starts at its sector times 2048 in the IFO. last_byte is the offset of its last
    // byte from that start, so entries fill bytes 8 to lastByte. For example, lastByte 31 gives
    // entries at 8 and 20.
    size_t at = size_t(tableSector) * kSector;
    uint32_t lastByte = ifo.get32(at + 4);
    uint64_t reach = 0;
    for (size_t e = at + kCadtHeader; e + kCellEntry <= at + size_t(lastByte) + 1; e += kCellEntry)
        reach = std::max<uint64_t>(reach, uint64_t(ifo.get32(e + kCellLastSector)) + 1);
    return reach;
}

// Gives names like "VIDEO_TS/VTS_01_1.VOB" for the messages.
std::string Name(const fs::path& path) { return path.parent_path().filename().string() + "/" + path.filename().string(); }

// A broken folder, in words for the user.
TStatus Broken(const std::string& format, const TLogArgs& args) { return TStatus::Failed(FormatOrRaw(format, args)); }

// The VOBs of one IFO against what its tables address.
TStatus CheckVobs(const fs::path& dir, const std::string& menuVob, const std::vector<std::string>& titleVobs,
                      uint64_t menuNeed, uint64_t titleNeed) {
    if (menuNeed > 0) {
        bool exists = false;
        uint64_t have = FileSectors(dir / menuVob, exists);
        if (!exists)
            return Broken("%s is missing: the IFO addresses %d sectors of it", Args(Name(dir / menuVob), menuNeed));
        if (have < menuNeed)
            return Broken("%s is cut short: %d of the %d sectors the IFO addresses",
                               Args(Name(dir / menuVob), have, menuNeed));
    }
    if (titleNeed > 0) {
        uint64_t have = 0;
        std::string last;
        // Title VOBs are summed in order up to the first one missing. For example, _1 and _2 of
        // 500000 sectors each with _3 absent give 1000000, and _2 is the file reported as cut
        // short.
        for (const std::string& name : titleVobs) {
            bool exists = false;
            uint64_t sectors = FileSectors(dir / name, exists);
            if (!exists) break;
            have += sectors;
            last = name;
        }
        // Not even the first title VOB exists, so that file is the one named.
        if (last.empty())
            return Broken("%s is missing: the IFO addresses %d sectors of the title", Args(Name(dir / titleVobs[0]), titleNeed));
        if (have < titleNeed)
            return Broken("%s is cut short: the title's files hold %d of the %d sectors the IFO addresses",
                               Args(Name(dir / last), have, titleNeed));
    }
    return {};
}

// One IFO read whole, or why not.
TStatus ReadIfo(const fs::path& path, const char* identifier, std::string& bytes) {
    bool ok = false;
    bytes = ReadFile(path, ok);
    if (!ok) return Broken("%s cannot be read", Args(Name(path)));
    // A file at least kMatMinimum long lets every table field used here be read without its own
    // size check.
    if (bytes.size() < kMatMinimum || std::memcmp(bytes.data(), identifier, kIdentifierLength) != 0)
        return Broken("%s is damaged: %d bytes, no whole IFO", Args(Name(path), uint64_t(bytes.size())));
    ByteReader r({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    // The IFO's last sector gives its length. For example, a value of 15 needs 16 × 2048 = 32768
    // bytes.
    uint64_t need = (uint64_t(r.get32(kLastSectorOfIfo)) + 1) * kSector;
    if (bytes.size() < need)
        return Broken("%s is cut short: %d of its %d bytes", Args(Name(path), uint64_t(bytes.size()), need));
    return {};
}

} // namespace

TStatus CheckFolderAgainstIfos(const fs::path& folder) {
    if (TStatus nodes = CheckDvdFileNodes(folder); !nodes) return nodes;
    std::error_code ec;
    // Unlike CheckDvdFileNodes, a missing subfolder still resolves to folder/VIDEO_TS and is
    // reported as missing.
    fs::path dir = fs::is_regular_file(folder / "VIDEO_TS.IFO", ec) ? folder : folder / "VIDEO_TS";
    if (!fs::is_regular_file(dir / "VIDEO_TS.IFO", ec))
        return Broken("%s is missing", Args(Name(dir / "VIDEO_TS.IFO")));
    // current follows the IFO being read, so the catch below names the right file.
    fs::path current = dir / "VIDEO_TS.IFO";
    try {
        std::string bytes;
        TStatus problem = ReadIfo(current, kVmgIdentifier, bytes);
        if (!problem) return problem;
        ByteReader vmg({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        const int titleSets = vmg.get16(kNrOfTitleSets);
        uint64_t menuNeed = vmg.get32(kMenuVobs) ? CellSectors(vmg, vmg.get32(kMenuCellAddresses)) : 0;
        // A menu VOB start sector with no cells reached still requires one sector, so VIDEO_TS.VOB
        // must exist and hold at least 2048 bytes.
        if (vmg.get32(kMenuVobs) && menuNeed == 0) menuNeed = 1;
        problem = CheckVobs(dir, "VIDEO_TS.VOB", {}, menuNeed, 0);
        if (!problem) return problem;

        // File names carry two digits, so at most 99 title sets are checked whatever the count
        // says.
        for (int n = 1; n <= titleSets && n <= 99; ++n) {
            char stem[16];
            // For example, n = 3 gives "VTS_03_".
            std::snprintf(stem, sizeof stem, "VTS_%02d_", n);
            fs::path ifoPath = dir / (std::string(stem) + "0.IFO");
            current = ifoPath;
            if (!fs::is_regular_file(ifoPath, ec))
                return Broken("%s is missing: VIDEO_TS.IFO names %d title sets", Args(Name(ifoPath), titleSets));
            std::string vts;
            problem = ReadIfo(ifoPath, kVtsIdentifier, vts);
            if (!problem) return problem;
            ByteReader r({reinterpret_cast<const uint8_t*>(vts.data()), vts.size()});
            uint64_t vtsMenu = r.get32(kMenuVobs) ? CellSectors(r, r.get32(kMenuCellAddresses)) : 0;
            uint64_t vtsTitle = r.get32(kTitleVobs) ? CellSectors(r, r.get32(kTitleCellAddresses)) : 0;
            if (r.get32(kTitleVobs) && vtsTitle == 0) vtsTitle = 1;
            std::vector<std::string> titleVobs;
            // Title VOBs _1 to _9 are tried in order.
            for (int k = 1; k <= 9; ++k) titleVobs.push_back(std::string(stem) + std::to_string(k) + ".VOB");
            problem = CheckVobs(dir, std::string(stem) + "0.VOB", titleVobs, vtsMenu, vtsTitle);
            if (!problem) return problem;
        }
    } catch (const std::exception&) {
        // Any exception while reading the tables names the IFO read last.
        return Broken("%s is damaged: its tables point outside the file", Args(Name(current)));
    }
    return {};
}

// Only existence and size are compared, and files added after the check are not looked at.
bool LayoutUnchanged(const TDvdFolderLayout& layout) {
    for (const auto& f : layout.Files) {
        std::error_code ec;
        uint64_t size = fs::file_size(f.Path, ec);
        if (ec || size != f.Size) return false;
    }
    return true;
}

} // namespace kavori
