#pragma once
// A binary file stream opened by name, with 64-bit sizes and positions.
#include <cstdint>
#include <string>

namespace kavori {

enum TWFileMode {
    fmCreate,        // create or truncate, read and write
    fmOpenRead,      // existing file, read only
    fmOpenReadWrite, // existing file, read and write
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Opening fails with KavoriError "Cannot create file <name>" (fmCreate) or
// "Cannot open file <name>" (other modes). A name of two characters or fewer is
// never opened. The file is closed when the stream goes.
class TWFileStream {
public:
    TWFileStream(const std::string& fileName, TWFileMode mode);
    ~TWFileStream();
    TWFileStream(const TWFileStream&) = delete;
    TWFileStream& operator=(const TWFileStream&) = delete;

    const std::string& FileName() const { return fileName_; }

    // Read/Write move as many bytes as they can and return that count (0 at the
    // end of the file or on error).
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    // Like Read/Write, but throw KavoriError unless all `count` bytes moved.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    // Returns the new position; throws KavoriError when the seek fails.
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    int64_t Position() const;
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    int64_t Size() const;
    // Truncates or extends the file; throws KavoriError on failure.
    void SetSize(int64_t size);
    // Pushes written data to the disk.
    void Flush();

private:
    std::string fileName_;
    int fd_ = -1;
};

} // namespace kavori
