#pragma once
// Cell address table (C_ADT): the sector range of every cell of a VOB set.
#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TCell_Address_Table : public TIfoPart {
public:
    static constexpr int kVobCount = 0;
    static constexpr int kLastByte = 4;
    static constexpr int kHeaderSize = 8;
    static constexpr int kEntrySize = 12;
    // Fields of an entry.
    static constexpr int kEntryVobId = 0;       // 2 bytes
    static constexpr int kEntryCellId = 2;      // 1 byte
    static constexpr int kEntryReserved = 3;    // 1 byte, 0
    static constexpr int kEntryFirstSector = 4; // 4 bytes
    static constexpr int kEntryLastSector = 8;  // 4 bytes

    explicit TCell_Address_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    void Build(uint16_t vobCount, int cells);
    int Cells() const { return GetSize() ? (int(GetDWord(kLastByte)) + 1 - kHeaderSize) / kEntrySize : 0; }
    void SetCell(int i, uint16_t vobId, uint8_t cellId, uint32_t firstSector, uint32_t lastSector);

protected:
    void UpdateSize() override;
};

} // namespace kavori
