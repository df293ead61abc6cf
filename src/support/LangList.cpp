/*
 * Builds and runs the list of language packs. ScanLanguages walks the identifier table and, for
 * each language, probes numbered pack files in the installed language folder and then in the
 * user's folder, keeping one entry per key whose header reads and names that language.
 * SetLanguageIndex is the one path that switches language: it asks BeforeLanguageSwitch, records
 * the index and, with Autoload, saves it, hands the file to PackApplier, and only then records the
 * loaded key and caption. SelectByKey and RestoreLanguage turn a stored or locale key into an
 * index, trying looser masks each time. The excluded-component set is separate and passes every
 * name through FoldCase both when storing and when looking up.
 */
#include "support/LangList.h"

#include <unistd.h>

#include <cstdio>

#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/LanguageIds.h"
#include "support/LanguageRecord.h"
#include "support/TextStorage.h"

namespace kavori {

namespace {

// Used as the last fallback of LanguageFolder. Returns an empty string when getcwd fails, for
// example on a path longer than the 4096-byte buffer.
std::string workingFolder() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

} // namespace

// "%.8X" writes eight zero-padded upper-case hex digits, so hex needs 9 bytes for the terminator.
// Example: prefix "KVR_" and key 0x0001040C give "KVR_0001040C.SPK".
std::string LanguageFileName(const std::string& prefix, uint32_t key) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%.8X", key);
    return prefix + hex + ".SPK";
}

// A function-local static, built on the first call. Every caller gets a reference to the same
// vector. Entries take the form "Window.Component".
const std::vector<std::string>& DefaultExcludedComps() {
    static const std::vector<std::string> names = {
        "Frm_AddChapter.TW_AddChapter",
        "Frm_AudioDelay.TW_AddChapter",
        "Frm_CheckMedia.dvd_writers_list",
        "Frm_CheckMedia.LbTitle",
        "Frm_CheckMedia.Tb_dvd_writers",
        "Frm_CheckMedia.Tb_Volume_Name",
        "Frm_CheckMedia.Tw_CheckMedia",
        "Frm_KavoriMain.ActAbout",
        "Frm_KavoriMain.ActAddChapter",
        "Frm_KavoriMain.ActAddSegment",
        "Frm_KavoriMain.ActAddStt",
        "Frm_KavoriMain.ActBurnDvd",
        "Frm_KavoriMain.ActConvert",
        "Frm_KavoriMain.ActDown",
        "Frm_KavoriMain.ActEditStt",
        "Frm_KavoriMain.ActLoadProject",
        "Frm_KavoriMain.ActPause",
        "Frm_KavoriMain.ActRemoveChapter",
        "Frm_KavoriMain.ActRemoveSegment",
        "Frm_KavoriMain.ActRemoveStt",
        "Frm_KavoriMain.ActSaveProject",
        "Frm_KavoriMain.ActSetAudio",
        "Frm_KavoriMain.ActSetAuthoring",
        "Frm_KavoriMain.ActSetBurning",
        "Frm_KavoriMain.ActSetChapters",
        "Frm_KavoriMain.ActSetEncoding",
        "Frm_KavoriMain.ActSetGeneral",
        "Frm_KavoriMain.ActSetLanguage",
        "Frm_KavoriMain.ActSetSubtitles",
        "Frm_KavoriMain.ActSettings",
        "Frm_KavoriMain.ActSetTvFormat",
        "Frm_KavoriMain.ActToggleExpand",
        "Frm_KavoriMain.ActUp",
        "Frm_KavoriMain.LbAspectRatio",
        "Frm_KavoriMain.LbDuration",
        "Frm_KavoriMain.lbInputFiletype",
        "Frm_KavoriMain.LBNumberOfSegments",
        "Frm_KavoriMain.LbpreviewDetails",
        "Frm_KavoriMain.LbStatus",
        "Frm_KavoriMain.LbStreamCount",
        "Frm_KavoriMain.lbStreams",
        "Frm_KavoriMain.LbTotalDuration",
        "Frm_KavoriMain.tbConvert",
        "Frm_KavoriMain.TBXToolbar1",
        "Frm_Options.dvd_writers_list",
        "Frm_Options.stt_font_name",
        "Frm_Options.stt_font_size",
        "Frm_Options.tb_aud_format",
        "Frm_Options.tb_aud_language",
        "Frm_Options.tb_max_bitrate",
        "Frm_Options.tb_min_bitrate",
        "Frm_Options.tb_stt_font",
        "Frm_Options.Tb_Target_Size",
        "Frm_SearchUpdate.lb_searchupdatetitle",
        "Frm_SearchUpdate.Tw_SearchUpdate",
        // Set by the program as well: the theme names (stored as they are
        // shown), the About box's address, the style editor's font lists.
        "Frm_About.LbWebAddress",
        "Frm_Options.Gen_Theme",
        "Frame_SetSttFont.stt_font_name",
        "Frame_SetSttFont.stt_font_size",
    };
    return names;
}

