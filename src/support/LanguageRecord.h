#pragma once
// Language pack files: record stores (see Storefile.h) with the signature
// "QEL LANGUAGE FILE". Texts are UTF-8.
//
// Records, read by position:
//   1  language identifier (low 16 bits) and format revision (high 16 bits);
//      a payload shorter than 4 bytes means revision 0
//   2  language name, first part of the list entry
//   3  language name shown above the language list
//   4  language name, last part of the list entry
//   5  free text lines (CR LF), kept
//   6  flag picture (a bitmap file image)
// Revisions 1 to 4 go on with header records (tags 512 program version,
// 516/517/518 kept (revisions 2-4), 513 input method, 514 font name,
// 515 character set, 516 minimum font size (revision 4)) and then one entry
// per component: name (tag 528 + its count of translatable properties),
// alignment mode (tag 768, revisions 3-4), caption, hint and item lines. A
// value record applies only when its tag is positive and has bit 0x20; bit
// 0x10 of a hint's tag asks for hints to be shown.
// Revision 0 goes on with entries whose name tag gives the kind: 6 to 10
// caption and hint, 11 caption, hint and item lines, 12 the item lines of a
// text storage, 13 a menu item's caption and hint; non-empty values apply.
#include <cstdint>
#include <string>
#include <vector>

#include "support/LogEvent.h"

namespace kavori {

inline constexpr const char* LanguageFileSignature = "QEL LANGUAGE FILE";

namespace packtag {
constexpr uint32_t ProgramVersion = 512;
constexpr uint32_t InputMethod = 513;
constexpr uint32_t FontName = 514;
constexpr uint32_t CharSet = 515;
constexpr uint32_t Kept516 = 516; // revisions 2-4; the second 516 is the minimum font size
constexpr uint32_t Kept517 = 517;
constexpr uint32_t Kept518 = 518;
constexpr uint32_t NameBase = 528;  // + the number of translatable properties
constexpr uint32_t Alignment = 768;
constexpr uint32_t Translated = 0x20;
constexpr uint32_t ShowHints = 0x10;
// Template tags (never translated): caption 1, hint 18 (16 x show hints + 2), items 3.
constexpr uint32_t TemplateCaption = 1;
constexpr uint32_t TemplateHint = 18;
constexpr uint32_t TemplateItems = 3;
} // namespace packtag

constexpr uint16_t NewestPackRevision = 4;

struct TPackHeader {
    uint16_t LanguageId = 0;
    uint16_t Revision = 0;
    std::string ListName;    // record 2
    std::string Caption;     // record 3: shown above the language list
    std::string EnglishName; // record 4
    std::vector<std::string> TextLines; // record 5
    std::vector<uint8_t> Flag;          // record 6
    // Revisions 1 to 4.
    uint32_t ProgramVersion = 0;
    int32_t Kept516 = 0;
    std::string Kept517, Kept518;
    std::string InputMethod;
    std::string FontName;
    uint8_t CharSet = 1;
    int32_t MinFontSize = 9;

    // Record 2 + " - " + record 4; from revision 1 on with the program
    // version: "Français [3.0.2.118] - French".
    std::string DisplayName() const;
};

struct TPackValue {
    uint32_t Tag = 0;
    std::string Text;
    bool Translated() const { return int32_t(Tag) > 0 && (Tag & packtag::Translated) != 0; }
    bool ShowHints() const { return (Tag & packtag::ShowHints) != 0; }
};

struct TPackEntry {
    std::string Name;      // dotted component name
    uint32_t NameTag = 0;  // revisions 1-4: 528 + count; revision 0: the kind
    int32_t Alignment = 0; // 0 none; 1 right/top; 2 left/centre (revisions 3-4)
    TPackValue Caption, Hint, Items;
};

// What a pack is applied to: the program's windows (ui/LanguageApply.h).
class TPackTarget {
public:
    virtual ~TPackTarget() = default;
    // Before the entries: lists the components (revision 0: the windows and
    // the components they own directly) and applies the header's font rules.
    virtual void BeginPack(const TPackHeader& header) = 0;
    // Whether an entry's name names a listed component (case-insensitive).
    virtual bool IsListed(const std::string& name) = 0;
    // One entry of a listed component. For revision 0 the values are already
    // marked translated when they are not empty.
    virtual void ApplyEntry(const TPackEntry& entry, const TPackHeader& header) = 0;
    virtual void EndPack(const TPackHeader& header) {}
};

// Lines of a CR LF text (LF alone and CR alone end a line too); the empty
// text gives no line.
std::vector<std::string> SplitPackLines(const std::string& text);
std::string JoinPackLines(const std::vector<std::string>& lines);

class TLanguageRecord {
public:
    // Reads records 1 to 6 and, from revision 1 on, the header records.
    // False (with the reason in `problem`) when the file is missing, is not a
    // language pack or has fewer than 6 records. Never throws.
    static bool ReadHeader(const std::string& file, TPackHeader& header, std::string* problem = nullptr);

    // Applies a pack to a target: false when the file is missing, is not a
    // pack or has fewer than 6 records (nothing changes). Throws KavoriError
    // "Format not supported in this revision" for a revision above 4.
    bool ApplyPack(const std::string& file, TPackTarget& target);
    // The header of the last pack applied.
    const TPackHeader& Header() const { return header_; }

    // Reads every entry (tools and tests); same failures as ApplyPack.
    static bool ReadPack(const std::string& file, TPackHeader& header, std::vector<TPackEntry>& entries);
    // Writes a pack of revision 4 (header.Revision is ignored), replacing the
    // file. Throws KavoriError "Cannot create file %s" when it cannot.
    static void WritePack(const std::string& file, const TPackHeader& header, const std::vector<TPackEntry>& entries);

private:
    TPackHeader header_;
};

} // namespace kavori
