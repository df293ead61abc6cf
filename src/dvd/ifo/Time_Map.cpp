/*
 * Reads, edits and builds a time map table whose header holds a chain count and a last byte,
 * followed by one 4-byte offset per chain. Each offset leads to a chain map with a time unit, an
 * entry count and 4-byte entries. Every accessor goes through ChainOffset, which checks the chain
 * number against the stored count.
 */
#include "dvd/ifo/Time_Map.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TTime_Map::TTime_Map(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TTime_Map::Build(uint8_t timeUnitSeconds, const std::vector<uint32_t>& entries) {
    KAVORI_CHECK(entries.size() <= 0xFFFF, "time map table (VTS_TMAPTI)", "entries", entries.size());
    // The single chain's map starts right after its one offset, at byte 12.
    const int chain = kChainOffsets + 4;
    // With 3 entries: 12 + 4 + 12 = 28 bytes, so the last byte is 27.
    const int size = chain + kEntries + int(entries.size()) * 4;
    Resize(0);
    Resize(size);
    Fields().put16(kChainCount, 1);
    Fields().put32(kLastByte, uint32_t(size - 1));
    Fields().put32(kChainOffsets, uint32_t(chain));
    Fields().put8(chain + kTimeUnit, timeUnitSeconds);
    Fields().put16(chain + kEntryCount, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) Fields().put32(chain + kEntries + int(i) * 4, entries[i]);
}

int TTime_Map::ChainOffset(int chain) const {
    KAVORI_CHECK(chain >= 0 && chain < Chains(), "time map table (VTS_TMAPTI)", "chain", chain, "chains", Chains());
    return int(GetDWord(kChainOffsets + 4 * chain));
}

int TTime_Map::EntryCount(int chain) const { return GetWord(ChainOffset(chain) + kEntryCount); }

uint32_t TTime_Map::Entry(int chain, int i) const {
    KAVORI_CHECK(i >= 0 && i < EntryCount(chain), "time map table (VTS_TMAPTI)", "chain", chain, "entry", i, "entries",
                 EntryCount(chain));
    return GetDWord(ChainOffset(chain) + kEntries + 4 * i);
}

void TTime_Map::SetEntry(int chain, int i, uint32_t value) {
    KAVORI_CHECK(i >= 0 && i < EntryCount(chain), "time map table (VTS_TMAPTI)", "chain", chain, "entry", i, "entries",
                 EntryCount(chain));
    Fields().put32(ChainOffset(chain) + kEntries + 4 * i, value);
}

void TTime_Map::UpdateSize() {
    // Tables too small for the header leave the size field untouched.
    if (Capacity() < kChainOffsets) return;
    const int chains = GetWord(kChainCount);
    int size = kChainOffsets + chains * 4;
    // Each chain adds its 4-byte map header plus 4 bytes per entry; one chain of 3 entries gives 8
    // + 4 + 4 + 12 = 28.
    for (int c = 0; c < chains; ++c) size += EntryCount(c) * 4 + 4;
    // The last-byte field is only lowered to fit the derived size, never raised.
    if (GetDWord(kLastByte) >= uint32_t(size)) Fields().put32(kLastByte, uint32_t(size - 1));
    SetSizeField(RoundUpToSector(size));
}

} // namespace kavori
