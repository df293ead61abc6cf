/*
 * Saves and restores the main window's geometry and the placement of its dock panels through a
 * TLayoutStore of named values. Each registered panel has a design with defaults and a remembered
 * floating rectangle. Save writes per-panel keys prefixed with the dock's object name, the
 * window's outer values and Qt's own saved geometry. Restore reads them back, the window first and
 * then the panels. With no stored window values, a first-start size is computed and every panel is
 * shown with sizes scaled to the window; panels must be added with AddPanel beforehand.
 */
#include "ui/DockLayout.h"

#include <algorithm>
#include <map>

#include <QScreen>

namespace kavori::ui {

// These are the names stored under _CurrentDock, and DockAreaOfName maps them back by calling this
// function, so the two always agree. Any other area gives an empty name.
QString DockAreaName(Qt::DockWidgetArea area) {
    switch (area) {
    case Qt::TopDockWidgetArea: return "MdTop";
    case Qt::BottomDockWidgetArea: return "MdBottom";
    case Qt::LeftDockWidgetArea: return "MdLeft";
    case Qt::RightDockWidgetArea: return "Mdright";
    default: return {};
    }
}

// An unknown or empty name gives NoDockWidgetArea.
Qt::DockWidgetArea DockAreaOfName(const QString& name) {
    for (Qt::DockWidgetArea a : {Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea, Qt::LeftDockWidgetArea,
                                 Qt::RightDockWidgetArea})
        if (DockAreaName(a) == name) return a;
    return Qt::NoDockWidgetArea;
}

TDockLayout::TDockLayout(QMainWindow& window, const TLayoutStore& store) : window_(window), store_(store) {}

void TDockLayout::AddPanel(const TPanelDesign& design) {
    TPanel p{design, {}};
    // The default floating rectangle has the designed size and sits 5 pixels right of and below
    // the window's position.
    p.Floating = QRect(window_.x() + 5, window_.y() + 5, design.FloatingWidth, design.FloatingHeight);
    panels_.push_back(p);
}

TDockLayout::TPanel* TDockLayout::find(QDockWidget* dock) {
    for (TPanel& p : panels_)
        if (p.Design.Dock == dock) return &p;
    return nullptr;
}

const TDockLayout::TPanel* TDockLayout::find(QDockWidget* dock) const {
    // Reuses the non-const lookup and returns its result as const.
    return const_cast<TDockLayout*>(this)->find(dock);
}

QRect TDockLayout::FloatingGeometry(QDockWidget* dock) const {
    const TPanel* p = find(dock);
    return p ? p->Floating : QRect();
}

void TDockLayout::SetFloatingSize(QDockWidget* dock, const QSize& size) {
    TPanel* p = find(dock);
    if (!p) return;
    p->Floating.setSize(size);
    // A docked panel only remembers the size for the next time it floats.
    if (dock->isFloating()) dock->resize(size);
}

void TDockLayout::NoteFloatingGeometry(QDockWidget* dock) {
    TPanel* p = find(dock);
    // Only a floating panel's geometry is taken, so a docked geometry never overwrites the
    // floating rectangle.
    if (p && dock->isFloating()) p->Floating = dock->geometry();
}

// Gives the panel's offset from the first visible docked panel in the same area. For example,
// panels at y 40 and 250 in the left area give 0 and 210; the result is 0 when no such panel is
// visible.
int TDockLayout::dockPos(const TPanel& p) const {
    QDockWidget* d = p.Design.Dock;
    const Qt::DockWidgetArea area = window_.dockWidgetArea(d);
    // Position along the dock: the offset from the start of its area.
    const bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    int first = INT32_MAX;
    for (const TPanel& other : panels_)
        if (window_.dockWidgetArea(other.Design.Dock) == area && !other.Design.Dock->isFloating() &&
            other.Design.Dock->isVisible())
            first = std::min(first, vertical ? other.Design.Dock->y() : other.Design.Dock->x());
    if (first == INT32_MAX) return 0;
    // Clamped at 0 for a panel lying before the first visible one, such as a hidden panel.
    return std::max(0, (vertical ? d->y() : d->x()) - first);
}

void TDockLayout::SaveVisible(QDockWidget* dock) {
    // Shown or hidden by the user: a panel of a hidden main window is not
    // "hidden" itself.
    store_.WriteBool(dock->objectName() + "_Visible", !dock->isHidden());
}

// Returns 1100×720 when the area is empty or large enough. Otherwise each side is limited to four
// fifths of the area; for example, 1024×600 gives 819×480.
QSize FirstStartSize(const QRect& available) {
    const QSize wanted(1100, 720);
    if (available.isEmpty()) return wanted;
    if (available.width() >= wanted.width() && available.height() >= wanted.height()) return wanted;
    return QSize(std::min(wanted.width(), available.width() * 4 / 5),
                 std::min(wanted.height(), available.height() * 4 / 5));
}

bool TDockLayout::HasStoredLayout() const {
    // Any one of these keys marks a stored layout; without all of them the first-start layout is
    // used.
    return store_.HasValue("Main_Geometry") || store_.HasValue("Main_Width") || store_.HasValue("Main_Height");
}

void TDockLayout::restoreWindow(bool firstStart) {
    if (firstStart) {
        // No layout yet: a size that shows the tree, the panels and the
        // Convert button side by side, centred on the screen.
        const QRect available = window_.screen() ? window_.screen()->availableGeometry() : QRect();
        const QSize size = FirstStartSize(available);
        window_.resize(size);
        if (!available.isEmpty()) {
            // Centres the window using its frame after the resize, clamped to the area's left and
            // top edges when the frame is larger. For example, an area 1920 wide with a frame 1100
            // wide puts the window 410 pixels in.
            const QRect frame = window_.frameGeometry();
            window_.move(available.x() + std::max(0, (available.width() - frame.width()) / 2),
                         available.y() + std::max(0, (available.height() - frame.height()) / 2));
        }
        return;
    }
    // What Qt recorded at the last close: frame and client geometry, the
    // screen and the maximized state, so that the window comes back exactly
    // where it was under any window manager.
    const QByteArray geometry = QByteArray::fromBase64(store_.ReadString("Main_Geometry", {}).toLatin1());
    // If the stored geometry is missing or Qt refuses it, the separate values below are used
    // instead.
    if (!geometry.isEmpty() && window_.restoreGeometry(geometry)) return;

    // Only the five outer values (a layout written by hand or by an older
    // version): the outer edges and size, as far as the frame is known.
    const QRect frame = window_.frameGeometry();
    const QRect inner = window_.geometry();
    // The stored width and height are outer sizes while resize sets the inner size, so the frame's
    // extra width and height are subtracted.
    const int extraW = frame.width() - inner.width();
    const int extraH = frame.height() - inner.height();
    const int left = store_.ReadInteger("Main_Left", -1);
    const int top = store_.ReadInteger("Main_Top", -1);
    // A position is applied only when both values are stored and not negative.
    if (left >= 0 && top >= 0) window_.move(left, top);
    const int height = store_.ReadInteger("Main_Height", 300);
    const int width = store_.ReadInteger("Main_Width", 500);
    // The defaults are 500×300, and each side is at least 100 pixels.
    window_.resize(std::max(100, width - extraW), std::max(100, height - extraH));
    if (store_.ReadBool("Main_Maximized", false)) window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
}

void TDockLayout::Restore() {
    RestoreWindow();
    RestorePanels();
}

void TDockLayout::RestoreWindow() { restoreWindow(!HasStoredLayout()); }

void TDockLayout::RestorePanels() {
    // Uses the same test as RestoreWindow, so the window and the panels agree on whether this is a
    // first start.
    const bool firstStart = !HasStoredLayout();

    struct TRead {
        TPanel* Panel;
        bool Visible, Floating;
        int DockPos;
        Qt::DockWidgetArea Area;
        int Height, Width, SplitHeight, SplitWidth;
    };
    std::vector<TRead> reads;
    for (TPanel& p : panels_) {
        QDockWidget* d = p.Design.Dock;
        const QString n = d->objectName();
        TRead r{&p, false, false, 0, Qt::NoDockWidgetArea, 0, 0, 0, 0};
        // A first start shows every panel; afterwards the stored choice holds.
        r.Visible = store_.ReadBool(n + "_Visible", firstStart);
        const int fx = store_.ReadInteger(n + "_FloatingX", window_.x() + 5);
        const int fy = store_.ReadInteger(n + "_FloatingY", window_.y() + 5);
        const int fh = store_.ReadInteger(n + "_FloatingHeight", p.Design.FloatingHeight);
        const int fw = store_.ReadInteger(n + "_FloatingWidth", p.Design.FloatingWidth);
        // Floating sizes are at least 40 pixels each side.
        p.Floating = QRect(fx, fy, std::max(40, fw), std::max(40, fh));
        r.Floating = store_.ReadBool(n + "_Floating", false);
        r.DockPos = store_.ReadInteger(n + "_DockPos", p.Design.DockPos);
        const QString current = store_.ReadString(n + "_CurrentDock", "*");
        // "*": nothing stored, the default dock; a name no dock bears (or an
        // empty one) leaves the panel where it is.
        r.Area = current == "*" ? p.Design.DefaultArea : DockAreaOfName(current);
        // Falls back to the panel's current area, then to its designed default area.
        if (r.Area == Qt::NoDockWidgetArea) r.Area = window_.dockWidgetArea(d);
        if (r.Area == Qt::NoDockWidgetArea) r.Area = p.Design.DefaultArea;
        const bool vertical = r.Area == Qt::LeftDockWidgetArea || r.Area == Qt::RightDockWidgetArea;
        // The default height depends on the side: a side panel's height is its split share, and a
        // top or bottom panel's is its docked height.
        r.Height = store_.ReadInteger(n + "_Height", vertical ? p.Design.SplitHeight : p.Design.DockedHeight);
        r.Width = store_.ReadInteger(n + "_Width", p.Design.DockedWidth);
        r.SplitHeight = store_.ReadInteger(n + "_SplitHeight", p.Design.SplitHeight);
        r.SplitWidth = store_.ReadInteger(n + "_SplitWidth", p.Design.DockedWidth);
        reads.push_back(r);
    }
    // Dock the panels, each area in the order of the stored positions.
    std::vector<TRead*> order;
    for (TRead& r : reads) order.push_back(&r);
    // Sorted by area, then by stored position. The sort is stable, so equal positions keep the
    // order in which the panels were added.
    std::stable_sort(order.begin(), order.end(), [](const TRead* a, const TRead* b) {
        if (a->Area != b->Area) return a->Area < b->Area;
        return a->DockPos < b->DockPos;
    });
    std::map<Qt::DockWidgetArea, QDockWidget*> last;
    for (TRead* r : order) {
        QDockWidget* d = r->Panel->Design.Dock;
        // Every panel is docked first, including those that will float, so each has an area and a
        // place in the split.
        d->setFloating(false);
        // The first panel of an area is added on its own, and each later one is split after the
        // previous one along the area: vertically in a side area, horizontally at the top or
        // bottom.
        if (last.count(r->Area)) {
            const bool vertical = r->Area == Qt::LeftDockWidgetArea || r->Area == Qt::RightDockWidgetArea;
            window_.addDockWidget(r->Area, d);
            window_.splitDockWidget(last[r->Area], d, vertical ? Qt::Vertical : Qt::Horizontal);
        } else {
            window_.addDockWidget(r->Area, d);
        }
        last[r->Area] = d;
    }
    for (TRead& r : reads) {
        QDockWidget* d = r.Panel->Design.Dock;
        if (r.Floating) {
            // Floating first, then placed, then shown: a panel shown while
            // docked would float at its docked size.
            d->setVisible(false);
            d->setFloating(true);
            d->setGeometry(r.Panel->Floating);
        }
        d->setVisible(r.Visible);
        // Set again after showing, in case showing changed the geometry.
        if (r.Floating && r.Visible && d->geometry() != r.Panel->Floating) d->setGeometry(r.Panel->Floating);
    }
    // Sizes: the width of a side area and the split between its panels; the
    // height of a top or bottom area.
    if (firstStart) {
        firstStartSizes();
        return;
    }
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea,
                                    Qt::BottomDockWidgetArea}) {
        QList<QDockWidget*> docks;
        QList<int> across, along;
        const bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
        for (TRead* r : order) {
            if (r->Area != area || r->Floating || !r->Visible) continue;
            docks << r->Panel->Design.Dock;
            // Sizes are at least 20 pixels. "across" is the width of a side area or the height of
            // a top or bottom area, and "along" is each panel's share of the split.
            across << std::max(20, vertical ? r->Width : r->Height);
            along << std::max(20, vertical ? r->SplitHeight : r->SplitWidth);
        }
        if (docks.isEmpty()) continue;
        window_.resizeDocks(docks, across, vertical ? Qt::Horizontal : Qt::Vertical);
        // The split is resized only when the area holds more than one panel.
        if (docks.size() > 1) window_.resizeDocks(docks, along, vertical ? Qt::Vertical : Qt::Horizontal);
    }
}

