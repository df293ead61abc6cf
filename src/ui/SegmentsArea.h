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
    QSize minimumSizeHint() const override { return {220, 200}; }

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
