/*
 * Gives a chain table views of the program chains inside it and works out the table's size from
 * them. A subclass's ViewChains finds each chain's start byte and calls ViewChainAt. That call
 * wraps the chain in a TPGC_Table view, keeps it in pgcs_ and returns its size. UpdateSize adds
 * those sizes to the pointer bytes.
 */
#include "dvd/ifo/Program_Chain_List.h"

#include "support/Error.h"

namespace kavori {

int TProgram_Chain_List::ViewChainAt(uint32_t start) {
    auto pgc = std::make_unique<TPGC_Table>(Owner());
    pgc->ViewPartAt(this, int(start));
    const int size = pgc->GetSize();
    pgcs_.push_back(std::move(pgc));
    return size;
}

int TProgram_Chain_List::CopyChain(int at, const TPGC_Table& pgc) {
    Fields().putBytes(size_t(at), pgc.Bytes());
    return pgc.GetSize();
}

void TProgram_Chain_List::UpdateSize() {
    // Old views are dropped before viewing again, so a failed pass leaves none.
    pgcs_.clear();
    if (Capacity() < kHeaderSize) return;
    try {
        const int size = PointerBytes() + ViewChains();
        // The last-byte field is only ever lowered: a stored 99 against a derived size of 80
        // becomes 79, and a stored 50 is left as is.
        if (GetDWord(kLastByte) >= uint32_t(size)) Fields().put32(kLastByte, uint32_t(size - 1));
        SetSizeField(RoundUpToSector(size));
    } catch (const AssertionError&) {
        // When a chain start lies outside the bytes, the views are dropped and SetSizeField is
        // skipped.
        pgcs_.clear();
    }
}

} // namespace kavori
