// The window without a mouse: mnemonics on every menu and item, the desktop's
// standard keys, F10 for the menu bar, Shift+F10 and the Menu key for the
// context menu, F2 to edit, and a Tab order through tree, buttons, Convert
// and the panels.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <fstream>

#include <gtest/gtest.h>

#include "app/KavoriSession.h"
#include "app/Project.h"
#include "ui/LogPanel.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"
#include "ui/UiText.h"
#include "ui/WindowFixture.h"

using namespace kavori;
using namespace kavori::ui;

namespace {

// The mnemonic letter of a caption, or a null character.
QChar Mnemonic(const QString& text) {
    // Mnemonic returns the first '&' that is not part of a doubled "&&", because Qt shows "&&" as
    // a literal ampersand and both characters have to be stepped over. For example, in "Save &&
    // &Quit" the pair at index 5 is skipped, and the '&' at index 8 gives 'q'. The loop stops one
    // character early, so a lone trailing '&' marks nothing.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // The letter is lower-cased so that 'F' and 'f' count as the same letter when duplicates
        // are checked.
        return text[i + 1].toLower();
    }
    return {};
}

// Problems of one menu: items without a mnemonic and letters used twice.
QStringList MnemonicProblems(const QString& menuName, const QList<QAction*>& actions) {
    // used maps each letter to the first caption that took it, so a later clash can name both
    // items in its message.
    QStringList problems;
    QMap<QChar, QString> used;
    for (QAction* a : actions) {
        // Separators and hidden actions are skipped because the user cannot reach them by a
        // letter.
        if (a->isSeparator() || !a->isVisible()) continue;
        const QChar m = Mnemonic(a->text());
        if (m.isNull()) problems << menuName + ": no mnemonic in \"" + a->text() + "\"";
        else if (used.contains(m)) problems << menuName + ": '" + m + "' in \"" + a->text() + "\" and \"" + used[m] + "\"";
        else used[m] = a->text();
    }
    return problems;
}

// Key clicks and QApplication::focusWidget depend on the window being active, so SetUp waits for
// activation and fails the test if it never comes.
class Keyboard : public test::WindowTest {
protected:
    void SetUp() override {
        test::WindowTest::SetUp();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    // Closing one popup can leave another one active, for example the menu a submenu opened from,
    // so the loop runs until none is left.
    void ClosePopups() {
        while (QWidget* p = QApplication::activePopupWidget()) p->close();
    }
};

} // namespace

