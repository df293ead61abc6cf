// Language packs on the windows: the list of installed packs and the choice
// that survives a restart, the template written by "-co", the shipped French
// pack switching every window and the run-time texts and the English pack
// switching them back, damaged and foreign packs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <fstream>

#include "app/KavoriSettings.h"
#include "common/Fixtures.h"
#include "support/FileUtils.h"
#include "support/LangList.h"
#include "support/LanguageRecordTable.h"
#include "support/Version.h"
#include "ui/AddChapter.h"
#include "ui/DialogTestApp.h"
#include "ui/LangPackFixtures.h"
#include "ui/LanguageApply.h"
#include "ui/LanguageApplyWindows.h"
#include "ui/Options.h"
#include "ui/OptionsLanguageChoice.h"
#include "ui/SearchUpdate.h"
#include "ui/SetSttFont.h"

#ifndef KAVORI_LANG_DIR
#error "KAVORI_LANG_DIR names the folder of the packs made by the build"
#endif

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// As the file names asserted below show, a key is the language id with the file number above it:
// LanguageKey(1, 0x040C) names KVR_0001040C.SPK, while file number 0 gives the bare id.
constexpr uint32_t kFrench = 0x040C;
constexpr uint32_t kEnglish = 0x0409;

// Packs made by the build are read from KAVORI_LANG_DIR under the names LanguageFileName gives for
// the "KVR_" prefix.
std::string shippedPack(uint32_t key) { return std::string(KAVORI_LANG_DIR) + "/" + LanguageFileName("KVR_", key); }

// A list over a program folder of the test's own, logging into `log`.
struct ListFixture {
    TempDir program;
    TempDir user;  // the user's data folder
    TLangList list;
    std::vector<std::string> log;
    ListFixture() {
        list.ProgramFolder = program.path().string();
        list.UserFolder = user.path().string();
        // DataFolders points at a folder that does not exist, so only the test's program and user
        // folders can supply packs.
        list.DataFolders = {program.path().string() + "/nowhere"};
        // The backslash key comes back in the ini files checked below as the slash-separated
        // prefix of Lng_LangId.
        list.RegKey = "Software\\Qel\\Kavori";
        list.SetExcludedComps(DefaultExcludedComps());
        // Each message is formatted with its arguments, so the tests can search the log for plain
        // text.
        list.OnLogMessage = [this](const void*, TSeverity, const std::string& f, const TLogArgs& a) {
            log.push_back(FormatOrRaw(f, a));
        };
        // A lang folder beside the program is the first folder LanguageFolder picks, as the
        // folder-order test below shows, so packs written here are scanned.
        fs::create_directories(program.path() / "lang");
    }
    std::string langFile(uint32_t key) { return (program.path() / "lang" / LanguageFileName("KVR_", key)).string(); }
    void installShipped() {
        fs::copy_file(shippedPack(kFrench), langFile(kFrench));
        fs::copy_file(shippedPack(kEnglish), langFile(kEnglish));
    }
    // -1 stands for "not listed"; the tests use it to check that damaged packs were skipped.
    int indexOf(uint32_t key) const {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Entry(i).Key == key) return i;
        return -1;
    }
};

