/*
 * Presents a set of files as one byte stream. TVOBStream keeps the index of the current file and
 * maps stream positions onto TVobFile objects, each knowing its start offset in the set, its size
 * and its own position. TVobFileList owns the files in order and appends each new one at the
 * previous end offset. On Clear it cuts written non-last files to MaxFileSize and keeps the first
 * sync or close failure. Reading walks from file to file, releasing the handle of each file left
 * behind; writing fills each file to its limit, then creates the next numbered one. Each open
 * method starts with Close.
 */
#include "dvd/mux/VobFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "support/Error.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// Split files of one recording are numbered name.001 .. name.999; DVD sets
// have at most 9 title files. Both loops stop there at the latest.
constexpr int kMaxSplitFiles = 999;
constexpr int kMaxVobFileNumber = 9;

std::string ToLower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string WithDelimiter(const std::string& folder) {
    // An empty folder stays empty, so the file names built from it are relative to the working
    // directory.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

bool IsExistingFile(const std::string& name) {
    std::error_code ec;
    // The error_code overload makes a failed status check count as no file instead of throwing.
    return fs::is_regular_file(name, ec);
}

std::string OpenFailureReason(int error) {
    // A missing file or one of another kind is said by the message itself.
    if (error == 0 || error == ENOENT || error == ENOTDIR) return {};
    return std::strerror(error);
}

// Opens a file of a set for reading. Non-blocking, so that a named pipe
// without a writer cannot stall the open; it has no effect on the regular
// files read afterwards.
int OpenForReading(const std::string& fileName) { return ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

} // namespace

TFileOpenError::TFileOpenError(const std::string& fileName, int error)
    : KavoriError("Cannot open file " + fileName +
                  (OpenFailureReason(error).empty() ? std::string() : ": " + OpenFailureReason(error))),
      reason_(OpenFailureReason(error)) {}

// ---------------------------------------------------------------------------
// TVobFile

TVobFile::TVobFile(TVobFileList& owner, int number, const std::string& fileName, bool writable, int64_t startOffset)
    : owner_(owner), number_(number), fileName_(fileName), startOffset_(startOffset), writable_(writable) {
    if (writable) {
        // A written file takes its limit from the list and starts at size 0; Write grows it.
        maxSize_ = owner.MaxFileSize;
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) throw KavoriError("Cannot create file " + fileName);
        return;
    }
    fd_ = OpenForReading(fileName);
    if (fd_ < 0) throw TFileOpenError(fileName, errno);
    struct stat st {};
    // Folders, pipes and devices have no size to read a set from: refuse them.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        // Error 0 gives the plain message "Cannot open file <name>" with no system reason.
        throw TFileOpenError(fileName, 0);
    }
    size_ = int64_t(st.st_size);
    // The limit never falls below the file's own size, so a read file larger than the usual limit
    // still fits its MaxSize.
    maxSize_ = std::max<int64_t>(kVobMaxFileSize, size_);
}

TVobFile::~TVobFile() { Close(); }

bool TVobFile::Close() {
    if (fd_ < 0) return true;
    // fsync reports write-back errors; EINVAL and EROFS mean the file cannot be synced at all and
    // are not counted as failures.
    bool ok = true;
    // A write-back failure (a full or failing device under a cache) is told
    // by fsync or close, not by the write that handed the bytes over.
    if (writable_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        error_ = errno;
        ok = false;
    }
    // EINTR from close is not counted, and a sync error already recorded is not overwritten by a
    // close error.
    if (::close(fd_) != 0 && errno != EINTR && ok) {
        error_ = errno;
        ok = false;
    }
    // The handle is given up even when close failed, so a second Close finds fd_ negative and
    // returns true.
    fd_ = -1;
    return ok;
}

void TVobFile::Release() {
    // Written files keep their handle, because Read returns 0 for a writable file that has none.
    if (!writable_) Close();
}

