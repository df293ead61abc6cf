#include "app/ProjectItemModel.h"

#include <QMimeData>
#include <QStringList>

#include "app/KavoriSession.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"

namespace kavori {

struct TProjectItemModel::TShadow {};
class TProjectItemModel::TObserver {};

TProjectItemModel::TProjectItemModel(TKavoriSession& session, QObject* parent)
    : TProjectItemModel(session.Project(), parent) {
    session_ = &session;
}

TProjectItemModel::TProjectItemModel(TProject& project, QObject* parent)
    : QAbstractItemModel(parent), project_(project) {}

TProjectItemModel::~TProjectItemModel() = default;

QModelIndex TProjectItemModel::SegmentIndex(int segment) const { return index(segment, 0); }
QModelIndex TProjectItemModel::GroupIndex(int segment, TNodeKind group) const { return {}; }
int TProjectItemModel::SegmentOf(const QModelIndex& index) const { return -1; }
TProjectItemModel::TNodeKind TProjectItemModel::KindOf(const QModelIndex& index) const { return nkSegment; }
void TProjectItemModel::SetProgress(const TSessionProgress&) {}

QModelIndex TProjectItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= project_.Count()) return {};
    return createIndex(row, column, quintptr(0));
}

QModelIndex TProjectItemModel::parent(const QModelIndex&) const { return {}; }

int TProjectItemModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : project_.Count(); }

int TProjectItemModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TProjectItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return QString::fromStdString(SegmentNodeText(project_.Segment(index.row())));
}

bool TProjectItemModel::setData(const QModelIndex&, const QVariant&, int) { return false; }

Qt::ItemFlags TProjectItemModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

Qt::DropActions TProjectItemModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }
QStringList TProjectItemModel::mimeTypes() const { return {}; }
QMimeData* TProjectItemModel::mimeData(const QModelIndexList&) const { return nullptr; }
bool TProjectItemModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const {
    return false;
}
bool TProjectItemModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) { return false; }

} // namespace kavori
