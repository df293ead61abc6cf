/*
 * Supplies the segment tree's in-place editors as an item delegate: a language combo box for audio
 * entries, a time edit for chapter entries and a subtitle style frame for subtitle entries.
 * Editors read and write values only through the TSegmentEditHooks callbacks, never the model, and
 * each empty hook is skipped. Every editor is tagged with its index in a dynamic property and
 * filtered with its children. Return, Escape, plain Up and Down and focus leaving the editor then
 * all end in finish, which commits or reverts once and hands focus on. While a subtitle editor is
 * open, its row reports a taller size hint.
 */
#include "ui/SegmentEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimeEdit>

#include <cmath>

#include "app/LanguageTable.h"
#include "ui/SegmentTree.h"
#include "ui/SetSttFont.h"
#include "ui/UiText.h"

namespace kavori::ui {

namespace {

// IndexProperty marks an editor's top widget, so finish and the key filter can find it from any
// child. FinishedProperty makes finish act only once per editor.
constexpr const char* IndexProperty = "kavoriEditIndex";
constexpr const char* FinishedProperty = "kavoriEditFinished";

void fillLanguages(QComboBox* box) {
    for (int row = 0; row < LanguageCount; ++row) box->addItem(QString::fromUtf8(LanguageName(row).c_str()));
    HideRepeatedLanguages(box);
    box->setMaxVisibleItems(16);
}

// Days <-> time of day, to the second.
QTime TimeOfDays(double days) {
    // Only the fraction of a day counts, e.g. 0.5 gives 12:00:00. The % 86400 turns a value that
    // rounds up to a full day back into 00:00:00.
    const double dayPart = days - std::floor(days);
    const int seconds = int(std::lround(dayPart * 86400.0)) % 86400;
    return QTime(0, 0).addSecs(seconds);
}
// The inverse, e.g. 12:00:00 gives 43200 / 86400 = 0.5. Whole days are lost on the round trip.
double DaysOfTime(const QTime& t) { return QTime(0, 0).secsTo(t) / 86400.0; }


} // namespace

TSegmentEditLink::TSegmentEditLink(TSegmentTreeView* view, TSegmentEditHooks hooks)
    : QStyledItemDelegate(view), view_(view), hooks_(std::move(hooks)) {}

QWidget* TSegmentEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    const TNodeRef node = NodeOf(index);
    // Rows that are not editable get no editor.
    if (!NodeEditable(node)) return nullptr;
    QWidget* editor = nullptr;
    switch (node.Kind) {
    case TNodeKind::AudioEntry: {
        auto* box = new QComboBox(parent);
        box->setObjectName("AudioLanguageEditor");
        box->setAccessibleName(UiTr("Audio language"));
        fillLanguages(box);
        editor = box;
        break;
    }
    case TNodeKind::ChapterEntry: {
        auto* time = new QTimeEdit(parent);
        time->setObjectName("ChapterTimeEditor");
        time->setAccessibleName(UiTr("Chapter position"));
        time->setDisplayFormat("HH:mm:ss");
        editor = time;
        break;
    }
    case TNodeKind::SubtitleEntry: {
        auto* style = new TFrame_SetSttFont(parent);
        // The entry's row grows to the editor's height while it is open.
        auto* self = const_cast<TSegmentEditLink*>(this);
        // createEditor is const, so the cast is needed to record the tall row. Only one row is
        // tall at a time; a newer subtitle editor replaces it.
        self->tallRow_ = QPersistentModelIndex(index);
        self->tallHeight_ = style->sizeHint().height();
        // When the editor is destroyed the row shrinks back, unless another subtitle editor has
        // taken the tall row meanwhile.
        connect(style, &QObject::destroyed, self, [self, index = QPersistentModelIndex(index)] {
            if (self->tallRow_ != index) return;
            self->tallRow_ = QPersistentModelIndex();
            if (index.isValid()) emit self->sizeHintChanged(index);
        });
        // Queued, so the view learns of the taller row after createEditor has returned the editor.
        QMetaObject::invokeMethod(self, [self, index = QPersistentModelIndex(index)] {
            if (index.isValid()) emit self->sizeHintChanged(index);
        }, Qt::QueuedConnection);
        // "Save changes" commits.
        style->OnCommit = [this, style](const TStt&) { const_cast<TSegmentEditLink*>(this)->finish(style, 0, true, false); };
        editor = style;
        break;
    }
    default: return nullptr;
    }
    // A persistent index stays valid while rows change around it, until its own row is removed.
    editor->setProperty(IndexProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    if (hooks_.EditorCreated) hooks_.EditorCreated(editor);
    editor->installEventFilter(const_cast<TSegmentEditLink*>(this));
    // Inner widgets are filtered too, so keys and focus changes inside the subtitle frame reach
    // eventFilter. Only the children present at this moment are covered.
    for (QWidget* child : editor->findChildren<QWidget*>()) child->installEventFilter(const_cast<TSegmentEditLink*>(this));
    return editor;
}

void TSegmentEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const TNodeRef node = NodeOf(index);
    if (auto* box = qobject_cast<QComboBox*>(editor); box && node.Kind == TNodeKind::AudioEntry) {
        const std::string code = hooks_.AudioLanguage ? hooks_.AudioLanguage(node.Segment, node.Entry) : "";
        box->setCurrentIndex(FirstRowOfLanguage(LanguageRowByCode(code)));  // row 0 when not in the table
    } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
        // Without the hook the time is 0 days, shown as 00:00:00.
        time->setTime(TimeOfDays(hooks_.ChapterPosition ? hooks_.ChapterPosition(node.Segment, node.Entry) : 0));
    } else if (auto* style = qobject_cast<TFrame_SetSttFont*>(editor)) {
        if (hooks_.Subtitle)
            style->Fill(hooks_.Subtitle(node.Segment, node.Entry), hooks_.MainFontName ? hooks_.MainFontName() : QString());
    }
}

