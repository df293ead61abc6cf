#pragma once
// The VOB file set: one continuous byte stream stored in files of at most
// 0x3FFFF800 bytes (VTS_nn_1.VOB, VTS_nn_2.VOB, ... or VIDEO_TS.VOB), and the
// same reader over split recordings (name.ts, name.ts.001, name.ts.002, ...).
//
// Sector numbers in navigation packs and IFO tables count from the first byte
// of the first file of a set, so the stream's position is the position within
// the whole set.
//
// Errors: a file that cannot be created raises KavoriError("Cannot create file
// <name>"), one that cannot be opened TFileOpenError("Cannot open file <name>",
// followed by the system's reason when the file is there but the system
// refused it, e.g. ": Too many open files"). Failed reads and writes of an
// open file count as 0 bytes.
//
// A set read from many files (a recording split into hundreds of parts) holds
// one file handle at a time: every part is opened once to be checked and
// measured, and again when the reading reaches it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/Error.h"

namespace kavori {

// A file that cannot be opened for reading.
class TFileOpenError : public KavoriError {
public:
    TFileOpenError(const std::string& fileName, int error);
    // The system's text of why, empty when the file is missing or not a
    // regular file (the message says enough then).
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// Largest size of one file of a set: 524287 sectors, 2048 bytes short of 1 GiB.
inline constexpr int64_t kVobMaxFileSize = 0x3FFFF800;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TVobFileList;

// One file of a set. Opened (read mode) or created (write mode) by the
// constructor; the handle is closed by the destructor.
class TVobFile {
public:
    // number: file number within the set (1.., or 0 for VTS_nn_0.VOB and
    // VIDEO_TS.VOB), or -1 for a file opened by an arbitrary name.
    // writable: create (truncate) the file for reading and writing; otherwise
    // open an existing file for reading.
    TVobFile(TVobFileList& owner, int number, const std::string& fileName, bool writable, int64_t startOffset);
    ~TVobFile();
    TVobFile(const TVobFile&) = delete;
    TVobFile& operator=(const TVobFile&) = delete;

    int Number() const { return number_; }
    const std::string& FileName() const { return fileName_; }
    TVobFileList& Owner() const { return owner_; }
    int64_t StartOffset() const { return startOffset_; }  // first byte of this file within the set
    int64_t MaxSize() const { return maxSize_; }
    int64_t Size() const { return size_; }                // current size in bytes
    int64_t Position() const { return position_; }        // position within this file
    int64_t EndOffset() const { return startOffset_ + size_; }
    bool Writable() const { return writable_; }
    bool LastInSet() const { return lastInSet_; }
    void SetLastInSet(bool last) { lastInSet_ = last; }

    // Reads up to count bytes at the current position (never past Size()),
    // opening the file again when it was released. Returns -1 when the
    // system fails the open or the read (errno tells why).
    int64_t Read(void* buffer, int64_t count);
    // A file opened for reading gives its handle back (Read opens it again).
    void Release();
    // Writes up to count bytes at the current position (never past MaxSize()).
    // A short count means the system refused more: Error() tells why.
    int64_t Write(const void* buffer, int64_t count);
    // Moves to pos within this file, limited to 0..Size().
    void SetPosition(int64_t pos);
    // Cuts or extends the file to exactly size bytes.
    void Truncate(int64_t size);
    // Closes the handle; a written file is first synced to its device, so that
    // an error the system reports only at write-back shows here. False when
    // the sync or the close fails (Error() tells why). A second call does nothing.
    bool Close();
    // The errno of the latest failed write, sync or close; 0 when none failed.
    int Error() const { return error_; }

private:
    TVobFileList& owner_;
    int number_;
    std::string fileName_;
    int fd_ = -1;
    int64_t startOffset_;
    int64_t maxSize_ = kVobMaxFileSize;
    int64_t size_ = 0;
    int64_t position_ = 0;
    bool writable_;
    bool lastInSet_ = true;
    int error_ = 0;
};

// The owning list of the files of one set.
class TVobFileList {
public:
    TVobFileList() = default;
    TVobFileList(const TVobFileList&) = delete;
    TVobFileList& operator=(const TVobFileList&) = delete;

    // Folder of the set, always ending with '/' (empty for a set opened by a
    // name without folder).
    std::string Folder;
    // 0 for the video manager (VIDEO_TS.VOB), 1.. for title sets, -1 when the
    // set was opened by an arbitrary name.
    int TitleSet = -1;
    // Largest size of a file written by this set (tests use small sizes).
    int64_t MaxFileSize = kVobMaxFileSize;