// File numbers 0, 1 and 3 are written for French and number 0 for Swiss German, to test both the
// scan's gap handling and the fallbacks of SelectByKey.
TEST(LanguageList, ScansPacksAndSelectsByKeyIdentifierOrPrimaryLanguage) {
    test::EnsureWidgetApp();
    ListFixture f;
    const uint32_t v = FileVersionInt("3.0.2.118");
    test::WriteSimplePack(f.langFile(LanguageKey(0, 0x040C)), 0x040C, "Français", "French", v);
    test::WriteSimplePack(f.langFile(LanguageKey(1, 0x040C)), 0x040C, "Français (Québec)", "French", v);
    test::WriteSimplePack(f.langFile(LanguageKey(3, 0x040C)), 0x040C, "after a gap", "French", v);
    test::WriteSimplePack(f.langFile(LanguageKey(0, 0x0807)), 0x0807, "Schweizerdeutsch", "Swiss German", v);
    std::vector<std::string> applied;
    // The applier is replaced by a recorder that keeps the chosen file names and reports success
    // without touching any window.
    f.list.PackApplier = [&](const std::string& file) {
        applied.push_back(ExtractFileName(file));
        return true;
    };
    f.list.ScanLanguages();
    ASSERT_EQ(f.list.Count(), 3) << "file number 2 is missing, so number 3 is not looked for";
    // DisplayName puts together the list name, the version in brackets and the English name.
    EXPECT_EQ(f.list.Entry(f.indexOf(0x040C)).DisplayName, "Français [3.0.2.118] - French");
    EXPECT_EQ(f.list.LanguageFolder(), f.program.path().string() + "/lang/");

    EXPECT_TRUE(f.list.SelectByKey(LanguageKey(1, 0x040C)));
    EXPECT_EQ(applied.back(), "KVR_0001040C.SPK");
    // 0x0407 and 0x0807 differ only above their low byte, and that shared byte is what the
    // fallback matches on.
    EXPECT_TRUE(f.list.SelectByKey(0x0407)) << "German finds Swiss German by its primary language";
    EXPECT_EQ(applied.back(), "KVR_00000807.SPK");
    // An unknown file number falls back to number 0 of the same language id.
    EXPECT_TRUE(f.list.SelectByKey(LanguageKey(7, 0x040C))) << "an unknown file number finds the language";
    EXPECT_EQ(applied.back(), "KVR_0000040C.SPK");
    // 0x0411 has no pack in any form, so nothing is applied and the count of applied files stays
    // at 3.
    EXPECT_FALSE(f.list.SelectByKey(0x0411));
    EXPECT_EQ(applied.size(), 3u);

    // A switch refused before it starts changes nothing.
    uint32_t oldKey = 1, newKey = 1;
    // The hook receives the old and the new key; returning false vetoes the switch before any pack
    // is read.
    f.list.BeforeLanguageSwitch = [&](uint32_t from, uint32_t to) {
        oldKey = from;
        newKey = to;
        return false;
    };
    const int before = f.list.LanguageIndex();
    EXPECT_FALSE(f.list.SetLanguageIndex(f.indexOf(0x0807)));
    EXPECT_EQ(oldKey, 0x040Cu);
    EXPECT_EQ(newKey, 0x0807u);
    EXPECT_EQ(f.list.LanguageIndex(), before);
    EXPECT_EQ(applied.size(), 3u);
}

// The user's own folder, where the template goes, is read too: a pack made
// from the template is listed; a key the program's folder has is listed
// once, from there.
TEST(LanguageList, PacksOfTheUsersDataFolderAreListedToo) {
    test::EnsureWidgetApp();
    ListFixture f;
    const uint32_t v = FileVersionInt("3.0.2.118");
    fs::create_directories(f.user / "lang");
    auto userFile = [&](uint32_t key) { return (f.user / "lang" / LanguageFileName("KVR_", key)).string(); };
    test::WriteSimplePack(f.langFile(LanguageKey(0, 0x040C)), 0x040C, "Français", "French", v);
    // This user pack has the same key as the program's French pack, so it loses to it below, while
    // the keys found only in the user folder come from there.
    test::WriteSimplePack(userFile(LanguageKey(0, 0x040C)), 0x040C, "Mon français", "French", v);
    test::WriteSimplePack(userFile(LanguageKey(1, 0x040C)), 0x040C, "Français (Québec)", "French", v);
    test::WriteSimplePack(userFile(LanguageKey(0, 0x0413)), 0x0413, "Nederlands", "Dutch", v);
    f.list.ScanLanguages();
    ASSERT_EQ(f.list.Count(), 3);
    EXPECT_EQ(f.list.UserLanguageFolder(), f.user.path().string() + "/lang/");
    EXPECT_EQ(f.list.Entry(f.indexOf(LanguageKey(0, 0x040C))).File, f.langFile(LanguageKey(0, 0x040C)));
    EXPECT_EQ(f.list.Entry(f.indexOf(LanguageKey(1, 0x040C))).File, userFile(LanguageKey(1, 0x040C)));
    EXPECT_EQ(f.list.Entry(f.indexOf(0x0413)).File, userFile(0x0413));
    // Without a folder of its own, the XDG data folder.
    TLangList plain;
    // ScopedEnv sets XDG_DATA_HOME for the rest of the test; a list without its own UserFolder
    // then uses kavori/lang under that folder.
    test::ScopedEnv data("XDG_DATA_HOME", (f.user / "xdg").c_str());
    EXPECT_EQ(plain.UserLanguageFolder(), (f.user / "xdg" / "kavori" / "lang").string() + "/");
}

// The order of preference is bin/lang, then bin/system/lang, then ../share/kavori/lang; each
// folder created below is preferred to the previous one, and the result switches to it.
TEST(LanguageList, LanguageFolderBesideTheProgramElseTheInstalledDataFolder) {
    TempDir prefix;
    fs::create_directories(prefix.path() / "bin");
    fs::create_directories(prefix.path() / "share" / "kavori" / "lang");
    TLangList list;
    list.ProgramFolder = (prefix.path() / "bin").string();
    EXPECT_EQ(list.LanguageFolder(), (prefix.path() / "bin" / ".." / "share" / "kavori" / "lang").string() + "/");
    fs::create_directories(prefix.path() / "bin" / "system" / "lang");
    EXPECT_EQ(list.LanguageFolder(), (prefix.path() / "bin" / "system" / "lang").string() + "/");
    fs::create_directories(prefix.path() / "bin" / "lang");
    EXPECT_EQ(list.LanguageFolder(), (prefix.path() / "bin" / "lang").string() + "/");
}

