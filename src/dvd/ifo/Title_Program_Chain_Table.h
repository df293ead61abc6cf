#pragma once
// Program chain information table of a title set (VTS_PGCIT): search pointers
// (category, start byte) followed by the program chains themselves.
#include <memory>
#include <vector>

#include "dvd/ifo/Program_Chain_List.h"

namespace kavori {

class TTitle_Program_Chain_Table : public TProgram_Chain_List {
public:
    static constexpr int kPgcCount = 0;
    static constexpr int kSearchPointerSize = 8;
    static constexpr int kSearchPointerCategory = 0;  // 4 bytes
    static constexpr int kSearchPointerStart = 4;     // 4 bytes: chain start byte

    // Category of the entry PGC of title 1.
    static constexpr uint32_t kEntryPgcTitle1 = 0x81000000u;

    struct TEntry {
        uint32_t category;
        const TPGC_Table* pgc;
    };

    explicit TTitle_Program_Chain_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // Copies the chains after their search pointers; sized exactly.
    void Build(const std::vector<TEntry>& entries);

    // Pgcs(): the chains in search-pointer order.

protected:
    int PointerBytes() const override;
    int ViewChains() override;
};

} // namespace kavori
