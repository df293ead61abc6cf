// The main window's actions, menus, enabling rules, window states and
// accessibility: what a user (or a screen reader) finds and can use.
#include <QAccessible>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolButton>

#include <functional>

#include <fstream>

#include <gtest/gtest.h>

#include "ui/UiText.h"

#include "app/KavoriSession.h"
#include "ui/InfoPanel.h"
#include "ui/LayoutStore.h"
#include "ui/LogPanel.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"
#include "ui/WindowFixture.h"

using namespace kavori;
using namespace kavori::ui;

namespace {

// The fixture adds nothing of its own: window_, MakeWindow, Path, the outcomes these tests read
// (optionsPages_, warned_, openedUrls_, helpWindows_, burnDialogs_) and the answers they set all
// come from test::WindowTest.
class MainWindow : public test::WindowTest {};

// Looks the action up by object name among all of the widget's descendants, as Qt's findChild does
// by default; an unknown name gives nullptr, which callers assert against so that a renamed action
// fails with its name.
QAction* ActionNamed(QWidget* w, const char* name) { return w->findChild<QAction*>(name); }

// Every accessible object below `iface` (depth first), with a guard against
// very deep or cyclic trees.
void Walk(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    // A null interface, whether no window or a child that could not be resolved, ends that branch;
    // the depth limit stops the walk below 26 levels, so a cyclic tree cannot recurse forever.
    if (!iface || depth > 25) return;
    // Visits each node before its children, so the order is depth first with parents first.
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), visit, depth + 1);
}

QStringList AccessibleNames(QObject* root) {
    QStringList names;
    // Collects the Name of every node reached, empty names included; the tests only ask whether a
    // name is contained, so order and blanks do not matter.
    Walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* i) { names << i->text(QAccessible::Name); });
    return names;
}

} // namespace