TEST(LanguageList, DamagedAndForeignPacksAreSkippedWithALogLine) {
    test::EnsureWidgetApp();
    ListFixture f;
    f.installShipped();
    {
        std::ofstream junk(f.langFile(LanguageKey(1, 0x040C)), std::ios::binary);
        junk << "this is not a language pack at all, just some text";
    }
    // A French pack saved under the German name.
    fs::copy_file(shippedPack(kFrench), f.langFile(0x0407));
    // A pack cut after its signature.
    {
        std::ifstream in(shippedPack(kFrench), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream cut(f.langFile(0x0410), std::ios::binary);
        cut.write(bytes.data(), 25);
    }
    // A pack of a revision this program does not know.
    std::vector<test::RawRecord> r9 = test::PackStart(0x0413, 9, "Nederlands", "Nederlands", "Dutch");
    r9.push_back(test::IntRecord(512, 0));
    test::WriteRawPack(f.langFile(0x0413), r9);

    TLanguageApply apply(&f.list);
    f.list.ScanLanguages();
    // The unknown revision is still listed: the scan accepts it, and only the switch at the end
    // rejects it.
    EXPECT_EQ(f.list.Count(), 3); // French, English, the unknown revision
    EXPECT_EQ(f.indexOf(0x0407), -1);
    EXPECT_EQ(f.indexOf(0x0410), -1);
    EXPECT_EQ(f.indexOf(LanguageKey(1, 0x040C)), -1);
    std::string all;
    for (const std::string& l : f.log) all += l + "\n";
    EXPECT_NE(all.find("KVR_0001040C.SPK skipped: not a language file"), std::string::npos) << all;
    // The log line gives the language the file really holds, in lower-case hex, which differs from
    // the 0407 in its name.
    EXPECT_NE(all.find("KVR_00000407.SPK skipped: it holds the language 040c"), std::string::npos) << all;
    EXPECT_NE(all.find("KVR_00000410.SPK skipped"), std::string::npos) << all;

    f.log.clear();
    bool after = false;
    f.list.AfterLanguageSwitch = [&] { after = true; };
    // A failed apply returns false, never calls AfterLanguageSwitch, leaves no pack loaded, and
    // names the revision problem in the first log line.
    EXPECT_FALSE(f.list.SetLanguageIndex(f.indexOf(0x0413)));
    EXPECT_FALSE(after);
    EXPECT_FALSE(f.list.PackLoaded());
    ASSERT_FALSE(f.log.empty());
    EXPECT_NE(f.log[0].find("Format not supported in this revision"), std::string::npos) << f.log[0];
}

TEST(LanguageList, ChoiceSurvivesARestart) {
    test::EnsureWidgetApp();
    TempDir config;
    ListFixture first;
    first.installShipped();
    // The store keeps its files in the config folder; the choice lands in the file LayoutPath
    // names.
    TIniLanguageStore store(config.path().string());
    first.list.Store = &store;
    TLanguageApply apply(&first.list);
    first.list.ScanLanguages();
    ASSERT_TRUE(first.list.SetLanguageIndex(first.indexOf(kFrench)));
    EXPECT_EQ(first.list.LoadedLanguageName(), "Français");
    {
        QSettings layout(QString::fromStdString(store.LayoutPath()), QSettings::IniFormat);
        // 1036 is 0x040C in decimal, that is, the French key that was just chosen.
        EXPECT_EQ(layout.value("Software/Qel/Kavori/Lng_LangId").toInt(), 1036);
    }

    // The next start reads the choice back, whatever the user's language.
    TLangList second;
    second.ProgramFolder = first.list.ProgramFolder;
    second.RegKey = first.list.RegKey;
    second.Store = &store;
    second.UserLanguageId = 0x0409;
    std::string appliedFile;
    second.PackApplier = [&](const std::string& file) {
        appliedFile = file;
        return true;
    };
    second.ScanLanguages();
    second.RestoreLanguage();
    EXPECT_EQ(ExtractFileName(appliedFile), "KVR_0000040C.SPK");

    // A value set in the machine settings store is read as well.
    TempDir config2;
    {
        // Only the machine file settings.ini holds a value here; the store falls back to it
        // because this folder has no layout value.
        QSettings machine(QString::fromStdString(config2.path().string() + "/settings.ini"), QSettings::IniFormat);
        machine.setValue("Software/Qel/Kavori/Lng_LangId", 1036);
    }
    TIniLanguageStore machineOnly(config2.path().string());
    second.Store = &machineOnly;
    appliedFile.clear();
    second.RestoreLanguage();
    EXPECT_EQ(ExtractFileName(appliedFile), "KVR_0000040C.SPK");

    // Nothing stored: the user's language decides; no pack for it: English
    // design texts stay (nothing applied).
    TempDir empty;
    TIniLanguageStore none(empty.path().string());
    second.Store = &none;
    // 0x0C0C and 0x040C share the low byte 0C, which is how the primary language finds the French
    // pack.
    second.UserLanguageId = 0x0C0C; // French (Canada): the primary language finds French
    appliedFile.clear();
    second.RestoreLanguage();
    EXPECT_EQ(ExtractFileName(appliedFile), "KVR_0000040C.SPK");
    // (the choice made just now was saved: start from an empty store again)
    TempDir empty2;
    TIniLanguageStore none2(empty2.path().string());
    second.Store = &none2;
    second.UserLanguageId = 0x0411;
    appliedFile.clear();
    second.RestoreLanguage();
    // 0x0411 has no pack, so the applier is never called and the recorded name stays empty.
    EXPECT_EQ(appliedFile, "");
}

TEST(LanguageTemplate, CoSwitchWritesTheTemplateWithEveryComponent) {
    test::EnsureWidgetApp();
    // As the cases show, the switch takes a single '-' or '/' in any letter case; a bare word or a
    // double dash is not taken, and the first element is never scanned.
    EXPECT_TRUE(HasTemplateSwitch({"kavori", "-co"}));
    EXPECT_TRUE(HasTemplateSwitch({"kavori", "a.avi", "/CO"}));
    EXPECT_TRUE(HasTemplateSwitch({"kavori", "-Config"}));
    EXPECT_FALSE(HasTemplateSwitch({"kavori", "co"}));
    EXPECT_FALSE(HasTemplateSwitch({"kavori", "--co"}));
    EXPECT_FALSE(HasTemplateSwitch({"-co"})) << "the program name is not an argument";

    auto windows = CreateTranslatableWindows();
    ListFixture f;
    TLanguageApply apply(&f.list);
    // Roots is reset to exactly the translatable windows, so the template covers those and nothing
    // else.
    apply.Roots.clear();
    for (auto& w : windows) apply.Roots << w.get();
    const std::string file = WriteLanguageTemplate(f.list, apply);
    // In the user's data folder, never beside the program.
    ASSERT_EQ(file, f.user.path().string() + "/lang/KVR_ORIGINAL.SPK");
    EXPECT_FALSE(fs::exists(f.program / "lang" / "KVR_ORIGINAL.SPK"));

    TPackHeader h;
    std::vector<TPackEntry> entries;
    ASSERT_TRUE(TLanguageRecord::ReadPack(file, h, entries));
    // Revision 4, a language id of 0 and an empty list name make up the template's header; the
    // program version is stamped into it.
    EXPECT_EQ(h.Revision, 4);
    EXPECT_EQ(h.LanguageId, 0);
    EXPECT_EQ(h.ListName, "");
    EXPECT_EQ(h.ProgramVersion, ProgramVersionInt());
    EXPECT_FALSE(h.FontName.empty());

    std::map<std::string, TPackEntry> byName;
    for (const TPackEntry& e : entries) byName[e.Name] = e;
    // Every component with a text, and nothing marked translated.
    size_t withText = 0;
    // Every component that has a non-blank caption, hint or item list must have an entry, and the
    // equal count below rules out any extra entries.
    for (const TComponentRef& c : apply.CollectComponents()) {
        TComponentTexts t = ReadComponentTexts(c.Object);
        if ((t.HasCaption && !t.Caption.trimmed().isEmpty()) || (t.HasHint && !t.Hint.trimmed().isEmpty()) ||
            (t.HasItems && !t.Items.isEmpty())) {
            ++withText;
            EXPECT_TRUE(byName.count(c.Name.toStdString())) << c.Name.toStdString();
        }
    }
    EXPECT_EQ(entries.size(), withText);
    for (const TPackEntry& e : entries) {
        EXPECT_FALSE(e.Caption.Translated() || e.Hint.Translated() || e.Items.Translated()) << e.Name;
        EXPECT_GE(e.NameTag, 529u);
        EXPECT_LE(e.NameTag, 531u);
    }
    struct Expected {
        const char* name;
        uint32_t nameTag, captionTag, hintTag, itemsTag;
        const char* caption;
    } const expected[] = {
        {"Frm_Options", 530, 1, 0, 0, "Options"},
        {"Frm_Options.TsGeneral", 530, 1, 0, 0, "General"},
        {"Frm_Options.Gen_CheckForUpdate", 530, 1, 0, 0, "Check internet for updates regularly"},
        {"Frm_Options.dvd_speed_list", 530, 0, 18, 3, ""},
        {"Frm_Options.Texts", 529, 0, 0, 3, ""},
        {"Frm_AddChapter.LbInsertChapter", 530, 1, 0, 0, "Insert a chapter at position"},
        {"Frm_SearchUpdate", 530, 1, 0, 0, "Check for update"},
        {"Frm_About.BtClose", 530, 1, 0, 0, "Close"},
        {"Frame_SetSttFont.bt_close", 530, 1, 18, 0, "Save changes"},
        {"Frame_SetSttFont.Texts", 529, 0, 0, 3, ""},
    };
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.name);
        ASSERT_TRUE(byName.count(x.name));
        const TPackEntry& e = byName[x.name];
        EXPECT_EQ(e.NameTag, x.nameTag);
        EXPECT_EQ(e.Alignment, 0);
        EXPECT_EQ(e.Caption.Tag, x.captionTag);
        EXPECT_EQ(e.Hint.Tag, x.hintTag);
        EXPECT_EQ(e.Items.Tag, x.itemsTag);
        EXPECT_EQ(e.Caption.Text, x.caption);
    }
    // These components have texts but are on the excluded list that the fixture sets, so the
    // template leaves them out.
    for (const char* excluded : {"Frm_Options.dvd_writers_list", "Frm_Options.stt_font_name", "Frm_AddChapter.TW_AddChapter",
                                 "Frm_SearchUpdate.lb_searchupdatetitle", "Frm_SearchUpdate.Tw_SearchUpdate"})
        EXPECT_FALSE(byName.count(excluded)) << excluded;
    // Item lists are stored as one text of line-separated items; the speed list splits into 10.
    EXPECT_EQ(SplitPackLines(byName["Frm_Options.dvd_speed_list"].Items.Text).size(), 10u);

    // The language folder is rescanned: the template is no pack of the list.
    f.list.ScanLanguages();
    // The template sits in the user folder that the scan reads, yet it is not counted as a pack.
    EXPECT_EQ(f.list.Count(), 0);
}

