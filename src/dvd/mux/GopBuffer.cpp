/*
 * Builds the VOBU images of the dvd muxer in memory, sector by sector. Each TGopStorage fills its
 * image through an OpenPack, Append, ClosePack cycle, with at most one pack open at a time. Its
 * picture table records which pack each picture ended in. TGopBuffer owns the storages in Items
 * and turns picture counts into 90 kHz times and shown frames, with or without pulldown.
 */
#include "dvd/mux/GopBuffer.h"

#include <algorithm>

#include "dvd/mux/Pulldown.h"
#include "dvd/subpicture/Spu.h"
#include "support/ByteWriter.h"
#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TGopStorage::TGopStorage(TGopBuffer& owner, TGopStorage* previous, uint32_t startSector)
    : Owner(owner), Previous(previous), StartSector(startSector) {
    image_.resize(size_t(kImageInitialSectors) * kSectorSize);
    AudioSync.fill(0);
    SpSync.fill(0);
    Bwda.fill(kNoVobu);
    Fwda.fill(kNoVobu);
}

TGopStorage::~TGopStorage() = default;

// Both ends are cumulative picture times, so with pulldown a GOP's duration follows its position
// in the three-field and two-field cadence.
int64_t TGopStorage::VideoDuration() const {
    return Owner.PictureTime(FramesBefore + PictureCount) - Owner.PictureTime(FramesBefore);
}

int64_t TGopStorage::ShownFramesBefore() const { return Owner.ShownFrames(FramesBefore); }

int64_t TGopStorage::ShownFrames() const {
    return Owner.ShownFrames(FramesBefore + PictureCount) - Owner.ShownFrames(FramesBefore);
}

// Every picture is counted, but only the first kPictureTableSize get a table entry; the rest have
// no EndSector.
void TGopStorage::RegisterPicture(int codingType) {
    if (PictureCount < kPictureTableSize) Pictures[size_t(PictureCount)] = TPictureEntry{codingType, -1};
    ++PictureCount;
}

// Only pictures still at -1 take packIndex, so a picture keeps the first pack it was marked in.
void TGopStorage::MarkPictures(int packIndex) {
    const int n = std::min(PictureCount, kPictureTableSize);
    for (int i = 0; i < n; ++i)
        if (Pictures[size_t(i)].EndSector == -1) Pictures[size_t(i)].EndSector = packIndex;
}

// Counts only coding types 1 and 2. It returns the EndSector of the picture after the nth one, or
// 0 when there is no such entry or it is not yet marked.
uint32_t TGopStorage::ReferenceEndAddress(int n) const {
    const int count = std::min(PictureCount, kPictureTableSize);
    int refs = 0;
    for (int i = 0; i < count; ++i) {
        const int t = Pictures[size_t(i)].CodingType;
        if (t != 1 && t != 2) continue;
        if (++refs == n) {
            if (i + 1 < count && Pictures[size_t(i) + 1].EndSector >= 0)
                return uint32_t(Pictures[size_t(i) + 1].EndSector);
            return 0;
        }
    }
    return 0;
}

// Precondition: writePos_ is on a sector boundary, which ClosePack guarantees. The PES length is
// first written as full and is shortened on close.
void TGopStorage::OpenPack(TMPEG2_video_pack& pes, double scr) {
    if (writePos_ % kSectorSize != 0) throw AssertionError("Sector boundary problem.");
    KAVORI_CHECK(writePos_ <= image_.size(), "GOP buffer image", "writePos_", writePos_, "image size", image_.size());
    // When the image is full, it grows by kImageGrowSectors sectors.
    if (writePos_ == image_.size()) image_.resize(image_.size() + size_t(kImageGrowSectors) * kSectorSize);
    std::span<uint8_t> sector(image_.data() + writePos_, kSectorSize);
    PackHeader.SetSCR(scr);
    PackHeader.WritePackHeader(sector, false);
    pes.SetPacketLength(kFullPesLength);
    pes.SetOriginal(true);
    bool wrapped = false;
    const int h = pes.WritePesHeader(sector.subspan(kPackHeaderSize), &wrapped);
    wrapped_ |= wrapped;
    packStart_ = writePos_;
    writePos_ += size_t(kPackHeaderSize + h);
    // FreeBytes is the payload still free in this sector after the pack and PES headers.
    FreeBytes = kSectorSize - kPackHeaderSize - h;
    ++SectorCount;
    packOpen_ = true;
}

void TGopStorage::Append(const uint8_t* data, size_t n) {
    if (n == 0) return;
    KAVORI_CHECK(packOpen_ && n <= size_t(FreeBytes), "GOP buffer pack", "packOpen_", packOpen_, "n", n, "FreeBytes",
                 FreeBytes, "sector", SectorCount);
    std::copy(data, data + n, image_.begin() + std::ptrdiff_t(writePos_));
    writePos_ += n;
    FreeBytes -= int(n);
}

void TGopStorage::ClosePack() {
    if (!packOpen_) return;
    const int r = FreeBytes;
    if (r > 0) {
        ByteWriter w(std::span<uint8_t>(image_.data() + packStart_, kSectorSize));
        w.put16(kPackHeaderSize + kPesLengthOffset, uint16_t(kFullPesLength - r));
        const size_t at = writePos_ - packStart_;
        // If r is 20, the PES length becomes kFullPesLength minus 20, and a 6-byte padding header
        // with length 14 is followed by 14 bytes of 0xFF. With 13 or fewer bytes left, the tail is
        // only 0xFF.
        if (r > 13) {
            w.put32(at, 0x000001BE);
            w.put16(at + 4, uint16_t(r - 6));
            w.fill(at + 6, size_t(r - 6), 0xFF);
        } else {
            w.fill(at, size_t(r), 0xFF);
        }
    }
    // This always lands on the next sector boundary, whatever was appended.
    writePos_ = packStart_ + kSectorSize;
    FreeBytes = 0;
    packOpen_ = false;
}

// Cuts the grow slack so only SectorCount whole sectors remain.
void TGopStorage::Trim() {
    if (packOpen_) ClosePack();
    image_.resize(size_t(SectorCount) * kSectorSize);
    image_.shrink_to_fit();
}

int64_t TGopBuffer::PictureTime(int64_t n) const {
    return Pulldown ? PulldownTicks(n) : n * int64_t(FrameDuration);
}

int64_t TGopBuffer::ShownFrames(int64_t n) const { return Pulldown ? PulldownFrames(n) : n; }

int TGopBuffer::IndexOf(const TGopStorage* v) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == v) return int(i);
    return -1;
}

// This counts allocated capacity, so it includes the slack not yet trimmed.
int64_t TGopBuffer::HeldBytes() const {
    int64_t n = 0;
    for (const auto& v : Items) n += int64_t(v->ImageCapacity());
    return n;
}

} // namespace kavori
