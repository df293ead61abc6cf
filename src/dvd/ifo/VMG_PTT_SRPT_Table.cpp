#include "dvd/ifo/VMG_PTT_SRPT_Table.h"

#include "support/Error.h"

namespace kavori {

TVMG_PTT_SRPT_Table::TVMG_PTT_SRPT_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVMG_PTT_SRPT_Table::Build(int titles) {
    if (titles < 1 || titles > 99) throw AssertionError("Assertion failure");
    const int size = kHeaderSize + titles * kEntrySize;
    Resize(0);
    Resize(size);
    SetWord(kTitleCount, uint16_t(titles));
    SetDWord(kLastByte, uint32_t(size - 1));
    for (int i = 0; i < titles; ++i) {
        const int e = kHeaderSize + i * kEntrySize;
        SetByte(e + kAngles, 1);
        SetWord(e + kChapters, 1);
        SetByte(e + kTitleSet, uint8_t(i + 1));
        SetByte(e + kTitleInSet, 1);
    }
}

void TVMG_PTT_SRPT_Table::SetTitle(int i, uint8_t playbackType, uint16_t chapters, uint32_t startSector) {
    if (i < 0 || i >= Titles()) throw AssertionError("Assertion failure");
    const int e = kHeaderSize + i * kEntrySize;
    SetByte(e + kPlaybackType, playbackType);
    SetWord(e + kChapters, chapters);
    SetDWord(e + kStartSector, startSector);
}

void TVMG_PTT_SRPT_Table::UpdateSize() {
    if (Capacity() < kHeaderSize) return;
    const uint32_t fullLast = uint32_t(GetWord(kTitleCount)) * kEntrySize + kHeaderSize - 1;
    if (GetDWord(kLastByte) > fullLast) SetDWord(kLastByte, fullLast);
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
