// The file systems of a DVD image: UDF 1.02 (what players read) and the ISO
// 9660 bridge (what computers read), read by sectors and compared.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "check/Bytes.h"
#include "check/DiscSource.h"

namespace kavori::check {

namespace {

// UDF descriptor tags (ECMA-167).
constexpr uint16_t kTagAnchor = 2;
// Tag identifiers that udfTagIs compares with a descriptor's first 16-bit field.
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagLogicalVolume = 6;
constexpr uint16_t kTagTerminating = 8;
constexpr uint16_t kTagFileSet = 256;
constexpr uint16_t kTagFileIdentifier = 257;
constexpr uint16_t kTagFileEntry = 261;
constexpr uint16_t kTagExtendedFileEntry = 266;
// The UDF anchor is read from fixed sector 256.
constexpr uint32_t kAnchorSector = 256;
// Offsets inside the descriptors used here.
constexpr size_t kAnchorMainExtent = 16;          // extent_ad: length, location
// Byte offsets inside the partition, logical volume, file set and file entry descriptors.
constexpr size_t kPartitionStart = 188;
constexpr size_t kLogicalBlockSize = 212;
constexpr size_t kDomainIdSuffix = 216 + 24;      // UDF revision in the domain identifier's suffix
// The +4 skips the long_ad's length field to reach its block number.
constexpr size_t kFileSetLocation = 248 + 4;      // long_ad: length, location, partition
constexpr size_t kRootIcbLocation = 400 + 4;
constexpr size_t kIcbFileType = 16 + 11;
constexpr size_t kIcbFlags = 16 + 18;
constexpr size_t kFileInfoLength = 56;
// Plain and extended file entries keep the extended-attribute length, the descriptor length and
// the descriptor start at different offsets.
constexpr size_t kFileEaLength = 168, kFileAdLength = 172, kFileAds = 176;
constexpr size_t kExtFileEaLength = 208, kExtFileAdLength = 212, kExtFileAds = 216;
constexpr uint16_t kUdfRevision = 0x0102;
// Folders over 1 MiB are not listed, and TImage::Read refuses any read larger than this plus one
// sector.
constexpr size_t kMaxDirectoryBytes = 1 << 20;
// At most 256 allocation descriptors are walked per file.
constexpr size_t kMaxExtents = 256;
// ISO 9660.
constexpr uint32_t kIsoFirstDescriptor = 16;
constexpr size_t kIsoRootRecord = 156;
constexpr uint8_t kIsoDirectoryFlag = 0x02;
constexpr uint8_t kIsoMultiExtentFlag = 0x80;

const char* const kNoUdfPlayer = "a DVD player reads the disc through UDF and finds no files";

// One file or folder as either reader lists it, so the two views can be compared field by field.
struct TEntry {
    std::string Name; // upper-case
    bool Directory = false;
    // Sector is absolute within the image in both readers, so UDF and ISO positions compare
    // directly.
    uint64_t Sector = 0; // absolute, first extent
    uint64_t Size = 0;
    // Contiguous is cleared when the data spans non-adjacent extents, has no extent, has a
    // descriptor that does not fit, or is embedded.
    bool Contiguous = true;
    // Embedded means the file's data lives inside its UDF file entry; List returns nothing for
    // such a folder.
    bool Embedded = false;
};

class TImage {
public:
    // fd is borrowed, and TImage never closes it.
    TImage(int fd, uint64_t sectors) : fd_(fd), sectors_(sectors) {}
    uint64_t Sectors() const { return sectors_; }
    // Reads `count` sectors from `sector`; empty when they are not all in the image.
    std::vector<uint8_t> Read(uint64_t sector, uint64_t count) const {
        // A range not wholly inside the image, or longer than 513 sectors, yields an empty vector,
        // which descriptor checks then treat as absent.
        if (sector >= sectors_ || count > sectors_ - sector || count > (kMaxDirectoryBytes / kSector) + 1) return {};
        std::vector<uint8_t> bytes(size_t(count * kSector));
        size_t done = 0;
        while (done < bytes.size()) {
            // Partial reads continue; a failed or zero-length read gives an empty result, never a
            // partial one.
            const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, off_t(sector * kSector + done));
            if (n <= 0) return {};
            done += size_t(n);
        }
        return bytes;
    }

private:
    int fd_;
    uint64_t sectors_;
};

std::string upperName(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A UDF descriptor tag that names `id` and, when `location` is given, that sector.
bool udfTagIs(const TBytes& b, uint16_t id, std::optional<uint32_t> location = {}) {
    // A tag passes when its id matches and its checksum is right. The checksum at byte 4 must
    // equal the sum modulo 256 of bytes 0-15 except byte 4. If a location is asked for, the field
    // at 12 must also equal it.
    if (b.Size() < 16 || b.L16(0) != id) return false;
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i)
        if (i != 4) sum = uint8_t(sum + b.U8(i));
    if (sum != b.U8(4)) return false;
    return !location || b.L32(12) == *location;
}

class TUdfReader {
public:
    TUdfReader(const TImage& image, TCheckReport& report) : image_(image), report_(report) {}

