/*
 * Builds the VOBU address map: a 4-byte last-byte field followed by one 4-byte start sector per
 * VOBU. The sector count is derived back from the last byte.
 */
#include "dvd/ifo/VOBU_Address_Map.h"

namespace kavori {

TVOBU_Address_Map::TVOBU_Address_Map(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVOBU_Address_Map::Build(const std::vector<uint32_t>& startSectors) {
    // With 2 sectors: 4 + 8 = 12 bytes, so the last byte is 11, and Entries gives (12 - 4) / 4 =
    // 2.
    const int size = kHeaderSize + int(startSectors.size()) * 4;
    Resize(0);
    Resize(size);
    Fields().put32(kLastByte, uint32_t(size - 1));
    for (size_t i = 0; i < startSectors.size(); ++i) Fields().put32(kHeaderSize + int(i) * 4, startSectors[i]);
}

void TVOBU_Address_Map::UpdateSize() {
    if (Capacity() < kHeaderSize) return;
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
