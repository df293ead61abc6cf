#pragma once
// The "Video segments" area of the main window: the segment tree, the narrow
// button bar at its right, the Convert button below it at the right and, at
// the left below the tree, the progress bar and status label of a running
// job. The places follow the designed rules whenever the area is resized.
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace kavori::ui {

class TSegmentTreeView;

class TSegmentsArea : public QWidget {
    Q_OBJECT
public:
    explicit TSegmentsArea(QWidget* parent = nullptr);

    void SetTree(TSegmentTreeView* tree);
    void SetButtonBar(QWidget* bar);
    void SetConvertButton(QToolButton* button);
    void SetProgress(QProgressBar* bar, QLabel* label);

    QSize sizeHint() const override { return {360, 260}; }
    // Room for the caption, a usable tree, the whole button bar beside it and
    // the Convert button below it.
    QSize minimumSizeHint() const override;

    void Relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* caption_;
    TSegmentTreeView* tree_ = nullptr;
    QWidget* bar_ = nullptr;
    QToolButton* convert_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace kavori::ui
