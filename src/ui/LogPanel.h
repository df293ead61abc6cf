#pragma once
// The log panel (`Dkp_Log`): the event log's two-column list, newest entry
// first. "When" is 100 pixels wide; "Description" takes the rest of the list
// width less 18 pixels whenever the list is resized.
#include <QTreeView>

namespace kavori::ui {

class TLogView : public QTreeView {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumns();
};

} // namespace kavori::ui