void TDockLayout::Save() {
    for (auto it = panels_.rbegin(); it != panels_.rend(); ++it) {
        TPanel& p = *it;
        QDockWidget* d = p.Design.Dock;
        const QString n = d->objectName();
        // A floating panel's current geometry is taken before its floating values are written.
        if (d->isFloating()) p.Floating = d->geometry();
        store_.WriteBool(n + "_Floating", d->isFloating());
        // A floating panel stores position 0 and an empty dock name. RestorePanels reads that
        // empty name as "leave the panel in its current area".
        store_.WriteInteger(n + "_DockPos", d->isFloating() ? 0 : dockPos(p));
        store_.WriteInteger(n + "_FloatingX", p.Floating.x());
        store_.WriteInteger(n + "_FloatingY", p.Floating.y());
        store_.WriteInteger(n + "_FloatingHeight", p.Floating.height());
        store_.WriteInteger(n + "_FloatingWidth", p.Floating.width());
        store_.WriteInteger(n + "_Height", d->height());
        store_.WriteInteger(n + "_Width", d->width());
        // The split values are written from the same height and width as _Height and _Width.
        store_.WriteInteger(n + "_SplitHeight", d->height());
        store_.WriteInteger(n + "_SplitWidth", d->width());
        store_.WriteString(n + "_CurrentDock", d->isFloating() ? QString() : DockAreaName(window_.dockWidgetArea(d)));
    }
    const bool maximized = window_.isMaximized();
    store_.WriteBool("Main_Maximized", maximized);
    // The outer values describe the window as it is when not maximized.
    QRect frame = window_.frameGeometry();
    // When the window is maximized or full screen, its normal geometry plus the current frame
    // margins gives the outer rectangle it returns to.
    if (maximized || window_.isFullScreen()) {
        const QRect normal = window_.normalGeometry();
        const QMargins m(window_.geometry().x() - frame.x(), window_.geometry().y() - frame.y(),
                         frame.right() - window_.geometry().right(), frame.bottom() - window_.geometry().bottom());
        if (normal.isValid()) frame = normal.marginsAdded(m);
    }
    store_.WriteInteger("Main_Left", frame.x());
    store_.WriteInteger("Main_Top", frame.y());
    store_.WriteInteger("Main_Height", frame.height());
    store_.WriteInteger("Main_Width", frame.width());
    // Qt's own geometry record, stored as base64 text, is what restoreWindow tries first.
    store_.WriteString("Main_Geometry", QString::fromLatin1(window_.saveGeometry().toBase64()));
}

