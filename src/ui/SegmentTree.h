#pragma once
// The segment tree (`TVSegments`): segments with their Audio, Subtitles,
// Chapters and Source Details groups. Multi-selection, hot tracking, hints,
// in-place editors, drag and drop of segments inside the tree and of files
// from the file manager. The view only reports what the user did; the main
// window changes the project.
#include <QIdentityProxyModel>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTreeView>

#include "ui/SegmentNodes.h"

namespace kavori {
class TProject;
}

namespace kavori::ui {

// The project model as the tree shows it: the node icons (the role of each
// group and, on segment nodes while a conversion runs, converted / being
// converted / waiting by the current segment index), editable entries and
// draggable segments.
class TSegmentTreeProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // The project the source model shows: its segment, group and detail
    // texts are then given in the current language.
    void SetProject(const TProject* project) { project_ = project; }
    // -1 when no conversion runs.
    void SetConvertingIndex(int index);
    int ConvertingIndex() const { return converting_; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int converting_ = -1;
    const TProject* project_ = nullptr;
};

class TSegmentTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TSegmentTreeView(QWidget* parent = nullptr);

    // While a conversion runs nothing may be dragged, dropped or edited.
    void SetConverting(bool converting);
    bool Converting() const { return converting_; }

    // The picture drawn behind the nodes (a picture file added to the project).
    void SetBackgroundPicture(const QImage& picture);
    const QImage& BackgroundPicture() const { return background_; }
    // The picture as drawn for the current size: scaled down (nearest pixel)
    // to the tree's width when wider, else to its height when taller.
    QImage ScaledBackground() const;

    // Rows of the selected segments (a selected child counts for its segment).
    QSet<int> SelectedSegments() const;

    static constexpr const char* SegmentMimeType = "application/x-kavori-segments";

    // Where a drop at `pos` (viewport coordinates) moves segments: before or
    // after `target` (a segment row; -1 for the end of the list).
    void DropTarget(const QPoint& pos, int& target, bool& after) const;

signals:
    // The user asked for a context menu on a node (invalid index: empty space).
    void NodeContextMenu(const QModelIndex& index, const QPoint& globalPos);
    // Segments dragged inside the tree and dropped before/after `target`.
    void SegmentsMoved(const QSet<int>& rows, int target, bool after);
    // Files dropped from outside; `segment` is the row of the node under the
    // drop (-1: empty space).
    void FilesDropped(int segment, const QStringList& paths);
    // A double click on a segment node or on empty space.
    void SegmentDoubleClicked(const QModelIndex& index);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Shift+F10 and the Menu key open the focused node's context menu.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
public:
    using QTreeView::edit;
protected:

public:
    // The edit gesture on a node: true when an editor opened (editable
    // entries only, never while a conversion runs).
    bool EditNode(const QModelIndex& index);
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // Ends an open in-place editor, committing it.
    void EndEditing();
    // After an editor closed by a key: focus the entry below (+1) or above
    // (-1) the edited one and, when `startEdit`, edit it if it is editable.
    void MoveFocusFromEditor(const QModelIndex& edited, int direction, bool startEdit);

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    bool acceptable(const QMimeData* mime) const;

    bool converting_ = false;
    QImage background_;
    QPointer<QWidget> editor_;
};

} // namespace kavori::ui