// The windows, switched to French with the shipped pack and back to English.
class ShippedPacks : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureWidgetApp();
        f.installShipped();
        windows = CreateTranslatableWindows();
        for (auto& w : windows) {
            // Each window is picked out by its type with qobject_cast, so the order
            // CreateTranslatableWindows uses does not matter.
            if (auto* o = qobject_cast<TFrm_Options*>(w.get())) options = o;
            if (auto* a = qobject_cast<TFrm_AddChapter*>(w.get())) addChapter = a;
            if (auto* s = qobject_cast<TFrm_SearchUpdate*>(w.get())) prompt = s;
            if (auto* e = qobject_cast<TFrame_SetSttFont*>(w.get())) editor = e;
        }
        apply = std::make_unique<TLanguageApply>(&f.list);
        f.list.AfterLanguageSwitch = [this] { ++switches; };
        // Binding the list to the options dialog fills its language rows, which the first test
        // checks without a separate scan.
        options->SetLanguageList(&f.list);
        settings = std::make_unique<TKavoriSettings>((f.program / "settings.ini").string(), TKavoriSettings::NoLoad{});
        settings->Gen_Workingfolder = f.program.path().string();
        // The options are filled from the settings before any switch, so the test can check that
        // the selected size survives re-translation.
        options->Prepare(*settings, nullptr, 8);
    }
    // in<T> looks a child up by object name and records a failure when it is missing.
    template <typename T> T* in(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString tab(int i) { return options->Pages()->tabText(i); }

    ListFixture f;
    std::vector<std::unique_ptr<QWidget>> windows;
    TFrm_Options* options = nullptr;
    TFrm_AddChapter* addChapter = nullptr;
    TFrm_SearchUpdate* prompt = nullptr;
    TFrame_SetSttFont* editor = nullptr;
    std::unique_ptr<TLanguageApply> apply;
    std::unique_ptr<TKavoriSettings> settings;
    int switches = 0;
};

