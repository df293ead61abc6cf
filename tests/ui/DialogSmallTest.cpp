// The subtitle style editor, the Add Chapter dialog, the About box and the
// update prompt.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <fstream>

#include "app/KavoriSettings.h"
#include "app/LanguageTable.h"
#include "common/Fixtures.h"
#include "support/Version.h"
#include "ui/About.h"
#include "ui/AddChapter.h"
#include "ui/DialogTestApp.h"
#include "ui/OptionsMinSecSpinBox.h"
#include "ui/SearchUpdate.h"
#include "ui/SetSttFont.h"
#include "ui/SetSttFontCodePages.h"

namespace kavori {
namespace {

using test::TempDir;

// Prefers DejaVu Sans when installed, otherwise the first family Qt reports, so the font checks
// work on any system.
QString installedFont() {
    const QStringList families = QFontDatabase::families();
    return families.contains(QStringLiteral("DejaVu Sans")) ? QStringLiteral("DejaVu Sans") : families.value(0);
}

// Writes `count` numbered lines, each "Строка n" in Windows-1251.
std::string writeCyrillicSrt(const TempDir& dir, int count) {
    std::string path = (dir / "film.srt").string();
    std::ofstream out(path, std::ios::binary);
    // Text lines only, with CRLF endings and no cue numbers or times, so each excerpt line can be
    // compared whole.
    for (int i = 1; i <= count; ++i) out << "\xD1\xF2\xF0\xEE\xEA\xE0 " << i << "\r\n"; // "Строка" in CP1251
    return path;
}

// Each test gets a fresh editor whose commits and error messages are collected in committed and
// errors.
class SttFontEditor : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureWidgetApp();
        editor = std::make_unique<TFrame_SetSttFont>();
        editor->OnCommit = [this](const TStt& s) { committed.push_back(s); };
        editor->ShowError = [this](const QString& text) { errors << text; };
    }
    // Finds a child widget by its object name; a missing one fails the test and yields nullptr.
    template <typename T> T* control(const char* name) {
        T* c = editor->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    TempDir dir;
    std::unique_ptr<TFrame_SetSttFont> editor;
    std::vector<TStt> committed;
    QStringList errors;
};

TEST_F(SttFontEditor, ShowsTheChannelAndCommitsTheEditedValues) {
    TStt channel;
    channel.File = "/films/a.srt";
    channel.Language = "de";
    channel.FontName = "No Such Font 123";
    channel.FontSize = 22;
    // Style 2 is italic alone; bold adds 1, so clicking bold below turns it into 2 + 1 = 3.
    channel.Style = 2;
    channel.Colour = 0x00FFFF; // yellow, as 0x00BBGGRR
    channel.CodePage = 1251;
    // The second argument is the font shown when the channel's font is not installed.
    editor->Fill(channel, installedFont());
    EXPECT_EQ(control<QComboBox>("Stt_lang")->currentText().toStdString(), LanguageName(LanguageRowByCode("de")));
    EXPECT_EQ(control<QComboBox>("stt_font_name")->currentText(), installedFont())
        << "a font that is not installed shows the main window's font";
    EXPECT_EQ(control<QComboBox>("stt_font_size")->currentText(), "22");
    EXPECT_FALSE(control<QToolButton>("bt_bold")->isChecked());
    EXPECT_TRUE(control<QToolButton>("Bt_Italic")->isChecked());
    // Yellow 0x00FFFF is entry 12 of the sixteen-colour palette.
    EXPECT_EQ(editor->ColourIndex(), 12);
    EXPECT_EQ(control<QToolButton>("SubMnu_CodePage")->text(), "Code Page " + CodePageText(1251));

    control<QComboBox>("Stt_lang")->setCurrentIndex(LanguageRowByCode("fr"));
    // The box accepts non-numeric text; it is only replaced at commit.
    control<QComboBox>("stt_font_size")->setEditText(QStringLiteral("huge"));
    control<QToolButton>("bt_bold")->click();
    editor->ChooseColour(10); // red 0xFF0000 -> 0x0000FF
    // Closing commits through OnCommit, and File and CodePage pass through unchanged.
    control<QToolButton>("bt_close")->click();
    ASSERT_EQ(committed.size(), 1u);
    const TStt& s = committed[0];
    EXPECT_EQ(s.File, "/films/a.srt");
    EXPECT_EQ(s.Language, "fr");
    EXPECT_EQ(s.FontName, installedFont().toStdString());
    EXPECT_EQ(s.FontSize, 16) << "a size that is not a number commits as 16";
    EXPECT_EQ(s.Style, 3);
    EXPECT_EQ(s.Colour, 0x0000FF);
    EXPECT_EQ(s.CodePage, 1251);
}

TEST_F(SttFontEditor, PaletteColoursConvertToTheStoredByteOrder) {
    // PaletteColour and PaletteIndexOf undo each other for all 16 entries.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(TFrame_SetSttFont::PaletteIndexOf(TFrame_SetSttFont::PaletteColour(i)), i);
    EXPECT_EQ(TFrame_SetSttFont::PaletteColour(13), 0xFF0000); // blue 0x0000FF
    EXPECT_EQ(TFrame_SetSttFont::PaletteIndexOf(0x123456), -1);
    TStt odd;
    odd.Colour = 0x123456;
    // A colour outside the palette selects no entry.
    editor->Fill(odd, installedFont());
    EXPECT_EQ(editor->ColourIndex(), -1);
    EXPECT_EQ(editor->Values().Colour, 0x123456) << "no palette colour chosen keeps the channel's";
}

TEST_F(SttFontEditor, CodePageExcerptShowsFifteenConvertedLines) {
    TStt channel;
    channel.File = writeCyrillicSrt(dir, 20);
    // The channel starts on 1252, so the excerpt appears only because the code page changes to
    // 1251.
    channel.CodePage = 1252;
    editor->Fill(channel, installedFont());
    editor->show();
    editor->ChooseCodePage(1251);
    EXPECT_TRUE(editor->ExcerptVisible());
    QStringList lines = editor->ExcerptText().split('\n');
    // Fifteen converted lines of the twenty plus a final "..." line give 16 parts.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], QString::fromUtf8("Строка 1"));
    EXPECT_EQ(lines[14], QString::fromUtf8("Строка 15"));
    EXPECT_EQ(lines[15], "...");
    EXPECT_EQ(control<QToolButton>("SubMnu_CodePage")->text(), "Code Page " + CodePageText(1251));

    // The same code page again shows the excerpt again; committing closes it.
    editor->ChooseCodePage(1251);
    EXPECT_TRUE(editor->ExcerptVisible());
    // Commit hides the excerpt and reports the code page chosen from the menu.
    editor->Commit();
    EXPECT_FALSE(editor->ExcerptVisible());
    EXPECT_EQ(committed.at(0).CodePage, 1251);

    // A short file has no "..." line.
    TStt small = channel;
    small.File = writeCyrillicSrt(dir, 3);
    editor->Fill(small, installedFont());
    editor->ChooseCodePage(1251);
    // All three lines fit, so there is no "..." line and the split gives 3.
    EXPECT_EQ(editor->ExcerptText().split('\n').size(), 3);
}

TEST_F(SttFontEditor, UnreadableSubtitleFileReportsAndKeepsTheCodePage) {
    TStt channel;
    channel.File = (dir / "missing.srt").string();
    editor->Fill(channel, installedFont());
    // Choosing a code page reads the subtitle file to show the excerpt; here that read fails.
    editor->ChooseCodePage(1250);
    EXPECT_FALSE(editor->ExcerptVisible());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot open file ")) << errors[0].toStdString();
    // The failed read is reported once through ShowError, yet the chosen code page still sticks.
    EXPECT_EQ(editor->CodePage(), 1250);
    EXPECT_EQ(editor->Values().CodePage, 1250);
}

TEST(CodePages, ListHoldsConvertibleCodePagesWithoutTheirNumbers) {
    const auto& list = CodePageList();
    ASSERT_GE(list.size(), 10u);
    EXPECT_EQ(CodePageText(1252), "(ANSI - Latin I)");
    // Each entry's text is the description alone, such as "(ANSI - Latin I)" for 1252, and never
    // starts with a digit.
    for (const TCodePageEntry& e : list) EXPECT_FALSE(e.Text.front().isDigit()) << e.Text.toStdString();
}

TEST(AddChapterDialog, ShowsTheProposalAndReturnsTheChosenPosition) {
    test::EnsureWidgetApp();
    TFrm_AddChapter dialog;
    EXPECT_EQ(dialog.windowTitle(), "Add Chapter");
    // The caller proposes the last chapter plus the chapter interval: 10:00 + 5:00.
    double days = 900.0 / 86400;
    // Ask runs the dialog modally and blocks, so the typing and clicking are queued to run once
    // its event loop starts.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.PositionBox()->text(), "15:00");
        // The box steps 15 at a time.
        EXPECT_EQ(dialog.PositionBox()->singleStep(), 15);
        dialog.PositionBox()->selectAll();
        QTest::keyClicks(dialog.PositionBox(), "17:30");
        dialog.OkButton()->click();
    });
    // Ask returns true on OK and writes the typed time back: 17:30 is 17 * 60 + 30 = 1050 seconds.
    ASSERT_TRUE(dialog.Ask(days));
    EXPECT_NEAR(days * 86400, 1050, 1e-6);

    // Rejecting makes Ask return false and leave its argument as it was.
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    double unchanged = 60.0 / 86400;
    EXPECT_FALSE(dialog.Ask(unchanged));
    EXPECT_DOUBLE_EQ(unchanged, 60.0 / 86400);
}

