#pragma once
// The common part of the tables that hold program chains behind their search
// pointers (VTS_PGCIT of a title set, each language unit of PGCI_UT): views of
// the chains inside the table, and the table's size derived from them.
#include <cstdint>
#include <memory>
#include <vector>

#include "dvd/ifo/PGC_Table.h"

namespace kavori {

class TProgram_Chain_List : public TIfoPart {
public:
    // Both tables: a 16-bit count at 0, the last byte at 4, an 8-byte header.
    static constexpr int kLastByte = 4;
    static constexpr int kHeaderSize = 8;

    explicit TProgram_Chain_List(TIfo* owner) : TIfoPart(owner) {}

    // Views of the distinct chains inside this table.
    const std::vector<std::unique_ptr<TPGC_Table>>& Pgcs() const { return pgcs_; }

protected:
    // Bytes of the header and the pointers in front of the first unit or chain.
    virtual int PointerBytes() const = 0;
    // Views every chain again (ViewChainAt); returns the bytes that follow the
    // pointers (the chains and, for units, their headers and pointers).
    virtual int ViewChains() = 0;
    // Views the chain that starts at byte `start`; returns its size.
    int ViewChainAt(uint32_t start);
    // Copies `pgc` to byte `at`; returns its size.
    int CopyChain(int at, const TPGC_Table& pgc);
    // The size from the views (the last-byte field is cut down to it); a table
    // that points outside its bytes keeps the size of what it views.
    void UpdateSize() override;

    std::vector<std::unique_ptr<TPGC_Table>> pgcs_;
};

} // namespace kavori