TEST_F(ShippedPacks, FrenchChangesEveryWindowAndEnglishRestoresIt) {
    TLanguageChoice* choice = options->LanguageChoice();
    ASSERT_EQ(choice->Rows()->count(), 2) << "the options dialog lists the packs when it binds the list";
    EXPECT_EQ(choice->Rows()->item(0)->text().toStdString(), "English [" + ProgramVersionText() + "] - English");
    EXPECT_EQ(choice->Rows()->item(1)->text().toStdString(), "Français [" + ProgramVersionText() + "] - French");
    EXPECT_FALSE(choice->Rows()->item(1)->data(Qt::DecorationRole).value<QImage>().isNull()) << "flag";

    // Choosing a row switches the language through the list, which the switch counter shows as one
    // call of AfterLanguageSwitch.
    choice->ChooseRow(f.indexOf(kFrench));
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(choice->CaptionLine()->text(), "Français");
    EXPECT_EQ(choice->Rows()->currentRow(), f.indexOf(kFrench));
    // Captions, hints and lists of every window.
    EXPECT_EQ(options->windowTitle(), "Options");
    EXPECT_EQ(tab(0), "Général");
    EXPECT_EQ(tab(5), "Gravure");
    EXPECT_EQ(in<QCheckBox>(options, "Gen_CheckForUpdate")->text(), "Rechercher régulièrement les mises à jour");
    EXPECT_EQ(in<QPushButton>(options, "BtReset")->text(), "Valeurs par défaut");
    EXPECT_EQ(in<QPushButton>(options, "BtCancel")->text(), "Annuler");
    EXPECT_EQ(in<QComboBox>(options, "dvd_speed_list")->toolTip(), "Vitesse de gravure ");
    EXPECT_EQ(in<QComboBox>(options, "Cb_Conv_Priority")->itemText(1), "La plus basse");
    EXPECT_EQ(in<QComboBox>(options, "CbTargetSize")->currentText(), "DVD-5 (4400 Mo)") << "selection kept";
    EXPECT_EQ(addChapter->windowTitle(), "Ajouter un chapitre");
    EXPECT_EQ(in<QGroupBox>(addChapter, "TW_AddChapter")->title(), "Add a chapter") << "excluded";
    EXPECT_EQ(prompt->windowTitle(), "Recherche de mise à jour");
    EXPECT_EQ(in<QToolButton>(editor, "bt_close")->text(), "Enregistrer");
    EXPECT_EQ(in<QToolButton>(editor, "bt_close")->toolTip(), "Enregistrer les modifications");
    // Run-time texts.
    EXPECT_EQ(options->Translate("Are you sure?"), "Êtes-vous sûr ?");
    EXPECT_EQ(editor->Translate("Code Page %s"), "Page de codes %s");
    prompt->FormatQuestion();
    EXPECT_EQ(prompt->Question()->text(),
              "Autorisez-vous Kavori à se connecter à Internet pour rechercher une mise à jour ?");
    // The values still go through the translated lists as before.
    in<QComboBox>(options, "cb_min_bitrate")->setCurrentIndex(2);
    options->ExchangeOut();
    EXPECT_EQ(settings->Enc_min_bitrate, 2000000);
    EXPECT_EQ(settings->Enc_target_size, 4300);
    EXPECT_EQ(settings->Burn_Speed, "Max");
    EXPECT_EQ(settings->Enc_Conversion_priority, tpNormal);

    // Switching to the English pack brings back the design texts of every window and of Translate.
    choice->ChooseRow(f.indexOf(kEnglish));
    EXPECT_EQ(switches, 2);
    EXPECT_EQ(choice->CaptionLine()->text(), "English");
    EXPECT_EQ(tab(0), "General");
    EXPECT_EQ(in<QCheckBox>(options, "Gen_CheckForUpdate")->text(), "Check internet for updates regularly");
    EXPECT_EQ(in<QComboBox>(options, "Cb_Conv_Priority")->itemText(1), "Lowest");
    EXPECT_EQ(addChapter->windowTitle(), "Add Chapter");
    EXPECT_EQ(in<QToolButton>(editor, "bt_close")->text(), "Save changes");
    EXPECT_EQ(options->Translate("Are you sure?"), "Are you sure?");
    prompt->FormatQuestion();
    EXPECT_EQ(prompt->Question()->text(), "Do you allow Kavori to connect to the internet to search for an update?");
}

