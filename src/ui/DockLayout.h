#pragma once
// The main window's layout in the user layout store: the window's geometry
// ("Main_Left", "Main_Top", "Main_Height", "Main_Width", "Main_Maximized") and,
// for each dockable panel, the values named after it ("Dkp_Log_Visible",
// "Dkp_Log_Floating", "Dkp_Log_CurrentDock", ...). The dock areas of the
// window stand for the designed multi-docks "MdTop", "MdBottom", "MdLeft" and
// "Mdright".
#include <QDockWidget>
#include <QMainWindow>
#include <QRect>
#include <QString>

#include <vector>

#include "ui/LayoutStore.h"

namespace kavori::ui {

// Designed values of a panel (the defaults of the stored ones).
struct TPanelDesign {
    QDockWidget* Dock = nullptr;
    Qt::DockWidgetArea DefaultArea = Qt::RightDockWidgetArea;
    int DockedWidth = 0;
    int DockedHeight = 0;
    int FloatingWidth = 0;
    int FloatingHeight = 0;
    int SplitHeight = 0;
    int DockPos = 0;
};

// Name of the dock component of an area ("Mdright", ...); empty for none.
QString DockAreaName(Qt::DockWidgetArea area);
// The area of a dock component name; NoDockWidgetArea for an unknown name.
Qt::DockWidgetArea DockAreaOfName(const QString& name);

// The first start's window size on a screen of this available area: about
// 1100 x 720, or 80 % of a screen where that does not fit.
QSize FirstStartSize(const QRect& available);

class TDockLayout {
public:
    TDockLayout(QMainWindow& window, const TLayoutStore& store);

    // Panels in restore order (Dkp_Log, Dkp_Info, Dkp_Preview).
    void AddPanel(const TPanelDesign& design);

    // Reads the window geometry and the panels' values and applies them. With
    // nothing stored (a first start) the window takes FirstStartSize of its
    // screen, centred, and shows every panel.
    void Restore();
    // The two halves of Restore: the window (best before it is first shown),
    // then the panels.
    void RestoreWindow();
    void RestorePanels();
    // Whether the store holds the window's geometry from an earlier run.
    bool HasStoredLayout() const;
    // Writes the panels in the order Dkp_Preview, Dkp_Info, Dkp_Log, then the
    // window geometry.
    void Save();
    // Writes "<panel>_Visible" (every time a panel is shown or hidden).
    void SaveVisible(QDockWidget* dock);

    // The floating geometry a panel had last (or its designed one), kept
    // while it is docked.
    QRect FloatingGeometry(QDockWidget* dock) const;
    // Sets the floating size a panel takes when it floats next (and now, when
    // it floats).
    void SetFloatingSize(QDockWidget* dock, const QSize& size);
    // Records a floating panel's geometry (the window calls it when a
    // floating panel moves or is resized).
    void NoteFloatingGeometry(QDockWidget* dock);

private:
    struct TPanel {
        TPanelDesign Design;
        QRect Floating;
    };
    TPanel* find(QDockWidget* dock);
    const TPanel* find(QDockWidget* dock) const;
    int dockPos(const TPanel& p) const;
    void restoreWindow(bool firstStart);
    void firstStartSizes();

    QMainWindow& window_;
    const TLayoutStore& store_;
    std::vector<TPanel> panels_;
};

} // namespace kavori::ui
