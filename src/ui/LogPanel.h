#pragma once
// The log panel (`Dkp_Log`): the event log's two-column list, newest entry
// first. "When" is 100 pixels wide; "Description" takes the rest of the list
// width less 18 pixels whenever the list is resized.
#include <QIdentityProxyModel>
#include <QTreeView>

namespace kavori::ui {

class TLogView : public QTreeView {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);
    // Shows the log model (through a proxy that translates the column captions).
    void setModel(QAbstractItemModel* model) override;
    void Retranslate();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumns();
    QIdentityProxyModel* headers_ = nullptr;
    bool atTop_ = true;
};

} // namespace kavori::ui
