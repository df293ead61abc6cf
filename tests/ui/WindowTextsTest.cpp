// Every text the windows show, read from the live widgets after a switch to
// French and back: none may keep the English text the pack translates, and
// after the switch back none may still be French.
#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/KavoriSession.h"
#include "app/Project.h"
#include "support/LangList.h"
#include "support/LanguageRecordTable.h"
#include "ui/CheckMediaDialog.h"
#include "ui/InfoPanel.h"
#include "ui/PreviewPanel.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"
#include "ui/UiText.h"
#include "ui/WindowFixture.h"

#ifndef KAVORI_LANG_DIR
#error "KAVORI_LANG_DIR names the folder of the packs made by the build"
#endif

using namespace kavori;
using namespace kavori::ui;

namespace {

// One text shown somewhere, with where it was read.
struct TShown {
    QString Where;
    QString Text;
};

QString Normal(QString text) {
    text = StripMnemonic(text).trimmed();
    if (text.endsWith("...")) text.chop(3);
    return text.trimmed();
}

void AddText(std::vector<TShown>& out, const QString& where, const QString& text) {
    if (!Normal(text).isEmpty()) out.push_back({where, Normal(text)});
}

// Captions, hints, titles and labels of every object below the root.
std::vector<TShown> ShownTexts(QWidget* root) {
    std::vector<TShown> out;
    QList<QObject*> objects{root};
    objects += root->findChildren<QObject*>();
    for (QObject* o : objects) {
        // (Qt's own parts, such as a dock's close button, speak Qt's language)
        if (o->objectName().startsWith("qt_")) continue;
        const QString name = o->objectName().isEmpty() ? QString(o->metaObject()->className()) : o->objectName();
        if (auto* a = qobject_cast<QAction*>(o)) {
            if (a->isSeparator()) continue;
            AddText(out, name + ".text", a->text());
            AddText(out, name + ".toolTip", a->toolTip());
            AddText(out, name + ".statusTip", a->statusTip());
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            AddText(out, name + ".title", m->title());
        } else if (auto* d = qobject_cast<QDockWidget*>(o)) {
            AddText(out, name + ".title", d->windowTitle());
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            AddText(out, name + ".text", b->text());
            AddText(out, name + ".toolTip", b->toolTip());
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            AddText(out, name + ".text", l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            AddText(out, name + ".title", g->title());
        } else if (auto* t = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < t->count(); ++i) AddText(out, name + ".tab", t->tabText(i));
        }
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (w->isWindow()) AddText(out, name + ".windowTitle", w->windowTitle());
            AddText(out, name + ".accessibleName", w->accessibleName());
        }
    }
    return out;
}

// A pattern for a format of the table ("%d video files" matches "2 video files").
QRegularExpression FormatPattern(const QString& format) {
    QString pattern = QRegularExpression::escape(format);
    pattern.replace(QRegularExpression(R"(%[-+ #0-9.]*[sdfuxXgc])"), ".+");
    pattern.replace(QRegularExpression(R"(\\%[-+ #0-9.]*[sdfuxXgc])"), ".+");
    return QRegularExpression("^" + pattern + "$");
}

