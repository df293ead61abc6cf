/*
 * Opens a DVD-Video disc from a folder or an ISO image and serves byte reads of its VIDEO_TS
 * files. Open builds the name-to-file map once. For a folder it comes from a directory listing;
 * for an image it comes from ReadImageFileSystems, which gives each file its first image sector.
 * Read, Prefetch and ReadAll all go through descriptor. It returns the single image descriptor, or
 * opens and caches one per folder file on first use. Every read is a pread at an absolute offset,
 * so no seek position is shared.
 */
#include "check/DiscSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace kavori::check {

namespace {

std::string upper(std::string s) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 0x7F.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The folder of `dir` whose upper-case name is `name`, or empty.
fs::path childNamed(const fs::path& dir, const std::string& name, bool wantDirectory) {
    // The error_code overloads make an unreadable folder end the loop with an empty result instead
    // of throwing.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (upper(it->path().filename().string()) != name) continue;
        std::error_code kindEc;
        if (wantDirectory ? it->is_directory(kindEc) : it->is_regular_file(kindEc)) return it->path();
    }
    return {};
}

} // namespace

TDiscSource::~TDiscSource() {
    // Failed opens are cached as negative descriptors, so they are skipped here.
    for (auto& [name, fd] : open_)
        if (fd >= 0) ::close(fd);
    if (image_ >= 0) ::close(image_);
}

std::unique_ptr<TDiscSource> TDiscSource::Open(const fs::path& path, TCheckReport& report, std::string& whyNot) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        whyNot = "no such file or folder";
        return nullptr;
    }
    std::unique_ptr<TDiscSource> source(new TDiscSource());
    if (fs::is_directory(status)) {
        fs::path videoTs = path;
        // The path may be the VIDEO_TS folder itself, when VIDEO_TS.IFO lies directly in it, or
        // the folder that holds VIDEO_TS.
        if (childNamed(path, "VIDEO_TS.IFO", false).empty()) videoTs = childNamed(path, "VIDEO_TS", true);
        if (videoTs.empty() || childNamed(videoTs, "VIDEO_TS.IFO", false).empty()) {
            whyNot = videoTs.empty() ? "the folder holds neither VIDEO_TS.IFO nor a VIDEO_TS folder"
                                     : "the VIDEO_TS folder holds no VIDEO_TS.IFO";
            return nullptr;
        }
        for (fs::directory_iterator it(videoTs, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kindEc;
            if (!it->is_regular_file(kindEc)) continue;
            TDiscFile file;
            file.Name = upper(it->path().filename().string());
            file.Path = it->path();
            file.Size = it->file_size(kindEc);
            // Names that differ only in case collapse into one upper-case key, and the last one
            // listed wins.
            source->files_[file.Name] = file;
        }
        return source;
    }
    if (!fs::is_regular_file(status)) {
        whyNot = "neither a folder nor an image file";
        return nullptr;
    }
    source->image_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->image_ < 0) {
        whyNot = "the image file cannot be opened";
        return nullptr;
    }
    ::posix_fadvise(source->image_, 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat st {};
    ::fstat(source->image_, &st);
    // The size is floored to whole sectors, so a trailing partial sector is not counted.
    const uint64_t sectors = uint64_t(st.st_size) / kSector;
    if (sectors < 300) {
        whyNot = "the file is too small to be a DVD image";
        return nullptr;
    }
    // On any failure the returned null destroys source, whose destructor closes image_.
    if (!ReadImageFileSystems(source->image_, sectors, report, source->files_, whyNot)) return nullptr;
    if (!source->Find("VIDEO_TS.IFO")) {
        whyNot = "the image's VIDEO_TS folder holds no VIDEO_TS.IFO";
        return nullptr;
    }
    return source;
}

const TDiscFile* TDiscSource::Find(const std::string& name) const {
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}

int TDiscSource::descriptor(const TDiscFile& file) {
    if (image_ >= 0) return image_;
    auto it = open_.find(file.Name);
    if (it != open_.end()) return it->second;
    const int fd = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The negative result of a failed open is cached too, so that file is not reopened on every
    // later read.
    open_[file.Name] = fd;
    return fd;
}

size_t TDiscSource::Read(const TDiscFile& file, uint64_t offset, uint8_t* dest, size_t count) {
    if (offset >= file.Size) return 0;
    // Count is clipped to the file's end: with Size 5000, offset 4096 and count 2048, 904 bytes
    // are read.
    count = size_t(std::min<uint64_t>(count, file.Size - offset));
    const int fd = descriptor(file);
    if (fd < 0) return 0;
    // Image files are addressed from their first sector, so ImageSector 300 gives a base of
    // 614400; folder files start at 0.
    const uint64_t base = image_ >= 0 ? file.ImageSector * kSector : 0;
    size_t done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop continues until count is reached,
        // end of file (0) or an error (negative).
        const ssize_t n = ::pread(fd, dest + done, count - done, off_t(base + offset + done));
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

void TDiscSource::Prefetch(const TDiscFile& file, uint64_t offset, uint64_t count) {
    if (offset >= file.Size) return;
    const int fd = descriptor(file);
    if (fd < 0) return;
    // This is only a hint: nothing is read here, and the result of posix_fadvise is not checked.
    const uint64_t base = image_ >= 0 ? file.ImageSector * kSector : 0;
    ::posix_fadvise(fd, off_t(base + offset), off_t(std::min(count, file.Size - offset)), POSIX_FADV_WILLNEED);
}

std::vector<uint8_t> TDiscSource::ReadAll(const TDiscFile& file, uint64_t limit) {
    // The buffer is sized to the smaller of the file and limit, then shrunk to what Read actually
    // returned.
    std::vector<uint8_t> bytes(size_t(std::min(file.Size, limit)));
    bytes.resize(Read(file, 0, bytes.data(), bytes.size()));
    return bytes;
}

} // namespace kavori::check