TEST_F(ShippedPacks, AFrameCreatedAfterTheSwitchGetsTheTexts) {
    f.list.ScanLanguages();
    ASSERT_TRUE(f.list.SetLanguageIndex(f.indexOf(kFrench)));
    // A frame made after the switch shows its design text until the last pack is applied to it
    // directly.
    TFrame_SetSttFont later;
    EXPECT_EQ(later.findChild<QToolButton*>("bt_close")->text(), "Save changes");
    apply->Roots.clear();
    // With Roots cleared, ApplyLastPackTo still reaches the frame passed in, including its
    // run-time texts.
    ASSERT_TRUE(apply->ApplyLastPackTo(&later));
    EXPECT_EQ(later.findChild<QToolButton*>("bt_close")->text(), "Enregistrer");
    EXPECT_EQ(later.Translate("Color #%d"), "Couleur n° %d");
}

TEST_F(ShippedPacks, EveryTextOfTheseWindowsHasAFrenchTranslation) {
    TTranslationTable table;
    ASSERT_TRUE(ReadTranslationTable(KAVORI_LANG_TABLE, table));
    TPackHeader h;
    std::vector<TPackEntry> entries;
    ASSERT_TRUE(TLanguageRecord::ReadPack(shippedPack(kFrench), h, entries));
    EXPECT_EQ(h.LanguageId, kFrench);
    EXPECT_EQ(h.DisplayName(), "Français [" + ProgramVersionText() + "] - French");
    EXPECT_TRUE(h.FontName.empty()) << "the windows keep their fonts";
    // Every non-empty caption, hint and item list in the shipped French pack must be marked
    // translated.
    for (const TPackEntry& e : entries) {
        if (!e.Caption.Text.empty()) EXPECT_TRUE(e.Caption.Translated()) << e.Name << ": " << e.Caption.Text;
        if (!e.Hint.Text.empty()) EXPECT_TRUE(e.Hint.Translated()) << e.Name << ": " << e.Hint.Text;
        if (!e.Items.Text.empty()) EXPECT_TRUE(e.Items.Translated()) << e.Name;
    }
}

