#include "dvd/ifo/Title_Program_Chain_Table.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TTitle_Program_Chain_Table::TTitle_Program_Chain_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) {
    SetData(view);
}

void TTitle_Program_Chain_Table::Build(const std::vector<TEntry>& entries) {
    int size = kHeaderSize + int(entries.size()) * kSearchPointerSize;
    for (const auto& e : entries) {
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
        Fields().putBytes(pos, entries[i].pgc->Bytes());
        pos += entries[i].pgc->GetSize();
    }
    ViewChains();
}

int TTitle_Program_Chain_Table::ViewChains() {
    pgcs_.clear();
    const int count = GetWord(kPgcCount);
    int total = 0;
    for (int i = 0; i < count; ++i) {
        auto pgc = std::make_unique<TPGC_Table>(Owner());
        pgc->ViewPartAt(this, int(GetDWord(kHeaderSize + i * kSearchPointerSize + kSearchPointerStart)));
        total += pgc->GetSize();
        pgcs_.push_back(std::move(pgc));
    }
    return total;
}

void TTitle_Program_Chain_Table::UpdateSize() {
    pgcs_.clear();
    if (Capacity() < kHeaderSize) return;
    try {
        const int count = GetWord(kPgcCount);
        const int size = kHeaderSize + count * kSearchPointerSize + ViewChains();
        if (GetDWord(kLastByte) >= uint32_t(size)) Fields().put32(kLastByte, uint32_t(size - 1));
        SetSizeField(RoundUpToSector(size));
    } catch (const AssertionError&) {
        // Tables that point outside their bytes keep the size of what they view.
        pgcs_.clear();
    }
}

} // namespace kavori
