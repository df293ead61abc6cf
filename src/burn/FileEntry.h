#pragma once
// One file or folder of the copier's entry tree; an entry owns its children.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavori {

class TBrowseTree;

// File attribute bits kept with an entry.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

class TFileEntry {
public:
    TFileEntry(TBrowseTree* owner, TFileEntry* parent) : Owner(owner), Parent(parent) {}
    TFileEntry(const TFileEntry&) = delete;
    TFileEntry& operator=(const TFileEntry&) = delete;

    TBrowseTree* Owner;
    TFileEntry* Parent;

    uint32_t Attributes = 0;
    uint32_t Mode = 0;              // permission bits, given back to the copy
    int64_t CreationTime = 0;       // nanoseconds since 1970; 0 when unknown
    int64_t LastAccessTime = 0;
    int64_t LastWriteTime = 0;
    uint64_t Size = 0;              // 0 for folders
    std::string SourceName;         // file name, or the full path when added by path
    std::string TargetName;         // name written; for the root, the target folder
    std::string ShortName;          // 8.3 name; none on this platform
    bool AddedByPath = false;

    std::vector<std::unique_ptr<TFileEntry>> Children;

    bool IsDirectory() const { return (Attributes & kAttrDirectory) != 0; }
    std::string SourcePath() const;
    std::string TargetPath() const;

    TFileEntry* AddChild();
    void Clear() { Children.clear(); }

    // Fills attributes, permission bits, times and size from an open file or
    // a path; false when it cannot be read.
    bool TakeFileInfo(int fd);
    bool TakePathInfo(const std::string& path);
};

} // namespace kavori
