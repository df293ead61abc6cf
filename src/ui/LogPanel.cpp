#include "ui/LogPanel.h"
#include "ui/UiText.h"

#include <QHeaderView>

namespace kavori::ui {

TLogView::TLogView(QWidget* parent) : QTreeView(parent) {
    setObjectName("VTV");
    setAccessibleName(UiTr("Log"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    header()->setStretchLastSection(false);
}

void TLogView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    fitColumns();
}

void TLogView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

void TLogView::fitColumns() {
    if (!model() || model()->columnCount() < 2) return;
    setColumnWidth(0, 100);
    setColumnWidth(1, std::max(20, width() - 100 - 18));
}

} // namespace kavori::ui
