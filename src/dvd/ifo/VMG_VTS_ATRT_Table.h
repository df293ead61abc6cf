#pragma once
// Title set attribute table of the video manager (VTS_ATRT): per title set its
// category and a copy of the attribute area of its management table.
#include <cstdint>
#include <span>
#include <vector>

#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TVMG_VTS_ATRT_Table : public TIfoPart {
public:
    static constexpr int kSetCount = 0;
    static constexpr int kLastByte = 4;
    static constexpr int kOffsets = 8;
    static constexpr int kEntrySize = 776;       // last byte (4), category (4), attributes (768)
    static constexpr int kEntryCategory = 4;
    static constexpr int kEntryAttributes = 8;
    // Where the copied bytes come from in a title set's management table.
    static constexpr int kMatCategory = 34;
    static constexpr int kMatAttributes = 256;
    static constexpr int kMatAttributesSize = 768;

    explicit TVMG_VTS_ATRT_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // One entry per title-set management table image (at least 1024 bytes each).
    void Build(const std::vector<std::span<const uint8_t>>& titleSetMats);
    int TitleSets() const { return GetSize() ? GetWord(kSetCount) : 0; }

protected:
    void UpdateSize() override;
};

} // namespace kavori
