// The user layout store and the dockable panels' values: what is read when
// nothing is stored, what is written at close and read back at the next start.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "ui/DockLayout.h"
#include "ui/LayoutStore.h"
#include "ui/UiTestApp.h"

using namespace kavori;
using namespace kavori::ui;
using kavori::test::TempDir;

namespace {

// Each test keeps its layout file in its own temporary directory, and the raw QSettings check
// below opens this same path, so every store in a test reads and writes one file.
QString IniPath(const TempDir& dir) { return QString::fromStdString((dir / "layout.ini").string()); }

// A window with the three panels of the main window and their designed values.
struct TWindowWithPanels {
    // The layout is bound to the window and store before any panel exists, and panels are added to
    // it afterwards, so the same constructor serves a first start and every later start.
    explicit TWindowWithPanels(const TLayoutStore& store) : layout(window, store) {
        window.setCentralWidget(new QLabel("segments"));
        // Each panel is parented to the window, which owns and deletes it; the name is also the
        // prefix of its stored keys, such as Dkp_Log_Visible.
        auto make = [this](const char* name) {
            auto* d = new QDockWidget(name, &window);
            d->setObjectName(name);
            d->setWidget(new QLabel(name));
            return d;
        };
        log = make("Dkp_Log");
        info = make("Dkp_Info");
        preview = make("Dkp_Preview");
        window.addDockWidget(Qt::RightDockWidgetArea, preview);
        // Splitting puts info below preview in the right area, which is why the tests expect
        // preview->y() to be less than info->y().
        window.splitDockWidget(preview, info, Qt::Vertical);
        window.addDockWidget(Qt::BottomDockWidgetArea, log);
        // All panels start hidden, so whatever is visible after Restore was decided by Restore
        // alone.
        for (QDockWidget* d : {log, info, preview}) d->hide();
        // Each panel is registered with its designed dock area; the tests expect log at the bottom
        // and info at the right after a first start.
        layout.AddPanel({log, Qt::BottomDockWidgetArea, 192, 82, 160, 230, 250, 0});
        layout.AddPanel({info, Qt::RightDockWidgetArea, 181, 0, 240, 320, 93, 146});
        layout.AddPanel({preview, Qt::RightDockWidgetArea, 181, 0, 160, 320, 142, 0});
        // The window is shown before any test calls Restore, because Qt reports a child as visible
        // only while its window is visible too.
        window.show();
    }
    // The window is declared before layout, so it is constructed first and is a live object when
    // the initializer list passes it to TDockLayout.
    QMainWindow window;
    TDockLayout layout;
    // These pointers do not own the panels; the window deletes them.
    QDockWidget *log, *info, *preview;
};

} // namespace

// Reading a missing key returns the given default, whatever its type, and leaves no file behind.
TEST(LayoutStore, MissingValuesReadTheirDefaultsAndNothingIsCreated) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    EXPECT_EQ(store.ReadInteger("Main_Left", -1), -1);
    EXPECT_EQ(store.ReadInteger("Main_Height", 300), 300);
    EXPECT_FALSE(store.ReadBool("Dkp_Log_Visible", false));
    EXPECT_EQ(store.ReadString("Dkp_Log_CurrentDock", "*"), "*");
    EXPECT_FALSE(std::filesystem::exists(dir / "layout.ini")) << "a read must not create the store";
}

// WriteInteger with 7 is read back by ReadBool as true, which shows any non-zero integer counts as
// true.
TEST(LayoutStore, BooleansAreIntegersAndAnyNonZeroValueIsTrue) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    store.WriteBool("Main_Maximized", true);
    store.WriteInteger("Dkp_Info_Visible", 7);
    store.WriteString("Dkp_Log_CurrentDock", "MdBottom");
    EXPECT_TRUE(store.ReadBool("Main_Maximized", false));
    EXPECT_TRUE(store.ReadBool("Dkp_Info_Visible", false));
    EXPECT_EQ(store.ReadString("Dkp_Log_CurrentDock", "*"), "MdBottom");
    // Stored under the key path, the boolean as the integer 1.
    QSettings raw(IniPath(dir), QSettings::IniFormat);
    // The raw QSettings check reads the value as text under the store's group path and expects
    // "1".
    EXPECT_EQ(raw.value("Software/Qel/Kavori/Main_Maximized").toString(), "1");
}

