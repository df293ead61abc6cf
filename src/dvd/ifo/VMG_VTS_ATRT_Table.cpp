#include "dvd/ifo/VMG_VTS_ATRT_Table.h"

#include "support/Error.h"

namespace kavori {

TVMG_VTS_ATRT_Table::TVMG_VTS_ATRT_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVMG_VTS_ATRT_Table::Build(const std::vector<std::span<const uint8_t>>& titleSetMats) {
    const int n = int(titleSetMats.size());
    if (n < 1 || n > 99) throw AssertionError("Assertion failure");
    const int size = kOffsets + n * (4 + kEntrySize);
    Resize(0);
    Resize(size);
    SetWord(kSetCount, uint16_t(n));
    SetDWord(kLastByte, uint32_t(size - 1));
    for (int i = 0; i < n; ++i) {
        const auto& mat = titleSetMats[size_t(i)];
        if (mat.size() < size_t(kMatAttributes + kMatAttributesSize)) throw AssertionError("Assertion failure");
        const int entry = kOffsets + 4 * n + kEntrySize * i;
        SetDWord(kOffsets + 4 * i, uint32_t(entry));
        SetDWord(entry, kEntrySize - 1);
        SetBytes(entry + kEntryCategory, mat.subspan(kMatCategory, 4));
        SetBytes(entry + kEntryAttributes, mat.subspan(kMatAttributes, kMatAttributesSize));
    }
}

void TVMG_VTS_ATRT_Table::UpdateSize() {
    if (Capacity() < kOffsets) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
