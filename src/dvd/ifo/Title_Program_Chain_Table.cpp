/*
 * Builds and re-reads a title set's chain table. The bytes hold an 8-byte header, 8-byte search
 * pointers (category and start byte), and then the chains copied one after another. Build writes
 * the pointers and the copies and then calls ViewChains, which walks the pointers to rebuild
 * pgcs_.
 */
#include "dvd/ifo/Title_Program_Chain_Table.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TTitle_Program_Chain_Table::TTitle_Program_Chain_Table(TIfo* owner, std::span<uint8_t> view)
    : TProgram_Chain_List(owner) {
    SetData(view);
}

void TTitle_Program_Chain_Table::Build(const std::vector<TEntry>& entries) {
    // With 2 chains of 100 and 60 bytes: 8 + 16 + 160 = 184 bytes, so the last byte is 183.
    int size = kHeaderSize + int(entries.size()) * kSearchPointerSize;
    for (const auto& e : entries) {
        // Every entry is checked before anything is resized, so a null chain fails with the table
        // unchanged.
        KAVORI_CHECK(e.pgc, "title program chain table (VTS_PGCI)", "entries", entries.size());
        size += e.pgc->GetSize();
    }
    pgcs_.clear();
    Resize(0);
    Resize(size);
    Fields().put16(kPgcCount, uint16_t(entries.size()));
    Fields().put32(kLastByte, uint32_t(size - 1));
    int pos = kHeaderSize + int(entries.size()) * kSearchPointerSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int sp = kHeaderSize + int(i) * kSearchPointerSize;
        Fields().put32(sp + kSearchPointerCategory, entries[i].category);
        Fields().put32(sp + kSearchPointerStart, uint32_t(pos));
        // Each chain goes where the previous one ended, and its start is stored in its pointer.
        pos += CopyChain(pos, *entries[i].pgc);
    }
    // Re-viewing makes pgcs_ point into the new bytes rather than at the source chains.
    ViewChains();
}

int TTitle_Program_Chain_Table::PointerBytes() const {
    return kHeaderSize + GetWord(kPgcCount) * kSearchPointerSize;
}

int TTitle_Program_Chain_Table::ViewChains() {
    pgcs_.clear();
    const int count = GetWord(kPgcCount);
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += ViewChainAt(GetDWord(kHeaderSize + i * kSearchPointerSize + kSearchPointerStart));
    return total;
}

} // namespace kavori
