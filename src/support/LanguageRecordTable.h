#pragma once
// Translation tables for making language packs from the program's template:
// a text file of lines "English<TAB>translation" (escapes \t \n \r \\; lines
// starting with "#" and empty lines are skipped).
#include <string>
#include <unordered_map>
#include <vector>

#include "support/LanguageRecord.h"

namespace kavori {

using TTranslationTable = std::unordered_map<std::string, std::string>;

// False with the reason when the file cannot be read or a line has no tab.
bool ReadTranslationTable(const std::string& path, TTranslationTable& table, std::string* problem = nullptr);

// The translation of an English text: the text itself, else the text without
// its "&" mnemonic markers.
bool LookUpTranslation(const TTranslationTable& table, const std::string& english, std::string& translation);

// Marks the template's entries translated where the table knows their texts
// (item lines one by one; untranslated lines keep their English). With
// `identity` every text is marked as it is (a pack of the design language).
// Returns the texts that found no translation, each once.
std::vector<std::string> TranslateEntries(std::vector<TPackEntry>& entries, const TTranslationTable& table,
                                          bool identity);

} // namespace kavori
