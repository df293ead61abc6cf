/*
 * Builds and fills the cell address table of an IFO: a header with the VOB count and the offset of
 * the table's last byte, followed by fixed-size entries of VOB id, cell id, a zero byte and first
 * and last sector. The cell count is never stored; Cells() derives it from the last-byte field, so
 * Build must run before SetCell, whose bounds check relies on that count.
 */
#include "dvd/ifo/Cell_Address_Table.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TCell_Address_Table::TCell_Address_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TCell_Address_Table::Build(uint16_t vobCount, int cells) {
    KAVORI_CHECK(cells >= 0, "cell address table (C_ADT)", "cells", cells);
    // For example, 3 cells give 8 + 3 * 12 = 44 bytes, the last-byte field holds 43, and Cells()
    // returns (43 + 1 - 8) / 12 = 3.
    const int size = kHeaderSize + cells * kEntrySize;
    Resize(0);
    Resize(size);
    Fields().put16(kVobCount, vobCount);
    Fields().put32(kLastByte, uint32_t(size - 1));
}

void TCell_Address_Table::SetCell(int i, uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector) {
    // The bound comes from the last-byte field written by Build, so on a table never built the
    // check fails for every index.
    KAVORI_CHECK(i >= 0 && i < Cells(), "cell address table (C_ADT)", "cell", i, "cells", Cells());
    const int e = kHeaderSize + i * kEntrySize;
    ByteWriter w = Fields();
    w.put16(e + kEntryVobId, vobId);
    w.put8(e + kEntryCellId, cellId);
    w.put8(e + kEntryReserved, 0);
    w.put32(e + kEntryFirstSector, firstSector);
    w.put32(e + kEntryLastSector, lastSector);
}

void TCell_Address_Table::UpdateSize() {
    // A table too small to hold its header keeps its size field; otherwise the size is last byte +
    // 1 rounded up to a sector, so 44 bytes take one sector.
    if (Capacity() < kHeaderSize) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
