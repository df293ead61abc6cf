// The options dialog: values shown and read back by name, the number lists
// with their ranges, the coupled bit rates, the writer list, the OK and reset
// rules, the chapter spin boxes and the themes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <set>

#include "app/KavoriSettings.h"
#include "app/LanguageTable.h"
#include "common/Fixtures.h"
#include "ui/DialogTestApp.h"
#include "ui/Options.h"
#include "ui/OptionsMinSecSpinBox.h"
#include "ui/OptionsThemes.h"

namespace kavori {
namespace {

using test::TempDir;

// Each test gets a fresh temporary folder whose settings.ini backs the settings, a working folder
// that exists, and a dialog whose theme and question hooks are replaced by recorders.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureWidgetApp();
        // The file does not exist until the settings are saved, which iniExists detects.
        settings = std::make_unique<TKavoriSettings>((dir / "settings.ini").string());
        // The working folder is the existing temporary folder, so OK raises no creation question
        // unless a test types another path.
        settings->Gen_Workingfolder = dir.path().string();
        dialog = std::make_unique<TFrm_Options>();
        // Theme changes are recorded by name instead of changing the application's look.
        dialog->OnApplyTheme = [this](const QString& name) { appliedThemes << name; };
        // Every question is recorded as "title|text" and answered with answer, which tests set to
        // false to stand for No.
        dialog->Ask = [this](const QString& title, const QString& text) {
            questions << title + QLatin1Char('|') + text;
            return answer;
        };
    }
    // Looks a control up by object name; a missing name is reported as a failure naming it, and
    // null is returned.
    template <typename T> T* control(const char* name) {
        T* c = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Types a text into an editable list and leaves it, as a user does.
    void typeInto(const char* name, const QString& text) {
        QComboBox* list = control<QComboBox>(name);
        // Index -1 deselects every entry, so the typed text is read as the user's own and not as
        // an entry.
        list->setCurrentIndex(-1);
        list->setEditText(text);
        // Emitting editingFinished stands for the user leaving the field, which is when the dialog
        // reacts to the typed text.
        emit list->lineEdit()->editingFinished();
    }
    void choose(const char* name, int index) {
        QComboBox* list = control<QComboBox>(name);
        list->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand to run the dialog's reaction.
        emit list->activated(index);
    }
    bool iniExists() const { return QFileInfo::exists(QString::fromStdString((dir / "settings.ini").string())); }

    TempDir dir;
    std::unique_ptr<TKavoriSettings> settings;
    std::unique_ptr<TFrm_Options> dialog;
    QStringList appliedThemes;
    QStringList questions;
    bool answer = true;
};

// On fresh settings each list shows its recommended entry, and Finish stores what those entries
// mean (0 Recommended is 180000, Max is 9100000, DVD-5 is 4300) and writes settings.ini.
TEST_F(OptionsDialog, FreshSettingsShowTheRecommendedEntriesAndStoreTheirValues) {
    dialog->Prepare(*settings, nullptr, 0);
    EXPECT_EQ(control<QComboBox>("cb_min_bitrate")->currentText(), "0 (Recommended)");
    EXPECT_EQ(control<QComboBox>("cb_max_bitrate")->currentText(), "Max (Recommended)");
    EXPECT_EQ(control<QComboBox>("CbTargetSize")->currentText(), "DVD-5 (4400 MB)");
    EXPECT_EQ(control<QComboBox>("dvd_speed_list")->currentText(), "Max");
    EXPECT_EQ(control<TMinSecSpinBox>("sp_chap_duration")->text(), "05:00");
    EXPECT_EQ(control<TMinSecSpinBox>("sp_min_chap_duration")->text(), "15:00");
    dialog->Finish();
    EXPECT_EQ(settings->Enc_min_bitrate, 180000);
    EXPECT_EQ(settings->Enc_max_bitrate, 9100000);
    EXPECT_EQ(settings->Enc_target_size, 4300);
    EXPECT_EQ(settings->Burn_Speed, "Max");
    // What was confirmed is in settings.ini.
    TKavoriSettings reread((dir / "settings.ini").string());
    EXPECT_EQ(reread.Enc_min_bitrate, 180000);
}

// The member pointer lets one table drive different int32_t fields of the settings.
struct TypedNumber {
    const char* list;
    const char* text;
    int32_t TKavoriSettings::*field;
    int32_t expected;
};

TEST_F(OptionsDialog, TypedNumbersAreReadClampedAndDefaulted) {
    // Out-of-range numbers go to the nearest end (9000 gives 8500, 0 gives 1), texts with no
    // number give the default (4300, 180000), and a number too large to hold gives 9100000; the
    // other rows show how units and surrounding words are read.
    const TypedNumber cases[] = {
        {"CbTargetSize", "5000", &TKavoriSettings::Enc_target_size, 5000},
        {"CbTargetSize", "9000", &TKavoriSettings::Enc_target_size, 8500},
        {"CbTargetSize", "no digits here", &TKavoriSettings::Enc_target_size, 4300},
        {"CbTargetSize", "100", &TKavoriSettings::Enc_target_size, 100},
        {"CbTargetSize", "0", &TKavoriSettings::Enc_target_size, 1},
        {"CbTargetSize", "DVD-9 (8200 MB)", &TKavoriSettings::Enc_target_size, 8200},
        {"CbTargetSize", "about 4 700 MB, maybe 12", &TKavoriSettings::Enc_target_size, 4700},
        {"cb_max_bitrate", "12 000 kbps", &TKavoriSettings::Enc_max_bitrate, 1000000},
        {"cb_max_bitrate", "8 Mbps", &TKavoriSettings::Enc_max_bitrate, 8000000},
        {"cb_max_bitrate", "99999999999999999999", &TKavoriSettings::Enc_max_bitrate, 9100000},
        {"cb_min_bitrate", "2500000 bps", &TKavoriSettings::Enc_min_bitrate, 2500000},
        {"cb_min_bitrate", "fast", &TKavoriSettings::Enc_min_bitrate, 180000},
    };
    for (const TypedNumber& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " <- " + c.text);
        // Prepare reloads every control from the settings, so each case starts from the same
        // state.
        dialog->Prepare(*settings, nullptr, 8);
        QComboBox* list = control<QComboBox>(c.list);
        list->setCurrentIndex(-1);
        list->setEditText(QString::fromUtf8(c.text));
        // ExchangeOut copies the controls into the settings object, which is what each row checks.
        dialog->ExchangeOut();
        EXPECT_EQ((*settings).*c.field, c.expected);
    }
}