TLangList::TLangList() = default;

// Clearing first means the new names replace the set instead of being merged into it. Empty names
// are dropped by AddExcludedComp.
void TLangList::SetExcludedComps(const std::vector<std::string>& names) {
    excluded_.clear();
    for (const std::string& n : names) AddExcludedComp(n);
}

// Names are stored folded, so names that differ only in case collapse into one set element.
void TLangList::AddExcludedComp(const std::string& name) {
    if (!name.empty()) excluded_.insert(FoldCase(name));
}

// The query is folded the same way as stored names, so a match does not depend on case.
bool TLangList::IsExcluded(const std::string& name) const { return excluded_.count(FoldCase(name)) != 0; }

// If getcwd fails, the last fallback gives "" + SubDir + "/", the relative path "lang/".
std::string TLangList::LanguageFolder() const {
    // The member ProgramFolder hides the free function of the same name, hence the kavori::
    // qualification. When both are empty, the program-folder checks are skipped.
    std::string program = IncludeTrailingSeparator(ProgramFolder.empty() ? kavori::ProgramFolder() : ProgramFolder);
    if (!program.empty()) {
        if (FolderExists(program + SubDir)) return IncludeTrailingSeparator(program + SubDir);
        if (FolderExists(program + "system/" + SubDir)) return IncludeTrailingSeparator(program + "system/" + SubDir);
    }
    std::vector<std::string> data = DataFolders;
    // Without configured data folders, the installed layout next to the executable is tried.
    // Example: /usr/bin/ gives /usr/bin/../share/kavori.
    if (data.empty() && !program.empty()) data.push_back(program + "../share/kavori");
    for (const std::string& folder : data) {
        std::string f = IncludeTrailingSeparator(folder) + SubDir;
        if (FolderExists(f)) return IncludeTrailingSeparator(f);
    }
    // This fallback is returned whether or not the folder exists, so the result is never empty.
    return IncludeTrailingSeparator(IncludeTrailingSeparator(workingFolder()) + SubDir);
}

// Messages are dropped when no handler is bound.
void TLangList::log(TSeverity severity, const std::string& format, const TLogArgs& args) const {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

std::string TLangList::UserLanguageFolder() const {
    const std::string user = UserFolder.empty() ? UserDataFolder() : UserFolder;
    return user.empty() ? std::string() : IncludeTrailingSeparator(IncludeTrailingSeparator(user) + SubDir);
}

void TLangList::ScanLanguages() {
    // Indexes into the old list mean nothing after a rescan, so the index is reset here and
    // restored below from the loaded key.
    entries_.clear();
    index_ = -1;
    // The installed packs first; then those of the user's own folder (where
    // the template is written), each key once.
    std::vector<std::string> folders{LanguageFolder()};
    const std::string user = UserLanguageFolder();
    // The user folder is skipped when its string equals the installed folder, so the same folder
    // is not scanned twice. Only the spelling of the two paths is compared.
    if (!user.empty() && user != folders.front() && FolderExists(user)) folders.push_back(user);
    std::set<uint16_t> seen;
    for (const TLangIdName& language : LanguageIdTable()) {
        // Ids below 0x0400 are skipped, which leaves out "Language Neutral". The seen set stops a
        // duplicate id from being scanned twice. Entries come out grouped in table order, with
        // installed files before the user's files within each language.
        if (language.Id < 0x0400 || !seen.insert(language.Id).second) continue;
        for (const std::string& folder : folders) scanLanguage(folder, language.Id);
    }
    // The loaded language keeps its place in the new list.
    if (loaded_) index_ = findIndex(loadedKey_, 0xFFFFFFFF);
}

void TLangList::scanLanguage(const std::string& folder, uint16_t languageId) {
    // Numbers are probed from 0 until the first missing file, so a gap hides every later number.
    // Each folder runs its own probe. Example: installed 0 and 1, user 0, 1 and 2: the user's 0
    // and 1 are duplicates and only 2 is added.
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        uint32_t key = LanguageKey(uint16_t(n), languageId);
        std::string file = folder + LanguageFileName(FilePrefix, key);
        if (!FileExists(file)) break;
        // Checked before the header is read, so a duplicate file is never opened.
        if (findIndex(key, 0xFFFFFFFF) >= 0) continue;  // listed from an earlier folder
        TPackHeader header;
        std::string problem;
        // An unreadable file skips only this number; the probe continues with the next one.
        if (!TLanguageRecord::ReadHeader(file, header, &problem)) {
            log(EVT_WARNING, "Language file %s skipped: %s", Args(file, problem));
            continue;
        }
        // The header must name the same language as the file name's key.
        if (header.LanguageId != languageId) {
            log(EVT_WARNING, "Language file %s skipped: it holds the language %.4x", Args(file, header.LanguageId));
            continue;
        }
        entries_.push_back({header.DisplayName(), key, file});
    }
}

