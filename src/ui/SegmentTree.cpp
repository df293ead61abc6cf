/*
 * Implements the proxy model and the view of the segment tree. The proxy takes display text from
 * the project when one is set, gives icons by node kind, and derives the editable and draggable
 * flags from NodeOf and NodeEditable. The view refuses editing, dragging and dropping while
 * converting_ is set. It remembers the open editor in editor_ so that EndEditing can commit it.
 * Context-menu, double-click and drop gestures become signals. The drag payload carries the view's
 * own address, so only drops from this same view move segments.
 */
#include "ui/SegmentTree.h"

#include <QKeyEvent>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "app/Project.h"
#include "app/SegmentTexts.h"
#include "ui/Icons.h"
#include "ui/UiText.h"

namespace kavori::ui {

// An unchanged index emits nothing; otherwise only the decorations of the top-level rows are
// refreshed, since only segment icons depend on the index.
void TSegmentTreeProxy::SetConvertingIndex(int index) {
    if (index == converting_) return;
    converting_ = index;
    const int rows = rowCount();
    if (rows > 0) emit dataChanged(this->index(0, 0), this->index(rows - 1, 0), {Qt::DecorationRole});
}

QVariant TSegmentTreeProxy::data(const QModelIndex& index, int role) const {
    // Text comes from the project only for an index inside an existing segment; other roles,
    // entries other than details, and detail rows past the end of DetailTexts fall through to the
    // source model.
    if (role == Qt::DisplayRole && project_) {
        const TNodeRef node = NodeOf(index);
        if (node.Segment >= 0 && node.Segment < project_->Count()) {
            const TSegmentData& seg = project_->Segment(node.Segment);
            const TTranslateFn tr = [](const std::string& text) { return UiTranslate(text); };
            auto q = [](const std::string& text) { return QVariant(QString::fromStdString(text)); };
            switch (node.Kind) {
            case TNodeKind::Segment: return q(SegmentNodeText(seg, tr));
            case TNodeKind::AudioGroup: return q(AudioGroupText(seg, tr));
            case TNodeKind::SubtitlesGroup: return q(SubtitlesGroupText(seg, tr));
            case TNodeKind::ChaptersGroup: return q(ChaptersGroupText(seg, tr));
            case TNodeKind::DetailsGroup: return q(SourceDetailsGroupText(tr));
            case TNodeKind::DetailEntry: {
                const std::vector<std::string> lines = DetailTexts(seg, tr);
                if (node.Entry < int(lines.size())) return q(lines[size_t(node.Entry)]);
                break;
            }
            default: break;
            }
        }
    }
    if (role != Qt::DecorationRole) return QIdentityProxyModel::data(index, role);
    const TNodeRef node = NodeOf(index);
    switch (node.Kind) {
    case TNodeKind::Segment:
        // With converting_ = 2, rows 0 and 1 show converted, row 2 converting and rows 3 and up
        // waiting; -1 shows the plain segment icon.
        if (converting_ < 0) return KavoriIcon(TIconRole::Segment);
        if (node.Segment < converting_) return KavoriIcon(TIconRole::SegmentConverted);
        if (node.Segment == converting_) return KavoriIcon(TIconRole::SegmentConverting);
        return KavoriIcon(TIconRole::SegmentWaiting);
    case TNodeKind::AudioGroup: return KavoriIcon(TIconRole::AudioGroup);
    case TNodeKind::SubtitlesGroup: return KavoriIcon(TIconRole::SubtitlesGroup);
    case TNodeKind::ChaptersGroup: return KavoriIcon(TIconRole::ChaptersGroup);
    case TNodeKind::DetailsGroup: return KavoriIcon(TIconRole::DetailsGroup);
    default: return {};
    }
}

Qt::ItemFlags TSegmentTreeProxy::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    const TNodeRef node = NodeOf(index);
    // These flags come only from the node's place in the tree and override the source flags; item
    // drops stay off because dropEvent handles all drops itself.
    f.setFlag(Qt::ItemIsEditable, NodeEditable(node));
    f.setFlag(Qt::ItemIsDragEnabled, node.Kind == TNodeKind::Segment);
    f.setFlag(Qt::ItemIsDropEnabled, false);
    return f;
}

