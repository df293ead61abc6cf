/*
 * Builds and re-reads the byte image of a menu program chain table of language units. Build first
 * works out each unit's size (header, search pointers and each distinct chain once), then sizes
 * the image, writes the unit pointers, and copies a chain only at its first use within a unit, so
 * later entries for the same chain point at those bytes. ViewChains walks the written pointers to
 * rebuild the chain list, counting each distinct chain start once, and returns the byte total.
 * Build ends by calling ViewChains, so the chain list always matches the new image.
 */
#include "dvd/ifo/Menu_Program_Chain_Table.h"

#include <algorithm>
#include <set>

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TMenu_Program_Chain_Table::TMenu_Program_Chain_Table(TIfo* owner, std::span<uint8_t> view)
    : TProgram_Chain_List(owner) {
    SetData(view);
}

void TMenu_Program_Chain_Table::Build(const std::vector<TLanguageUnit>& units) {
    // Unit sizes first: header, search pointers, each distinct chain once.
    std::vector<int> unitSizes;
    // The unit pointers follow the table header. For example, a unit with 3 entries that use 2
    // distinct chains takes 8 + 3 * 8 = 32 bytes plus the size of both chains.
    int size = kHeaderSize + int(units.size()) * kUnitPointerSize;
    for (const auto& unit : units) {
        int unitSize = kUnitHeaderSize + int(unit.pgcs.size()) * kSearchPointerSize;
        std::vector<const TPGC_Table*> seen;
        for (const auto& e : unit.pgcs) {
            // A null chain fails the check before the image is touched.
            KAVORI_CHECK(e.pgc, "menu program chain table (PGCI_UT)", "units", units.size(), "unit entries",
                         unit.pgcs.size());
            // Duplicates are found by pointer, so two equal chains held in separate objects are
            // both stored. Duplicates are only looked for within one unit.
            if (std::find(seen.begin(), seen.end(), e.pgc) != seen.end()) continue;
            seen.push_back(e.pgc);
            unitSize += e.pgc->GetSize();
        }
        unitSizes.push_back(unitSize);
        size += unitSize;
    }
    // The chain list is emptied here and refilled by ViewChains at the end.
    pgcs_.clear();
    Resize(0);
    Resize(size);
    Fields().put16(kUnitCount, uint16_t(units.size()));
    Fields().put32(kLastByte, uint32_t(size - 1));
    int unitStart = kHeaderSize + int(units.size()) * kUnitPointerSize;
    for (size_t u = 0; u < units.size(); ++u) {
        const auto& unit = units[u];
        const int up = kHeaderSize + int(u) * kUnitPointerSize;
        SetLanguage(up + kUnitPointerLanguage, unit.language);
        Fields().put8(up + kUnitPointerExistence, unit.existence);
        Fields().put32(up + kUnitPointerStart, uint32_t(unitStart));
        Fields().put16(unitStart + kUnitPgcCount, uint16_t(unit.pgcs.size()));
        Fields().put32(unitStart + kUnitLastByte, uint32_t(unitSizes[u] - 1));
        // pos begins past the unit header and search pointers. It is therefore never 0, which lets
        // start == 0 below mean "not yet copied".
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
                // pos advances by what CopyChain reports. This must equal the GetSize counted
                // above, or the unit sizes written earlier would be wrong.
                pos += CopyChain(unitStart + pos, *e.pgc);
            }
            const int sp = unitStart + kUnitHeaderSize + int(i) * kSearchPointerSize;
            Fields().put8(sp + kSearchPointerEntry, e.entry);
            // The stored start is relative to the unit, not to the table.
            Fields().put32(sp + kSearchPointerStart, uint32_t(start));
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
        // Unit starts are read back from the image, so this also works on a table that was loaded
        // rather than built.
        const uint32_t unitStart = GetDWord(kHeaderSize + u * kUnitPointerSize + kUnitPointerStart);
        const int count = GetWord(int(unitStart) + kUnitPgcCount);
        total += kUnitHeaderSize + count * kSearchPointerSize;
        for (int i = 0; i < count; ++i) {
            const uint32_t start =
                unitStart + GetDWord(int(unitStart) + kUnitHeaderSize + i * kSearchPointerSize + kSearchPointerStart);
            // Starts are made absolute before being put in the set. Each chain start therefore
            // adds its bytes once, even when several search pointers share it.
            if (seen.insert(start).second) total += ViewChainAt(start);
        }
    }
    return total;
}

// For example, 2 language units give kHeaderSize + 16 bytes.
int TMenu_Program_Chain_Table::PointerBytes() const { return kHeaderSize + GetWord(kUnitCount) * kUnitPointerSize; }

} // namespace kavori
