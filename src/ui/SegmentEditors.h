#pragma once
// The in-place editors of the segment tree (`TSegmentEditLink`): a drop-down
// list of languages on audio entries, a time picker on chapter entries and the
// subtitle style editor (`TFrame_SetSttFont`) on subtitle entries. The editors read and commit
// through hooks the main window binds to the project.
//
// Keys inside an editor: Enter commits and moves on to the next entry (which
// is edited when editable); Escape cancels; Up and Down commit and move to the
// previous or next entry, unless a drop-down list is open. Focus moving to
// another control of the window ends the edit (committing the audio language
// and the chapter time; the subtitle style is committed by its "Save changes"
// button only); the editor's own pop-ups and dialogs do not.
#include <QPointer>

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>
#include <string>

#include "app/Stt.h"
#include "ui/SegmentNodes.h"

namespace kavori::ui {

class TSegmentTreeView;

struct TSegmentEditHooks {
    std::function<std::string(int segment, int k)> AudioLanguage;
    std::function<void(int segment, int k, const std::string& code)> SetAudioLanguage;
    std::function<double(int segment, int index)> ChapterPosition;  // days
    std::function<void(int segment, int index, double position)> SetChapter;
    std::function<TStt(int segment, int index)> Subtitle;
    std::function<void(int segment, int index, const TStt& stt)> SetSubtitle;
    // The subtitle font of the settings (shown for a font that is not installed).
    std::function<QString()> MainFontName;
    // An editor was made (the window applies its language to it).
    std::function<void(QWidget* editor)> EditorCreated;
};

class TSegmentEditLink : public QStyledItemDelegate {
    Q_OBJECT
public:
    TSegmentEditLink(TSegmentTreeView* view, TSegmentEditHooks hooks);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // A selected row is drawn in the active selection colours whether or not
    // the mouse is over it and whether or not the window is active (a dialog
    // just closed), so its text stays readable in every theme.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row of an open subtitle style editor is as tall as the editor.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void finish(QWidget* editor, int direction, bool commit, bool startNext);

    TSegmentTreeView* view_;
    QPersistentModelIndex tallRow_;
    int tallHeight_ = 0;
    TSegmentEditHooks hooks_;
};

} // namespace kavori::ui
