#pragma once
// Time map table of a title set (VTS_TMAPT): per program chain, the VOBU start
// sector reached after every whole time unit.
#include <cstdint>
#include <vector>

#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TTime_Map : public TIfoPart {
public:
    static constexpr int kChainCount = 0;
    static constexpr int kLastByte = 4;
    static constexpr int kChainOffsets = 8;
    // Offsets within one chain's map.
    static constexpr int kTimeUnit = 0;
    static constexpr int kEntryCount = 2;
    static constexpr int kEntries = 4;
    // Set on an entry whose VOBU starts a new cell.
    static constexpr uint32_t kCellChangeFlag = 0x80000000u;

    explicit TTime_Map(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // One chain of entries.size() entries with the given time unit in seconds.
    void Build(uint8_t timeUnitSeconds, const std::vector<uint32_t>& entries);
    int Chains() const { return GetSize() ? GetWord(kChainCount) : 0; }
    int EntryCount(int chain) const;
    uint32_t Entry(int chain, int i) const;
    void SetEntry(int chain, int i, uint32_t value);

protected:
    void UpdateSize() override;

private:
    int ChainOffset(int chain) const;
};

} // namespace kavori