TSegmentTreeView::TSegmentTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName("TVSegments");
    SetTrText(this, "Video segments", TTextRole::Accessible);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMouseTracking(true);  // hot tracking
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(true);
    setUniformRowHeights(false);  // an open style editor makes its row taller
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setIconSize(QSize(20, 20));
    header()->setStretchLastSection(true);
    // Hot tracking shades the row under the mouse; a selected row keeps the
    // selection colours (the delegate draws it as selected only).
    setStyleSheet("QTreeView::item:hover:!selected { background: palette(alternate-base); color: palette(text); }");
}

void TSegmentTreeView::SetConverting(bool converting) {
    converting_ = converting;
    if (converting) EndEditing();
}

void TSegmentTreeView::EndEditing() {
    if (!editor_) return;
    // editor_ is cleared before the commit, so an EndEditing call made while commitData runs finds
    // no editor and returns.
    QWidget* editor = editor_;
    editor_ = nullptr;
    commitData(editor);
    QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TSegmentTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor == editor_) editor_ = nullptr;
    QTreeView::closeEditor(editor, hint);
}

void TSegmentTreeView::MoveFocusFromEditor(const QModelIndex& edited, int direction, bool startEdit) {
    // The tree takes focus even without a next row, so Down on the last row just leaves focus on
    // the tree.
    const QModelIndex next = direction > 0 ? indexBelow(edited) : indexAbove(edited);
    setFocus();
    if (!next.isValid()) return;
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (startEdit && NodeEditable(NodeOf(next))) edit(next);
}

void TSegmentTreeView::SetBackgroundPicture(const QImage& picture) {
    background_ = picture;
    // With a picture, the viewport stops filling itself because paintEvent fills the base colour
    // and draws the picture; a null picture restores the automatic fill.
    viewport()->setAutoFillBackground(background_.isNull());
    viewport()->update();
}

QImage TSegmentTreeView::ScaledBackground() const {
    if (background_.isNull()) return {};
    const QSize area = viewport()->size();
    // Width wins: in a 600×300 viewport a 1200×400 picture becomes 600×200 and a 400×900 one
    // becomes 300 high; pictures that fit are never enlarged.
    if (background_.width() > area.width())
        return background_.scaledToWidth(std::max(1, area.width()), Qt::FastTransformation);
    if (background_.height() > area.height())
        return background_.scaledToHeight(std::max(1, area.height()), Qt::FastTransformation);
    return background_;
}

void TSegmentTreeView::paintEvent(QPaintEvent* event) {
    if (!background_.isNull()) {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), palette().base());
        p.drawImage(0, 0, ScaledBackground());
    }
    QTreeView::paintEvent(event);
}

QSet<int> TSegmentTreeView::SelectedSegments() const {
    QSet<int> rows;
    if (!selectionModel()) return rows;
    // Selecting rows gives one index per column and children map to their segment row; the set
    // removes duplicates.
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.insert(SegmentIndexOf(i).row());
    return rows;
}

void TSegmentTreeView::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // Skipped while editing so the keys reach the editor; the menu opens 16 pixels right of the
    // current row's bottom-left corner, or at (8, 8) without a visible row.
    if (menuKey && state() != QAbstractItemView::EditingState) {
        const QModelIndex index = currentIndex();
        QRect r = index.isValid() ? visualRect(index) : QRect();
        const QPoint at = r.isValid() ? r.bottomLeft() + QPoint(16, 0) : QPoint(8, 8);
        emit NodeContextMenu(index, viewport()->mapToGlobal(at));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TSegmentTreeView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    emit NodeContextMenu(index, event->globalPos());
    event->accept();
}

void TSegmentTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // Default handling (expand or collapse) runs first; the signal fires only for a segment row or
    // empty space.
    QTreeView::mouseDoubleClickEvent(event);
    const TNodeKind kind = NodeOf(index).Kind;
    if (kind == TNodeKind::None || kind == TNodeKind::Segment) emit SegmentDoubleClicked(index);
}

