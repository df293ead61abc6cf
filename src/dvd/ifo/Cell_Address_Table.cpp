#include "dvd/ifo/Cell_Address_Table.h"

#include "support/Error.h"

namespace kavori {

TCell_Address_Table::TCell_Address_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TCell_Address_Table::Build(uint16_t vobCount, int cells) {
    if (cells < 0) throw AssertionError("Assertion failure");
    const int size = kHeaderSize + cells * kEntrySize;
    Resize(0);
    Resize(size);
    SetWord(kVobCount, vobCount);
    SetDWord(kLastByte, uint32_t(size - 1));
}

void TCell_Address_Table::SetCell(int i, uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector) {
    if (i < 0 || i >= Cells()) throw AssertionError("Assertion failure");
    const int e = kHeaderSize + i * kEntrySize;
    SetWord(e, vobId);
    SetByte(e + 2, cellId);
    SetByte(e + 3, 0);
    SetDWord(e + 4, firstSector);
    SetDWord(e + 8, lastSector);
}

void TCell_Address_Table::UpdateSize() {
    if (Capacity() < kHeaderSize) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