int64_t TVobFile::Read(void* buffer, int64_t count) {
    // At or past the end want is 0 or less, so a released file is not reopened just to read
    // nothing.
    int64_t want = std::min(count, size_ - position_);
    if (want > 0 && fd_ < 0) {
        if (writable_) return 0;
        fd_ = OpenForReading(fileName_);
        if (fd_ < 0) return -1; // errno tells why
    }
    int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < want) {
        ssize_t n = ::pread(fd_, p + done, size_t(want - done), off_t(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;  // errno tells why
        // A zero read means the file holds fewer bytes than size_; the bytes read so far are
        // returned.
        if (n == 0) break;
        done += n;
    }
    position_ += done;
    return done;
}

int64_t TVobFile::Write(const void* buffer, int64_t count) {
    if (!writable_) return 0;
    // Writing stops at MaxSize; e.g. with limit 0x3FFFF800 and position 0x3FFFF000 at most 2048
    // bytes go in.
    int64_t want = std::min(count, maxSize_ - position_);
    int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < want) {
        ssize_t n = ::pwrite(fd_, p + done, size_t(want - done), off_t(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { // the file system refused more
            // A write of zero bytes sets no errno, so it is recorded as ENOSPC.
            error_ = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    position_ += done;
    // size_ follows the furthest byte written, so rewriting earlier bytes after a seek does not
    // shrink it.
    size_ = std::max(size_, position_);
    return done;
}

// A position past the current size is pulled back to it, so no write starts beyond the end of a
// file.
void TVobFile::SetPosition(int64_t pos) { position_ = std::clamp<int64_t>(pos, 0, size_); }

void TVobFile::Truncate(int64_t size) {
    if (!writable_ || fd_ < 0) return;
    if (::ftruncate(fd_, off_t(size)) == 0) {
        size_ = size;
        // size_ changes only when ftruncate succeeds, and the position is pulled into the new
        // size.
        position_ = std::min(position_, size_);
    }
}

// ---------------------------------------------------------------------------
// TVobFileList

TVobFile& TVobFileList::Add(int number, const std::string& fileName, bool writable) {
    int64_t start = files_.empty() ? 0 : files_.back()->EndOffset();
    // The constructor throws when the file cannot be opened or created, leaving the list as it
    // was.
    auto file = std::make_unique<TVobFile>(*this, number, fileName, writable, start);
    // Reading starts at the first file: the others give their handles back
    // until the reading reaches them.
    if (!files_.empty()) file->Release();
    // The previous last file loses its last-in-set mark, which Clear uses to cut it to
    // MaxFileSize.
    if (!files_.empty()) files_.back()->SetLastInSet(false);
    files_.push_back(std::move(file));
    return *files_.back();
}

int64_t TVobFileList::TotalSize() const {
    int64_t total = 0;
    for (const auto& f : files_) total += f->Size();
    return total;
}

bool TVobFileList::Clear() {
    bool ok = true;
    for (auto& f : files_) {
        if (!f->Writable()) continue;
        // ftruncate pads or cuts each earlier written file to exactly MaxFileSize, so each
        // following file starts at a multiple of that size.
        if (!f->LastInSet()) f->Truncate(MaxFileSize);
        if (!f->Close()) {
            // Only the first failure is kept by NoteFailure, but any later one still makes the
            // result false.
            NoteFailure(*f);
            ok = false;
        }
    }
    // Read files are closed by their destructors here; for closed written files the destructor's
    // Close does nothing.
    files_.clear();
    return ok;
}

void TVobFileList::NoteFailure(const TVobFile& file) {
    // A file without an errno has nothing to report, and an earlier recorded failure is kept.
    if (!failedFile_.empty() || file.Error() == 0) return;
    failedFile_ = file.FileName();
    failureText_ = std::strerror(file.Error());
}

// ---------------------------------------------------------------------------
// TVOBStream

TVOBStream::~TVOBStream() { Close(); }

std::string TVOBStream::VobFileName(const std::string& folder, int titleSet, int fileNumber) {
    std::string dir = WithDelimiter(folder);
    if (titleSet == 0) return dir + "VIDEO_TS.VOB";
    char name[32];
    // %.2d pads the title set to two digits; e.g. set 3, file 2 gives VTS_03_2.VOB.
    std::snprintf(name, sizeof name, "VTS_%.2d_%d.VOB", titleSet, fileNumber);
    return dir + name;
}

TVobFile& TVOBStream::AddFile(int number, const std::string& fileName, bool writable) {
    return files_.Add(number, fileName, writable);
}

bool TVOBStream::Close() {
    const bool ok = files_.Clear();
    // The next set opened starts at its first file.
    current_ = 0;
    return ok;
}

std::string TVOBStream::WriteError() const {
    if (files_.FailedFile().empty()) return {};
    return files_.FailedFile() + ": " + files_.FailureText();
}

void TVOBStream::OpenForWriting(const std::string& folder, int titleSet, int64_t maxFileSize) {
    Close();
    files_.ForgetFailure();
    bytesRead_ = 0;
    // A size of 0 or less falls back to the standard limit.
    files_.MaxFileSize = maxFileSize > 0 ? maxFileSize : kVobMaxFileSize;
    files_.Folder = WithDelimiter(folder);
    files_.TitleSet = titleSet;
    std::error_code ec;
    if (!files_.Folder.empty()) fs::create_directories(files_.Folder, ec);
    // A folder that cannot be made shows up as the file that cannot be created.
    AddFile(titleSet == 0 ? 0 : 1, VobFileName(files_.Folder, titleSet, 1), true);
}

void TVOBStream::OpenForReading(const std::string& folder, int titleSet) {
    Close();
    files_.ForgetFailure();
    bytesRead_ = 0;
    files_.MaxFileSize = kVobMaxFileSize;
    files_.Folder = WithDelimiter(folder);
    files_.TitleSet = titleSet;
    if (titleSet == 0) {
        // Set 0 has only VIDEO_TS.VOB, so no numbered files are looked for.
        AddFile(0, VobFileName(files_.Folder, 0, 0), false);
        return;
    }
    // A failed open of file 1 throws; later numbers stop at the first name that is not an existing
    // regular file.
    AddFile(1, VobFileName(files_.Folder, titleSet, 1), false);
    for (int n = 2; n <= kMaxVobFileNumber; ++n) {
        std::string name = VobFileName(files_.Folder, titleSet, n);
        if (!IsExistingFile(name)) break;
        AddFile(n, name, false);
    }
}

void TVOBStream::OpenByName(const std::string& fileName) {
    Close();
    files_.ForgetFailure();
    bytesRead_ = 0;
    files_.MaxFileSize = kVobMaxFileSize;
    fs::path path(fileName);
    std::string base = path.filename().string();
    std::string lower = ToLower(base);
    std::string ext = ToLower(path.extension().string());
    files_.Folder = path.has_parent_path() ? WithDelimiter(path.parent_path().string()) : std::string();
    // -1 keeps Write from creating successor files unless the VOB name branches below set a title
    // set.
    files_.TitleSet = -1;
    try {
        if (ext == ".ts") {
            // A recording split by the recorder: name.ts, name.ts.001, name.ts.002, ...
            AddFile(-1, fileName, false);
            for (int n = 1; n <= kMaxSplitFiles; ++n) {
                char suffix[16];
                // %3.3d pads to three digits; e.g. n = 7 gives name.ts.007.
                std::snprintf(suffix, sizeof suffix, ".%3.3d", n);
                std::string member = fileName + suffix;
                if (!IsExistingFile(member)) break;
                AddFile(-1, member, false);
            }
            return;
        }
        if (lower == "video_ts.vob") {
            files_.TitleSet = 0;
            AddFile(0, fileName, false);
            return;
        }
        if (lower.rfind("vts_", 0) == 0) {
            // VTS_nn_m.VOB: nn is the title set, m (the character before the
            // extension) the file number.
            int titleSet = -1;
            // The title set comes from the two characters after "vts_"; e.g. VTS_05_2.VOB gives 5,
            // and non-digits leave -1.
            if (lower.size() >= 6 && std::isdigit(static_cast<unsigned char>(lower[4])) &&
                std::isdigit(static_cast<unsigned char>(lower[5])))
                titleSet = (lower[4] - '0') * 10 + (lower[5] - '0');
            size_t dot = base.rfind('.');
            size_t digitPos = (dot == std::string::npos ? base.size() : dot);
            int number = 0;
            if (digitPos > 0) {
                // The character just before the last dot is the file number; e.g. VTS_05_2.VOB
                // gives 2, and a non-digit gives 0.
                int d = base[digitPos - 1] - '0';
                number = (d < 0 || d > 9) ? 0 : d;
            }
            files_.TitleSet = titleSet;
            AddFile(number, fileName, false);
            // File 0 and set 0 are read alone, and a name without a character before the dot has
            // no digit to replace.
            if (number == 0 || titleSet == 0 || digitPos == 0) return;
            std::string folder = files_.Folder;
            for (int n = number + 1; n <= kMaxVobFileNumber; ++n) {
                std::string next = base;
                // Only the file number character changes, so the rest of the name keeps its case;
                // n stays one digit since it ends at 9.
                next[digitPos - 1] = char('0' + n);
                std::string member = folder + next;
                if (!IsExistingFile(member)) break;
                AddFile(n, member, false);
            }
            return;
        }
        AddFile(-1, fileName, false);
    } catch (...) {
        // The members already added are closed before the error is passed on, so a failed open
        // leaves no part of the set open.
        Close();
        throw;
    }
}

int64_t TVOBStream::Read(void* buffer, int64_t count) {
    if (files_.Count() == 0 || count <= 0) return 0;
    auto* p = static_cast<char*>(buffer);
    int64_t total = 0;
    while (count > 0) {
        TVobFile& f = files_[current_];
        // Each pass takes what the current file still holds; a short count moves on to the next
        // file.
        int64_t n = f.Read(p + total, count);
        if (n < 0) {
            readError_ = errno;
            // The errno of the failed open or read is kept for ReadError; bytes read earlier in
            // this call are neither returned nor added to bytesRead_.
            return -1;
        }
        total += n;
        count -= n;
        // The last file ends the set, so a total short of count means end of data.
        if (count == 0 || current_ + 1 >= files_.Count()) break;
        // The file left behind gives its handle back, and the next file is read from its start.
        f.Release();
        ++current_;
        files_[current_].SetPosition(0);
    }
    bytesRead_ += total;
    return total;
}

int64_t TVOBStream::Write(const void* buffer, int64_t count) {
    if (files_.Count() == 0 || count <= 0) return 0;
    auto* p = static_cast<const char*>(buffer);
    int64_t total = 0;
    while (count > 0) {
        TVobFile& f = files_[current_];
        int64_t fits = std::min(count, f.MaxSize() - f.Position());
        int64_t n = f.Write(p + total, fits);
        total += n;
        count -= n;
        if (count == 0) break;
        // A short write below the file's limit means the system refused more; the failure is
        // recorded and the partial count returned.
        if (n < fits) { // the file system refused more
            files_.NoteFailure(f);
            return total;
        }
        // A following file that already exists, e.g. after a seek back, is written from its start
        // instead of creating a new one.
        if (current_ + 1 < files_.Count()) {
            ++current_;
            files_[current_].SetPosition(0);
            continue;
        }
        // The current file is full and the last of the set: start the next one.
        // The manager menu has a single file (VIDEO_TS.VOB); files opened by an
        // arbitrary name have no successor name.
        if (!f.Writable() || f.Number() < 1 || files_.TitleSet < 1) return total;
        const int next = f.Number() + 1;
        const std::string nextName = VobFileName(files_.Folder, files_.TitleSet, next);
        // Players look for VTS_nn_1.VOB to VTS_nn_9.VOB only: a tenth file would
        // be a part of the title no player ever reads.
        if (next > kMaxVobFileNumber)
            throw KavoriError("Cannot create file " + nextName + ": a title set holds at most " +
                              std::to_string(kMaxVobFileNumber) + " VOB files");
        // AddFile throws when the next file cannot be created.
        AddFile(next, nextName, true);
        // The new file is always the last, so current_ becomes its index.
        current_ = files_.Count() - 1;
    }
    return total;
}

int64_t TVOBStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (files_.Count() == 0) return 0;
    int64_t total = files_.TotalSize();
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent) target = Position() + offset;
    else if (origin == TSeekOrigin::soEnd) target = total + offset;
    // Targets outside the set are pulled to 0 or its total size; soBeginning uses offset as given.
    target = std::clamp<int64_t>(target, 0, total);
    for (int i = 0; i < files_.Count(); ++i) {
        TVobFile& f = files_[i];
        // A boundary belongs to two files and the earlier one wins: with two 100-byte files,
        // target 100 is the end of file 0, and the next Read moves on to file 1.
        if (target >= f.StartOffset() && target <= f.EndOffset()) {
            // The file left gives its handle back; a read file reopens on its next Read.
            if (i != current_) files_[current_].Release();
            current_ = i;
            f.SetPosition(target - f.StartOffset());
            break;
        }
    }
    return target;
}

int64_t TVOBStream::Position() const {
    if (files_.Count() == 0) return 0;
    const TVobFile& f = files_[current_];
    return f.StartOffset() + f.Position();
}

std::vector<std::string> TVOBStream::FileNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < files_.Count(); ++i) names.push_back(files_[i].FileName());
    return names;
}

std::vector<int64_t> TVOBStream::FileSizes() const {
    std::vector<int64_t> sizes;
    for (int i = 0; i < files_.Count(); ++i) sizes.push_back(files_[i].Size());
    return sizes;
}

} // namespace kavori
