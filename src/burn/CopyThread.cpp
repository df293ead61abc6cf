/*
 * Copies a tree of entries on a worker thread. Run records the device and inode of every source,
 * creates the root target folder, and then walks the tree, creating each subfolder and copying
 * each file through one shared buffer. Progress and cancellation pass through the TBrowseTree it
 * shares with its owner: CurrentEntry and CopiedSize go out, cancel_ comes in. Run ends by calling
 * WorkerDone with the result. Every file and folder the copy made is recorded, so a failure, an
 * exception or a cancel removes them again in reverse order.
 */
#include "burn/CopyThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "burn/BrowseTree.h"
#include "burn/FileEntry.h"
#include "support/LogEvent.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// C++ division truncates toward zero, so a negative time gives a negative remainder, which is
// moved into range. For example, -1 ns becomes tv_sec -1, tv_nsec 999999999.
struct timespec ToTimespec(int64_t ns) {
    struct timespec t {};
    t.tv_sec = time_t(ns / 1'000'000'000);
    t.tv_nsec = long(ns % 1'000'000'000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1'000'000'000;
        --t.tv_sec;
    }
    return t;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// write may take fewer bytes than offered, so it loops until all are written. A zero return is
// given errno ENOSPC so the log has a reason to show.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Owns one descriptor and closes it on every early return. Close reports close's own result,
// because delayed write errors show up only there.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() { Close(); }
    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        int rc = close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

} // namespace

void TCopyThread::Start() {
    thread_ = std::thread([this] { Run(); });
}

void TCopyThread::Run() {
    bool ok = false;
    try {
        // The 64 KiB buffer exists only while Run works and is released at its end.
        buffer_.resize(kBufferSize);
        CollectSources(tree_.Root);
        ok = MakeFolders(tree_.Root.TargetPath()) && CopyAll(tree_.Root);
    } catch (const std::exception& e) {
        tree_.Log(EVT_ERROR, "Exception %s - %s", Args("std::exception", std::string(e.what())));
        ok = false;
    }
    // Cleanup comes before WorkerDone, so the tree is told only after the partial copy is gone.
    if (!ok) RemoveCreated();
    buffer_.clear();
    buffer_.shrink_to_fit();
    tree_.WorkerDone(ok);
}

void TCopyThread::CollectSources(const TFileEntry& entry) {
    for (const auto& child : entry.Children) {
        if (child->IsDirectory()) {
            CollectSources(*child);
            continue;
        }
        struct stat st {};
        // A source that cannot be stat'd is not recorded.
        if (stat(child->SourcePath().c_str(), &st) == 0) sources_.insert({st.st_dev, st.st_ino});
    }
}

bool TCopyThread::MakeFolders(const std::string& path) {
    // Note each folder that is missing now, outermost first.
    std::vector<std::string> missing;
    std::error_code ec;
    // Walks up until it reaches an existing ancestor, inserting at the front so the outermost
    // folder comes first. For example, if /a exists, /a/b/c gives [/a/b, /a/b/c].
    for (fs::path p = fs::path(path); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (fs::exists(p, ec)) break;
        missing.insert(missing.begin(), p.string());
    }
    fs::create_directories(path, ec);
    for (const std::string& folder : missing)
        if (fs::is_directory(folder)) createdFolders_.push_back(folder);
    if (ec || !fs::is_directory(path)) {
        tree_.Log(EVT_ERROR, "Cannot create folder \"%s\": %s",
                  Args(path, ec ? ec.message() : std::string("not a folder")));
        return false;
    }
    return true;
}

void TCopyThread::RemoveCreated() {
    // Files go newest first, then folders in reverse creation order, so inner folders go before
    // outer ones.
    for (auto it = createdFiles_.rbegin(); it != createdFiles_.rend(); ++it) unlink(it->c_str());
    // Folders only when empty: nothing that was not ours goes.
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) rmdir(it->c_str());
    createdFiles_.clear();
    createdFolders_.clear();
}

bool TCopyThread::CopyAll(TFileEntry& entry) {
    for (auto& child : entry.Children) {
        if (child->IsDirectory()) {
            if (!MakeFolders(child->TargetPath()) || !CopyAll(*child)) return false;
        } else if (!CopyFile(*child)) {
            return false;
        }
    }
    return true;
}

bool TCopyThread::CopyFile(TFileEntry& entry) {
    // Shows which file is being copied.
    tree_.CurrentEntry = &entry;
    std::string source = entry.SourcePath();
    std::string target = entry.TargetPath();

    TFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        tree_.Log(EVT_ERROR, "Cannot open file %s: %s", Args(source, ErrnoText(errno)));
        return false;
    }
    // Never replace a source file by a copy.
    struct stat tst {};
    // A target that is the same file as a source, by path or by hard link, would be destroyed by
    // the unlink and create below.
    if (stat(target.c_str(), &tst) == 0 && sources_.count({tst.st_dev, tst.st_ino})) {
        tree_.Log(EVT_ERROR, "Cannot copy to %s: it is one of the files being copied", Args(target));
        return false;
    }
    unlink(target.c_str());
    // O_EXCL makes the open fail if the name reappears after the unlink, rather than writing
    // through it. Mode 0600 keeps the file private until chmod.
    TFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
        tree_.Log(EVT_ERROR, "Cannot create file %s: %s", Args(target, ErrnoText(errno)));
        return false;
    }
    // Recorded at once, so even a half-written file is removed on failure.
    createdFiles_.push_back(target);

    // Exactly the recorded size is copied. A source that has shrunk since fails the copy; one that
    // has grown is cut at Size.
    uint64_t remaining = entry.Size;
    while (remaining > 0) {
        // Cancel is checked once per read, so at most 64 KiB is copied after a cancel.
        if (tree_.cancel_) return false;
        size_t want = remaining < kBufferSize ? size_t(remaining) : kBufferSize;
        ssize_t n = read(in.Get(), buffer_.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            tree_.Log(EVT_ERROR, "Cannot read file %s: %s", Args(source, ErrnoText(errno)));
            return false;
        }
        if (n == 0) {
            tree_.Log(EVT_ERROR, "File %s ended after %s of %s bytes",
                      Args(source, std::to_string(entry.Size - remaining), std::to_string(entry.Size)));
            return false;
        }
        if (!WriteAll(out.Get(), buffer_.data(), size_t(n))) {
            tree_.Log(EVT_ERROR, "Cannot write file %s: %s", Args(target, ErrnoText(errno)));
            return false;
        }
        remaining -= uint64_t(n);
        tree_.CopiedSize += uint64_t(n);
    }

    // times[0] is access and times[1] is modification. They are set through the descriptor before
    // it closes, and a failure is only a warning.
    struct timespec times[2] = {ToTimespec(entry.LastAccessTime), ToTimespec(entry.LastWriteTime)};
    if (futimens(out.Get(), times) != 0)
        tree_.Log(EVT_WARNING, "Cannot set the times of %s: %s", Args(target, ErrnoText(errno)));
    if (!out.Close()) {
        // Delayed write errors (a full disk on a network file system) come here.
        tree_.Log(EVT_ERROR, "Cannot write file %s: %s", Args(target, ErrnoText(errno)));
        return false;
    }
    in.Close();
    // This runs after close. The mask keeps the setuid, setgid and sticky bits together with the
    // permissions.
    if (chmod(target.c_str(), entry.Mode & 07777) != 0)
        tree_.Log(EVT_WARNING, "Cannot set the permissions of %s: %s", Args(target, ErrnoText(errno)));
    return true;
}

} // namespace kavori