// A window built like the main window: menus, actions (some excluded), a
// dock and a text storage.
TEST(LanguagePackOnAMainWindow, MenusActionsDocksAndRunTimeTexts) {
    test::EnsureWidgetApp();
    QMainWindow main;
    main.setObjectName("Frm_KavoriMain");
    main.setWindowTitle("Kavori");
    QMenu* file = main.menuBar()->addMenu("&File");
    file->setObjectName("MnuFile");
    auto* exit = new QAction("Exit", &main);
    exit->setObjectName("ActExit");
    auto* convert = new QAction("Convert", &main);
    convert->setObjectName("ActConvert");
    auto* time = new QAction("Time critical", &main);
    time->setObjectName("ActTimeCritical");
    time->setToolTip("Caution: This priority may freeze other applications during the conversion");
    file->addAction(exit);
    file->addAction(convert);
    auto* dock = new QDockWidget("Log", &main);
    dock->setObjectName("Dkp_Log");
    main.addDockWidget(Qt::BottomDockWidgetArea, dock);
    // The text storage holds the run-time strings that Translate looks up after the switch.
    auto* texts = new TTextStorageObject(&main, "Texts", {"Convert", "Cancel", "Conversion completed in %s", "hours"});

    ListFixture f;
    TLanguageApply apply(&f.list);
    apply.Roots = {&main};
    const std::string templateFile = WriteLanguageTemplate(f.list, apply);
    ASSERT_FALSE(templateFile.empty());
    TPackHeader h;
    std::vector<TPackEntry> entries;
    ASSERT_TRUE(TLanguageRecord::ReadPack(templateFile, h, entries));
    TTranslationTable table;
    ASSERT_TRUE(ReadTranslationTable(KAVORI_LANG_TABLE, table));
    // TranslateEntries fills the template entries from the build's table and must return an empty
    // list for this window.
    EXPECT_EQ(TranslateEntries(entries, table, false), std::vector<std::string>{});
    h.LanguageId = kFrench;
    h.ListName = h.Caption = "Français";
    h.EnglishName = "French";
    // The translated template is saved under the French key, so the scan lists it as an ordinary
    // French pack.
    TLanguageRecord::WritePack(f.langFile(kFrench), h, entries);
    f.list.ScanLanguages();
    ASSERT_TRUE(f.list.SelectByKey(kFrench));

    EXPECT_EQ(file->title(), "&Fichier");
    EXPECT_EQ(exit->text(), "Quitter");
    EXPECT_EQ(time->text(), "Temps réel");
    EXPECT_EQ(time->toolTip(), "Attention : cette priorité peut bloquer les autres applications pendant la conversion");
    // ActConvert is on the excluded list, so it keeps its design text even though the table
    // translates "Convert".
    EXPECT_EQ(convert->text(), "Convert") << "ActConvert is set by the program: excluded";
    EXPECT_EQ(dock->windowTitle(), "Journal");
    EXPECT_EQ(texts->Translate("Convert"), "Convertir") << "its caption comes from the text storage";
    // The lookup ignores letter case: "CANCEL" finds the entry stored as "Cancel".
    EXPECT_EQ(texts->Translate("CANCEL"), "Annuler");
    EXPECT_EQ(texts->Translate("Conversion completed in %s"), "Conversion terminée en %s");
    EXPECT_EQ(texts->Translate("hours"), "heures");
}