TEST(AboutBox, ListsTheProgramAndItsLibrariesAndOpensTheLink) {
    test::EnsureWidgetApp();
    TFrm_About about;
    QTreeWidget* rows = about.Versions();
    // One row for the program and three for the libraries, each holding a version of dotted
    // numbers such as 1.2.
    ASSERT_EQ(rows->topLevelItemCount(), 4);
    EXPECT_EQ(rows->headerItem()->text(0), "File");
    EXPECT_EQ(rows->columnWidth(0), 150);
    EXPECT_EQ(rows->topLevelItem(0)->text(1).toStdString(), ProgramVersionText());
    EXPECT_EQ(rows->topLevelItem(1)->text(0), "libburn");
    EXPECT_EQ(rows->topLevelItem(2)->text(0), "libavcodec");
    EXPECT_EQ(rows->topLevelItem(3)->text(0), "libavformat");
    for (int i = 0; i < 4; ++i) {
        QString v = rows->topLevelItem(i)->text(1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)+$")).match(v).hasMatch()) << v.toStdString();
    }

    about.show();
    // The link stays hidden until a web address is set.
    EXPECT_FALSE(about.Link()->isVisible()) << "no address, no link";
    QStringList opened;
    // OpenAddress is replaced by a recorder, so activating the link opens nothing.
    about.OpenAddress = [&](const QString& a) { opened << a; };
    about.SetWebAddress(QStringLiteral("https://example.org/kavori"));
    EXPECT_TRUE(about.Link()->isVisible());
    emit about.Link()->linkActivated(QStringLiteral("https://example.org/kavori"));
    EXPECT_EQ(opened, QStringList{"https://example.org/kavori"});
}

