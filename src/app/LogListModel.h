#pragma once
// The event log as a two-column list model, newest entry first: column 0
// "When" (the entry's time by the log's date format), column 1
// "Description". New entries are inserted at row 0 as the log reports them.
// Lives on the log's owner thread. QtCore only.
#include <QAbstractTableModel>

namespace kavori {

class TLog;

class TLogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TRole {
        SeverityRole = Qt::UserRole + 1, // TSeverity of the entry (int)
        TimeRole,                        // the entry's time, days since 1899-12-30 (double)
    };
    enum TColumn { ColWhen = 0, ColDescription = 1 };

    explicit TLogListModel(TLog& log, QObject* parent = nullptr);
    ~TLogListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // "When" / "Description"; tool tips "Time when the log entry has been
    // added - most recent first" / "Short description of the logged event".
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void CountChanged(int count);

    TLog& log_;
    int rows_ = 0;
    int listener_ = -1;
};

} // namespace kavori
