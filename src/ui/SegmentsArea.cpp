/*
 * Lays out the segments area by hand. The constructor makes only the bold caption, and the setters
 * reparent widgets made elsewhere. Relayout places them from the current size on each resize, but
 * does nothing until all five widgets have been given.
 */
#include "ui/SegmentsArea.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "ui/SegmentTree.h"
#include "ui/UiText.h"

namespace kavori::ui {

TSegmentsArea::TSegmentsArea(QWidget* parent) : QWidget(parent) {
    setObjectName("TwSegments");
    SetTrText(this, "Video segments", TTextRole::Accessible);
    caption_ = new QLabel(this);
    SetTrText(caption_, "Video segments");
    caption_->setObjectName("LbSegmentsCaption");
    QFont f = caption_->font();
    f.setBold(true);
    caption_->setFont(f);
}

void TSegmentsArea::SetTree(TSegmentTreeView* tree) {
    tree_ = tree;
    // Setting a widget only reparents it; it is placed at the next resize or Relayout call.
    tree->setParent(this);
}
void TSegmentsArea::SetButtonBar(QWidget* bar) {
    bar_ = bar;
    bar->setParent(this);
}
void TSegmentsArea::SetConvertButton(QToolButton* button) {
    convert_ = button;
    button->setParent(this);
}
void TSegmentsArea::SetProgress(QProgressBar* bar, QLabel* label) {
    progress_ = bar;
    label_ = label;
    bar->setParent(this);
    label->setParent(this);
}

void TSegmentsArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

QSize TSegmentsArea::minimumSizeHint() const {
    if (!tree_ || !bar_ || !convert_) return {220, 200};
    const int capH = caption_->sizeHint().height();
    const QSize c = convert_->minimumSize().expandedTo(convert_->sizeHint());
    const int bWidth = bar_->sizeHint().width();
    const int treeHeight = std::max(80, bar_->sizeHint().height());
    // The 16 covers the 6-pixel gap before the bar and the right margin; the tree is at least as
    // tall as the bar.
    const int width = 8 + std::max(160, c.width() + 100) + bWidth + 16;
    const int height = 4 + capH + 4 + treeHeight + c.height() + 29;
    return {width, height};
}

void TSegmentsArea::Relayout() {
    if (!tree_ || !bar_ || !convert_ || !progress_ || !label_) return;
    const int capH = caption_->sizeHint().height();
    caption_->setGeometry(8, 4, width() - 16, capH);
    const int tLeft = 8, tTop = 4 + capH + 4;
    const QSize c = convert_->minimumSize().expandedTo(convert_->sizeHint());
    const int bWidth = bar_->sizeHint().width();
    const int tWidth = std::max(40, width() - tLeft - bWidth - 16);
    // Example: an area 260 high with a 16-pixel caption and a 30-pixel button gives tTop 24 and a
    // tree 177 high, never below 40.
    const int tHeight = std::max(40, height() - tTop - c.height() - 29);
    tree_->setGeometry(tLeft, tTop, tWidth, tHeight);
    bar_->setGeometry(tLeft + tWidth + 6, tTop, bWidth, bar_->sizeHint().height());
    // The Convert button lines up with the tree's right edge, 14 below it; the progress bar ends 8
    // pixels before the button.
    const int cLeft = tLeft + tWidth - c.width();
    convert_->setGeometry(cLeft, tTop + tHeight + 14, c.width(), c.height());
    const int pTop = tTop + tHeight + 18;
    const int pHeight = 16;
    const int pWidth = std::max(10, cLeft - tLeft - 8);
    progress_->setGeometry(tLeft, pTop, pWidth, pHeight);
    label_->setGeometry(tLeft, pTop + pHeight + 5, pWidth, label_->sizeHint().height());
}

} // namespace kavori::ui