// Each action is found by object name and checked for its caption, its "category" property and its
// shortcut; an empty QKeySequence in the table means the action must have no shortcut at all.
TEST_F(MainWindow, EveryActionHasItsCaptionCategoryAndShortcut) {
    struct Row {
        const char* name;
        const char* caption;
        const char* category;
        QKeySequence shortcut;
    };
    const Row rows[] = {
        {"ActAddSegment", "Add video file", "File", QKeySequence(Qt::Key_Insert)},
        {"ActRemoveSegment", "Remove video file", "File", QKeySequence(Qt::Key_Delete)},
        {"ActUp", "Move video up", "Action", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"ActDown", "Move video down", "Action", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {"ActAddStt", "Add Subtitle channel", "Action", {}},
        {"ActRemoveStt", "Remove Subtitle channel", "Action", {}},
        {"ActEditStt", "Edit subtitles", "Action", {}},
        {"ActAddChapter", "Add Chapter", "Action", {}},
        {"ActRemoveChapter", "Remove Chapter", "Action", {}},
        {"ActToggleExpand", "Expand/Collapse tree", "Action", {}},
        {"ActSetGeneral", "General", "Settings", {}},
        {"ActSetLanguage", "Language", "Settings", {}},
        {"ActSetChapters", "Chapters", "Settings", {}},
        {"ActSetAuthoring", "Authoring", "Settings", {}},
        {"ActSetTvFormat", "TV Format", "Settings", {}},
        {"ActSetBurning", "Burning", "Settings", {}},
        {"ActSetSubtitles", "Subtitles", "Settings", {}},
        {"ActSetAudio", "Audio", "Settings", {}},
        {"ActSetEncoding", "Encoding", "Settings", {}},
        {"ActSettings", "Settings", "Settings", {}},
        {"ActConvert", "Convert", "Action", {}},
        {"ActPause", "Pause", "Action", {}},
        {"ActIdle", "Idle", "Conversion priority", {}},
        {"ActLowest", "Lowest", "Conversion priority", {}},
        {"ActLower", "Below normal", "Conversion priority", {}},
        {"ActNormal", "Normal", "Conversion priority", {}},
        {"ActHigher", "Higher", "Conversion priority", {}},
        {"ActHighest", "Highest", "Conversion priority", {}},
        {"ActTimeCritical", "Time critical", "Conversion priority", {}},
        {"ActBurnDvd", "Burn DVD", "Action", {}},
        {"ActPlayAudio", "Play audio", "Action", {}},
        {"ActAbout", "About...", "Help", {}},
        {"ActOnlinehelp", "Online Help", "Help", QKeySequence(QKeySequence::HelpContents)},
        {"ActLoadProject", "Load Project", "File", QKeySequence(QKeySequence::Open)},
        {"ActSaveProject", "Save Project", "File", QKeySequence(QKeySequence::Save)},
        {"ActSaveProjectAs", "Save Project As...", "File", QKeySequence(QKeySequence::SaveAs)},
    };
    for (const Row& r : rows) {
        QAction* a = ActionNamed(window_.get(), r.name);
        ASSERT_NE(a, nullptr) << r.name;
        // (the menus show the caption with its mnemonic, and "..." when it opens a dialog)
        QString caption = ui::StripMnemonic(a->text());
        // An action that opens a dialog shows "..." in its caption; when that differs from the
        // table, the last three characters are dropped, so "Add video file..." becomes "Add video
        // file", while "About..." already matches its row and stays whole.
        if (a->property(ui::OpensDialogProperty).toBool() && caption != r.caption) caption.chop(3);
        EXPECT_EQ(caption, r.caption) << r.name;
        EXPECT_EQ(a->property("category").toString(), r.category) << r.name;
        EXPECT_EQ(a->shortcut(), r.shortcut) << r.name;
    }
    EXPECT_EQ(window_->ActTimeCritical->toolTip(),
              "Caution: This priority may freeze other applications during the conversion");
    EXPECT_EQ(window_->ActBurnDvd->toolTip(), "Create a video DVD from hard disk");
    // The seven priorities are one radio group.
    int checked = 0;
    // isChecked() adds 0 or 1, so this counts the checked priorities; exactly one must be checked
    // at start, and triggering Highest must uncheck Normal, as an exclusive group does.
    for (QAction* a : window_->PriorityActions()) checked += a->isChecked();
    EXPECT_EQ(checked, 1);
    window_->ActHighest->trigger();
    EXPECT_TRUE(window_->ActHighest->isChecked());
    EXPECT_FALSE(window_->ActNormal->isChecked());
}

TEST_F(MainWindow, TheFiveMenusHoldTheirItemsInOrder) {
    QMenuBar* bar = window_->menuBar();
    QStringList titles;
    // StripMnemonic removes the accelerator marks so the titles compare as plain words.
    for (QAction* a : bar->actions()) titles << ui::StripMnemonic(a->text());
    EXPECT_EQ(titles, QStringList({"File", "Action", "Settings", "Window", "Help"}));
    // The bar's actions are in the order checked above, so index 0 is File and 4 is Help; menu()
    // gives the submenu that each title opens.
    auto menu = [&](int i) { return bar->actions()[i]->menu(); };
    // MenuTexts gives separators as "-", and items that open dialogs keep their "..." here.
    EXPECT_EQ(MenuTexts(menu(0)), QStringList({"Load Project...", "Save Project", "Save Project As...", "-",
                                               "Add video file...", "Add Subtitle channel...", "Remove video file", "-",
                                               "Exit"}));
    EXPECT_EQ(MenuTexts(menu(1)), QStringList({"Convert", "Pause", "Conversion priority", "-", "Move video up",
                                               "Move video down", "-", "Burn DVD..."}));
    EXPECT_EQ(MenuTexts(window_->PriorityMenu), QStringList({"Idle", "Lowest", "Below normal", "Normal", "Higher",
                                                             "Highest", "Time critical"}));
    EXPECT_EQ(MenuTexts(menu(2)), QStringList({"General...", "Language...", "Chapters...", "Authoring...", "TV Format...",
                                               "Burning...", "Subtitles...", "Audio...", "Encoding..."}));
    // Every Settings item must carry an icon.
    for (QAction* a : menu(2)->actions()) EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    EXPECT_EQ(MenuTexts(menu(3)), QStringList({"Video Preview", "Information", "Log"}));
    // Window items are checkable because each one mirrors a panel's visibility.
    for (QAction* a : menu(3)->actions()) EXPECT_TRUE(a->isCheckable());
    EXPECT_EQ(MenuTexts(menu(4)), QStringList({"Online Help", "-", "About..."}));
}

TEST_F(MainWindow, TheWindowMenuShowsAndHidesThePanelsAndStoresTheirVisibility) {
    for (QDockWidget* d : {window_->Dkp_Preview, window_->Dkp_Info, window_->Dkp_Log}) {
        EXPECT_FALSE(d->isHidden()) << "panels are shown at the first start";
        // The dock's own toggle action is the one the Window menu holds, so triggering it is what
        // a menu click does.
        d->toggleViewAction()->trigger();
        EXPECT_TRUE(d->isHidden());
        // The predicate never holds, so the call only waits out its limit of 20 before the stored
        // layout is read.
        test::WaitUntil([] { return false; }, 20);
        // Reads with a fallback of true, so a key that was never written fails the check; the read
        // after showing the panel uses false for the same reason.
        EXPECT_FALSE(window_->LayoutStore().ReadBool(d->objectName() + "_Visible", true)) << d->objectName().toStdString();
        d->toggleViewAction()->trigger();
        EXPECT_FALSE(d->isHidden());
        test::WaitUntil([] { return false; }, 20);
        EXPECT_TRUE(window_->LayoutStore().ReadBool(d->objectName() + "_Visible", false));
    }
}

TEST_F(MainWindow, EnablingFollowsTheJobState) {
    // Gathers the enabled flags in argument order so that ten actions can be compared with one
    // vector of ten false values.
    auto enabled = [&](std::initializer_list<QAction*> actions) {
        std::vector<bool> out;
        for (QAction* a : actions) out.push_back(a->isEnabled());
        return out;
    };
    // Idle, nothing selected.
    EXPECT_TRUE(window_->ActAddSegment->isEnabled());
    EXPECT_FALSE(window_->ActRemoveSegment->isEnabled());
    EXPECT_FALSE(window_->ActUp->isEnabled());
    EXPECT_FALSE(window_->ActDown->isEnabled());
    EXPECT_FALSE(window_->ActAddStt->isEnabled()) << "no node has the focus";
    EXPECT_FALSE(window_->ActPause->isEnabled());
    EXPECT_FALSE(window_->PriorityMenu->isEnabled());
    EXPECT_TRUE(window_->ActBurnDvd->isEnabled());
    EXPECT_TRUE(window_->ActLoadProject->isEnabled());
    EXPECT_FALSE(window_->ActSaveProject->isEnabled()) << "an empty project";
    // At Idle the convert action reads "Convert" and the progress bar and its label are hidden.
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convert");
    EXPECT_FALSE(window_->PbConvert->isVisible());
    EXPECT_FALSE(window_->LbConvert->isVisible());
    for (QAction* a : window_->SettingsPageActions()) EXPECT_TRUE(a->isEnabled());

    // Converting turns Convert into Cancel, shows the progress controls, disables all editing and
    // every settings page, but leaves the general Settings action, Pause, the priority menu and
    // the tree toggle usable, and marks the segment tree as converting.
    window_->ApplyWindowState(TSessionState::Converting);
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Cancel");
    EXPECT_EQ(ui::StripMnemonic(window_->BtConvert->text()), "Cancel");
    EXPECT_TRUE(window_->PbConvert->isVisible());
    EXPECT_TRUE(window_->LbConvert->isVisible());
    EXPECT_EQ(enabled({window_->ActAddSegment, window_->ActRemoveSegment, window_->ActUp, window_->ActDown,
                       window_->ActAddStt, window_->ActRemoveStt, window_->ActEditStt, window_->ActAddChapter,
                       window_->ActRemoveChapter, window_->ActBurnDvd}),
              std::vector<bool>(10, false));
    for (QAction* a : window_->SettingsPageActions()) EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(window_->ActSettings->isEnabled());
    EXPECT_TRUE(window_->ActPause->isEnabled());
    EXPECT_TRUE(window_->PriorityMenu->isEnabled());
    EXPECT_TRUE(window_->ActConvert->isEnabled());
    EXPECT_TRUE(window_->ActToggleExpand->isEnabled());
    EXPECT_TRUE(window_->TVSegments->Converting());

    // Burning keeps Cancel; unlike Converting it enables adding segments, and it disables Burn
    // DVD, Pause and the priority menu.
    window_->ApplyWindowState(TSessionState::Burning);
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Cancel");
    EXPECT_FALSE(window_->ActBurnDvd->isEnabled());
    EXPECT_TRUE(window_->ActAddSegment->isEnabled());
    EXPECT_FALSE(window_->PriorityMenu->isEnabled());
    EXPECT_FALSE(window_->ActPause->isEnabled());

    // Copying enables Burn DVD again while still showing the progress bar; the priority menu stays
    // off.
    window_->ApplyWindowState(TSessionState::Copying);
    EXPECT_TRUE(window_->ActBurnDvd->isEnabled());
    EXPECT_TRUE(window_->PbConvert->isVisible());
    EXPECT_FALSE(window_->PriorityMenu->isEnabled());

    // Back at Idle the caption, the window title, the progress bar and the tree's converting flag
    // are all restored.
    window_->ApplyWindowState(TSessionState::Idle);
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convert");
    EXPECT_EQ(window_->windowTitle(), "Kavori");
    EXPECT_FALSE(window_->PbConvert->isVisible());
    EXPECT_FALSE(window_->TVSegments->Converting());
}

TEST_F(MainWindow, WhileConvertingTheContextMenuIsThePriorityMenu) {
    window_->ApplyWindowState(TSessionState::Converting);
    // Called with an empty argument; while converting, the returned menu lists the seven
    // priorities, and the caller owns it, hence the delete below.
    QMenu* menu = window_->BuildContextMenu({});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTexts(menu), QStringList({"Idle", "Lowest", "Below normal", "Normal", "Higher", "Highest",
                                            "Time critical"}));
    delete menu;
    // Returns to Idle so the window leaves this test in its idle state.
    window_->ApplyWindowState(TSessionState::Idle);
}

