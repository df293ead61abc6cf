/*
 * Presents the log as a flat two-column Qt table. The model keeps its own row count, rows_, in
 * step with the log through a count listener that the constructor registers and the destructor
 * removes. Each cell is read from the log only when the view asks for it. Growth is announced as
 * rows inserted at the top; any other change of count resets the whole model.
 */
#include "app/LogListModel.h"

#include "support/Log.h"

namespace kavori {

TLogListModel::TLogListModel(TLog& log, QObject* parent) : QAbstractTableModel(parent), log_(log) {
    // Starting from the log's current count lets the view show entries that already exist without
    // any signal being sent.
    rows_ = log_.Count();
    // The listener captures `this`. Its id is kept so that the destructor can unregister it before
    // the model goes away.
    listener_ = log_.AddCountListener([this](int count) { CountChanged(count); });
}

TLogListModel::~TLogListModel() { log_.RemoveCountListener(listener_); }

void TLogListModel::CountChanged(int count) {
    // The new entries take the top indices. For example, growing from 5 to 8 entries inserts rows
    // 0..2.
    if (count > rows_) {
        // New entries are the newest: they go on top.
        beginInsertRows({}, 0, count - rows_ - 1);
        // rows_ changes between begin and end, as Qt's insert protocol requires.
        rows_ = count;
        endInsertRows();
    } else if (count != rows_) {
        beginResetModel();
        rows_ = count;
        endResetModel();
    }
}

int TLogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TLogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TLogListModel::data(const QModelIndex& index, int role) const {
    // Both the model's count and the log's count are checked, so a log that shrinks before the
    // listener fires is never read past its end.
    if (!index.isValid() || index.row() >= rows_ || index.row() >= log_.Count()) return {};
    const TLoggedEvent& entry = log_.Entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tool tip repeats the cell text, so long descriptions can be read in full.
        if (index.column() == ColWhen) return QString::fromStdString(log_.ViewTimeText(index.row()));
        if (index.column() == ColDescription) return QString::fromStdString(entry.Text);
        return {};
    case SeverityRole: return int(entry.Severity);
    case TimeRole: return entry.Time;
    default: return {};
    }
}

QVariant TLogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        if (section == ColWhen) return QStringLiteral("When");
        if (section == ColDescription) return QStringLiteral("Description");
    } else if (role == Qt::ToolTipRole) {
        if (section == ColWhen) return QStringLiteral("Time when the log entry has been added - most recent first");
        if (section == ColDescription) return QStringLiteral("Short description of the logged event");
    }
    return {};
}

} // namespace kavori