TEST(UpdatePrompt, FormatsTheQuestionAndReportsTheBox) {
    test::EnsureWidgetApp();
    TFrm_SearchUpdate prompt;
    EXPECT_EQ(prompt.windowTitle(), "Check for update");
    EXPECT_EQ(prompt.Question()->text(),
              "Do you allow Kavori to connect to the internet to search for an update?");
    // The box is ticked and No is pressed while the modal prompt runs.
    QTimer::singleShot(0, &prompt, [&] {
        prompt.SetDoNotAskAgain(true);
        prompt.NoButton()->click();
    });
    bool doNotAsk = false;
    // PromptWith turns the dialog into a callable that returns whether Yes was chosen and reports
    // the tick box through its argument.
    EXPECT_FALSE(PromptWith(prompt)(doNotAsk));
    EXPECT_TRUE(doNotAsk);
    QTimer::singleShot(0, &prompt, [&] { prompt.YesButton()->click(); });
    // Execute alone returns the Yes or No answer.
    EXPECT_TRUE(prompt.Execute());
}

TEST(UpdatePrompt, RequestRulesAndTheStoredAnswer) {
    test::EnsureWidgetApp();
    TempDir dir;
    const std::string ini = (dir / "settings.ini").string();
    struct Case {
        bool check, bypass;
        bool answerYes, tick;
        bool expectAsked, expectAllowed, expectBypass, expectSaved;
    } const cases[] = {
        {false, false, true, false, false, false, false, false}, // checking is off
        {true, true, false, false, false, true, true, false},    // do not prompt
        {true, false, true, false, true, true, false, true},
        {true, false, false, true, true, false, true, true},     // No + "Do not ask again"
        {true, false, true, true, true, true, true, true},
    };
    int n = 0;
    // Each case starts with no settings file, and NoLoad builds settings without reading one, so
    // only the values set here count.
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        std::remove(ini.c_str());
        TKavoriSettings settings(ini, TKavoriSettings::NoLoad{});
        settings.Gen_CheckForUpdate = c.check;
        settings.Gen_BypassPromptForUpdateDialog = c.bypass;
        bool asked = false;
        // The callback stands in for the dialog: it records that it was asked, sets the tick box
        // and gives the answer.
        bool allowed = UpdateCheckAllowed(settings, [&](bool& tick) {
            asked = true;
            tick = c.tick;
            return c.answerYes;
        });
        EXPECT_EQ(asked, c.expectAsked);
        EXPECT_EQ(allowed, c.expectAllowed);
        EXPECT_EQ(settings.Gen_BypassPromptForUpdateDialog, c.expectBypass);
        // Any answer from the prompt saves the settings file; without a prompt there is no file.
        EXPECT_EQ(std::ifstream(ini).good(), c.expectSaved);
        // Reading the saved file back gives the bypass flag the case expects.
        if (c.expectSaved) EXPECT_EQ(TKavoriSettings(ini).Gen_BypassPromptForUpdateDialog, c.expectBypass);
    }
    // After "No" with the box ticked, later checks run without asking.
    TKavoriSettings later(ini);
    bool asked = false;
    EXPECT_TRUE(UpdateCheckAllowed(later, [&](bool&) { return asked = true; }));
    EXPECT_FALSE(asked);
}

} // namespace
} // namespace kavori