// A stored number is shown as a list entry when one stands for it, otherwise as a custom text with
// its unit, clamped first: -5 shows "1 MB" and 20000 "8500 MB"; 4300 shows the DVD-5 entry while
// 4400 is only a custom text.
TEST_F(OptionsDialog, StoredNumbersAreShownClampedAsEntriesOrCustomTexts) {
    struct Shown {
        int32_t TKavoriSettings::*field;
        int32_t value;
        const char* list;
        const char* text;
    } const cases[] = {
        {&TKavoriSettings::Enc_target_size, 4300, "CbTargetSize", "DVD-5 (4400 MB)"},
        {&TKavoriSettings::Enc_target_size, 4400, "CbTargetSize", "4400 MB"},
        {&TKavoriSettings::Enc_target_size, 8200, "CbTargetSize", "DVD-9 (8200 MB)"},
        {&TKavoriSettings::Enc_target_size, -5, "CbTargetSize", "1 MB"},
        {&TKavoriSettings::Enc_target_size, 20000, "CbTargetSize", "8500 MB"},
        {&TKavoriSettings::Enc_min_bitrate, 0, "cb_min_bitrate", "0 (Recommended)"},
        {&TKavoriSettings::Enc_min_bitrate, 1500000, "cb_min_bitrate", "1500000 bps"},
        {&TKavoriSettings::Enc_max_bitrate, 50000000, "cb_max_bitrate", "Max (Recommended)"},
        {&TKavoriSettings::Enc_max_bitrate, 2000000, "cb_max_bitrate", "2 Mbps"},
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.value));
        // NoLoad builds settings from defaults without reading other.ini, so each case changes
        // exactly one field.
        TKavoriSettings s((dir / "other.ini").string(), TKavoriSettings::NoLoad{});
        (s).*c.field = c.value;
        dialog->Prepare(s, nullptr, 8);
        EXPECT_EQ(control<QComboBox>(c.list)->currentText().toStdString(), c.text);
    }
}