    // Reads the volume down to the root folder. False when there is no UDF.
    bool Open() {
        // The anchor gives the main volume descriptor sequence as a byte length and a start
        // sector; at most 64 of its sectors are scanned.
        std::vector<uint8_t> anchor = image_.Read(kAnchorSector, 1);
        TBytes a(anchor);
        if (!udfTagIs(a, kTagAnchor, kAnchorSector)) return false;
        const uint32_t vdsLength = a.L32(kAnchorMainExtent), vdsStart = a.L32(kAnchorMainExtent + 4);
        const uint32_t vdsSectors = std::min<uint32_t>(vdsLength / kSector, 64);
        bool havePartition = false, haveVolume = false;
        uint32_t fileSetLbn = 0;
        // A later partition or logical volume descriptor overwrites the earlier values, and a
        // terminating descriptor ends the scan.
        for (uint32_t i = 0; i < vdsSectors; ++i) {
            std::vector<uint8_t> sector = image_.Read(uint64_t(vdsStart) + i, 1);
            TBytes d(sector);
            if (udfTagIs(d, kTagPartition)) {
                partitionStart_ = d.L32(kPartitionStart);
                havePartition = true;
            } else if (udfTagIs(d, kTagLogicalVolume)) {
                haveVolume = true;
                if (d.L32(kLogicalBlockSize) != kSector)
                    report_.Add(TSeverity::error, "udf block size", "UDF file system",
                                "logical block size " + std::to_string(d.L32(kLogicalBlockSize)) + " instead of 2048",
                                "players cannot read the file system");
                // The revision is taken from the domain identifier's suffix; 0x0102 prints as
                // 1.02.
                revision_ = d.L16(kDomainIdSuffix);
                fileSetLbn = d.L32(kFileSetLocation);
            } else if (udfTagIs(d, kTagTerminating)) {
                break;
            }
        }
        if (!havePartition || !haveVolume) {
            report_.Add(TSeverity::error, "udf volume", "UDF file system",
                        "the volume descriptors lack the partition or the logical volume", kNoUdfPlayer);
            return false;
        }
        if (revision_ != kUdfRevision)
            report_.Add(TSeverity::warning, "udf revision", "UDF file system",
                        "UDF revision " + revisionText(revision_) + " instead of 1.02",
                        "older players read UDF 1.02 only and refuse the disc");
        // The file set's block number counts from the partition start, and its tag must record
        // that relative number, not the absolute sector.
        std::vector<uint8_t> fsdSector = image_.Read(uint64_t(partitionStart_) + fileSetLbn, 1);
        TBytes fsd(fsdSector);
        if (!udfTagIs(fsd, kTagFileSet, fileSetLbn)) {
            report_.Add(TSeverity::error, "udf file set", "UDF file system", "no file set descriptor where the volume says",
                        kNoUdfPlayer);
            return false;
        }
        // rootLbn_ is also relative to the partition.
        rootLbn_ = fsd.L32(kRootIcbLocation);
        return true;
    }

