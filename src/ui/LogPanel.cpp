/*
 * Shows the session log in a flat, single-selection tree view, through a proxy model that passes
 * column captions and hints through UiTr. The proxy is rebuilt on each setModel. Its insert
 * signals keep a view that was scrolled to the top at the top as new rows arrive. Column widths
 * are recomputed on each model change and each resize.
 */
#include "ui/LogPanel.h"
#include "ui/UiText.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScrollBar>

namespace kavori::ui {

TLogView::TLogView(QWidget* parent) : QTreeView(parent) {
    setObjectName("VTV");
    SetTrText(this, "Log", TTextRole::Accessible);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    header()->setStretchLastSection(false);
}

namespace {
// The log's columns with their captions and hints in the current language.
class TTranslatedHeaders : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const QVariant v = QIdentityProxyModel::headerData(section, orientation, role);
        // Only string captions and tool tips are translated; other roles and non-string values
        // pass through unchanged.
        if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && v.typeId() == QMetaType::QString)
            return UiTr(v.toString().toUtf8().constData());
        return v;
    }
};
} // namespace

void TLogView::setModel(QAbstractItemModel* model) {
    // The old proxy goes with the old model. With a null model the view is left with no model at
    // all.
    delete headers_;
    headers_ = nullptr;
    if (model) {
        headers_ = new TTranslatedHeaders(this);
        headers_->setSourceModel(model);
        // The newest entries come in on top: a list shown from its top keeps
        // showing them.
        connect(headers_, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this] { atTop_ = verticalScrollBar()->value() == verticalScrollBar()->minimum(); });
        // atTop_ is set from the scroll bar just before the insert, so a user who scrolled down is
        // not pulled back up.
        connect(headers_, &QAbstractItemModel::rowsInserted, this, [this] {
            if (atTop_) scrollToTop();
        });
    }
    QTreeView::setModel(headers_);
    fitColumns();
}

void TLogView::Retranslate() {
    // Makes the view ask for every horizontal caption again, so they come back through UiTr in the
    // new language.
    if (model()) emit model()->headerDataChanged(Qt::Horizontal, 0, model()->columnCount() - 1);
}

void TLogView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

void TLogView::fitColumns() {
    if (!model() || model()->columnCount() < 2) return;
    setColumnWidth(0, 100);
    // For example, a 500-pixel-wide list gives "Description" 500 - 100 - 18 = 382 pixels; it never
    // drops below 20.
    setColumnWidth(1, std::max(20, width() - 100 - 18));
}

} // namespace kavori::ui