bool TSegmentTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Edit triggers, EditNode and MoveFocusFromEditor all come through here, so converting and
    // non-editable nodes are refused in one place.
    if (converting_ || !NodeEditable(NodeOf(index))) return false;
    if (!QTreeView::edit(index, trigger, event)) return false;
    // The widget is remembered only when an editor actually opened.
    if (state() == QAbstractItemView::EditingState) editor_ = indexWidget(index);
    return true;
}

bool TSegmentTreeView::EditNode(const QModelIndex& index) {
    return edit(index, QAbstractItemView::EditKeyPressed, nullptr);
}

void TSegmentTreeView::startDrag(Qt::DropActions) {
    if (converting_) return;
    const QModelIndex pressed = currentIndex();
    // Only a drag pressed on a segment moves anything; the pressed row is added even if it is not
    // selected, then the view's address, the count and the rows are written.
    if (NodeOf(pressed).Kind != TNodeKind::Segment) return;
    QSet<int> rows = SelectedSegments();
    rows.insert(pressed.row());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quintptr(this) << qint32(rows.size());
    for (int r : rows) out << qint32(r);
    auto* mime = new QMimeData;
    mime->setData(SegmentMimeType, bytes);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(KavoriIcon(TIconRole::Segment).pixmap(24, 24));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool TSegmentTreeView::acceptable(const QMimeData* mime) const {
    if (converting_ || !mime) return false;
    // Any segment payload, or a URL list with at least one local file, is accepted; the source
    // view is checked only on drop.
    if (mime->hasFormat(SegmentMimeType)) return true;
    if (mime->hasUrls())
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) return true;
    return false;
}

void TSegmentTreeView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptable(event->mimeData())) {
        event->setDropAction(event->mimeData()->hasFormat(SegmentMimeType) ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TSegmentTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(event->mimeData()->hasFormat(SegmentMimeType) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void TSegmentTreeView::DropTarget(const QPoint& pos, int& target, bool& after) const {
    const QModelIndex index = indexAt(pos);
    target = -1;
    after = true;
    // Empty space gives target -1 and after = true, the end of the list; a group or entry targets
    // its segment, after it.
    if (!index.isValid()) return;
    const TNodeRef node = NodeOf(index);
    target = node.Segment;
    if (node.Kind != TNodeKind::Segment) {
        after = true;  // a child entry as target: after its segment
        return;
    }
    const QRect r = visualRect(index);
    // For a 22-pixel row the band is int(22 / 5.5) = 4, so only a point below bottom - 4 counts as
    // after; the band is kept between 2 and 12 pixels.
    const int margin = std::clamp(int(r.height() / 5.5), 2, 12);
    // Above or onto a node: before it; below it: after it.
    after = pos.y() > r.bottom() - margin;
}

void TSegmentTreeView::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!acceptable(mime)) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (mime->hasFormat(SegmentMimeType)) {
        QByteArray bytes = mime->data(SegmentMimeType);
        QDataStream in(&bytes, QIODevice::ReadOnly);
        quintptr source = 0;
        qint32 count = 0;
        in >> source >> count;
        // Rows from another view's payload would index a different list, so the drop is refused.
        if (source != quintptr(this)) {
            event->ignore();
            return;
        }
        QSet<int> rows;
        // Reading stops after count rows or at the end of the data, whichever comes first.
        for (int i = 0; i < count && !in.atEnd(); ++i) {
            qint32 r = 0;
            in >> r;
            rows.insert(r);
        }
        int target = -1;
        bool after = true;
        DropTarget(pos, target, after);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        emit SegmentsMoved(rows, target, after);
        return;
    }
    // Non-local URLs are skipped; the target is the segment of the node under the cursor, or -1 on
    // empty space.
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    const QModelIndex index = indexAt(pos);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit FilesDropped(index.isValid() ? SegmentIndexOf(index).row() : -1, paths);
}

} // namespace kavori::ui