    // The root is a folder with an empty name; a bad root file entry makes Root null.
    std::optional<TEntry> Root() { return entry("", rootLbn_, true); }

    // The entries of a folder.
    std::vector<TEntry> List(const TEntry& dir) {
        std::vector<TEntry> entries;
        // Embedded or oversized folders list as empty.
        if (!dir.Directory || dir.Embedded || dir.Size > kMaxDirectoryBytes) return entries;
        // The read is rounded up to whole sectors, so a 3000-byte folder reads 2.
        std::vector<uint8_t> data = image_.Read(dir.Sector, (dir.Size + kSector - 1) / kSector);
        TBytes d(data);
        size_t pos = 0;
        // Each identifier needs 38 fixed bytes. The walk stops at the folder's size, at 4096
        // entries, or at the first record that is not a file identifier tag.
        while (pos + 38 <= std::min<uint64_t>(dir.Size, d.Size()) && entries.size() < 4096) {
            TBytes fid = d.Sub(pos);
            if (fid.L16(0) != kTagFileIdentifier) break;
            const uint8_t characteristics = fid.U8(18);
            const uint8_t nameLength = fid.U8(19);
            // The ICB is a long_ad at 20, and +4 skips its length to the block number.
            const uint32_t lbn = fid.L32(20 + 4);
            const uint16_t implementationUse = fid.L16(36);
            // An identifier's length is 38 fixed bytes plus implementation use and name, rounded
            // up to a multiple of four: 38 + 0 + 13 = 51 becomes 52.
            const size_t length = (38 + size_t(implementationUse) + nameLength + 3) & ~size_t(3);
            const bool parent = characteristics & 0x08, deleted = characteristics & 0x04;
            // Parent, deleted and nameless identifiers are skipped, but pos still advances past
            // them.
            if (!parent && !deleted && nameLength > 0) {
                std::string name = decodeName(fid.Sub(38 + implementationUse, nameLength));
                // Each listed name's file entry is read; one that fails the tag check is reported
                // and left out.
                if (std::optional<TEntry> e = entry(upperName(name), lbn, (characteristics & 0x02) != 0)) entries.push_back(*e);
            }
            pos += length;
        }
        return entries;
    }

private:
    static std::string revisionText(uint16_t r) {
        char text[16];
        std::snprintf(text, sizeof text, "%x.%02x", r >> 8, r & 0xFF);
        return text;
    }

    static std::string decodeName(const TBytes& n) {
        std::string name;
        if (n.Size() == 0) return name;
        // The first byte is the compression id. With 16, each character is two bytes and only the
        // second, low byte is kept; otherwise each byte is one character.
        const uint8_t compression = n.U8(0);
        if (compression == 16) {
            for (size_t i = 1; i + 1 < n.Size(); i += 2) name += char(n.U8(i + 1));
        } else {
            for (size_t i = 1; i < n.Size(); ++i) name += char(n.U8(i));
        }
        return name;
    }

