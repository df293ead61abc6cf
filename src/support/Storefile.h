#pragma once
// A container file of tagged records that can be walked forwards and
// backwards. Layout (integers 32-bit little-endian): the signature's bytes,
// the record count, then the records. A record is: leading length (P + 8),
// tag, P payload bytes, trailing length (P + 12, the whole record's size).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavori {

class TWFileStream;

class TStorefile {
public:
    TStorefile();
    ~TStorefile(); // closes the store (writing the count back)
    TStorefile(const TStorefile&) = delete;
    TStorefile& operator=(const TStorefile&) = delete;

    // Set before OpenStore.
    std::string Signature;
    std::string Filename;
    bool ReadOnly = false; // also set when the file could only be opened for reading

    // Opens the file (a relative name is taken from the current folder); a
    // missing file is created with its folders, holding the signature and a
    // count of 0. A file whose first bytes differ from the signature, or that
    // cannot be opened, leaves the store closed. Returns whether it is open.
    bool OpenStore();
    // Writes the record count back and closes the file.
    void CloseStore();
    // Deletes the file and, when it was open, reopens a new empty one.
    void EraseStore();
    bool IsOpen() const { return file_ != nullptr; }

    int32_t RecordCount() const { return count_; }
    int32_t RecordIndex() const { return index_; }
    // True when no file is open or the current position is the end of the file.
    bool AtEndOfStore() const;

    void FirstRecord();
    void LastRecord();
    void NextRecord();
    void PreviousRecord();
    // Takes the shortest way: from the current record, the first or the last.
    void GotoRecord(int32_t index);

    // Payload size of the current record (0 at the end), without moving.
    int32_t PayloadSize();
    // Reads min(size, payload) bytes (the whole payload when size < 0) and
    // returns the tag. With `advance` the next record becomes current, else
    // the position stays on this record. At the end: nothing read, tag 0.
    uint32_t ReadRecord(void* buffer, int32_t size, bool advance);
    // The whole payload as bytes / text / first 4 bytes, with the tag.
    std::vector<uint8_t> ReadBytes(uint32_t* tag, bool advance);
    std::string ReadText(uint32_t* tag, bool advance);
    int32_t ReadInteger(uint32_t* tag, bool advance);

    // Only at the end of the file: write a record, add one to the count and
    // return the new count (0 when nothing was written). On a read-only store
    // they throw KavoriError "Attempt to write a data while in ReadOnly mode".
    int32_t AppendRecord(uint32_t tag, const void* data, int32_t size);
    int32_t AppendText(uint32_t tag, const std::string& text);
    int32_t AppendInteger(uint32_t tag, int32_t value);

private:
    void checkWritable() const;
    bool readLength(int64_t at, uint32_t& value);

    std::unique_ptr<TWFileStream> file_;
    int32_t count_ = 0;
    int32_t index_ = 0;      // index of the current record
    int64_t position_ = 0;   // file position of the current record
    int64_t recordsStart_ = 0;
    int64_t end_ = 0;
};

} // namespace kavori