TEST_F(OptionsDialog, MinimumAndMaximumBitRatesStayInOrder) {
    settings->Enc_max_bitrate = 2000000;
    dialog->Prepare(*settings, nullptr, 8);
    ASSERT_EQ(control<QComboBox>("cb_max_bitrate")->currentText(), "2 Mbps");
    // Choosing a minimum above the maximum raises the maximum; choosing a maximum below the
    // minimum lowers the minimum, and a typed minimum acts the same, shown as its custom text.
    choose("cb_min_bitrate", 3); // "4 Mbps"
    EXPECT_EQ(control<QComboBox>("cb_max_bitrate")->currentText(), "4 Mbps");

    choose("cb_max_bitrate", 1); // "1 Mbps" lowers the minimum
    EXPECT_EQ(control<QComboBox>("cb_min_bitrate")->currentText(), "1 Mbps");

    typeInto("cb_min_bitrate", QStringLiteral("3000000"));
    EXPECT_EQ(control<QComboBox>("cb_max_bitrate")->currentText(), "3000000 bps");

    // Stored values out of order are shown in order.
    settings->Enc_min_bitrate = 4000000;
    settings->Enc_max_bitrate = 1000000;
    // 4000000 and 1000000 are stored reversed; both lists then show 1 Mbps, so the minimum is
    // lowered to the maximum.
    dialog->Prepare(*settings, nullptr, 8);
    EXPECT_EQ(control<QComboBox>("cb_min_bitrate")->currentText(), "1 Mbps");
    EXPECT_EQ(control<QComboBox>("cb_max_bitrate")->currentText(), "1 Mbps");
}

TEST_F(OptionsDialog, ChoosingTheCustomTargetSizeWritesTheDefaultNumber) {
    dialog->Prepare(*settings, nullptr, 8);
    // Entry 2 is the custom one; choosing it fills the text with the default 4300, which is then
    // read back.
    choose("CbTargetSize", 2);
    EXPECT_EQ(control<QComboBox>("CbTargetSize")->currentText(), "4300");
    dialog->ExchangeOut();
    EXPECT_EQ(settings->Enc_target_size, 4300);
}

TEST_F(OptionsDialog, UnderlineAndStrikeOutAreDroppedFromTheSubtitleStyle) {
    // Bold, underline and strike out are stored, but the dialog offers only bold and italic
    // buttons and Finish drops the other two bits, so adding italic yields bold | italic.
    settings->Stt_font_style = FontStyleBit(fsBold) | FontStyleBit(fsUnderline) | FontStyleBit(fsStrikeOut);
    dialog->Prepare(*settings, nullptr, 6);
    EXPECT_TRUE(control<QToolButton>("BtSttBold")->isChecked());
    EXPECT_FALSE(control<QToolButton>("BtSttItalic")->isChecked());
    control<QToolButton>("BtSttItalic")->click();
    dialog->Finish();
    EXPECT_EQ(settings->Stt_font_style, FontStyleBit(fsBold) | FontStyleBit(fsItalic));
}