TEST_F(MainWindow, TheSettingsActionsOpenTheirPagesAndSettingsTheLastOne) {
    const QList<QAction*> pages = window_->SettingsPageActions();
    // Each page action opens the options dialog on its own page, recorded in optionsPages_ as
    // indexes 0 to 8 in menu order.
    for (int i = 0; i < pages.size(); ++i) pages[i]->trigger();
    EXPECT_EQ(optionsPages_, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    window_->ActSetChapters->trigger();
    // ActSettings reopens the last page shown: after Chapters, page 2, it opens page 2 again.
    window_->ActSettings->trigger();
    EXPECT_EQ(optionsPages_.back(), 2);
}

TEST_F(MainWindow, BurnDvdAsksForAFolderAndNothingHappensWhenCancelled) {
    dvdFolderAnswer_.clear();
    window_->ActBurnDvd->trigger();
    // With no folder chosen, no burn dialog is opened.
    EXPECT_EQ(burnDialogs_, 0);
}

TEST_F(MainWindow, OnlineHelpOpensTheShippedPageOrAHelpWindowOrSaysWhyNot) {
    // No page: the user is told.
    window_->ActOnlinehelp->trigger();
    // No help/index.html exists yet, so nothing is opened and a single warning names the missing
    // path.
    EXPECT_TRUE(openedUrls_.isEmpty());
    ASSERT_EQ(warned_.size(), 1);
    EXPECT_TRUE(warned_[0].startsWith("The help page ") && warned_[0].endsWith("help/index.html is missing."))
        << warned_[0].toStdString();
    std::filesystem::create_directories(Path("help"));
    // Writing the page under Path makes the next trigger find it.
    std::ofstream(Path("help") / "index.html") << "<html><body><h1>Kavori</h1></body></html>";
    // The desktop's browser.
    window_->ActOnlinehelp->trigger();
    // The browser is tried first; when openUrlAnswer_ reports success, no help window is made.
    ASSERT_EQ(openedUrls_.size(), 1);
    EXPECT_TRUE(openedUrls_[0].endsWith("help/index.html"));
    EXPECT_TRUE(helpWindows_.isEmpty());
    // No browser: the help window.
    openUrlAnswer_ = false;
    window_->ActOnlinehelp->trigger();
    // A failed browser falls back to exactly one help window, and no new warning is added.
    EXPECT_EQ(helpWindows_.size(), 1);
    EXPECT_EQ(warned_.size(), 1);
    // Neither: said so.
    helpWindowAnswer_ = false;
    window_->ActOnlinehelp->trigger();
    // When the help window cannot be shown either, a second warning says so.
    ASSERT_EQ(warned_.size(), 2);
    EXPECT_TRUE(warned_[1].contains("could not be shown")) << warned_[1].toStdString();
}

TEST_F(MainWindow, EveryControlIsReachableByItsAccessibleName) {
    // Names are gathered through QAccessible from the window down, so a control counts only if a
    // screen reader can reach it.
    const QStringList names = AccessibleNames(window_.get());
    // Menu items (the menus are reached through the menu bar), the buttons
    // (by their action's caption), the Convert button, the panels' toggles.
    for (const char* name : {"File", "Action", "Settings", "Window", "Help", "Load Project...", "Save Project", "Save Project As...",
                             "Add video file...", "Add Subtitle channel...", "Remove video file", "Exit", "Convert", "Pause",
                             "Conversion priority", "Idle", "Time critical", "Move video up", "Move video down",
                             "Burn DVD...", "General...", "Encoding...", "Video Preview", "Information", "Log", "Online Help",
                             "About...", "Expand/Collapse tree", "Video segments"})
        EXPECT_TRUE(names.contains(name)) << name;
    // The job's own controls once a job runs.
    window_->ApplyWindowState(TSessionState::Converting);
    // The tree is walked again because Converting renames the convert control and shows the
    // progress bar; both must be exposed under their new names.
    const QStringList running = AccessibleNames(window_.get());
    EXPECT_TRUE(running.contains("Cancel"));
    EXPECT_TRUE(running.contains("Progress"));
    window_->ApplyWindowState(TSessionState::Idle);
}

TEST_F(MainWindow, TheLogPanelListsTheLogNewestFirstInTwoColumns) {
    // The log panel is shown first so that the view is laid out and its column widths are
    // computed.
    window_->Dkp_Log->show();
    QAbstractItemModel* m = window_->LogView->model();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columnCount(), 2);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "When");
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Description");
    window_->LogView->resize(600, 100);
    // Waits out a limit of 20 so the resize is handled before the widths are read.
    test::WaitUntil([] { return false; }, 20);
    EXPECT_EQ(window_->LogView->columnWidth(0), 100);
    // The first column is fixed at 100 and the second takes the rest less 18: a view that keeps
    // its 600 gives 600 - 100 - 18 = 482.
    EXPECT_EQ(window_->LogView->columnWidth(1), window_->LogView->width() - 100 - 18);
}