class WindowTexts : public test::WindowTest {
protected:
    void SetUp() override {
        test::EnsureWidgetApp();
        // The shipped packs beside the program, as installed.
        std::filesystem::create_directories(Path("lang"));
        for (const char* pack : {"KVR_0000040C.SPK", "KVR_00000409.SPK"})
            std::filesystem::copy_file(std::filesystem::path(KAVORI_LANG_DIR) / pack, Path("lang") / pack);
        MakeWindow();
        ASSERT_TRUE(ReadTranslationTable(KAVORI_LANG_TABLE, table_));
        for (const auto& [english, french] : table_) {
            const QString e = Normal(QString::fromStdString(english));
            const QString f = Normal(QString::fromStdString(french));
            if (e == f || e.isEmpty()) continue;
            englishToFrench_[e] = f;
            french_.insert(f);
            if (e.contains('%')) {
                englishFormats_.push_back({e, FormatPattern(e)});
                frenchFormats_.push_back({f, FormatPattern(f)});
            }
        }
    }
    // As the options dialog's language page does: the choice is kept.
    void Switch(uint32_t key) {
        window_->LanguageList().ScanLanguages();
        ASSERT_TRUE(window_->LanguageList().SelectByKey(key));
    }
    // Every text of the main window, its panels and its dialogs.
    std::vector<TShown> EveryText() {
        std::vector<TShown> texts = ShownTexts(window_.get());
        AddText(texts, "StatusBar", window_->StatusText->text());
        const QStringList info = window_->InfoPanel->Lines();
        for (const QString& line : info) AddText(texts, "InfoPanel", line);
        return texts;
    }
    // The texts still in English although the pack translates them.
    QStringList StillEnglish() {
        QStringList out;
        for (const TShown& s : EveryText()) {
            if (englishToFrench_.count(s.Text)) out << s.Where + ": " + s.Text;
            for (const auto& [format, pattern] : englishFormats_)
                if (!french_.count(s.Text) && pattern.match(s.Text).hasMatch() &&
                    !frenchPatternMatches(s.Text))
                    out << s.Where + ": " + s.Text + "  (" + format + ")";
        }
        return out;
    }
    QStringList StillFrench() {
        QStringList out;
        for (const TShown& s : EveryText()) {
            if (french_.count(s.Text) && !englishToFrench_.count(s.Text)) out << s.Where + ": " + s.Text;
            else if (!englishToFrench_.count(s.Text) && frenchPatternMatches(s.Text) && !englishPatternMatches(s.Text))
                out << s.Where + ": " + s.Text;
        }
        return out;
    }
    bool frenchPatternMatches(const QString& text) const {
        for (const auto& [format, pattern] : frenchFormats_)
            if (pattern.match(text).hasMatch()) return true;
        return false;
    }
    bool englishPatternMatches(const QString& text) const {
        for (const auto& [format, pattern] : englishFormats_)
            if (pattern.match(text).hasMatch()) return true;
        return false;
    }

    TTranslationTable table_;
    std::map<QString, QString> englishToFrench_;
    std::set<QString> french_;
    std::vector<std::pair<QString, QRegularExpression>> englishFormats_, frenchFormats_;
};

constexpr uint32_t kFrench = 0x040C, kEnglish = 0x0409;

} // namespace

TEST_F(WindowTexts, AfterASwitchEveryTextIsFrenchAndAfterTheSwitchBackNoneIs) {
    AddFiles({test::UiClipAvi()});
    window_->TVSegments->setCurrentIndex(Node(0));
    window_->FollowSelection();
    ASSERT_TRUE(test::WaitUntil([&] { return window_->PreviewSegment() == 0; }, 5000));
    // The English window shows texts the pack translates (the test sees them).
    ASSERT_GT(EveryText().size(), 100u);
    EXPECT_FALSE(StillEnglish().isEmpty());

    Switch(kFrench);
    const QStringList english = StillEnglish();
    EXPECT_TRUE(english.isEmpty()) << english.join("\n").toStdString();
    EXPECT_EQ(window_->StatusText->text().isEmpty(), false);

    Switch(kEnglish);
    const QStringList french = StillFrench();
    EXPECT_TRUE(french.isEmpty()) << french.join("\n").toStdString();
}

TEST_F(WindowTexts, AStoredLanguageTranslatesTheWindowAtStart) {
    Switch(kFrench);
    // The choice is kept; the next start applies it.
    MakeWindow();
    ASSERT_EQ(window_->LanguageList().LoadedLanguageName(), "Français");
    const QStringList english = StillEnglish();
    EXPECT_TRUE(english.isEmpty()) << english.join("\n").toStdString();
    Switch(kEnglish);
}
