/*
 * Fills a file-tree entry's attributes, permission bits, times and size from a statx of an open
 * descriptor or a path, and builds an entry's source and target paths by walking up its parents.
 */
#include "burn/FileEntry.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kavori {

namespace {

// Joins seconds and nanoseconds into one count; for example 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(const struct statx_timestamp& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool TakeStatx(TFileEntry& e, const struct statx& st, const std::string& name) {
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    e.Mode = st.stx_mode & 07777;
    e.Attributes = 0;
    if (S_ISDIR(st.stx_mode)) e.Attributes |= kAttrDirectory;
    else e.Attributes |= kAttrArchive;
    if (!(st.stx_mode & S_IWUSR)) e.Attributes |= kAttrReadOnly;
    // A leading dot is the only thing that marks a file hidden.
    if (!name.empty() && name.front() == '.') e.Attributes |= kAttrHidden;
    // The birth time is used only when the file system reports it; otherwise it stays 0, which
    // means unknown.
    e.CreationTime = (st.stx_mask & STATX_BTIME) ? Nanoseconds(st.stx_btime) : 0;
    e.LastAccessTime = Nanoseconds(st.stx_atime);
    e.LastWriteTime = Nanoseconds(st.stx_mtime);
    e.Size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    return true;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string TFileEntry::SourcePath() const {
    // An entry added by path already holds a full path, so the walk up the parents stops there.
    if (AddedByPath || !Parent) return SourceName;
    return Parent->SourcePath() + "/" + SourceName;
}

std::string TFileEntry::TargetPath() const {
    if (!Parent) return TargetName;
    return Parent->TargetPath() + "/" + TargetName;
}

TFileEntry* TFileEntry::AddChild() {
    Children.push_back(std::make_unique<TFileEntry>(Owner, this));
    return Children.back().get();
}

bool TFileEntry::TakeFileInfo(int fd) {
    struct statx st {};
    // With AT_EMPTY_PATH and an empty name, statx describes the descriptor itself.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
    return TakeStatx(*this, st, BaseName(SourceName));
}

bool TFileEntry::TakePathInfo(const std::string& path) {
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
    return TakeStatx(*this, st, BaseName(path));
}

} // namespace kavori
