#pragma once
// Windows language identifiers (LANGID) with their English names, and the
// mapping of the user's and the system's POSIX locale onto them.
#include <cstdint>
#include <span>
#include <string>

namespace kavori {

struct TLangIdName {
    uint16_t Id;
    const char* Name;
};

// The 146 pairs, 0x0000 "Language Neutral" and 0x0400 "Process Default
// Language" first, then the languages by name from "Afrikaans" to "Vietnamese".
std::span<const TLangIdName> LanguageIdTable();

// The entry whose identifier equals `id`; else the one equal to its primary
// language part (low 10 bits); else "".
std::string LanguageIdName(uint16_t id);

// "en_US.UTF-8" -> 0x0409, "de" -> 0x0407, "C"/"POSIX"/"" -> 0x0409.
// A language known without its territory gets its default sub-language;
// an unknown language gives 0x0000.
uint16_t LocaleToLanguageId(const std::string& localeName);

// From LC_ALL, else LC_MESSAGES, else LANG.
uint16_t UserDefaultLanguageId();
// From the LANG of /etc/default/locale or /etc/locale.conf, else the user's.
uint16_t SystemDefaultLanguageId();

} // namespace kavori