TEST_F(OptionsDialog, WriterListFollowsTheEngine) {
    // No engine: disabled, and a stored writer becomes none.
    settings->Burn_Writer = 'E';
    // A null writer list means no engine, and an empty vector acts the same: the list is disabled
    // and any stored letter is read back as '\0'.
    dialog->Prepare(*settings, nullptr, 5);
    EXPECT_FALSE(control<QComboBox>("dvd_writers_list")->isEnabled());
    dialog->ExchangeOut();
    EXPECT_EQ(settings->Burn_Writer, '\0');

    // An engine without writers: the same.
    settings->Burn_Writer = 'E';
    std::vector<TWriterItem> none;
    dialog->Prepare(*settings, &none, 5);
    EXPECT_FALSE(control<QComboBox>("dvd_writers_list")->isEnabled());
    dialog->ExchangeOut();
    EXPECT_EQ(settings->Burn_Writer, '\0');

    // Each item pairs a caption with its drive letter.
    std::vector<TWriterItem> writers = {{QStringLiteral("D: ASUS DRW-24D5MT"), 'D'},
                                        {QStringLiteral("E: image.iso"), 'E'}};
    struct Case {
        char stored;
        int shown;
        char read;
    } const cases[] = {{'e', 1, 'E'}, {'E', 1, 'E'}, {'X', 0, 'D'}, {'\0', 0, 'D'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored ") + (c.stored ? std::string(1, c.stored) : "none"));
        settings->Burn_Writer = c.stored;
        dialog->Prepare(*settings, &writers, 5);
        QComboBox* list = control<QComboBox>("dvd_writers_list");
        EXPECT_TRUE(list->isEnabled());
        EXPECT_EQ(list->currentIndex(), c.shown);
        dialog->ExchangeOut();
        EXPECT_EQ(settings->Burn_Writer, c.read);
    }
}

// Every bound setting gets a non-default value, the dialog is filled, the settings are reset, and
// ExchangeOut must restore them all, so any field that some control does not carry both ways fails
// the final comparison.
TEST_F(OptionsDialog, EveryBoundControlCarriesItsSettingBothWays) {
    TKavoriSettings changed((dir / "changed.ini").string(), TKavoriSettings::NoLoad{});
    changed.Gen_Workingfolder = dir.path().string();
    changed.Gen_CheckForUpdate = false;
    changed.Gen_AddOriginalFilesToDvd = false;
    changed.Gen_BypassPromptForUpdateDialog = true;
    changed.Gen_Theme = "Eos";
    changed.Gen_FlipPreview = true;
    changed.Chap_AutoInsertChapter = false;
    // Durations are fractions of a day: 450 / 86400 is 450 seconds, shown as 07:30, and 5400 /
    // 86400 is 5400 seconds, shown as 90:00 below.
    changed.Chap_Duration = 450.0 / 86400;
    changed.Chap_dont_insert_in_small_segments = false;
    changed.Chap_minimum_segment_duration = 5400.0 / 86400;
    changed.TvFmt_Video_Standard = vs_forcentsc;
    changed.TvFmt_TV_Screen = tvs_forcewide;
    changed.Burn_On_Dvd = false;
    changed.Burn_Speed = "2.4x";
    changed.Burn_delete_files = false;
    changed.Burn_Send_Stats = false;
    changed.Burn_Dont_Eject_At_Completion = true;
    changed.Stt_default_language = "fr";
    changed.Stt_font_name = "DejaVu Sans";
    changed.Stt_font_size = 24;
    changed.Stt_font_style = FontStyleBit(fsItalic);
    changed.Stt_relative_position = 75;
    changed.Aud_default_language = "de";
    changed.Enc_min_bitrate = 1000000;
    changed.Enc_max_bitrate = 8000000;
    changed.Enc_target_size = 8200;
    changed.Enc_Conversion_priority = tpLowest;

    dialog->Prepare(changed, nullptr, 0);
    EXPECT_EQ(control<TMinSecSpinBox>("sp_min_chap_duration")->text(), "90:00");
    EXPECT_EQ(control<QComboBox>("cb_stt_language")->currentText().toStdString(), LanguageName(LanguageRowByCode("fr")));
    // Forget the values in memory: what comes back must come through the controls.
    TKavoriSettings copy = changed;
    changed.ResetToDefaults();
    // The reset has to change something, or the comparison after ExchangeOut would pass without
    // the controls' help.
    ASSERT_FALSE(changed == copy);
    dialog->ExchangeOut();
    EXPECT_TRUE(changed == copy) << "a value changed on its way through the controls";
}

// A font size that is no number would be no size a subtitle can have: the
// setting keeps its value.
TEST_F(OptionsDialog, TextsThatAreNotNumbersKeepTheValue) {
    dialog->Prepare(*settings, nullptr, 6);
    QComboBox* size = control<QComboBox>("stt_font_size");
    size->setEditText(QStringLiteral("big"));
    dialog->ExchangeOut();
    // 18 is what the settings held before, so "big" left the value unchanged.
    EXPECT_EQ(settings->Stt_font_size, 18);
}

// The dialog is one of the doors of the settings' table: whatever it is
// shown or given, it writes back only values every other door takes (a
// number at the nearest end of its range, anything else the value it had or
// the default).
TEST_F(OptionsDialog, OnlyValuesOfTheSettingsTableAreWrittenBack) {
    // Each row sets one setting by its stored name, types into its list if one is named, exchanges
    // and reads the stored text back: 101 becomes 100, typed 0 and 9999 become 1 and 500, an empty
    // font name becomes Tahoma, a typed empty name keeps Arial, unknown language codes become
    // empty.
    const struct {
        const char* name;
        const char* stored;    // the settings' value when the dialog opens
        const char* control;   // an editable list typed into, or null
        const char* typed;
        const char* expected;  // StoredText after OK
    } cases[] = {
        {"Stt_relative_position", "101", nullptr, nullptr, "100"},
        {"Stt_font_size", "18", "stt_font_size", "0", "1"},
        {"Stt_font_size", "18", "stt_font_size", "9999", "500"},
        {"Stt_font_size", "9999", nullptr, nullptr, "500"},
        {"Stt_font_name", "", nullptr, nullptr, "Tahoma"},
        {"Stt_font_name", "Arial", "stt_font_name", "", "Arial"},
        {"Aud_default_language", "xx", nullptr, nullptr, ""},
        {"Stt_default_language", "qq", nullptr, nullptr, ""},
        {"Enc_target_size", "99999", nullptr, nullptr, "8500"},
        {"Enc_min_bitrate", "50", nullptr, nullptr, "180000"},
        {"Enc_max_bitrate", "500", nullptr, nullptr, "1000000"},
        {"Burn_Speed", "fast", nullptr, nullptr, "Max"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.stored + (c.typed ? std::string(" <- ") + c.typed : ""));
        TKavoriSettings s((dir / "other.ini").string(), TKavoriSettings::NoLoad{});
        // Setting the value by its stored name must succeed, or the row would not reach the dialog
        // at all.
        ASSERT_TRUE(s.TrySetByStoredName(c.name, c.stored).Ok());
        dialog->Prepare(s, nullptr, 6);
        if (c.control) {
            QComboBox* list = control<QComboBox>(c.control);
            list->setCurrentIndex(-1);
            // Unlike typeInto no editingFinished is emitted: ExchangeOut reads the edit text
            // itself.
            list->setEditText(QString::fromUtf8(c.typed));
        }
        dialog->ExchangeOut();
        EXPECT_EQ(s.StoredText(c.name), c.expected);
    }
    // The spin boxes take their ranges from the table.
    dialog->Prepare(*settings, nullptr, 6);
    // The spin box's maximum of 100 comes from the settings table.
    EXPECT_EQ(control<QSpinBox>("sp_stt_relative_position")->maximum(), 100);
}

TEST_F(OptionsDialog, OkRemovesTheTrailingSeparatorAndConfirmsAMissingFolder) {
    dialog->Prepare(*settings, nullptr, 0);
    QLineEdit* folder = control<QLineEdit>("Gen_WorkingFolder");
    // A trailing "/" on an existing folder is removed on OK without any question.
    folder->setText(QString::fromStdString(dir.path().string()) + "/");
    dialog->ConfirmOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(folder->text().toStdString(), dir.path().string());

    const QString missing = QString::fromStdString((dir / "not yet").string());
    answer = false;
    // The result is set back to Rejected so that the next call's outcome can be seen.
    dialog->setResult(QDialog::Rejected);
    folder->setText(missing + "/");
    // A missing folder is asked about once; answering No leaves the result Rejected.
    dialog->ConfirmOk();
    EXPECT_EQ(dialog->result(), QDialog::Rejected) << "No keeps the dialog open";
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Creating folder|The folder \"" + missing +
                                "\" doesn't exist.\nIf you continue, this folder will be created.\nAre you sure?");
    answer = true;
    // Yes accepts the dialog, but the folder is not created here.
    dialog->ConfirmOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(missing)) << "the folder is created by the conversion, not here";
}

