#include "dvd/ifo/Time_Map.h"

#include "support/Error.h"

namespace kavori {

TTime_Map::TTime_Map(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TTime_Map::Build(uint8_t timeUnitSeconds, const std::vector<uint32_t>& entries) {
    if (entries.size() > 0xFFFF) throw AssertionError("Assertion failure");
    const int chain = kChainOffsets + 4;
    const int size = chain + kEntries + int(entries.size()) * 4;
    Resize(0);
    Resize(size);
    SetWord(kChainCount, 1);
    SetDWord(kLastByte, uint32_t(size - 1));
    SetDWord(kChainOffsets, uint32_t(chain));
    SetByte(chain + kTimeUnit, timeUnitSeconds);
    SetWord(chain + kEntryCount, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) SetDWord(chain + kEntries + int(i) * 4, entries[i]);
}

int TTime_Map::ChainOffset(int chain) const {
    if (chain < 0 || chain >= Chains()) throw AssertionError("Assertion failure");
    return int(GetDWord(kChainOffsets + 4 * chain));
}

int TTime_Map::EntryCount(int chain) const { return GetWord(ChainOffset(chain) + kEntryCount); }

uint32_t TTime_Map::Entry(int chain, int i) const {
    if (i < 0 || i >= EntryCount(chain)) throw AssertionError("Assertion failure");
    return GetDWord(ChainOffset(chain) + kEntries + 4 * i);
}

void TTime_Map::SetEntry(int chain, int i, uint32_t value) {
    if (i < 0 || i >= EntryCount(chain)) throw AssertionError("Assertion failure");
    SetDWord(ChainOffset(chain) + kEntries + 4 * i, value);
}

void TTime_Map::UpdateSize() {
    if (Capacity() < kChainOffsets) return;
    const int chains = GetWord(kChainCount);
    int size = kChainOffsets + chains * 4;
    for (int c = 0; c < chains; ++c) size += EntryCount(c) * 4 + 4;
    if (GetDWord(kLastByte) >= uint32_t(size)) SetDWord(kLastByte, uint32_t(size - 1));
    SetSizeField(RoundUpToSector(size));
}

} // namespace kavori
