#include "dvd/ifo/Menu_Program_Chain_Table.h"

#include <algorithm>
#include <set>

#include "support/Error.h"

namespace kavori {

TMenu_Program_Chain_Table::TMenu_Program_Chain_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) {
    SetData(view);
}

void TMenu_Program_Chain_Table::Build(const std::vector<TLanguageUnit>& units) {
    // Unit sizes first: header, search pointers, each distinct chain once.
    std::vector<int> unitSizes;
    int size = kHeaderSize + int(units.size()) * kUnitPointerSize;
    for (const auto& unit : units) {
        int unitSize = kUnitHeaderSize + int(unit.pgcs.size()) * kSearchPointerSize;
        std::vector<const TPGC_Table*> seen;
        for (const auto& e : unit.pgcs) {
            if (!e.pgc) throw AssertionError("Assertion failure");
            if (std::find(seen.begin(), seen.end(), e.pgc) != seen.end()) continue;
            seen.push_back(e.pgc);
            unitSize += e.pgc->GetSize();
        }
        unitSizes.push_back(unitSize);
        size += unitSize;
    }
    pgcs_.clear();
    Resize(0);
    Resize(size);
    SetWord(kUnitCount, uint16_t(units.size()));
    SetDWord(kLastByte, uint32_t(size - 1));
    int unitStart = kHeaderSize + int(units.size()) * kUnitPointerSize;
    for (size_t u = 0; u < units.size(); ++u) {
        const auto& unit = units[u];
        const int up = kHeaderSize + int(u) * kUnitPointerSize;
        SetLanguage(up, unit.language);
        SetByte(up + 3, unit.existence);
        SetDWord(up + 4, uint32_t(unitStart));
        SetWord(unitStart + kUnitPgcCount, uint16_t(unit.pgcs.size()));
        SetDWord(unitStart + kUnitLastByte, uint32_t(unitSizes[u] - 1));
        int pos = kUnitHeaderSize + int(unit.pgcs.size()) * kSearchPointerSize;  // relative to the unit
        std::vector<std::pair<const TPGC_Table*, int>> placed;
        for (size_t i = 0; i < unit.pgcs.size(); ++i) {
            const auto& e = unit.pgcs[i];
            int start = 0;
            for (const auto& [pgc, at] : placed)
                if (pgc == e.pgc) start = at;
            if (start == 0) {
                start = pos;
                placed.emplace_back(e.pgc, pos);
                SetBytes(unitStart + pos, e.pgc->Bytes());
                pos += e.pgc->GetSize();
            }
            const int sp = unitStart + kUnitHeaderSize + int(i) * kSearchPointerSize;
            SetByte(sp, e.entry);
            SetDWord(sp + 4, uint32_t(start));
        }
        unitStart += unitSizes[u];
    }
    ViewChains();
}

int TMenu_Program_Chain_Table::ViewChains() {
    pgcs_.clear();
    const int units = GetWord(kUnitCount);
    std::set<uint32_t> seen;
    int total = 0;
    for (int u = 0; u < units; ++u) {
        const uint32_t unitStart = GetDWord(kHeaderSize + u * kUnitPointerSize + 4);
        const int count = GetWord(int(unitStart) + kUnitPgcCount);
        total += kUnitHeaderSize + count * kSearchPointerSize;
        for (int i = 0; i < count; ++i) {
            const uint32_t start =
                unitStart + GetDWord(int(unitStart) + kUnitHeaderSize + i * kSearchPointerSize + 4);
            if (!seen.insert(start).second) continue;
            auto pgc = std::make_unique<TPGC_Table>(Owner());
            pgc->ViewPartAt(this, int(start));
            total += pgc->GetSize();
            pgcs_.push_back(std::move(pgc));
        }
    }
    return total;
}

void TMenu_Program_Chain_Table::UpdateSize() {
    pgcs_.clear();
    if (Capacity() < kHeaderSize) return;
    try {
        const int units = GetWord(kUnitCount);
        const int size = kHeaderSize + units * kUnitPointerSize + ViewChains();
        if (GetDWord(kLastByte) >= uint32_t(size)) SetDWord(kLastByte, uint32_t(size - 1));
        SetSizeField(RoundUpToSector(size));
    } catch (const AssertionError&) {
        // Tables that point outside their bytes keep the size of what they view.
        pgcs_.clear();
    }
}

} // namespace kavori