TEST_F(OptionsDialog, CancelSavesNothingAndOkSaves) {
    // Open runs modally: a timer presses the buttons.
    QTimer::singleShot(0, dialog.get(), [this] {
        control<QCheckBox>("Gen_FlipPreview")->setChecked(true);
        control<QPushButton>("BtCancel")->click();
    });
    // Cancel returns false, keeps the old value and writes no ini file.
    EXPECT_FALSE(dialog->Open(*settings, nullptr, 0));
    EXPECT_FALSE(settings->Gen_FlipPreview);
    EXPECT_FALSE(iniExists());

    QTimer::singleShot(0, dialog.get(), [this] {
        control<QCheckBox>("Gen_FlipPreview")->setChecked(true);
        control<QPushButton>("BtOk")->click();
    });
    // OK returns true, stores the value and saves it, as rereading settings.ini shows.
    EXPECT_TRUE(dialog->Open(*settings, nullptr, 0));
    EXPECT_TRUE(settings->Gen_FlipPreview);
    EXPECT_TRUE(iniExists());
    EXPECT_TRUE(TKavoriSettings((dir / "settings.ini").string()).Gen_FlipPreview);
}

TEST_F(OptionsDialog, ResetAsksThenResetsInMemoryOnly) {
    settings->Enc_target_size = 8200;
    settings->Gen_Theme = "Eos";
    dialog->Prepare(*settings, nullptr, 8);
    // Answering No leaves the settings untouched.
    answer = false;
    dialog->ResetToDefaults();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              "Kavori|This will reset all settings to their default values. Do you want to continue?");
    EXPECT_EQ(settings->Enc_target_size, 8200);

    answer = true;
    // Yes resets in memory, refreshes the controls, applies the "Default" theme and saves nothing.
    dialog->ResetToDefaults();
    EXPECT_EQ(settings->Enc_target_size, 4300);
    EXPECT_EQ(control<QComboBox>("CbTargetSize")->currentText(), "DVD-5 (4400 MB)");
    // value() yields an empty string when no theme was applied, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(appliedThemes.value(appliedThemes.size() - 1), "Default");
    EXPECT_FALSE(iniExists()) << "a reset is not saved";
}