TEST(LanguagePackOnAMainWindow, StartUpAppliesTheStoredChoiceAfterWritingTheTemplateForCo) {
    test::EnsureWidgetApp();
    QMainWindow main;
    main.setObjectName("Frm_KavoriMain");
    auto* dock = new QDockWidget("Log", &main);
    dock->setObjectName("Dkp_Log");
    auto* options = new TFrm_Options(&main);

    ListFixture f;
    TempDir config;
    {
        QSettings layout(QString::fromStdString(config.path().string() + "/layout.ini"), QSettings::IniFormat);
        layout.setValue("Software/Qel/Kavori/Lng_LangId", 1036);
    }
    TIniLanguageStore store(config.path().string());
    // English as the user's language means French can only come from the value stored in
    // layout.ini.
    SetUpProgramLanguageList(f.list, &store);
    f.list.UserLanguageId = 0x0409;
    TLanguageApply apply(&f.list);
    apply.Roots = {&main};
    // The packs the build made, plus the main window's entry.
    f.installShipped();
    TPackHeader h;
    std::vector<TPackEntry> entries;
    ASSERT_TRUE(TLanguageRecord::ReadPack(f.langFile(kFrench), h, entries));
    entries.push_back(test::Entry("Frm_KavoriMain.Dkp_Log", "Journal"));
    TLanguageRecord::WritePack(f.langFile(kFrench), h, entries);

    // StartLanguages writes the template into the user folder when the switch is present, then
    // applies the stored choice to the roots.
    StartLanguages(f.list, apply, {"kavori", "/co"});
    EXPECT_TRUE(FileExists(f.list.UserLanguageFolder() + "KVR_ORIGINAL.SPK"));
    EXPECT_FALSE(FileExists(f.list.LanguageFolder() + "KVR_ORIGINAL.SPK"));
    EXPECT_EQ(dock->windowTitle(), "Journal");
    // The options dialog is a child of the main window, so the pack reaches it through that root.
    EXPECT_EQ(options->Pages()->tabText(0), "Général") << "the options dialog is a window of the main window";
    EXPECT_EQ(f.list.LoadedLanguageName(), "Français");

    // Without the switch nothing is written.
    fs::remove(f.list.UserLanguageFolder() + "KVR_ORIGINAL.SPK");
    // Without the switch, start-up applies the language again but writes no template.
    StartLanguages(f.list, apply, {"kavori", "film.avi"});
    EXPECT_FALSE(FileExists(f.list.UserLanguageFolder() + "KVR_ORIGINAL.SPK"));
}

TEST(LanguagePackOnAMainWindow, ExclusionByBareNameAndLongItemLists) {
    test::EnsureWidgetApp();
    QWidget a, b;
    a.setObjectName("Frm_A");
    b.setObjectName("Frm_B");
    auto* okA = new QPushButton("OK", &a);
    okA->setObjectName("BtOk");
    auto* okB = new QPushButton("OK", &b);
    okB->setObjectName("BtOk");
    auto* list = new QComboBox(&a);
    list->setObjectName("CbList");
    list->addItems({"one", "two", "three"});
    list->setCurrentIndex(2);
    ListFixture f;
    // The exclusion is a bare, lower-case name, yet it matches BtOk in both windows.
    f.list.AddExcludedComp("btok");
    TLanguageApply apply(&f.list);
    apply.Roots = {&a, &b};
    // The entry names differ in letter case from the object names and still match; the entry for a
    // component that does not exist is ignored without failing ApplyPack.
    test::WriteSimplePack(f.langFile(kFrench), kFrench, "Français", "French", ProgramVersionInt(),
                          {test::Entry("Frm_A.BtOk", "D'accord"), test::Entry("frm_b.btok", "D'accord"),
                           test::Entry("FRM_A.CBLIST", "", "", "un\r\ndeux\r\ntrois\r\nquatre\r\ncinq"),
                           test::Entry("Frm_A.NoSuchComponent", "rien")});
    ASSERT_TRUE(apply.ApplyPack(f.langFile(kFrench)));
    EXPECT_EQ(okA->text(), "OK");
    EXPECT_EQ(okB->text(), "OK");
    // Five item lines are applied to three items; only the first three are used and the current
    // index stays on item 2.
    ASSERT_EQ(list->count(), 3) << "lines beyond the existing items are ignored";
    EXPECT_EQ(list->itemText(0), "un");
    EXPECT_EQ(list->itemText(2), "trois");
    EXPECT_EQ(list->currentIndex(), 2);
}

} // namespace
} // namespace kavori