    int Count() const { return int(files_.size()); }
    TVobFile& operator[](int i) const { return *files_[size_t(i)]; }
    TVobFile* Last() const { return files_.empty() ? nullptr : files_.back().get(); }
    // Opens or creates a file and appends it after the current last file (its
    // start offset is the end offset of the previous one; it becomes the last
    // of the set). Throws KavoriError when the file cannot be opened/created.
    TVobFile& Add(int number, const std::string& fileName, bool writable);
    // Total size of all files.
    int64_t TotalSize() const;
    // Closes every file; files of a written set other than the last one are
    // cut to exactly MaxFileSize. False when a written file could not be
    // closed whole (see TVOBStream::Close).
    bool Clear();
    // The first file whose write, sync or close failed, and the system's
    // text of that failure; empty when none failed.
    std::string FailedFile() const { return failedFile_; }
    std::string FailureText() const { return failureText_; }
    // Records the failure of `file` unless an earlier one is recorded.
    void NoteFailure(const TVobFile& file);
    void ForgetFailure() {
        failedFile_.clear();
        failureText_.clear();
    }

private:
    std::vector<std::unique_ptr<TVobFile>> files_;
    std::string failedFile_;
    std::string failureText_;
};

// A seekable byte stream over a file set.
class TVOBStream {
public:
    TVOBStream() = default;
    ~TVOBStream();
    TVOBStream(const TVOBStream&) = delete;
    TVOBStream& operator=(const TVOBStream&) = delete;

    // "<folder>VTS_nn_m.VOB" (titleSet >= 1) or "<folder>VIDEO_TS.VOB"
    // (titleSet 0); a '/' is added to folder when it lacks one.
    static std::string VobFileName(const std::string& folder, int titleSet, int fileNumber);

    // Write mode: creates the folder tree when needed, then file 1 of the set
    // (VIDEO_TS.VOB for set 0), always truncated. maxFileSize is for tests.
    void OpenForWriting(const std::string& folder, int titleSet, int64_t maxFileSize = kVobMaxFileSize);
    // Read mode: files 1, 2, 3, ... of the set while they exist; for set 0 only
    // VIDEO_TS.VOB. Throws "Cannot open file" when the first one is missing.
    void OpenForReading(const std::string& folder, int titleSet);
    // Read mode from one file name:
    //  - extension "ts" (any case): the file, then name.001, name.002, ... while they exist;
    //  - "VIDEO_TS.VOB" (any case): set 0;
    //  - "VTS_nn_m.VOB": files m, m+1, ... of set nn while they exist (m = 0
    //    or set 0: that file alone);
    //  - anything else: that file alone.
    void OpenByName(const std::string& fileName);
    // Releases the files (see TVobFileList::Clear). For a written set the
    // files are synced and closed with their results checked: false when one
    // failed, and WriteError() names it with the system's reason.
    bool Close();
    // "<file>: <the system's text>" of the first failed write, sync or close
    // of this set; empty when none failed.
    std::string WriteError() const;
    bool IsOpen() const { return files_.Count() > 0; }

    // Reads up to count bytes, moving on to the next file of the set as needed.
    // Returns the number of bytes read (0 at the end of the set), -1 when the
    // system fails a read (errno tells why).
    int64_t Read(void* buffer, int64_t count);
    // Writes count bytes, creating the next file of the set when the current one
    // is full. Returns the number of bytes written (less than count when the
    // file system refused more).
    int64_t Write(const void* buffer, int64_t count);
    // Moves to a position of the whole set; returns it, limited to 0..Size().
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    // Current position within the whole set.
    int64_t Position() const;
    // Total size of the set.
    int64_t Size() const { return files_.TotalSize(); }

    const TVobFileList& Files() const { return files_; }
    int FileCount() const { return files_.Count(); }
    std::vector<std::string> FileNames() const;
    std::vector<int64_t> FileSizes() const;

    // Bytes delivered by Read since the stream was opened (for measurements).
    int64_t BytesRead() const { return bytesRead_; }
    // The errno of the latest Read the system failed (an open or a read of a
    // file of the set), 0 when none failed.
    int ReadError() const { return readError_; }

private:
    TVobFile& AddFile(int number, const std::string& fileName, bool writable);

    TVobFileList files_;
    int current_ = 0;
    int64_t bytesRead_ = 0;
    int readError_ = 0;
};

} // namespace kavori