// An empty store counts as a first start: all three panels are shown in their designed areas and
// the window gets FirstStartSize.
TEST(DockLayout, FirstStartShowsThePanelsAtTheFirstStartSize) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    TWindowWithPanels w(store);
    w.layout.Restore();
    EXPECT_TRUE(w.log->isVisible());
    EXPECT_TRUE(w.info->isVisible());
    EXPECT_TRUE(w.preview->isVisible());
    EXPECT_EQ(w.window.size(), FirstStartSize(w.window.screen()->availableGeometry()));
    EXPECT_EQ(w.window.dockWidgetArea(w.log), Qt::BottomDockWidgetArea);
    EXPECT_EQ(w.window.dockWidgetArea(w.info), Qt::RightDockWidgetArea);
    EXPECT_LT(w.preview->y(), w.info->y());
    // Visibility the user chose afterwards holds at the next start.
    store.WriteBool("Dkp_Log_Visible", false);
    w.layout.Save();
    TWindowWithPanels again(store);
    again.layout.Restore();
    EXPECT_FALSE(again.log->isVisible());
    EXPECT_FALSE(again.info->isVisible()) << "a stored layout wins: nothing stored means hidden";
}

// The cases show that each side is chosen on its own: a side of at least the design value keeps
// it, otherwise it becomes four fifths, truncated. For 1024 wide, 1024*4/5 = 819.2 gives 819; for
// 1400x700, the width keeps 1100 while the height becomes 560.
TEST(DockLayout, FirstStartSizeIsAbout1100By720OrFourFifthsOfASmallerScreen) {
    struct TCase {
        QRect Available;
        QSize Expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1050), QSize(1100, 720)},
        {QRect(0, 0, 1280, 770), QSize(1100, 720)},
        {QRect(0, 0, 1024, 600), QSize(819, 480)},
        {QRect(0, 0, 800, 560), QSize(640, 448)},
        {QRect(0, 0, 1400, 700), QSize(1100, 560)},
    };
    // Streaming the width names the failing case in the message.
    for (const TCase& c : cases) EXPECT_EQ(FirstStartSize(c.Available), c.Expected) << c.Available.width();
}

// setGeometry sets the client area, and three restore and save cycles must return it unchanged, so
// any frame added twice would show up as drift.
TEST(DockLayout, GeometryComesBackExactlyRestartAfterRestart) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    const QRect wanted(60, 70, 820, 560);
    {
        TWindowWithPanels w(store);
        w.layout.Restore();
        w.window.setGeometry(wanted);
        w.layout.Save();
    }
    // Three starts and closes in a row: nothing grows or moves.
    for (int run = 0; run < 3; ++run) {
        TWindowWithPanels w(store);
        w.layout.Restore();
        EXPECT_EQ(w.window.geometry(), wanted) << "run " << run;
        EXPECT_FALSE(w.window.isMaximized());
        w.layout.Save();
    }
    // The outer values: the client area and the frame around it.
    TWindowWithPanels w(store);
    w.layout.Restore();
    // The stored width and height are those of the frame, not of the client area.
    EXPECT_EQ(store.ReadInteger("Main_Width", 0), w.window.frameGeometry().width());
    EXPECT_EQ(store.ReadInteger("Main_Height", 0), w.window.frameGeometry().height());
}

TEST(DockLayout, AMaximizedWindowComesBackMaximizedWithItsNormalGeometry) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    const QRect normal(50, 40, 700, 500);
    int frameExtra = 0;
    {
        TWindowWithPanels w(store);
        w.layout.Restore();
        w.window.setGeometry(normal);
        // The frame's extra width is measured while the window is normal, because maximizing
        // changes the geometry that is compared.
        frameExtra = w.window.frameGeometry().width() - w.window.geometry().width();
        w.window.showMaximized();
        // Maximizing is carried out by the window system after the call returns, so the test polls
        // until it has taken effect before saving.
        ASSERT_TRUE(test::WaitUntil([&] { return w.window.isMaximized(); }, 2000));
        w.layout.Save();
    }
    EXPECT_TRUE(store.ReadBool("Main_Maximized", false));
    EXPECT_EQ(store.ReadInteger("Main_Width", 0), normal.width() + frameExtra)
        << "the outer values describe the normal window";
    TWindowWithPanels again(store);
    again.layout.Restore();
    ASSERT_TRUE(test::WaitUntil([&] { return again.window.isMaximized(); }, 2000));
    // The restored maximized frame must lie inside the screen's available area.
    EXPECT_TRUE(again.window.screen()->availableGeometry().contains(again.window.frameGeometry()))
        << "the whole window, status bar included, is on the screen";
    again.window.showNormal();
    ASSERT_TRUE(test::WaitUntil([&] { return !again.window.isMaximized(); }, 2000));
    // Going back to normal must give exactly the client rectangle from before maximizing, so the
    // saved values must not be the maximized ones.
    EXPECT_EQ(again.window.geometry(), normal);
}

