#pragma once
// VOBU address map (VOBU_ADMAP): the start sector of every VOBU of a VOB set.
#include <cstdint>
#include <vector>

#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TVOBU_Address_Map : public TIfoPart {
public:
    static constexpr int kLastByte = 0;
    static constexpr int kHeaderSize = 4;

    explicit TVOBU_Address_Map(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    void Build(const std::vector<uint32_t>& startSectors);
    int Entries() const { return GetSize() ? (int(GetDWord(kLastByte)) + 1 - kHeaderSize) / 4 : 0; }

protected:
    void UpdateSize() override;
};

} // namespace kavori
