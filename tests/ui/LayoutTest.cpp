// The user layout store and the dockable panels' values: what is read when
// nothing is stored, what is written at close and read back at the next start.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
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

QString IniPath(const TempDir& dir) { return QString::fromStdString((dir / "layout.ini").string()); }

// A window with the three panels of the main window and their designed values.
struct TWindowWithPanels {
    explicit TWindowWithPanels(const TLayoutStore& store) : layout(window, store) {
        window.setCentralWidget(new QLabel("segments"));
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
        window.splitDockWidget(preview, info, Qt::Vertical);
        window.addDockWidget(Qt::BottomDockWidgetArea, log);
        for (QDockWidget* d : {log, info, preview}) d->hide();
        layout.AddPanel({log, Qt::BottomDockWidgetArea, 192, 82, 160, 230, 250, 0});
        layout.AddPanel({info, Qt::RightDockWidgetArea, 181, 0, 240, 320, 93, 146});
        layout.AddPanel({preview, Qt::RightDockWidgetArea, 181, 0, 160, 320, 142, 0});
        window.show();
    }
    QMainWindow window;
    TDockLayout layout;
    QDockWidget *log, *info, *preview;
};

} // namespace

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
    EXPECT_EQ(raw.value("Software/Qel/Kavori/Main_Maximized").toString(), "1");
}

TEST(DockLayout, FirstStartHidesThePanelsAndKeepsTheDesignedSize) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    TWindowWithPanels w(store);
    w.layout.Restore();
    EXPECT_FALSE(w.log->isVisible());
    EXPECT_FALSE(w.info->isVisible());
    EXPECT_FALSE(w.preview->isVisible());
    EXPECT_EQ(w.window.frameGeometry().width(), 500);
    EXPECT_EQ(w.window.frameGeometry().height(), 299) << "Main_Height - 1 before the one-pixel growth";
    EXPECT_EQ(w.window.dockWidgetArea(w.log), Qt::BottomDockWidgetArea);
    EXPECT_EQ(w.window.dockWidgetArea(w.info), Qt::RightDockWidgetArea);
}

TEST(DockLayout, ANegativeLeftEdgeIsNotApplied) {
    test::EnsureWidgetApp();
    TempDir dir;
    TLayoutStore store(IniPath(dir));
    store.WriteInteger("Main_Left", -4);
    store.WriteInteger("Main_Top", 40);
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
    EXPECT_EQ(again.log->geometry().size(), QSize(300, 200));
    EXPECT_FALSE(again.info->isFloating());
    EXPECT_EQ(again.window.dockWidgetArea(again.info), Qt::RightDockWidgetArea);
    // The outer size as stored, the height one pixel short (the main window
    // then grows by one).
    EXPECT_EQ(again.window.frameGeometry().size(),
              QSize(store.ReadInteger("Main_Width", 0), store.ReadInteger("Main_Height", 0) - 1));
    EXPECT_EQ(again.window.frameGeometry().topLeft(),
              QPoint(store.ReadInteger("Main_Left", 0), store.ReadInteger("Main_Top", 0)));
    // The preview was stacked above the information panel.
    EXPECT_LT(again.preview->y(), again.info->y());
}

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