void TSegmentEditLink::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    const TNodeRef node = NodeOf(index);
    if (auto* box = qobject_cast<QComboBox*>(editor); box && node.Kind == TNodeKind::AudioEntry) {
        // Writes the code of the chosen combo row.
        if (hooks_.SetAudioLanguage) hooks_.SetAudioLanguage(node.Segment, node.Entry, LanguageCode(box->currentIndex()));
    } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
        if (hooks_.SetChapter) hooks_.SetChapter(node.Segment, node.Entry, DaysOfTime(time->time()));
    } else if (auto* style = qobject_cast<TFrame_SetSttFont*>(editor)) {
        if (hooks_.SetSubtitle) hooks_.SetSubtitle(node.Segment, node.Entry, style->Values());
    }
}

QSize TSegmentEditLink::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the recorded row grows, and never below its normal height.
    if (tallRow_.isValid() && index == tallRow_) size.setHeight(std::max(size.height(), tallHeight_));
    return size;
}

void TSegmentEditLink::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    // Selected, enabled rows are drawn as active and without hover, so the selection colour stays
    // the same while an editor holds the focus or the mouse is over it.
    if ((opt.state & QStyle::State_Selected) && (opt.state & QStyle::State_Enabled)) {
        opt.state &= ~QStyle::State_MouseOver;
        opt.state |= QStyle::State_Active;
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

void TSegmentEditLink::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    QRect r = option.rect;
    if (qobject_cast<TFrame_SetSttFont*>(editor)) {
        // The style editor is a row of controls, wider and taller than the
        // entry: it takes the row's height and, where the entry is too
        // narrow, moves left (over the indentation) to show all its controls.
        const QSize hint = editor->sizeHint();
        // Without a view, the cell's right edge stands in for the viewport width.
        const int room = view_ ? view_->viewport()->width() : r.right() + 1;
        // For example, a cell at x 60 and 200 wide, a hint of 500 and 400 of room give width 400.
        // The left edge then moves to max(0, min(60, 0)) = 0.
        const int width = std::min(std::max(r.width(), hint.width()), std::max(room, editor->minimumSizeHint().width()));
        r.setHeight(std::max(r.height(), hint.height()));
        r.setLeft(std::max(0, std::min(r.left(), room - width)));
        r.setWidth(width);
    } else {
        // Other editors are at least 160 pixels wide.
        r.setWidth(std::max(r.width(), 160));
    }
    editor->setGeometry(r);
}

void TSegmentEditLink::finish(QWidget* editor, int direction, bool commit, bool startNext) {
    QWidget* top = editor;
    while (top && !top->property(IndexProperty).isValid()) top = top->parentWidget();
    if (!top) return;
    // A key press and a queued focus-out can both reach finish for one editor; only the first
    // acts.
    if (top->property(FinishedProperty).toBool()) return;
    top->setProperty(FinishedProperty, true);
    const QPersistentModelIndex index = top->property(IndexProperty).value<QPersistentModelIndex>();
    // Read before closeEditor, after which the view removes the editor.
    const bool hadFocus = top->isAncestorOf(QApplication::focusWidget()) || top->hasFocus();
    if (commit) emit commitData(top);
    // Without a commit the model cache is reverted.
    emit closeEditor(top, commit ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
    // With a direction the view moves on from the edited index. Otherwise focus returns to the
    // view only if the editor had it, so focus that went elsewhere stays there.
    if (direction != 0 && index.isValid()) view_->MoveFocusFromEditor(index, direction, startNext);
    else if (hadFocus) view_->setFocus();
}

bool TSegmentEditLink::eventFilter(QObject* object, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return false;
    // Apart from key presses, only the FocusOut of an editor's unfinished top widget matters.
    if (event->type() != QEvent::KeyPress) {
        if (event->type() != QEvent::FocusOut || !widget->property(IndexProperty).isValid() ||
            widget->property(FinishedProperty).toBool())
            return false;
        // Focus moving to another control of the window ends the edit; moving
        // inside the editor, or to its own pop-ups and dialogs, does not.
        QWidget* focus = QApplication::focusWidget();
        // Ignored when focus went nowhere, to another window such as the editor's pop-ups and
        // dialogs, or inside the editor.
        if (!focus || focus->window() != widget->window() || widget->isAncestorOf(focus)) return false;
        // Losing focus commits the time and language editors but reverts the subtitle frame, which
        // commits only through "Save changes".
        const bool commit = !qobject_cast<TFrame_SetSttFont*>(widget);
        // Queued so finish runs after the focus change is delivered. The QPointer skips the call
        // when the editor is already gone.
        QMetaObject::invokeMethod(
            this, [this, editor = QPointer<QWidget>(widget), commit] {
                if (editor) finish(editor, 0, commit, false);
            },
            Qt::QueuedConnection);
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // An open drop-down list handles its own keys.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        // Stops at the editor's top widget, so a combo box outside the editor is not consulted.
        if (auto* box = qobject_cast<QComboBox*>(w); box && box->view() && box->view()->isVisible()) return false;
        if (w->property(IndexProperty).isValid()) break;
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Enter commit, move one row down and start editing there.
        finish(widget, +1, true, true);
        return true;
    case Qt::Key_Escape:
        // Escape reverts and keeps focus on the row.
        finish(widget, 0, false, false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Arrows with Shift, Ctrl or Alt stay with the editor.
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
        // Up and Down commit and move the focus one row without opening the next editor.
        finish(widget, key->key() == Qt::Key_Up ? -1 : +1, true, false);
        return true;
    default: return false;
    }
}

} // namespace kavori::ui