    std::optional<TEntry> entry(const std::string& name, uint32_t lbn, bool directory) {
        // lbn is relative to the partition, and the tag must record that relative lbn.
        std::vector<uint8_t> sector = image_.Read(uint64_t(partitionStart_) + lbn, 1);
        TBytes fe(sector);
        const bool extended = udfTagIs(fe, kTagExtendedFileEntry, lbn);
        if (!extended && !udfTagIs(fe, kTagFileEntry, lbn)) {
            report_.Add(TSeverity::error, "udf file entry", "UDF file system",
                        "the entry of " + (name.empty() ? std::string("the root folder") : name) +
                            " is no file entry (sector " + std::to_string(uint64_t(partitionStart_) + lbn) + ")",
                        "a player cannot open it");
            return std::nullopt;
        }
        TEntry e;
        e.Name = name;
        // A folder is recognised from the identifier's flag or from a file type of 4 in the ICB
        // tag.
        e.Directory = directory || fe.U8(kIcbFileType) == 4;
        e.Size = fe.L64(kFileInfoLength);
        const uint32_t eaLength = fe.L32(extended ? kExtFileEaLength : kFileEaLength);
        const uint32_t adLength = fe.L32(extended ? kExtFileAdLength : kFileAdLength);
        // The descriptors follow the extended attributes, so the length of those attributes shifts
        // where they start.
        const uint64_t adStart = (extended ? kExtFileAds : kFileAds) + uint64_t(eaLength);
        // The low three ICB flag bits pick the descriptor form: 3 means data embedded in the
        // entry, 0 means 8-byte descriptors, and any other value is stepped in 16-byte units.
        const int adType = fe.L16(kIcbFlags) & 7;
        if (adType == 3) {
            e.Embedded = true;
            e.Contiguous = false;
            return e;
        }
        const size_t adSize = adType == 0 ? 8 : 16;
        uint64_t expectNext = 0;
        size_t extents = 0;
        for (uint64_t at = adStart; at + adSize <= adStart + adLength && extents < kMaxExtents; at += adSize) {
            if (!fe.Fits(at, adSize)) {
                e.Contiguous = false;
                break;
            }
            // The top two bits of an extent length give its type, so they are masked off.
            const uint32_t length = fe.L32(at) & 0x3FFFFFFF;
            const uint32_t position = fe.L32(at + 4);
            // A zero length ends the list.
            if (length == 0) break;
            const uint64_t sectorAt = uint64_t(partitionStart_) + position;
            if (extents == 0) e.Sector = sectorAt;
            else if (sectorAt != expectNext) e.Contiguous = false;
            // Each extent must start where the previous one ends. An extent at sector 1000 of 6145
            // bytes ends at 1004, so the next one must start there.
            expectNext = sectorAt + (length + kSector - 1) / kSector;
            ++extents;
        }
        // A file that has a size but no extents is marked not contiguous.
        if (extents == 0 && e.Size > 0) e.Contiguous = false;
        return e;
    }

    const TImage& image_;
    TCheckReport& report_;
    uint32_t partitionStart_ = 0;
    uint32_t rootLbn_ = 0;
    uint16_t revision_ = 0;
};

class TIsoReader {
public:
    explicit TIsoReader(const TImage& image) : image_(image) {}

    bool Open() {
        // Descriptors are scanned from sector 16 for at most 16 sectors, and each must carry
        // "CD001" at bytes 1-5.
        for (uint32_t s = kIsoFirstDescriptor; s < kIsoFirstDescriptor + 16; ++s) {
            std::vector<uint8_t> sector = image_.Read(s, 1);
            TBytes d(sector);
            if (d.Size() < kSector || d.U8(1) != 'C' || d.U8(2) != 'D' || d.U8(3) != '0' || d.U8(4) != '0' ||
                d.U8(5) != '1')
                return false;
            // Type 255 ends the set without a primary descriptor; type 1 is the primary one, which
            // holds the root record.
            if (d.U8(0) == 255) return false;
            if (d.U8(0) == 1) {
                root_ = record(d.Sub(kIsoRootRecord, 34));
                // The root is marked as a folder regardless of its flags.
                root_.Directory = true;
                return true;
            }
        }
        return false;
    }
    const TEntry& Root() const { return root_; }