TEST_F(MainWindow, AnEmptyProjectShowsItsSummaryAndTheDropHint) {
    // With no segments, the status bar shows the drop hint.
    EXPECT_EQ(window_->StatusText->text(), "Drag & drop video files to the list or click the add button");
    const QStringList info = window_->InfoPanel->Lines();
    EXPECT_EQ(info[1], "Number of video segments: 0");
    EXPECT_EQ(info[4], "Select a file to obtains details");
}

// A list file that cannot be read ("-fl") adds nothing and the log says
// which file and why; the window opens as usual.
TEST_F(MainWindow, AListFileThatCannotBeReadIsNamedInTheLog) {
    // A directory named like a list file makes reading fail with "Is a directory", alongside a
    // path that does not exist at all.
    std::filesystem::create_directories(Path("folder.lst"));
    struct Case {
        std::string file;
        const char* reason;
    };
    const Case cases[] = {{Path("missing.lst").string(), "No such file or directory"},
                          {Path("folder.lst").string(), "Is a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case builds a new window with the "-fl" switch and the path; it must still open,
        // and the project must stay empty.
        MakeWindow({"-fl", QString::fromStdString(c.file)});
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(window_->Session().Project().Count(), 0);
        const TLog& log = window_->Session().Log();
        bool said = false;
        for (int i = 0; i < log.Count(); ++i) {
            const TLoggedEvent& e = log.Entry(i);
            // An entry counts only if it is an error that begins with the quoted path and also
            // names the system's reason; any one such entry is enough, hence the |=.
            said |= e.Severity == EVT_ERROR && e.Text.find("The list file \"" + c.file + "\" cannot be read") == 0 &&
                    e.Text.find(c.reason) != std::string::npos;
        }
        EXPECT_TRUE(said);
    }
}

// "-co" writes into the user's data folder, never beside the program, and
// the window opens as usual.
TEST_F(MainWindow, TheTemplateSwitchWritesTheLanguageTemplateAndTheWindowOpens) {
    // An existing lang folder under Path shows that the template is not written there even when it
    // could be.
    std::filesystem::create_directories(Path("lang"));
    // XDG_DATA_HOME points the user's data folder at Path("data") for this test only; the files
    // land in its kavori/lang and kavori/update subfolders.
    test::ScopedEnv data("XDG_DATA_HOME", Path("data").c_str());
    MakeWindow({"-co"});
    EXPECT_TRUE(std::filesystem::exists(Path("data") / "kavori" / "lang" / "KVR_ORIGINAL.SPK"));
    EXPECT_TRUE(std::filesystem::exists(Path("data") / "kavori" / "update" / "kavori.htm"));
    EXPECT_FALSE(std::filesystem::exists(Path("lang") / "KVR_ORIGINAL.SPK"));
    EXPECT_FALSE(std::filesystem::exists(Path("update")));
    EXPECT_TRUE(window_->isVisible());
}