// The menu bar, every menu and one level of submenus are checked; deeper submenus are not walked.
TEST_F(Keyboard, EveryMenuAndItemHasItsOwnMnemonic) {
    AddFiles({test::UiClipAvi()});
    QStringList problems = MnemonicProblems("menu bar", window_->menuBar()->actions());
    for (QAction* m : window_->menuBar()->actions()) {
        problems += MnemonicProblems(StripMnemonic(m->text()), m->menu()->actions());
        for (QAction* a : m->menu()->actions())
            if (a->menu()) problems += MnemonicProblems(StripMnemonic(a->text()), a->menu()->actions());
    }
    // The context menus of every kind of node.
    window_->Session().Project().AddChapter(0, 1.0 / 86400);
    // The empty index is included so that the menu built for no node must also have proper
    // mnemonics.
    for (const QModelIndex& node : {QModelIndex(), Node(0), Node(0, 1), Node(0, 2), Node(0, 0, 0), Node(0, 2, 0)}) {
        QMenu* menu = window_->BuildContextMenu(node);
        ASSERT_NE(menu, nullptr);
        problems += MnemonicProblems("context menu", menu->actions());
        // The test owns the menu BuildContextMenu returns and deletes it after each node.
        delete menu;
    }
    // All problems are gathered before the single check, so one run reports every missing letter
    // and every clash.
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

TEST_F(Keyboard, TheDesktopsStandardKeysReachTheirActions) {
    // The expectations compare against the QKeySequence standard keys, so they follow the
    // platform's own bindings rather than fixed key codes.
    EXPECT_EQ(window_->ActAddSegment->shortcut(), QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(window_->ActRemoveSegment->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(window_->ActExit->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(window_->ActOnlinehelp->shortcut(), QKeySequence(QKeySequence::HelpContents));
    // Ctrl+O and Ctrl+S belong to the project file actions alone.
    for (const QKeySequence& taken : {QKeySequence(QKeySequence::Open), QKeySequence(QKeySequence::Save)})
        for (QAction* a : window_->findChildren<QAction*>())
            if (a != window_->ActLoadProject && a != window_->ActSaveProject)
                EXPECT_NE(a->shortcut(), taken) << "taken by the project file actions: " << a->objectName().toStdString();

    // Two videos are added so that removing one leaves a count of 1 that can be told apart from
    // removing nothing.
    AddFiles({test::UiClipAvi(), test::UiClipMp4()});
    window_->TVSegments->setFocus();
    // ClearAndSelect with Rows makes the second video the whole current row, and that row is what
    // Delete must remove.
    window_->TVSegments->selectionModel()->setCurrentIndex(Node(1), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
    // Delete in the tree removes the selected video.
    QTest::keyClick(window_->TVSegments, Qt::Key_Delete);
    EXPECT_EQ(window_->Session().Project().Count(), 1);
    // ... but not from the log.
    window_->TVSegments->selectionModel()->setCurrentIndex(Node(0), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
    // With focus in the log, Delete must not reach the tree's remove action, so the count stays at
    // 1.
    window_->LogView->setFocus();
    QTest::keyClick(window_->LogView, Qt::Key_Delete);
    EXPECT_EQ(window_->Session().Project().Count(), 1);
    // Insert asks for video files; F1 opens the help.
    QTest::keyClick(window_->TVSegments, Qt::Key_Insert);
    // value(0) gives an empty string when no file dialog was asked for, so a missing dialog fails
    // the comparison instead of reading past the list.
    EXPECT_EQ(openFilesTitles_.value(0), "Select a multimedia file");
    // A help index page is written first, so F1 has a page to open.
    std::filesystem::create_directories(Path("help"));
    std::ofstream(Path("help") / "index.html") << "<html><body>help</body></html>";
    QTest::keyClick(window_->TVSegments, Qt::Key_F1);
    EXPECT_EQ(openedUrls_.size(), 1);
}

TEST_F(Keyboard, F10OpensTheMenuBarAndShiftF10OrTheMenuKeyTheContextMenu) {
    AddFiles({test::UiClipAvi()});
    QTest::keyClick(window_.get(), Qt::Key_F10);
    // The first menu-bar action becoming active shows that F10 put the menu bar into keyboard
    // mode.
    EXPECT_EQ(window_->menuBar()->activeAction(), window_->menuBar()->actions().value(0));
    ClosePopups();
    // Clearing the active action leaves menu-bar mode, so the keys that follow go to the tree
    // again.
    window_->menuBar()->setActiveAction(nullptr);

    struct TCase {
        const char* What;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    } cases[] = {{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}, {"Menu", Qt::Key_Menu, Qt::NoModifier}};
    for (const TCase& c : cases) {
        window_->TVSegments->setFocus();
        // The audio entry is made current so that the keyboard-opened menu belongs to it.
        window_->TVSegments->selectionModel()->setCurrentIndex(Node(0, 0, 0), QItemSelectionModel::ClearAndSelect |
                                                                                  QItemSelectionModel::Rows);
        QTest::keyClick(window_->TVSegments, c.Key, c.Modifiers);
        // A keyboard-opened context menu is found as the active popup; qobject_cast gives null
        // when no popup opened or when it is not a QMenu.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << c.What;
        // The focused audio entry's menu: Set Language is reachable.
        EXPECT_EQ(StripMnemonic(menu->actions().value(0)->text()), "Set Language") << c.What;
        // ClickedNode is set even though no mouse click happened, so the menu actions act on the
        // focused entry.
        EXPECT_EQ(window_->ClickedNode().Kind, TNodeKind::AudioEntry);
        ClosePopups();
    }
}

TEST_F(Keyboard, F2EditsTheFocusedEntry) {
    AddFiles({test::UiClipAvi()});
    window_->TVSegments->setFocus();
    // Both parents are expanded so that the audio entry's row is visible when F2 asks for its
    // editor.
    window_->TVSegments->expand(Node(0));
    window_->TVSegments->expand(Node(0, 0));
    window_->TVSegments->selectionModel()->setCurrentIndex(Node(0, 0, 0), QItemSelectionModel::ClearAndSelect |
                                                                              QItemSelectionModel::Rows);
    QTest::keyClick(window_->TVSegments, Qt::Key_F2);
    // The editor appears as an index widget placed on the entry itself.
    EXPECT_NE(qobject_cast<QComboBox*>(window_->TVSegments->indexWidget(Node(0, 0, 0))), nullptr)
        << "the language list opens on the audio entry";
}

TEST_F(Keyboard, TabGoesFromTheTreeToTheButtonsToConvertToThePanels) {
    AddFiles({test::UiClipAvi()});
    window_->TVSegments->selectionModel()->setCurrentIndex(Node(0), QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
    window_->TVSegments->setFocus();
    // The starting widget is recorded first, so the tree is expected at position 0.
    QList<QWidget*> visited{QApplication::focusWidget()};
    // Twenty presses is a fixed bound; if focus wraps around earlier, first() still finds the
    // earliest visit of each widget.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    // first gives the position of the earliest visited widget that matches, skips null focus
    // entries, and returns -1 when nothing matches.
    auto first = [&](auto pred) {
        for (int i = 0; i < visited.size(); ++i)
            if (visited[i] && pred(visited[i])) return i;
        return -1;
    };
    const int tree = first([&](QWidget* w) { return w == window_->TVSegments; });
    // The segment buttons are found by their parent's object name "TbSegments", not by pointer.
    const int button = first([&](QWidget* w) { return w->parentWidget() && w->parentWidget()->objectName() == "TbSegments"; });
    const int convert = first([&](QWidget* w) { return w == window_->BtConvert; });
    const int log = first([&](QWidget* w) { return w == window_->LogView; });
    // A widget that is never reached yields -1, which fails the greater-than checks, so the order
    // checks also prove that each widget is reached.
    EXPECT_EQ(tree, 0);
    EXPECT_GT(button, tree);
    EXPECT_GT(convert, button);
    EXPECT_GT(log, convert);
}
