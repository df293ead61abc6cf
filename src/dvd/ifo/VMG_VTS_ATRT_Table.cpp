/*
 * Builds the title set attribute table. An 8-byte header is followed by one 4-byte offset per
 * title set and then one 776-byte entry per set. Each entry holds its own last byte, plus the
 * category and attribute bytes copied from that set's management table image.
 */
#include "dvd/ifo/VMG_VTS_ATRT_Table.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TVMG_VTS_ATRT_Table::TVMG_VTS_ATRT_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVMG_VTS_ATRT_Table::Build(const std::vector<std::span<const uint8_t>>& titleSetMats) {
    const int n = int(titleSetMats.size());
    KAVORI_CHECK(n >= 1 && n <= 99, "title set attribute table (VTS_ATRT)", "title sets", n);
    // Each set costs 4 + 776 bytes; 2 sets give 8 + 1560 = 1568.
    const int size = kOffsets + n * (4 + kEntrySize);
    Resize(0);
    Resize(size);
    Fields().put16(kSetCount, uint16_t(n));
    Fields().put32(kLastByte, uint32_t(size - 1));
    for (int i = 0; i < n; ++i) {
        const auto& mat = titleSetMats[size_t(i)];
        // The image must reach the end of the 768 attribute bytes at 256, which means at least
        // 1024 bytes.
        KAVORI_CHECK(mat.size() >= size_t(kMatAttributes + kMatAttributesSize), "title set attribute table (VTS_ATRT)",
                     "title set", i + 1, "VTSI_MAT bytes", mat.size());
        // Entries follow all the offsets: with 2 sets, the second entry starts at 8 + 8 + 776 =
        // 792.
        const int entry = kOffsets + 4 * n + kEntrySize * i;
        Fields().put32(kOffsets + 4 * i, uint32_t(entry));
        // The entry's own last byte, relative to the entry, is 775.
        Fields().put32(entry, kEntrySize - 1);
        Fields().putBytes(entry + kEntryCategory, mat.subspan(kMatCategory, 4));
        Fields().putBytes(entry + kEntryAttributes, mat.subspan(kMatAttributes, kMatAttributesSize));
    }
}

void TVMG_VTS_ATRT_Table::UpdateSize() {
    if (Capacity() < kOffsets) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