// Only the five window values are stored, with no panel values, yet Restore places the frame at
// (30, 20) with size 640x480.
TEST(DockLayout, TheFiveOuterValuesAloneStillPlaceTheWindow) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    store.WriteInteger("Main_Left", 30);
    store.WriteInteger("Main_Top", 20);
    store.WriteInteger("Main_Width", 640);
    store.WriteInteger("Main_Height", 480);
    store.WriteBool("Main_Maximized", false);
    TWindowWithPanels w(store);
    w.layout.Restore();
    EXPECT_EQ(w.window.frameGeometry(), QRect(30, 20, 640, 480));
    EXPECT_FALSE(w.log->isVisible()) << "a stored layout: the panels keep their stored (default hidden) state";
}

// With Main_Left at -4, Restore leaves the window's position as it was before the call.
TEST(DockLayout, ANegativeLeftEdgeIsNotApplied) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    store.WriteInteger("Main_Left", -4);
    store.WriteInteger("Main_Top", 40);
    store.WriteInteger("Main_Width", 500);
    store.WriteInteger("Main_Height", 300);
    TWindowWithPanels w(store);
    const QPoint before = w.window.pos();
    w.layout.Restore();
    EXPECT_EQ(w.window.pos(), before);
}

TEST(DockLayout, SavedValuesComeBackAtTheNextStart) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    {
        TWindowWithPanels w(store);
        w.layout.Restore();
        w.window.move(30, 40);
        w.window.resize(700, 500);
        w.preview->show();
        w.info->show();
        w.log->show();
        // The log is made to float and its rectangle is set before NoteFloatingGeometry records
        // it, and Save later stores a FloatingWidth of 300.
        w.log->setFloating(true);
        w.log->setGeometry(100, 120, 300, 200);
        w.layout.NoteFloatingGeometry(w.log);
        w.layout.Save();
    }
    // Every value of every panel, under the panel's name.
    for (const char* panel : {"Dkp_Log", "Dkp_Info", "Dkp_Preview"})
        for (const char* suffix : {"_Floating", "_DockPos", "_FloatingX", "_FloatingY", "_FloatingHeight",
                                   "_FloatingWidth", "_Height", "_Width", "_SplitHeight", "_SplitWidth",
                                   "_CurrentDock"})
            EXPECT_TRUE(store.HasValue(QString(panel) + suffix)) << panel << suffix;
    for (const char* name : {"Main_Maximized", "Main_Left", "Main_Top", "Main_Height", "Main_Width"})
        EXPECT_TRUE(store.HasValue(name)) << name;
    // A floating panel is stored with an empty dock name, while the docked info panel is stored as
    // "Mdright".
    EXPECT_EQ(store.ReadString("Dkp_Log_CurrentDock", "*"), "") << "a floating panel has no dock";
    EXPECT_EQ(store.ReadString("Dkp_Info_CurrentDock", "*"), "Mdright");
    EXPECT_EQ(store.ReadInteger("Dkp_Log_FloatingWidth", 0), 300);
    // Visibility is written by the window at each change; write it as it would.
    for (const char* panel : {"Dkp_Log", "Dkp_Info", "Dkp_Preview"}) store.WriteBool(QString(panel) + "_Visible", true);

    TWindowWithPanels again(store);
    again.layout.Restore();
    EXPECT_TRUE(again.preview->isVisible());
    EXPECT_TRUE(again.info->isVisible());
    EXPECT_TRUE(again.log->isVisible());
    EXPECT_TRUE(again.log->isFloating());
    // Only the size is compared for the floating log, not its position.
    EXPECT_EQ(again.log->geometry().size(), QSize(300, 200));
    EXPECT_FALSE(again.info->isFloating());
    EXPECT_EQ(again.window.dockWidgetArea(again.info), Qt::RightDockWidgetArea);
    // The outer size as stored.
    EXPECT_EQ(again.window.frameGeometry().size(),
              QSize(store.ReadInteger("Main_Width", 0), store.ReadInteger("Main_Height", 0)));
    // The frame's top-left corner comes back at the stored left and top values.
    EXPECT_EQ(again.window.frameGeometry().topLeft(),
              QPoint(store.ReadInteger("Main_Left", 0), store.ReadInteger("Main_Top", 0)));
    // The preview was stacked above the information panel.
    EXPECT_LT(again.preview->y(), again.info->y());
}

// Both panels are made visible. A known dock name, MdLeft, moves info from its designed right area
// to the left, while a name Restore does not know leaves log in its designed bottom area.
TEST(DockLayout, AStoredDockNameDecidesTheDockAndAnUnknownNameLeavesThePanel) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    store.WriteBool("Dkp_Info_Visible", true);
    store.WriteBool("Dkp_Log_Visible", true);
    store.WriteString("Dkp_Info_CurrentDock", "MdLeft");
    store.WriteString("Dkp_Log_CurrentDock", "NoSuchDock");
    TWindowWithPanels w(store);
    w.layout.Restore();
    EXPECT_EQ(w.window.dockWidgetArea(w.info), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.window.dockWidgetArea(w.log), Qt::BottomDockWidgetArea);
}