    std::vector<TEntry> List(const TEntry& dir) {
        std::vector<TEntry> entries;
        if (!dir.Directory || dir.Size > kMaxDirectoryBytes) return entries;
        std::vector<uint8_t> data = image_.Read(dir.Sector, (dir.Size + kSector - 1) / kSector);
        TBytes d(data);
        size_t pos = 0;
        const size_t end = size_t(std::min<uint64_t>(dir.Size, d.Size()));
        while (pos < end && entries.size() < 4096) {
            const uint8_t length = d.U8(pos);
            // A zero length byte pads the rest of a sector, so the walk jumps to the next sector
            // boundary: pos 2040 moves to 2048.
            if (length == 0) {
                pos = (pos / kSector + 1) * kSector;
                continue;
            }
            // A record shorter than its 34 fixed bytes ends the listing.
            if (length < 34) break;
            TEntry e = record(d.Sub(pos, length));
            if (e.Name != "\x00" && e.Name != "\x01" && !e.Name.empty()) entries.push_back(e);
            pos += length;
        }
        return entries;
    }

private:
    static TEntry record(const TBytes& r) {
        TEntry e;
        // ISO 9660 stores these fields in both byte orders; the little-endian copies at 2 and 10
        // give the extent sector and the data length.
        e.Sector = r.L32(2);
        e.Size = r.L32(10);
        const uint8_t flags = r.U8(25);
        e.Directory = flags & kIsoDirectoryFlag;
        // Multi-extent records are marked not contiguous, and only this record's extent is kept.
        e.Contiguous = !(flags & kIsoMultiExtentFlag);
        const uint8_t nameLength = r.U8(32);
        for (size_t i = 0; i < nameLength; ++i) e.Name += char(r.U8(33 + i));
        // The one-byte names 0 and 1 are the self and parent records, and they keep their raw
        // name.
        if (nameLength == 1 && (e.Name[0] == 0 || e.Name[0] == 1)) return e;
        const size_t version = e.Name.find(';');
        // The version suffix and a trailing dot are removed, so "VIDEO_TS.IFO;1" becomes
        // VIDEO_TS.IFO and "VIDEO_TS.;1" becomes VIDEO_TS.
        if (version != std::string::npos) e.Name.resize(version);
        if (!e.Name.empty() && e.Name.back() == '.') e.Name.pop_back();
        e.Name = upperName(e.Name);
        return e;
    }

    const TImage& image_;
    TEntry root_;
};

// A linear search for an exact, already upper-case name; the first match wins.
const TEntry* findEntry(const std::vector<TEntry>& entries, const std::string& name) {
    for (const TEntry& e : entries)
        if (e.Name == name) return &e;
    return nullptr;
}

// The place of a VIDEO_TS file in the order players expect: the manager's
// IFO, menu VOB and BUP, then each title set's IFO, menu VOB, title VOBs and BUP.
int orderKey(const std::string& name) {
    // The manager's files rank 0-2, then each title set gets a block of 16: VTS_02_0.IFO is 132,
    // VTS_02_3.VOB is 136 and VTS_02_0.BUP is 143. Names outside this pattern get -1.
    if (name == "VIDEO_TS.IFO") return 0;
    if (name == "VIDEO_TS.VOB") return 1;
    if (name == "VIDEO_TS.BUP") return 2;
    if (name.size() == 12 && name.compare(0, 4, "VTS_") == 0 && std::isdigit((unsigned char)name[4]) &&
        std::isdigit((unsigned char)name[5]) && name[6] == '_' && std::isdigit((unsigned char)name[7])) {
        const int vts = (name[4] - '0') * 10 + (name[5] - '0');
        const int part = name[7] - '0';
        const std::string ext = name.substr(8);
        // VOB parts 0 to 9 take slots 1 to 10, so the BUP's slot 11 comes after every VOB.
        int within = -1;
        if (ext == ".IFO" && part == 0) within = 0;
        else if (ext == ".VOB") within = 1 + part;
        else if (ext == ".BUP" && part == 0) within = 11;
        if (within >= 0) return 100 + vts * 16 + within;
    }
    return -1;
}

} // namespace

