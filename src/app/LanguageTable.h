#pragma once
// The fixed table of languages from which audio and subtitle languages are
// chosen: (Windows locale identifier, two-letter ISO 639-1 code, display name).
// Row 0 is "Unspecified" with the empty code. Languages travel through the
// program as two-letter codes; the DVD attributes carry them as such.
#include <cstdint>
#include <string>

class QLocale;

namespace kavori {

struct TLanguageRow {
    uint32_t Lcid;     // Windows language identifier of the primary locale, 1 = none
    const char* Code;  // two letters, lower case; empty for row 0
    const char* Name;  // display name (UTF-8), at most 16 characters
};

constexpr int LanguageCount = 143;
// Placeholder identifier of the rows without a Windows locale; it never
// matches a user's locale.
constexpr uint32_t NoLocaleLcid = 1;

const TLanguageRow& LanguageRow(int row);  // row outside 0..142 gives row 0
std::string LanguageCode(int row);
std::string LanguageName(int row);
// The first row bearing the same name (the table lists some languages under
// an old and a new code: "iw" and "he", "in" and "id"); lists show that row
// only.
int FirstRowOfLanguage(int row);

// Row of a two-letter code, compared without regard to case; 0 when the code
// is empty or not in the table.
int LanguageRowByCode(const std::string& code);
// Row whose identifier equals lcid exactly; 0 when none does (the placeholder
// identifier 1 matches nothing).
int LanguageRowByLcid(uint32_t lcid);
// Row named by a container's language tag: a two-letter ISO 639-1 code or a
// three-letter ISO 639-2 code in its bibliographic or terminology form ("fre"
// and "fra", "ger" and "deu"), in any case, with or without a region ("en-US").
// 0 for "und", "mul", empty and unknown tags.
int LanguageRowByTag(const std::string& tag);

// Windows language identifier of a locale's language (the territory is not
// looked at: en_GB and en_US both give 0x409; the "C" and "POSIX" locales
// count as English). 0 when the language has no row with an identifier in
// the table.
uint32_t LcidForLocale(const QLocale& locale);
// The same for the user's locale (QLocale::system()).
uint32_t UserDefaultLcid();
// Row of the user's language, or 0.
int UserLanguageRow();

} // namespace kavori
