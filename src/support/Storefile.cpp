/*
 * Keeps tagged records in one file that can be walked both ways. The file holds a signature, a
 * little-endian record count, then records laid out as leading length, tag, payload and trailing
 * length. OpenStore checks the signature and places the cursor (position_, index_) on the first
 * record. NextRecord steps forward by the leading length; PreviousRecord and LastRecord step back
 * by the trailing length. Reads act at the cursor and appends only at the end. CloseStore writes
 * the count kept in memory back into the header.
 */
#include "support/Storefile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/WFileStream.h"

namespace kavori {

namespace {

constexpr int64_t kLengthSize = 4;
// A 5-byte payload makes a 17-byte record: the leading length holds 13 (payload plus 8) and the
// trailing length 17. Either length, read where it lies, gives the step to the neighbouring
// record.
constexpr int64_t kRecordOverhead = 12; // leading length, tag, trailing length
constexpr int64_t kPayloadOffset = 8;   // leading length, tag

void putLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string currentFolder() {
    std::string buf(4096, '\0');
    if (!getcwd(buf.data(), buf.size())) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

} // namespace

TStorefile::TStorefile() = default;

TStorefile::~TStorefile() {
    try {
        // A destructor must not throw, so a failure while closing is dropped.
        CloseStore();
    } catch (...) {
    }
}

bool TStorefile::OpenStore() {
    CloseStore();
    std::string path = Filename;
    if (path.empty()) return false;
    // A bare name is made absolute against the working folder and stored back into Filename, so a
    // later EraseStore deletes the same file.
    if (ExtractFileFolder(path).empty() && path[0] != PathDelim)
        path = IncludeTrailingSeparator(currentFolder()) + path;
    Filename = path;
    const int64_t sigLen = int64_t(Signature.size());
    try {
        if (!FileExists(path)) {
            // A read-only store never creates its file.
            if (ReadOnly) return false;
            std::string folder = ExtractFileFolder(path);
            if (!folder.empty()) ForceFolders(folder);
            file_ = std::make_unique<TWFileStream>(path, fmCreate);
            uint8_t count[4];
            putLE32(count, 0);
            file_->WriteBuffer(Signature.data(), sigLen);
            file_->WriteBuffer(count, 4);
        } else if (ReadOnly) {
            file_ = std::make_unique<TWFileStream>(path, fmOpenRead);
        } else {
            try {
                file_ = std::make_unique<TWFileStream>(path, fmOpenReadWrite);
            } catch (const KavoriError&) {
                // A file that cannot be opened for writing is still read. ReadOnly is set, so
                // appends and erase throw and CloseStore leaves the header untouched.
                file_ = std::make_unique<TWFileStream>(path, fmOpenRead);
                ReadOnly = true;
            }
        }
        std::string sig(size_t(sigLen), '\0');
        uint8_t count[4];
        file_->Seek(0, soBeginning);
        // Any short read or a signature mismatch drops the file and fails the open.
        if (file_->Read(sig.data(), sigLen) != sigLen || sig != Signature || file_->Read(count, 4) != 4) {
            file_.reset();
            return false;
        }
        count_ = int32_t(getLE32(count));
        recordsStart_ = sigLen + kLengthSize;
        end_ = file_->Size();
        position_ = recordsStart_;
        index_ = 0;
        return true;
    } catch (const KavoriError&) {
        file_.reset();
        return false;
    }
}

void TStorefile::CloseStore() {
    if (!file_) return;
    // Only a writable store rewrites the count; a failed write is dropped so that closing still
    // releases the file.
    if (!ReadOnly) {
        uint8_t count[4];
        putLE32(count, uint32_t(count_));
        try {
            file_->Seek(int64_t(Signature.size()), soBeginning);
            file_->WriteBuffer(count, 4);
        } catch (const KavoriError&) {
        }
    }
    file_.reset();
    count_ = 0;
    index_ = 0;
    position_ = 0;
    end_ = 0;
}

void TStorefile::checkWritable() const {
    if (ReadOnly) throw KavoriError("Attempt to write a data while in ReadOnly mode");
}

void TStorefile::EraseStore() {
    checkWritable();
    bool wasOpen = IsOpen();
    // The stream is dropped without CloseStore because the file is deleted anyway; reopening
    // recreates an empty store.
    file_.reset();
    count_ = 0;
    if (!Filename.empty()) DeleteFile(Filename);
    if (wasOpen) OpenStore();
}

bool TStorefile::AtEndOfStore() const { return !file_ || position_ >= end_; }

bool TStorefile::readLength(int64_t at, uint32_t& value) {
    if (!file_ || at < 0 || at + kLengthSize > end_) return false;
    uint8_t b[4];
    file_->Seek(at, soBeginning);
    if (file_->Read(b, 4) != 4) return false;
    value = getLE32(b);
    return true;
}

void TStorefile::FirstRecord() {
    position_ = recordsStart_;
    index_ = 0;
}

void TStorefile::LastRecord() {
    uint32_t len = 0;
    // A trailing length shorter than one record, or longer than all of them, leaves the cursor at
    // the end.
    if (!file_ || end_ <= recordsStart_ || !readLength(end_ - kLengthSize, len) || len < kRecordOverhead ||
        int64_t(len) > end_ - recordsStart_) {
        position_ = end_;
        index_ = count_;
        return;
    }
    position_ = end_ - int64_t(len);
    index_ = std::max(count_ - 1, 0);
}

void TStorefile::NextRecord() {
    if (AtEndOfStore()) return;
    uint32_t len = 0;
    // A damaged length ends the walk instead of running off the file.
    if (!readLength(position_, len) || len < kPayloadOffset || position_ + int64_t(len) + kLengthSize > end_) {
        position_ = end_;
    } else {
        position_ += int64_t(len) + kLengthSize;
    }
    ++index_;
}

void TStorefile::PreviousRecord() {
    if (!file_ || position_ <= recordsStart_) return;
    uint32_t len = 0;
    if (!readLength(position_ - kLengthSize, len) || len < kRecordOverhead ||
        position_ - int64_t(len) < recordsStart_) {
        // A bad trailing length restarts at the first record rather than stepping into the middle
        // of one.
        FirstRecord();
        return;
    }
    position_ -= int64_t(len);
    --index_;
}

void TStorefile::GotoRecord(int32_t index) {
    if (!file_) return;
    if (index < 0) index = 0;
    if (index >= count_) {
        position_ = end_;
        index_ = count_;
        return;
    }
    int32_t fromCurrent = std::abs(index - index_);
    int32_t fromFirst = index;
    int32_t fromLast = count_ - 1 - index;
    // Starts from whichever of first, last or current record is nearest. Example: count 10,
    // current 2, target 8 gives fromFirst 8, fromCurrent 6, fromLast 1, so LastRecord lands on 9
    // and one PreviousRecord reaches 8.
    if (fromFirst <= fromCurrent && fromFirst <= fromLast) FirstRecord();
    else if (fromLast < fromCurrent) LastRecord();
    while (index_ < index && !AtEndOfStore()) NextRecord();
    while (index_ > index && position_ > recordsStart_) PreviousRecord();
}

int32_t TStorefile::PayloadSize() {
    if (AtEndOfStore()) return 0;
    uint32_t len = 0;
    // Payload bytes only: the leading length minus the length and tag fields.
    if (!readLength(position_, len) || len < kPayloadOffset || position_ + int64_t(len) + kLengthSize > end_) return 0;
    return int32_t(len - kPayloadOffset);
}

uint32_t TStorefile::ReadRecord(void* buffer, int32_t size, bool advance) {
    if (AtEndOfStore()) return 0;
    uint32_t len = 0, tag = 0;
    if (!readLength(position_, len) || len < kPayloadOffset || position_ + int64_t(len) + kLengthSize > end_) {
        position_ = end_;
        return 0;
    }
    readLength(position_ + kLengthSize, tag);
    int64_t payload = int64_t(len) - kPayloadOffset;
    // A negative size reads the whole payload; a smaller size reads only the first bytes.
    int64_t n = size < 0 ? payload : std::min<int64_t>(size, payload);
    if (n > 0 && buffer) {
        file_->Seek(position_ + kPayloadOffset, soBeginning);
        file_->Read(buffer, n);
    }
    if (advance) {
        // The step uses the payload length, not the bytes copied, so a partial read still lands on
        // the next record.
        position_ += payload + kRecordOverhead;
        ++index_;
    }
    // At the end or on a damaged length 0 is returned, the same value as a record tagged 0.
    return tag;
}

std::vector<uint8_t> TStorefile::ReadBytes(uint32_t* tag, bool advance) {
    std::vector<uint8_t> bytes(static_cast<size_t>(PayloadSize()));
    uint32_t t = ReadRecord(bytes.data(), int32_t(bytes.size()), advance);
    if (tag) *tag = t;
    return bytes;
}

std::string TStorefile::ReadText(uint32_t* tag, bool advance) {
    std::vector<uint8_t> bytes = ReadBytes(tag, advance);
    return std::string(bytes.begin(), bytes.end());
}

int32_t TStorefile::ReadInteger(uint32_t* tag, bool advance) {
    // A payload shorter than 4 bytes leaves the high bytes zero: a 2-byte payload 34 12 reads as
    // 0x1234.
    uint8_t b[4] = {0, 0, 0, 0};
    uint32_t t = ReadRecord(b, 4, advance);
    if (tag) *tag = t;
    return int32_t(getLE32(b));
}

int32_t TStorefile::AppendRecord(uint32_t tag, const void* data, int32_t size) {
    checkWritable();
    // The cursor must be past the last record. After LastRecord it sits on that record, so
    // NextRecord or GotoRecord past the last index is needed first. Otherwise, or with no file or
    // a negative size, nothing is written and 0 is returned.
    if (!file_ || !AtEndOfStore() || size < 0) return 0;
    std::vector<uint8_t> rec(size_t(size) + size_t(kRecordOverhead));
    putLE32(rec.data(), uint32_t(size) + uint32_t(kPayloadOffset));
    putLE32(rec.data() + 4, tag);
    if (size > 0) std::copy_n(static_cast<const uint8_t*>(data), size, rec.data() + kPayloadOffset);
    putLE32(rec.data() + kPayloadOffset + size, uint32_t(size) + uint32_t(kRecordOverhead));
    file_->Seek(end_, soBeginning);
    if (file_->Write(rec.data(), int64_t(rec.size())) != int64_t(rec.size())) {
        // Leave the file as it was: a torn record would break the backward walk.
        file_->SetSize(end_);
        return 0;
    }
    end_ += int64_t(rec.size());
    position_ = end_;
    ++count_;
    ++index_;
    // The new record count is returned, so success is never 0; the header gets it only at
    // CloseStore.
    return count_;
}

int32_t TStorefile::AppendText(uint32_t tag, const std::string& text) {
    return AppendRecord(tag, text.data(), int32_t(text.size()));
}

int32_t TStorefile::AppendInteger(uint32_t tag, int32_t value) {
    uint8_t b[4];
    putLE32(b, uint32_t(value));
    return AppendRecord(tag, b, 4);
}

} // namespace kavori
