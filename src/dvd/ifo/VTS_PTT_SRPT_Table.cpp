/*
 * Builds a chapter search pointer table with exactly one title. The header's single title offset
 * points at a run of 4-byte entries, each naming a program chain and a program.
 */
#include "dvd/ifo/VTS_PTT_SRPT_Table.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TVTS_PTT_SRPT_Table::TVTS_PTT_SRPT_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVTS_PTT_SRPT_Table::Build(int chapters) {
    KAVORI_CHECK(chapters >= 1 && chapters <= 999, "chapter search pointer table (VTS_PTT_SRPT)", "chapters", chapters);
    // One title offset sits at byte 8, so the entries start at 12; 3 chapters give 12 + 12 = 24
    // bytes, with the last byte at 23.
    const int firstEntry = kTitleOffsets + 4 * 1;  // one title offset of 4 bytes
    const int size = firstEntry + chapters * kEntrySize;
    Resize(0);
    Resize(size);
    ByteWriter w = Fields();
    w.put16(kTitleCount, 1);
    w.put32(kLastByte, uint32_t(size - 1));
    w.put32(kTitleOffsets, uint32_t(firstEntry));
    for (int i = 0; i < chapters; ++i) {
        w.put16(firstEntry + i * kEntrySize + kEntryPgc, 1);
        // Chapters map to programs 1, 2, 3, … of chain 1 in order.
        w.put16(firstEntry + i * kEntrySize + kEntryProgram, uint16_t(i + 1));
    }
}

void TVTS_PTT_SRPT_Table::UpdateSize() {
    if (Capacity() < kTitleOffsets) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
