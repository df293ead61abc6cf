/*
 * Wraps a POSIX file descriptor. The constructor opens it in the given mode and throws when it
 * cannot; the destructor closes it. Reads, writes, seeks and size queries go straight to the
 * descriptor, with no buffering of their own. Read and Write loop until all bytes have moved or
 * the system call returns 0 or an error. The ReadBuffer and WriteBuffer variants turn any short
 * transfer into a KavoriError.
 */
#include "support/WFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/Error.h"

namespace kavori {

TWFileStream::TWFileStream(const std::string& fileName, TWFileMode mode) : fileName_(fileName) {
    // Names of two characters or fewer are never opened (a bare drive or a
    // stray argument, never a real file of ours).
    if (fileName.size() > 2) {
        int flags = O_CLOEXEC;
        switch (mode) {
        case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case fmOpenRead: flags |= O_RDONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        }
        // open is retried when a signal interrupts it; mode 0666 only matters with O_CREAT and is
        // reduced by the process umask.
        do {
            fd_ = ::open(fileName.c_str(), flags, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0) {
            struct stat st;
            // A directory can be opened read-only, so it is closed here and treated as a failed
            // open, which throws below.
            if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    if (fd_ < 0) throw KavoriError((mode == fmCreate ? "Cannot create file " : "Cannot open file ") + fileName);
}

TWFileStream::~TWFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TWFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, size_t(count - done));
        // An interrupted call is retried; an error or the end of the file stops the loop and
        // returns the partial count.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TWFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void TWFileStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw KavoriError("Stream read error");
}

void TWFileStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw KavoriError("Stream write error");
}

int64_t TWFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, off_t(offset), whence);
    if (r < 0) throw KavoriError("Stream seek error");
    return int64_t(r);
}

int64_t TWFileStream::Position() const {
    off_t r = ::lseek(fd_, 0, SEEK_CUR);
    // Position and Size report 0 when the system call fails instead of throwing, unlike Seek.
    return r < 0 ? 0 : int64_t(r);
}

int64_t TWFileStream::Size() const {
    struct stat st;
    return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
}

void TWFileStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, off_t(size)) != 0) throw KavoriError("Stream write error");
}

void TWFileStream::Flush() { ::fdatasync(fd_); }

} // namespace kavori