void TDockLayout::firstStartSizes() {
    // The designed sizes are for a small window; at the first start's size
    // the side panels get room for a picture and the information lines.
    QList<QDockWidget*> right, bottom;
    for (const TPanel& p : panels_) {
        QDockWidget* d = p.Design.Dock;
        // Hidden or floating panels take no part in the sizing.
        if (d->isFloating() || d->isHidden()) continue;
        const Qt::DockWidgetArea area = window_.dockWidgetArea(d);
        // Panels in the left area join the right list, and panels in the top area join the bottom
        // list.
        if (area == Qt::RightDockWidgetArea || area == Qt::LeftDockWidgetArea) right << d;
        else if (area == Qt::BottomDockWidgetArea || area == Qt::TopDockWidgetArea) bottom << d;
    }
    const int height = window_.height();
    // Side panels get a quarter of the window width, kept within 200 to 360 pixels; for example,
    // 1100 wide gives 275. Along the side, the panel named Dkp_Preview gets half the height and
    // the others a third.
    if (!right.isEmpty()) {
        window_.resizeDocks(right, QList<int>(right.size(), std::clamp(window_.width() / 4, 200, 360)),
                            Qt::Horizontal);
        QList<int> along;
        for (QDockWidget* d : right) along << (d->objectName() == "Dkp_Preview" ? height / 2 : height / 3);
        if (right.size() > 1) window_.resizeDocks(right, along, Qt::Vertical);
    }
    // Top and bottom panels get a fifth of the window height, kept within 90 to 160 pixels; for
    // example, 720 high gives 144.
    if (!bottom.isEmpty())
        window_.resizeDocks(bottom, QList<int>(bottom.size(), std::clamp(height / 5, 90, 160)), Qt::Vertical);
}

} // namespace kavori::ui
