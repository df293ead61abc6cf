#include "burn/CopyThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "burn/BrowseTree.h"
#include "burn/FileEntry.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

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

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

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
        buffer_.resize(kBufferSize);
        CollectSources(tree_.Root);
        std::error_code ec;
        fs::create_directories(tree_.Root.TargetPath(), ec);
        ok = !ec && CopyAll(tree_.Root);
    } catch (...) {
        ok = false;
    }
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
        if (stat(child->SourcePath().c_str(), &st) == 0) sources_.insert({st.st_dev, st.st_ino});
    }
}

bool TCopyThread::CopyAll(TFileEntry& entry) {
    for (auto& child : entry.Children) {
        if (child->IsDirectory()) {
            std::error_code ec;
            fs::create_directories(child->TargetPath(), ec);
            if (ec || !CopyAll(*child)) return false;
        } else if (!CopyFile(*child)) {
            return false;
        }
    }
    return true;
}

bool TCopyThread::CopyFile(TFileEntry& entry) {
    tree_.CurrentEntry = &entry;
    std::string source = entry.SourcePath();
    std::string target = entry.TargetPath();

    TFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) return false;
    // Never replace a source file by a copy.
    struct stat tst {};
    if (stat(target.c_str(), &tst) == 0 && sources_.count({tst.st_dev, tst.st_ino})) return false;
    unlink(target.c_str());
    TFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0) return false;

    uint64_t remaining = entry.Size;
    while (remaining > 0) {
        if (tree_.cancel_) return false;
        size_t want = remaining < kBufferSize ? size_t(remaining) : kBufferSize;
        ssize_t n = read(in.Get(), buffer_.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // read error, or the file shrank
        if (!WriteAll(out.Get(), buffer_.data(), size_t(n))) return false;
        remaining -= uint64_t(n);
        tree_.CopiedSize += uint64_t(n);
    }

    struct timespec times[2] = {ToTimespec(entry.LastAccessTime), ToTimespec(entry.LastWriteTime)};
    bool ok = futimens(out.Get(), times) == 0;
    ok = out.Close() && ok;
    in.Close();
    if (chmod(target.c_str(), entry.Mode & 07777) != 0) ok = false;
    return ok;
}

} // namespace kavori
