#pragma once
// Where the checker reads a disc from: a VIDEO_TS folder, the folder that
// holds one, or an ISO image file. An image is read by its own file system,
// read-only and by sectors, the way a player reads a disc: UDF first (what
// DVD players use), with the ISO 9660 view compared against it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/CheckReport.h"

namespace kavori::check {

inline constexpr uint32_t kSector = 2048;

struct TDiscFile {
    std::string Name;           // upper-case, as "VTS_01_1.VOB"
    uint64_t Size = 0;          // bytes
    std::filesystem::path Path; // a folder's file
    uint64_t ImageSector = 0;   // an image's file: its first sector in the image
};

class TDiscSource {
public:
    ~TDiscSource();
    TDiscSource(const TDiscSource&) = delete;
    TDiscSource& operator=(const TDiscSource&) = delete;

    // Opens `path` and, for an image, checks its file systems into `report`.
    // Null when `path` holds no DVD-Video disc; `whyNot` says why.
    static std::unique_ptr<TDiscSource> Open(const std::filesystem::path& path, TCheckReport& report,
                                             std::string& whyNot);

    bool IsImage() const { return image_ >= 0; }
    // The VIDEO_TS files by their upper-case names.
    const std::map<std::string, TDiscFile>& Files() const { return files_; }
    const TDiscFile* Find(const std::string& name) const;
    // Reads up to `count` bytes of `file` from `offset`; returns the bytes
    // read (fewer at the end of the file or on a read error).
    size_t Read(const TDiscFile& file, uint64_t offset, uint8_t* dest, size_t count);
    // Asks the system to start reading `count` bytes of `file` from `offset`
    // now, while the bytes before are parsed.
    void Prefetch(const TDiscFile& file, uint64_t offset, uint64_t count);
    // Reads a whole small file (an IFO), at most `limit` bytes.
    std::vector<uint8_t> ReadAll(const TDiscFile& file, uint64_t limit);

private:
    TDiscSource() = default;
    int descriptor(const TDiscFile& file);

    int image_ = -1;
    std::map<std::string, TDiscFile> files_;
    std::map<std::string, int> open_;
};

// Reads the UDF and ISO 9660 views of an image (an open descriptor of
// `imageSectors` sectors), checks them against each other and the layout
// players expect, and fills `files` with the VIDEO_TS files (the UDF view;
// the ISO 9660 one when there is no UDF). False when neither view holds a
// VIDEO_TS folder.
bool ReadImageFileSystems(int fd, uint64_t imageSectors, TCheckReport& report, std::map<std::string, TDiscFile>& files,
                          std::string& whyNot);

} // namespace kavori::check