// Looks for the flag in file number 0 of the same language in the same folder: key 0x0002040C
// gives 0x0000040C. If that header does not read, the entry's own file is tried. Returns an empty
// vector when the index is out of range or neither header reads.
std::vector<uint8_t> TLangList::FlagImage(int index) const {
    if (index < 0 || index >= Count()) return {};
    const TLangEntry& e = entries_[size_t(index)];
    TPackHeader header;
    std::string first = IncludeTrailingSeparator(ExtractFileFolder(e.File)) + LanguageFileName(FilePrefix, e.Key & 0xFFFF);
    if (TLanguageRecord::ReadHeader(first, header)) return header.Flag;
    if (TLanguageRecord::ReadHeader(e.File, header)) return header.Flag;
    return {};
}

// The mask chooses how close the match must be. 0xFFFFFFFF needs the exact key, 0xFFFF the same
// language id with any file number, 0x03FF only the primary language. The first match in list
// order wins.
int TLangList::findIndex(uint32_t key, uint32_t mask) const {
    for (int i = 0; i < Count(); ++i)
        if ((entries_[size_t(i)].Key & mask) == (key & mask)) return i;
    return -1;
}

bool TLangList::SetLanguageIndex(int index) {
    if (index < 0 || index >= Count()) return false;
    // A copy, so the values stay valid even if a callback changes entries_.
    const TLangEntry entry = entries_[size_t(index)];
    // 0 is passed as the old key when nothing was chosen.
    uint32_t oldKey = index_ >= 0 ? entries_[size_t(index_)].Key : 0;
    if (BeforeLanguageSwitch && !BeforeLanguageSwitch(oldKey, entry.Key)) return false;
    // The index and the stored choice change before the pack is applied, and a failed apply leaves
    // them as set. loaded_ and loadedKey_ still describe the previous pack.
    index_ = index;
    if (Autoload) SaveLanguage();
    bool applied = false;
    try {
        // With no applier bound, the switch counts as not applied.
        applied = PackApplier && PackApplier(entry.File);
    } catch (const std::exception& e) {
        log(EVT_ERROR, "Cannot apply the language file %s: %s", Args(entry.File, e.what()));
        applied = false;
    }
    if (!applied) {
        log(EVT_WARNING, "Language file %s not applied", Args(entry.File));
        return false;
    }
    TPackHeader header;
    TLanguageRecord::ReadHeader(entry.File, header);
    loaded_ = true;
    loadedName_ = header.Caption;
    loadedKey_ = entry.Key;
    if (AfterLanguageSwitch) AfterLanguageSwitch();
    return true;
}

// True means a matching entry was found, not that the switch succeeded. Example: the list holds
// only 0x0000080C and the key is 0x0001040C. The first two passes fail, and the third matches
// because both keys share 0x00C under mask 0x03FF.
bool TLangList::SelectByKey(uint32_t key) {
    int i = findIndex(key, 0xFFFFFFFF);
    if (i < 0) i = findIndex(key, 0xFFFF);
    if (i < 0) i = findIndex(key, 0x03FF);
    if (i < 0) return false;
    SetLanguageIndex(i);
    return true;
}

void TLangList::RestoreLanguage() {
    int32_t stored = 0;
    // Once a stored value reads, the locale is never tried, even if the stored key matches no
    // pack.
    if (Store && Store->ReadInteger(RegKey, ValueName(), stored)) {
        SelectByKey(uint32_t(stored));
        return;
    }
    // Example: a fr_CA locale gives 0x0C0C. With only a 0x040C pack, the 0xFFFF pass fails and the
    // 0x03FF pass matches.
    uint16_t user = UserLanguageId ? UserLanguageId : UserDefaultLanguageId();
    int i = findIndex(user, 0xFFFF);
    if (i < 0) i = findIndex(user, 0x03FF);
    if (i >= 0) SetLanguageIndex(i);
}

void TLangList::SaveLanguage() {
    if (!Store || index_ < 0 || index_ >= Count()) return;
    // The key is cast to int32 here, and RestoreLanguage casts it back to uint32, so the bits
    // survive the round trip.
    Store->WriteInteger(RegKey, ValueName(), int32_t(entries_[size_t(index_)].Key));
}

} // namespace kavori
