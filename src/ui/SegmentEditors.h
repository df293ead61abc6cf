#pragma once
// The in-place editors of the segment tree (`TSegmentEditLink`): a drop-down
// list of languages on audio entries, a time picker on chapter entries and a
// subtitle style editor on subtitle entries. The editors read and commit
// through hooks the main window binds to the project.
//
// Keys inside an editor: Enter commits and moves on to the next entry (which
// is edited when editable); Escape cancels; Up and Down commit and move to the
// previous or next entry, unless a drop-down list is open.
#include <QPointer>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPushButton;
class QSpinBox;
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
};

// The simple subtitle style editor: language, font, size, bold, italic,
// colour, code page and a "Save changes" button that commits.
class TSubtitleStyleEditor : public QWidget {
    Q_OBJECT
public:
    explicit TSubtitleStyleEditor(QWidget* parent = nullptr);
    void SetValue(const TStt& stt);
    TStt Value() const;
    // A dialog of the editor (the colour chooser) is open.
    bool ShowsDialog() const { return showsDialog_; }

signals:
    void SaveRequested();

private:
    TStt stt_;
    QComboBox* language_;
    QFontComboBox* font_;
    QSpinBox* size_;
    QCheckBox* bold_;
    QCheckBox* italic_;
    QPushButton* colour_;
    QComboBox* codePage_;
    int colourValue_ = 0xFFFFFF;
    bool showsDialog_ = false;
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

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void finish(QWidget* editor, int direction, bool commit, bool startNext);

    TSegmentTreeView* view_;
    TSegmentEditHooks hooks_;
};

} // namespace kavori::ui