TEST_F(OptionsDialog, PageNamedOrKeptFromTheLastOpening) {
    dialog->Prepare(*settings, nullptr, 2);
    EXPECT_EQ(dialog->CurrentPage(), 2);
    dialog->Pages()->setCurrentIndex(7);
    dialog->Finish();
    // Page -1 keeps the page left open at the last Finish, here 7; a page number replaces it.
    dialog->Prepare(*settings, nullptr, -1);
    EXPECT_EQ(dialog->CurrentPage(), 7);
    dialog->Prepare(*settings, nullptr, 2);
    EXPECT_EQ(dialog->CurrentPage(), 2);
    // The dialog has nine pages, each with an icon.
    EXPECT_EQ(dialog->Pages()->count(), 9);
    for (int i = 0; i < dialog->Pages()->count(); ++i) EXPECT_FALSE(dialog->Pages()->tabIcon(i).isNull()) << i;
}

TEST_F(OptionsDialog, ThemesAreListedSelectedAndAppliedOnClick) {
    settings->Gen_Theme = "Stripes";
    dialog->Prepare(*settings, nullptr, 0);
    QListWidget* themes = control<QListWidget>("Gen_Theme");
    // Twelve themes are listed, Default first and Stripes last, and the stored theme is selected.
    ASSERT_EQ(themes->count(), 12);
    EXPECT_EQ(themes->item(0)->text(), "Default");
    EXPECT_EQ(themes->item(11)->text(), "Stripes");
    EXPECT_EQ(themes->currentItem()->text(), "Stripes");
    themes->setCurrentRow(3);
    // setCurrentRow emits no click, so itemClicked is emitted by hand; a click applies the theme
    // at once, and ExchangeOut then stores it.
    emit themes->itemClicked(themes->item(3));
    EXPECT_EQ(appliedThemes, QStringList{"Eos"});
    dialog->ExchangeOut();
    EXPECT_EQ(settings->Gen_Theme, "Eos");
}