bool ReadImageFileSystems(int fd, uint64_t imageSectors, TCheckReport& report, std::map<std::string, TDiscFile>& files,
                          std::string& whyNot) {
    TImage image(fd, imageSectors);
    TUdfReader udf(image, report);
    TIsoReader iso(image);
    // Both readers are tried independently, and UDF findings reach report even when the ISO view
    // supplies the files.
    const bool haveUdf = udf.Open();
    const bool haveIso = iso.Open();
    if (!haveUdf && !haveIso) {
        whyNot = "the file holds neither a UDF nor an ISO 9660 file system";
        return false;
    }
    std::vector<TEntry> udfRoot, udfVideo, isoRoot, isoVideo;
    if (haveUdf) {
        // A root that fails to read leaves the listing empty, which then counts as having no
        // VIDEO_TS.
        if (std::optional<TEntry> root = udf.Root()) udfRoot = udf.List(*root);
        if (const TEntry* v = findEntry(udfRoot, "VIDEO_TS")) udfVideo = udf.List(*v);
    }
    if (haveIso) {
        isoRoot = iso.List(iso.Root());
        if (const TEntry* v = findEntry(isoRoot, "VIDEO_TS")) isoVideo = iso.List(*v);
    }
    // Whether a view has VIDEO_TS is judged from its root listing alone.
    const bool udfHasVideo = findEntry(udfRoot, "VIDEO_TS") != nullptr;
    const bool isoHasVideo = findEntry(isoRoot, "VIDEO_TS") != nullptr;
    if (!udfHasVideo && !isoHasVideo) {
        whyNot = "the image holds no VIDEO_TS folder";
        return false;
    }
    if (!haveUdf)
        report.Add(TSeverity::error, "no udf", "image", "no UDF file system, only ISO 9660", kNoUdfPlayer);
    else if (!udfHasVideo)
        report.Add(TSeverity::error, "no udf", "image", "the UDF file system has no VIDEO_TS folder", kNoUdfPlayer);
    if (!haveIso)
        report.Add(TSeverity::warning, "no iso9660", "image", "no ISO 9660 file system beside the UDF one",
                   "computers and some older players cannot read the disc");
    else if (!isoHasVideo)
        report.Add(TSeverity::warning, "no iso9660", "image", "the ISO 9660 file system has no VIDEO_TS folder",
                   "computers and some older players do not find the video");

    // The UDF listing is used when it has VIDEO_TS; otherwise the ISO one is used.
    const std::vector<TEntry>& shown = udfHasVideo ? udfVideo : isoVideo;
    for (const TEntry& e : shown) {
        // Subfolders of VIDEO_TS are not recorded as disc files.
        if (e.Directory) continue;
        TDiscFile f;
        f.Name = e.Name;
        f.Size = e.Size;
        f.ImageSector = e.Sector;
        // A file that runs past the image is kept, but its size is cut to the sectors that exist.
        // With an image of 1000 sectors, a file at 990 with 30000 bytes needs 15 sectors, so Size
        // becomes 10 × 2048 = 20480.
        if (e.Size > 0 && (e.Sector >= imageSectors || (e.Size + kSector - 1) / kSector > imageSectors - e.Sector)) {
            report.Add(TSeverity::error, "file past image", "VIDEO_TS/" + e.Name,
                       "the file runs past the end of the image (sector " + std::to_string(e.Sector) + ", " +
                           std::to_string(e.Size) + " bytes, image of " + std::to_string(imageSectors) + " sectors)",
                       "a player stops with a read error");
            f.Size = e.Sector >= imageSectors ? 0 : (imageSectors - e.Sector) * kSector;
        }
        // Fragmentation is reported only for names that orderKey recognises.
        if (!e.Contiguous && orderKey(e.Name) >= 0)
            report.Add(TSeverity::error, "not contiguous", "VIDEO_TS/" + e.Name,
                       e.Embedded ? "the file's data lies inside its file entry, not in sectors of its own"
                                  : "the file is not stored in one piece",
                       "a player reads its sectors by address and plays the wrong data");
        // Keys are the upper-case names, so a repeated name overwrites the earlier entry.
        files[f.Name] = f;
    }

    // Both views must put every file at the same place with the same size.
    if (udfHasVideo && isoHasVideo) {
        // The comparison runs in both directions, so a file missing from either view is reported
        // once.
        for (const TEntry& u : udfVideo) {
            if (u.Directory) continue;
            const TEntry* i = findEntry(isoVideo, u.Name);
            if (!i) {
                report.Add(TSeverity::error, "views disagree", "VIDEO_TS/" + u.Name,
                           "the file is in the UDF view but not in the ISO 9660 view",
                           "a player or computer that reads ISO 9660 does not find it");
            } else if (i->Sector != u.Sector || i->Size != u.Size) {
                report.Add(TSeverity::error, "views disagree", "VIDEO_TS/" + u.Name,
                           "UDF puts the file at sector " + std::to_string(u.Sector) + " with " + std::to_string(u.Size) +
                               " bytes, ISO 9660 at sector " + std::to_string(i->Sector) + " with " +
                               std::to_string(i->Size) + " bytes",
                           "players that read the ISO 9660 view play other data than those that read UDF");
            }
        }
        for (const TEntry& i : isoVideo)
            if (!i.Directory && !findEntry(udfVideo, i.Name))
                report.Add(TSeverity::error, "views disagree", "VIDEO_TS/" + i.Name,
                           "the file is in the ISO 9660 view but not in the UDF view", "DVD players do not find it");
    }

    const std::vector<TEntry>& root = udfHasVideo ? udfRoot : isoRoot;
    // AUDIO_TS is looked for in the same view that supplied the files.
    if (!findEntry(root, "AUDIO_TS"))
        report.Add(TSeverity::warning, "no audio_ts", "image", "no AUDIO_TS folder beside VIDEO_TS",
                   "some players refuse a disc without it");

    // The VIDEO_TS files first on the disc, in the order players expect.
    std::vector<const TEntry*> ordered;
    for (const TEntry& e : shown)
        if (!e.Directory && orderKey(e.Name) >= 0) ordered.push_back(&e);
    // Only names with an orderKey take part, sorted by that key.
    std::sort(ordered.begin(), ordered.end(),
              [](const TEntry* a, const TEntry* b) { return orderKey(a->Name) < orderKey(b->Name); });
    for (size_t k = 1; k < ordered.size(); ++k) {
        const TEntry& a = *ordered[k - 1];
        const TEntry& b = *ordered[k];
        // Each file must start at or after the end of the previous one in that order. A file at
        // sector 300 with 5000 bytes ends at 303, so the next must start at 303 or later.
        if (b.Sector < a.Sector + (a.Size + kSector - 1) / kSector)
            report.Add(TSeverity::warning, "file order", "VIDEO_TS/" + b.Name,
                       "the file lies at sector " + std::to_string(b.Sector) + ", not after " + a.Name + " (sector " +
                           std::to_string(a.Sector) + ")",
                       "players that expect the files in their order on the disc seek wrongly or refuse the disc");
    }
    if (!ordered.empty()) {
        // first is the sector of the first file in player order, which need not be the lowest
        // sector among them.
        const uint64_t first = ordered.front()->Sector;
        // Only files at the root of the chosen view are checked; folders and empty files are
        // ignored.
        for (const TEntry& e : root)
            if (!e.Directory && e.Size > 0 && e.Sector < first)
                report.Add(TSeverity::note, "video_ts first", "image",
                           "the file " + e.Name + " lies before the VIDEO_TS files", "some players expect VIDEO_TS first");
    }
    return true;
}

} // namespace kavori::check
