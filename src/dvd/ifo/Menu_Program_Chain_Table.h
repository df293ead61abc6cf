#pragma once
// Menu program chain information unit table (PGCI_UT): language units, each a
// program chain information table of its own with search pointers (entry
// byte, start byte relative to the unit) and the chains.
#include <memory>
#include <string>
#include <vector>

#include "dvd/ifo/Program_Chain_List.h"

namespace kavori {

class TMenu_Program_Chain_Table : public TProgram_Chain_List {
public:
    static constexpr int kUnitCount = 0;
    static constexpr int kUnitPointerSize = 8;
    // Fields of a language unit's pointer.
    static constexpr int kUnitPointerLanguage = 0;   // 2 bytes
    static constexpr int kUnitPointerExistence = 3;  // 1 byte (byte 2: language extension)
    static constexpr int kUnitPointerStart = 4;      // 4 bytes: unit start byte
    // Offsets within a language unit.
    static constexpr int kUnitPgcCount = 0;
    static constexpr int kUnitLastByte = 4;
    static constexpr int kUnitHeaderSize = 8;
    static constexpr int kSearchPointerSize = 8;
    // Fields of a search pointer (bytes 1 to 3: block and parental mask, 0).
    static constexpr int kSearchPointerEntry = 0;  // 1 byte
    static constexpr int kSearchPointerStart = 4;  // 4 bytes: chain start byte, from the unit's start

    // Menu existence bytes and entry bytes.
    static constexpr uint8_t kRootMenuExists = 0x80;  // VTS: root menu; VMG: title menu
    static constexpr uint8_t kEntryTitleMenu = 0x82;
    static constexpr uint8_t kEntryRootMenu = 0x83;

    struct TEntry {
        uint8_t entry;          // entry byte of the search pointer (0 for a plain PGC)
        const TPGC_Table* pgc;  // the same chain given twice is stored once
    };
    struct TLanguageUnit {
        std::string language;
        uint8_t existence;
        std::vector<TEntry> pgcs;
    };

    explicit TMenu_Program_Chain_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    void Build(const std::vector<TLanguageUnit>& units);

    // Pgcs(): the distinct chains in order of first use.

protected:
    int PointerBytes() const override;
    int ViewChains() override;
};

} // namespace kavori
