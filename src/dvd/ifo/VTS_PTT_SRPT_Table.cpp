#include "dvd/ifo/VTS_PTT_SRPT_Table.h"

#include "support/Error.h"

namespace kavori {

TVTS_PTT_SRPT_Table::TVTS_PTT_SRPT_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVTS_PTT_SRPT_Table::Build(int chapters) {
    if (chapters < 1 || chapters > 999) throw AssertionError("Assertion failure");
    const int firstEntry = kTitleOffsets + 4;  // one title offset
    const int size = firstEntry + chapters * kEntrySize;
    Resize(0);
    Resize(size);
    SetWord(kTitleCount, 1);
    SetDWord(kLastByte, uint32_t(size - 1));
    SetDWord(kTitleOffsets, uint32_t(firstEntry));
    for (int i = 0; i < chapters; ++i) {
        SetWord(firstEntry + i * kEntrySize, 1);
        SetWord(firstEntry + i * kEntrySize + 2, uint16_t(i + 1));
    }
}

void TVTS_PTT_SRPT_Table::UpdateSize() {
    if (Capacity() < kTitleOffsets) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
