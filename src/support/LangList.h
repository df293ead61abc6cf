#pragma once
// The list of installed language packs ("KVR_" + 8 hexadecimal digits +
// ".SPK" in the `lang` folder), the user's choice and the switch between
// languages. The packs are applied to the windows by a callback the
// user-interface layer binds (ui/LanguageApply.h); the choice is kept in a
// store the caller supplies. Owner (user-interface) thread only.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/LogEvent.h"

namespace kavori {

// Where the choice is kept: integer values under a key path.
class TLanguageValueStore {
public:
    virtual ~TLanguageValueStore() = default;
    virtual bool ReadInteger(const std::string& keyPath, const std::string& name, int32_t& value) = 0;
    virtual void WriteInteger(const std::string& keyPath, const std::string& name, int32_t value) = 0;
};

struct TLangEntry {
    std::string DisplayName;
    uint32_t Key = 0; // file number << 16 | language identifier
    std::string File;
};

// The key of a pack: file number in the high 16 bits, language identifier in
// the low 16 bits; its file name "KVR_0000040C.SPK".
constexpr uint32_t LanguageKey(uint16_t fileNumber, uint16_t languageId) {
    return uint32_t(fileNumber) << 16 | languageId;
}
std::string LanguageFileName(const std::string& prefix, uint32_t key);

class TLangList {
public:
    TLangList();

    // Properties (component defaults; the main window sets RegKey to
    // "Software\\Qel\\Kavori").
    std::string Name = "Lng";  // the stored value is Name + "_LangId"
    std::string FilePrefix = "KVR_";
    std::string SubDir = "lang";
    std::string RegKey = "Software\\Qel\\Localization";
    bool Autoload = true;
    bool CplCompatibility = false;
    // The program's folder; empty: the folder of the running executable.
    std::string ProgramFolder;
    // Data folders searched after the program's folder (the installed data
    // folder <prefix>/share/kavori). Empty: the defaults (see LanguageFolder).
    std::vector<std::string> DataFolders;
    // The user's own data folder, where the language template is written and
    // where packs made from it are read too. Empty: $XDG_DATA_HOME/kavori
    // (~/.local/share/kavori).
    std::string UserFolder;
    // The user's default language identifier; 0: from the locale.
    uint16_t UserLanguageId = 0;

    // Raised before a switch with the old and new keys; false refuses it.
    std::function<bool(uint32_t oldKey, uint32_t newKey)> BeforeLanguageSwitch;
    // Raised after a pack has been applied.
    std::function<void()> AfterLanguageSwitch;
    // Applies a pack file to the windows; bound by the user-interface layer.
    // May throw KavoriError (unknown revision); a throw counts as a failure.
    std::function<bool(const std::string& file)> PackApplier;
    // Where messages go (skipped files, failed switches).
    TLogMessageEvent OnLogMessage;
    // Where the choice is kept (not owned); none: nothing is read or written.
    TLanguageValueStore* Store = nullptr;

    // Components never translated: names compared without regard to case,
    // sorted, duplicates ignored.
    void SetExcludedComps(const std::vector<std::string>& names);
    void AddExcludedComp(const std::string& name);
    bool IsExcluded(const std::string& name) const;
    const std::set<std::string>& ExcludedComps() const { return excluded_; }

    // The program's folder + SubDir when it exists; else the program's folder
    // + "system/" + SubDir; else a data folder + SubDir; else the current
    // folder + SubDir. Always with a trailing "/".
    std::string LanguageFolder() const;
    // The user's data folder + SubDir, with a trailing "/"; empty without a
    // home folder. The template goes there.
    std::string UserLanguageFolder() const;
    // The value name of the stored choice ("Lng_LangId").
    std::string ValueName() const { return Name + "_LangId"; }

    // Lists the packs of every language of the identifier table (from 0x0400
    // on), file numbers 0, 1, 2 ... until the first missing one, from
    // LanguageFolder() and then from UserLanguageFolder() (a key found in
    // both is listed once, from the first). Files that are not readable
    // packs are skipped with a warning.
    void ScanLanguages();
    int Count() const { return int(entries_.size()); }
    const TLangEntry& Entry(int index) const { return entries_.at(size_t(index)); }
    // The flag picture (a bitmap file image) of an entry's language: record 6
    // of its file number 0 (of the entry itself when there is none).
    std::vector<uint8_t> FlagImage(int index) const;

    // -1 when nothing was chosen.
    int LanguageIndex() const { return index_; }
    // Switches to an entry: BeforeLanguageSwitch, remember the index, save the
    // choice (Autoload), apply the pack, AfterLanguageSwitch when it applied.
    // False when the index is not valid, the switch was refused or the pack
    // did not apply.
    bool SetLanguageIndex(int index);
    // The first entry with this key; else with the same language identifier;
    // else with the same primary language (low 10 bits). False when none.
    bool SelectByKey(uint32_t key);
    // The stored choice, else the user's default language; nothing when
    // neither matches a pack.
    void RestoreLanguage();
    // Writes the current entry's key.
    void SaveLanguage();

    bool PackLoaded() const { return loaded_; }
    // Record 3 of the loaded pack; empty when none is loaded.
    const std::string& LoadedLanguageName() const { return loadedName_; }
    uint32_t LoadedKey() const { return loadedKey_; }

private:
    void log(TSeverity severity, const std::string& format, const TLogArgs& args) const;
    int findIndex(uint32_t key, uint32_t mask) const;
    void scanLanguage(const std::string& folder, uint16_t languageId);

    std::vector<TLangEntry> entries_;
    std::set<std::string> excluded_;
    int index_ = -1;
    bool loaded_ = false;
    std::string loadedName_;
    uint32_t loadedKey_ = 0;
};

// The main window's list of components whose texts the program sets itself.
const std::vector<std::string>& DefaultExcludedComps();

} // namespace kavori