TEST(OptionsThemes, EachThemeChangesTheLookAndDefaultRestoresIt) {
    test::EnsureWidgetApp();
    ApplyTheme(QStringLiteral("Default"));
    const QColor plain = QApplication::palette().color(QPalette::Window);
    // Collects each theme's window colour; at least 11 distinct colours must appear.
    std::set<QRgb> windows;
    for (const QString& name : ThemeNames()) {
        EXPECT_EQ(ApplyTheme(name), name);
        windows.insert(QApplication::palette().color(QPalette::Window).rgb());
    }
    EXPECT_GE(windows.size(), 11u) << "themes should look different";
    ApplyTheme(QStringLiteral("Eos"));
    // Eos is dark: its window lightness is below 100.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    // An unknown name applies and returns Default, which restores the colour seen at the start.
    EXPECT_EQ(ApplyTheme(QStringLiteral("no such theme")), "Default");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), plain);
}

TEST(MinSecSpinBox, ShowsAndReadsMinutesAndSeconds) {
    test::EnsureWidgetApp();
    struct Case {
        int seconds;
        const char* text;
    } const shown[] = {{0, "00:00"}, {300, "05:00"}, {5400, "90:00"}, {75, "01:15"}, {86399, "1439:59"}};
    for (const Case& c : shown) EXPECT_EQ(TMinSecSpinBox::MinSecText(c.seconds).toStdString(), c.text);
    struct Typed {
        const char* text;
        int seconds;
    } const typed[] = {{"7:30", 450}, {"12", 720}, {"x:15", 15}, {"3:y", 180}, {" 1 : 05 ", 65}, {"", 0}};
    for (const Typed& t : typed) EXPECT_EQ(TMinSecSpinBox::ParseMinSec(QString::fromUtf8(t.text)), t.seconds) << t.text;

    TMinSecSpinBox spin;
    // Each step is 15 seconds, so 300 + 15 = 315 shows as 05:15.
    EXPECT_EQ(spin.singleStep(), 15);
    spin.setValue(300);
    spin.stepBy(1);
    EXPECT_EQ(spin.text(), "05:15");
    spin.selectAll();
    // Typing "2:30" and Enter sets 2 × 60 + 30 = 150 seconds.
    QTest::keyClicks(&spin, "2:30");
    QTest::keyClick(&spin, Qt::Key_Enter);
    EXPECT_EQ(spin.value(), 150);
}

} // namespace
} // namespace kavori
