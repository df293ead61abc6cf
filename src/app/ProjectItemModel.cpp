/*
 * Presents a TProject as a three-level tree for Qt views: top-level rows are segments, each
 * segment has four fixed group rows, and each group has entry rows counted per group. The internal
 * pointer of each index tells the level: null for a segment, the owning TSegmentNode for a group,
 * and a TGroupNode for an entry, so index() and parent() find positions without searching. The
 * embedded TObserver passes project change callbacks to private handlers, which keep segments_ and
 * each group's Count in step and wrap every change in the matching begin/end notifications.
 * Removed segment nodes move to graveyard_ with Row -1 instead of being freed. Drag and drop moves
 * segments through TProject::MoveTo or adds dropped local files.
 */
#include "app/ProjectItemModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include <array>
#include <set>

#include "app/KavoriSession.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"

namespace kavori {

namespace {
// Number of group rows under each segment: audio, subtitles, chapters and source details, in that
// row order, which GroupCount, KindOf and GroupIndex all assume.
constexpr int kGroups = 4;
// Dragged segment rows travel under this type as a sequence of qint32 values written with
// QDataStream, and dropMimeData reads them back.
const char* const kSegmentsMime = "application/x-kavori-segments";
const char* const kUriListMime = "text/uri-list";
} // namespace

// Index pointers: a segment's index carries no pointer; a group's index
// carries its segment's node; an entry's index carries its group's node.
struct TProjectItemModel::TNode {
    // Level tells which derived node a TNode* really is: 0 for TSegmentNode, 1 for TGroupNode;
    // every static_cast in the model relies on it.
    explicit TNode(int level) : Level(level) {}
    int Level;
};

// One per group row of a segment; its address is the internal pointer of that group's entry
// indexes, so it must stay at a fixed address while such indexes exist.
struct TProjectItemModel::TGroupNode : TNode {
    TGroupNode() : TNode(1) {}
    TSegmentNode* Segment = nullptr;
    int Group = 0;
    // Changed only inside begin/end insert or remove pairs, so between an AboutToBeRemoved
    // callback and its Removed callback it still holds the old count.
    int Count = 0;  // rows shown
};

// Groups is a fixed array inside the node, so each group keeps its address for as long as its
// segment node lives, including after the node moves to the graveyard.
struct TProjectItemModel::TSegmentNode : TNode {
    TSegmentNode() : TNode(0) {
        // Back-links each group to this node and to its own row, so parent() of an entry can
        // rebuild the group index from the group alone.
        for (int g = 0; g < kGroups; ++g) {
            Groups[size_t(g)].Segment = this;
            Groups[size_t(g)].Group = g;
        }
    }
    // Renumber keeps it equal to the node's position in segments_; the -1 lets parent(),
    // rowCount() and data() reject indexes that still point at graveyard nodes.
    int Row = -1;  // -1 once removed
    std::array<TGroupNode, kGroups> Groups;
};

// Adapter registered with the project; it converts TSegmentGroup to the int group row and calls
// the model's private handlers, which it can reach as a friend.
class TProjectItemModel::TObserver : public TProjectObserver {
public:
    explicit TObserver(TProjectItemModel& model) : model_(model) {}
    void SegmentsInserted(int first, int count) override { model_.SegmentsInserted(first, count); }
    void SegmentsAboutToBeRemoved(int first, int count) override { model_.SegmentsAboutToBeRemoved(first, count); }
    void SegmentsRemoved(int first, int count) override { model_.SegmentsRemoved(first, count); }
    void SegmentsReordered(const std::vector<int>& newOrder) override { model_.SegmentsReordered(newOrder); }
    void EntriesInserted(int segment, TSegmentGroup group, int first, int count) override {
        model_.EntriesInserted(segment, int(group), first, count);
    }
    void EntriesAboutToBeRemoved(int segment, TSegmentGroup group, int first, int count) override {
        model_.EntriesAboutToBeRemoved(segment, int(group), first, count);
    }
    void EntriesRemoved(int segment, TSegmentGroup group, int first, int count) override {
        model_.EntriesRemoved(segment, int(group), first, count);
    }
    void EntryChanged(int segment, TSegmentGroup group, int entry) override {
        model_.EntryChanged(segment, int(group), entry);
    }

private:
    TProjectItemModel& model_;
};

// Delegates to the project constructor, then records the session; data() and dropMimeData check
// session_ to choose translation and the file-adding path.
TProjectItemModel::TProjectItemModel(TKavoriSession& session, QObject* parent)
    : TProjectItemModel(session.Project(), parent) {
    session_ = &session;
}

// Nodes are built before the observer is registered, so the first callback finds segments_ already
// matching the project.
TProjectItemModel::TProjectItemModel(TProject& project, QObject* parent)
    : QAbstractItemModel(parent), project_(project), observer_(std::make_unique<TObserver>(*this)) {
    Rebuild();
    project_.AddObserver(observer_.get());
}

// Unregisters so the project stops calling the observer; observer_ frees the observer object
// afterwards.
TProjectItemModel::~TProjectItemModel() { project_.RemoveObserver(observer_.get()); }

QString TProjectItemModel::Translate(const std::string& text) const { return QString::fromStdString(text); }

// Reads row counts from the project: audio streams, subtitle items, chapter items, and for the
// details group the stream count plus five. Returns 0 for a node whose Row is outside the
// project's range, such as a graveyard node.
int TProjectItemModel::GroupCount(const TSegmentNode& node, int group) const {
    if (node.Row < 0 || node.Row >= project_.Count()) return 0;
    const TSegmentData& seg = project_.Segment(node.Row);
    switch (group) {
    case 0: return seg.AudioStreamCount();
    case 1: return seg.Subtitles.Count();
    case 2: return seg.Chapters.Count();
    default: return int(seg.Streams.size()) + 5;
    }
}

// Moves every existing node to the graveyard and builds a fresh node per project segment with
// counts read from the project. Old indexes become stale, so callers wrap it in a model reset, as
// SegmentsReordered does, or call it before any view exists, as the constructor does.
void TProjectItemModel::Rebuild() {
    for (auto& node : segments_) {
        node->Row = -1;
        graveyard_.push_back(std::move(node));
    }
    segments_.clear();
    for (int i = 0; i < project_.Count(); ++i) {
        auto node = std::make_unique<TSegmentNode>();
        node->Row = i;
        for (int g = 0; g < kGroups; ++g) node->Groups[size_t(g)].Count = GroupCount(*node, g);
        segments_.push_back(std::move(node));
    }
}

// Restores the invariant segments_[i]->Row == i after any insertion, erase or reorder.
void TProjectItemModel::Renumber() {
    for (size_t i = 0; i < segments_.size(); ++i) segments_[i]->Row = int(i);
}

// Bounds-checked lookup that returns nullptr for a row outside segments_.
TProjectItemModel::TSegmentNode* TProjectItemModel::SegmentNode(int row) const {
    return row >= 0 && row < int(segments_.size()) ? segments_[size_t(row)].get() : nullptr;
}

// Follows the internal pointer: null means the index is a segment, looked up by row; a level-0
// node means a group under that segment; a group node means an entry. Indexes from other models
// yield nullptr.
TProjectItemModel::TSegmentNode* TProjectItemModel::SegmentNodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    auto* node = static_cast<TNode*>(index.internalPointer());
    if (!node) return SegmentNode(index.row());
    if (node->Level == 0) return static_cast<TSegmentNode*>(node);
    return static_cast<TGroupNode*>(node)->Segment;
}

// Non-null only for entry indexes, whose pointer is a group node.
TProjectItemModel::TGroupNode* TProjectItemModel::GroupNodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    auto* node = static_cast<TNode*>(index.internalPointer());
    return node && node->Level == 1 ? static_cast<TGroupNode*>(node) : nullptr;
}

QModelIndex TProjectItemModel::SegmentIndex(int segment) const { return index(segment, 0); }

// Turns a group kind into its row by offset from nkAudioGroup, e.g. nkChaptersGroup (3) -
// nkAudioGroup (1) = row 2; kinds other than the four group kinds give an invalid index.
QModelIndex TProjectItemModel::GroupIndex(int segment, TNodeKind group) const {
    int row = group - nkAudioGroup;
    if (row < 0 || row >= kGroups) return {};
    return index(row, 0, SegmentIndex(segment));
}

// Returns the node's current Row, so an index whose segment has been removed gives -1.
int TProjectItemModel::SegmentOf(const QModelIndex& index) const {
    TSegmentNode* node = SegmentNodeOf(index);
    return node ? node->Row : -1;
}

// Invalid indexes also report nkSegment, so callers that must exclude them check validity first,
// as mimeData does. A group's kind comes from its row, e.g. row 1 gives nkAudioGroup + 1 =
// nkSubtitlesGroup.
TProjectItemModel::TNodeKind TProjectItemModel::KindOf(const QModelIndex& index) const {
    if (!index.isValid()) return nkSegment;
    auto* node = static_cast<TNode*>(index.internalPointer());
    if (!node) return nkSegment;
    if (node->Level == 0) return TNodeKind(nkAudioGroup + index.row());
    switch (static_cast<TGroupNode*>(node)->Group) {
    case 0: return nkAudioEntry;
    case 1: return nkSubtitleEntry;
    case 2: return nkChapterEntry;
    default: return nkDetailEntry;
    }
}

// Queries one state per shown segment and emits dataChanged for each segment whose state differs
// from the stored one. Rows beyond the old vector compare against None, so the first snapshot
// repaints only segments that are not in None. The stored vector is replaced before each emission,
// so views that read RunStateRole while handling the signal already see the new state.
void TProjectItemModel::SetProgress(const TSessionProgress& progress) {
    std::vector<int> states;
    for (int i = 0; i < int(segments_.size()); ++i) states.push_back(int(progress.SegmentState(i)));
    for (int i = 0; i < int(states.size()); ++i) {
        int old = size_t(i) < runStates_.size() ? runStates_[size_t(i)] : int(TSegmentRunState::None);
        if (old != states[size_t(i)]) {
            runStates_ = states;
            QModelIndex at = index(i, 0);
            emit dataChanged(at, at, {RunStateRole, Qt::DecorationRole});
        }
    }
    runStates_ = states;
}

// A root parent gives a segment index with a null pointer, a segment parent gives one of the four
// group indexes carrying the segment node, and a group parent gives an entry index carrying that
// group node. Only column 0 exists.
QModelIndex TProjectItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= int(segments_.size())) return {};
        return createIndex(row, 0, nullptr);
    }
    // Indexes of other models are rejected before their internal pointer is read as a TNode.
    if (parent.model() != this) return {};
    auto* node = static_cast<TNode*>(parent.internalPointer());
    if (!node) {
        TSegmentNode* seg = SegmentNode(parent.row());
        if (!seg || row >= kGroups) return {};
        return createIndex(row, 0, static_cast<TNode*>(seg));
    }
    if (node->Level == 0) {
        auto* seg = static_cast<TSegmentNode*>(node);
        if (parent.row() < 0 || parent.row() >= kGroups) return {};
        TGroupNode& group = seg->Groups[size_t(parent.row())];
        // Bounded by the announced Count, not by the project, so index() agrees with rowCount()
        // while a change is pending.
        if (row >= group.Count) return {};
        return createIndex(row, 0, static_cast<TNode*>(&group));
    }
    return {};  // entries have no children
}

// Inverts index(): a group's parent is rebuilt from its segment node's Row, and an entry's parent
// is rebuilt from the group's back-link with row Group. Returns the root when the segment node is
// in the graveyard (Row -1).
QModelIndex TProjectItemModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.model() != this) return {};
    auto* node = static_cast<TNode*>(child.internalPointer());
    if (!node) return {};
    if (node->Level == 0) {
        auto* seg = static_cast<TSegmentNode*>(node);
        if (seg->Row < 0) return {};
        return createIndex(seg->Row, 0, nullptr);
    }
    auto* group = static_cast<TGroupNode*>(node);
    if (group->Segment->Row < 0) return {};
    return createIndex(group->Group, 0, static_cast<TNode*>(group->Segment));
}

// A live segment always has four groups, and a group reports its announced Count; entries and
// graveyard segments report no rows.
int TProjectItemModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(segments_.size());
    if (parent.model() != this || parent.column() != 0) return 0;
    auto* node = static_cast<TNode*>(parent.internalPointer());
    if (!node) return SegmentNode(parent.row()) ? kGroups : 0;
    if (node->Level == 0) {
        auto* seg = static_cast<TSegmentNode*>(node);
        if (seg->Row < 0 || parent.row() < 0 || parent.row() >= kGroups) return 0;
        return seg->Groups[size_t(parent.row())].Count;
    }
    return 0;
}

int TProjectItemModel::columnCount(const QModelIndex& parent) const { return 1; }

// Resolves the segment once and reads the project afresh for every role, so only row counts are
// cached in the nodes. Stale indexes and entries past the project's current counts get an empty
// QVariant. Non-display roles are answered in the first switch, and DisplayRole falls through to
// the SegmentTexts builders.
QVariant TProjectItemModel::data(const QModelIndex& index, int role) const {
    TSegmentNode* segNode = SegmentNodeOf(index);
    if (!segNode || segNode->Row < 0 || segNode->Row >= project_.Count()) return {};
    const int segment = segNode->Row;
    const TSegmentData& seg = project_.Segment(segment);
    const TNodeKind kind = KindOf(index);
    // For a group index this is the group row and for a segment its segment row; EntryRole turns
    // the segment case into -1.
    const int entry = index.row();
    TTranslateFn tr;
    if (session_) tr = [this](const std::string& text) { return text; };

    switch (role) {
    case NodeKindRole: return int(kind);
    case SegmentRole: return segment;
    case EntryRole: return kind == nkSegment ? -1 : entry;
    case RunStateRole:
        // Only segment rows carry a run state; every other node, and any segment beyond the last
        // snapshot, reports None.
        return kind == nkSegment && size_t(segment) < runStates_.size() ? runStates_[size_t(segment)]
                                                                         : int(TSegmentRunState::None);
    case FilePathRole:
        if (kind == nkSegment) return QString::fromStdString(seg.File);
        if (kind == nkSubtitleEntry && entry < seg.Subtitles.Count())
            return QString::fromStdString(seg.Subtitles.Items(entry).File);
        return {};
    case ChapterTimeRole:
        if (kind == nkChapterEntry && entry < seg.Chapters.Count()) return seg.Chapters.Items(entry);
        return {};
    case LanguageRole:
    // EditRole shares this branch so editors start from the language; for chapters only EditRole
    // yields the position, while LanguageRole gives nothing.
    case Qt::EditRole:
        if (kind == nkAudioEntry) {
            // The audio entry row is first mapped to a stream index, because Languages is indexed
            // by stream, not by audio entry.
            int s = seg.AudioStreamIndex(entry);
            if (s >= 0 && size_t(s) < seg.Languages.size()) return QString::fromStdString(seg.Languages[size_t(s)]);
            return {};
        }
        if (kind == nkSubtitleEntry && entry < seg.Subtitles.Count())
            return QString::fromStdString(seg.Subtitles.Items(entry).Language);
        if (role == Qt::EditRole && kind == nkChapterEntry && entry < seg.Chapters.Count())
            return seg.Chapters.Items(entry);
        return {};
    case Qt::ToolTipRole:
        if (kind == nkSegment) return QString::fromStdString(seg.File);
        return {};
    case Qt::DisplayRole:
        break;
    default: return {};
    }

    switch (kind) {
    case nkSegment: return QString::fromStdString(SegmentNodeText(seg, tr));
    case nkAudioGroup: return QString::fromStdString(AudioGroupText(seg, tr));
    case nkSubtitlesGroup: return QString::fromStdString(SubtitlesGroupText(seg, tr));
    case nkChaptersGroup: return QString::fromStdString(ChaptersGroupText(seg, tr));
    case nkDetailsGroup: return QString::fromStdString(SourceDetailsGroupText(tr));
    case nkAudioEntry:
        return entry < seg.AudioStreamCount() ? QString::fromStdString(AudioEntryText(seg, entry)) : QVariant();
    case nkSubtitleEntry:
        return entry < seg.Subtitles.Count() ? QString::fromStdString(SubtitleEntryText(seg.Subtitles.Items(entry)))
                                             : QVariant();
    case nkChapterEntry:
        return entry < seg.Chapters.Count()
                   ? QString::fromStdString(ChapterEntryText(entry, seg.Chapters.Items(entry)))
                   : QVariant();
    // Builds every detail line and picks the requested row; a row past the list gives an empty
    // value.
    case nkDetailEntry: {
        std::vector<std::string> lines = DetailTexts(seg, tr);
        return size_t(entry) < lines.size() ? QString::fromStdString(lines[size_t(entry)]) : QVariant();
    }
    }
    return {};
}

// Gated by flags(), so nothing is written while converting or on the first chapter entry. The
// write goes to the project, and the project's success result is returned; this method emits no
// signal itself.
bool TProjectItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!(flags(index) & Qt::ItemIsEditable)) return false;
    const int segment = SegmentOf(index);
    const int entry = index.row();
    switch (KindOf(index)) {
    case nkAudioEntry:
        if (role != Qt::EditRole && role != LanguageRole) return false;
        return project_.SetAudioLanguage(segment, entry, value.toString().toStdString());
    case nkSubtitleEntry: {
        if (role != Qt::EditRole && role != LanguageRole) return false;
        // Copies the current subtitle so every other attribute is passed back unchanged and only
        // the language is replaced; the font size is passed as a string.
        const TStt stt = project_.Segment(segment).Subtitles.Items(entry);
        return project_.ChangeSubtitle(segment, entry, value.toString().toStdString(), stt.FontName,
                                       std::to_string(stt.FontSize), stt.Style, stt.Colour, stt.CodePage);
    }
    case nkChapterEntry: {
        if (role != Qt::EditRole && role != ChapterTimeRole) return false;
        bool ok = false;
        // A value that does not convert to a number is refused before it reaches the project.
        double position = value.toDouble(&ok);
        return ok && project_.ChangeChapter(segment, entry, position);
    }
    default: return false;
    }
}

// Every valid node accepts drops, so files can land on any node, and the root accepts drops
// between segments. While converting, segments can't be dragged and entries can't be edited; the
// first chapter entry (row 0) is never editable.
Qt::ItemFlags TProjectItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    const bool converting = project_.Converting;
    switch (KindOf(index)) {
    case nkSegment:
        if (!converting) f |= Qt::ItemIsDragEnabled;
        break;
    case nkAudioEntry:
    case nkSubtitleEntry:
        if (!converting) f |= Qt::ItemIsEditable;
        break;
    case nkChapterEntry:
        if (!converting && index.row() > 0) f |= Qt::ItemIsEditable;
        break;
    default: break;
    }
    // Relies on all entry kinds following the group kinds in TNodeKind.
    if (KindOf(index) >= nkAudioEntry) f |= Qt::ItemNeverHasChildren;
    return f;
}

// --- changes of the project ---

void TProjectItemModel::SegmentsInserted(int first, int count) {
    // Inserts empty nodes at rows first..first+count-1 inside the insert notification, renumbers,
    // then reads group counts from the project, which already holds the new segments. Example:
    // first 2 and count 3 on 4 segments makes rows 2 to 4 new and moves old rows 2 and 3 to 5 and
    // 6.
    if (count <= 0) return;
    beginInsertRows({}, first, first + count - 1);
    for (int i = 0; i < count; ++i)
        segments_.insert(segments_.begin() + first + i, std::make_unique<TSegmentNode>());
    Renumber();
    for (int i = first; i < first + count; ++i)
        for (int g = 0; g < kGroups; ++g)
            segments_[size_t(i)]->Groups[size_t(g)].Count = GroupCount(*segments_[size_t(i)], g);
    endInsertRows();
}

// Opens the row removal while the nodes are still present, so views can still resolve their
// indexes; pendingRemoval_ tells SegmentsRemoved that the begin call has already been sent.
void TProjectItemModel::SegmentsAboutToBeRemoved(int first, int count) {
    if (count <= 0 || first < 0 || first + count > int(segments_.size())) return;
    beginRemoveRows({}, first, first + count - 1);
    pendingRemoval_ = true;
}

// Moves the removed nodes to the graveyard with Row -1, so existing indexes stay dereferenceable
// but are treated as stale. It then erases them, renumbers and closes the removal. runStates_ is
// trimmed so it never covers more rows than exist.
void TProjectItemModel::SegmentsRemoved(int first, int count) {
    if (count <= 0 || first < 0 || first + count > int(segments_.size())) return;
    // A removal the project did not announce is announced now.
    if (!pendingRemoval_) beginRemoveRows({}, first, first + count - 1);
    pendingRemoval_ = false;
    for (int i = first; i < first + count; ++i) {
        segments_[size_t(i)]->Row = -1;
        graveyard_.push_back(std::move(segments_[size_t(i)]));
    }
    segments_.erase(segments_.begin() + first, segments_.begin() + first + count);
    Renumber();
    endRemoveRows();
    if (runStates_.size() > segments_.size()) runStates_.resize(segments_.size());
}

// A newOrder whose size differs from the node count is handled as a full reset. Otherwise
// newOrder[i] is the old row now shown at row i, and it is inverted to find each old row's new
// position, e.g. newOrder {2,0,1} gives newRowOfOld {1,2,0}.
void TProjectItemModel::SegmentsReordered(const std::vector<int>& newOrder) {
    if (newOrder.size() != segments_.size()) {
        beginResetModel();
        Rebuild();
        endResetModel();
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOfOld(newOrder.size());
    for (size_t i = 0; i < newOrder.size(); ++i) newRowOfOld[size_t(newOrder[i])] = int(i);
    // Indexes of segments move with them; indexes of their children keep
    // their node pointers, which move along.
    QModelIndexList from, to;
    for (const QModelIndex& old : persistentIndexList()) {
        // Only segment indexes (null pointer) are remapped; group and entry indexes keep pointing
        // at nodes that move with their segment, and parent() reads the new Row from those nodes.
        if (old.internalPointer() || old.row() < 0 || old.row() >= int(newRowOfOld.size())) continue;
        from.push_back(old);
        to.push_back(createIndex(newRowOfOld[size_t(old.row())], old.column(), nullptr));
    }
    std::vector<std::unique_ptr<TSegmentNode>> reordered;
    // Moves ownership only; no node is destroyed, so the pointers in existing indexes stay valid.
    for (int old : newOrder) reordered.push_back(std::move(segments_[size_t(old)]));
    segments_ = std::move(reordered);
    Renumber();
    // Persistent indexes are updated before layoutChanged, as Qt's layout change protocol
    // requires.
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Ignores reports for unknown segments or groups. For non-chapter groups the new rows are inserted
// under the group index, and then the group header is repainted because its text reflects the
// group's contents.
void TProjectItemModel::EntriesInserted(int segment, int group, int first, int count) {
    TSegmentNode* seg = SegmentNode(segment);
    if (!seg || count <= 0 || group < 0 || group >= kGroups) return;
    if (group == int(TSegmentGroup::Chapters)) {
        // Chapter entries are numbered by their row: the entries after the
        // change show other texts, so the group is shown again as a whole.
        ResetGroup(*seg, group, seg->Groups[size_t(group)].Count + count);
        return;
    }
    // Same index that index(group, 0, SegmentIndex(segment)) would build: row = group, pointer =
    // segment node.
    QModelIndex parent = createIndex(group, 0, static_cast<TNode*>(seg));
    beginInsertRows(parent, first, first + count - 1);
    seg->Groups[size_t(group)].Count += count;
    endInsertRows();
    GroupTextChanged(segment, group);
}

void TProjectItemModel::EntriesAboutToBeRemoved(int segment, int group, int first, int count) {
    TSegmentNode* seg = SegmentNode(segment);
    // Chapter removals get no early notification, because EntriesRemoved replaces the whole
    // chapter group instead.
    if (!seg || count <= 0 || group < 0 || group >= kGroups || group == int(TSegmentGroup::Chapters)) return;
    TGroupNode& node = seg->Groups[size_t(group)];
    // An out-of-range report opens no removal, so pendingRemoval_ stays false and EntriesRemoved
    // must check the range itself.
    if (first < 0 || first + count > node.Count) return;
    beginRemoveRows(createIndex(group, 0, static_cast<TNode*>(seg)), first, first + count - 1);
    pendingRemoval_ = true;
}

// Repeats the range check against the unchanged Count. For chapters the group is emptied and
// refilled with the reduced count, e.g. 5 chapters with 2 removed are reset to 3 rows.
void TProjectItemModel::EntriesRemoved(int segment, int group, int first, int count) {
    TSegmentNode* seg = SegmentNode(segment);
    if (!seg || count <= 0 || group < 0 || group >= kGroups) return;
    TGroupNode& node = seg->Groups[size_t(group)];
    if (first < 0 || first + count > node.Count) return;
    if (group == int(TSegmentGroup::Chapters)) {
        ResetGroup(*seg, group, node.Count - count);
        return;
    }
    if (!pendingRemoval_) beginRemoveRows(createIndex(group, 0, static_cast<TNode*>(seg)), first, first + count - 1);
    pendingRemoval_ = false;
    node.Count -= count;
    endRemoveRows();
    GroupTextChanged(segment, group);
}

// Repaints one entry only; the group header is not refreshed, because a changed entry leaves the
// count unchanged.
void TProjectItemModel::EntryChanged(int segment, int group, int entry) {
    TSegmentNode* seg = SegmentNode(segment);
    if (!seg || group < 0 || group >= kGroups || entry < 0 || entry >= seg->Groups[size_t(group)].Count) return;
    QModelIndex at = createIndex(entry, 0, static_cast<TNode*>(&seg->Groups[size_t(group)]));
    emit dataChanged(at, at);
    // The numbering of later chapter entries does not change; the texts
    // that follow the entry (none) neither.
}

// Repaints the group header row, whose text depends on the group's contents.
void TProjectItemModel::GroupTextChanged(int segment, int group) {
    TSegmentNode* seg = SegmentNode(segment);
    if (!seg) return;
    QModelIndex groupIndex = createIndex(group, 0, static_cast<TNode*>(seg));
    emit dataChanged(groupIndex, groupIndex);
}

// Announces removal of all current rows and then insertion of newCount rows, because chapter rows
// are numbered and every following text may differ; selection and expansion inside the group are
// lost. Example: Count 4 to newCount 5 removes rows 0 to 3, then inserts rows 0 to 4.
void TProjectItemModel::ResetGroup(TSegmentNode& seg, int group, int newCount) {
    TGroupNode& node = seg.Groups[size_t(group)];
    QModelIndex parent = createIndex(group, 0, static_cast<TNode*>(&seg));
    if (node.Count > 0) {
        beginRemoveRows(parent, 0, node.Count - 1);
        node.Count = 0;
        endRemoveRows();
    }
    if (newCount > 0) {
        beginInsertRows(parent, 0, newCount - 1);
        node.Count = newCount;
        endInsertRows();
    }
    GroupTextChanged(seg.Row, group);
}

// --- drag and drop ---

Qt::DropActions TProjectItemModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

QStringList TProjectItemModel::mimeTypes() const { return {kSegmentsMime, kUriListMime}; }

// Collects the distinct segment rows among the dragged indexes in ascending order (std::set) and
// writes them as qint32; group and entry indexes are left out. Returns nullptr when no segment is
// among them.
QMimeData* TProjectItemModel::mimeData(const QModelIndexList& indexes) const {
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && KindOf(index) == nkSegment) rows.insert(index.row());
    if (rows.empty()) return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (int row : rows) out << qint32(row);
    auto* mime = new QMimeData;
    mime->setData(kSegmentsMime, bytes);
    return mime;
}

// Accepts the model's own segment data or any URLs, whatever the position or action; nothing is
// accepted while the project converts.
bool TProjectItemModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent) const {
    if (!data || project_.Converting) return false;
    return data->hasFormat(kSegmentsMime) || data->hasUrls();
}

// Segment data is decoded back into a row set and moved with MoveTo, which takes a target segment
// and whether to place the selection after it. For URL drops only local files are kept; they are
// added through the session when there is one, otherwise through the project, aimed at the segment
// under the drop, or -1 at the root.
bool TProjectItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // IgnoreAction is reported as handled without changing anything.
    if (action == Qt::IgnoreAction) return true;
    if (data->hasFormat(kSegmentsMime)) {
        std::set<int> selection;
        QByteArray bytes = data->data(kSegmentsMime);
        QDataStream in(&bytes, QIODevice::ReadOnly);
        while (!in.atEnd()) {
            qint32 r = 0;
            in >> r;
            selection.insert(int(r));
        }
        const int count = project_.Count();
        if (count == 0) return false;
        if (parent.isValid()) {
            // Onto a segment: before it; onto a child: after its segment.
            int target = SegmentOf(parent);
            bool after = KindOf(parent) != nkSegment;
            // A negative MoveTo result counts as failure.
            return project_.MoveTo(selection, target, after) >= 0;
        }
        // A drop past the end, or with no row, places the selection after the last segment.
        if (row < 0 || row >= count) return project_.MoveTo(selection, count - 1, true) >= 0;
        // Between rows: before `row`, or after the row above when `row` is
        // itself dragged.
        int target = row;
        while (target < count && selection.count(target)) ++target;
        // Example: rows 2 and 3 dragged and dropped at row 2 makes target skip to 4, placing the
        // selection before segment 4; if row 4 does not exist, the search goes up from row 1 and
        // places it after row 1.
        if (target < count) return project_.MoveTo(selection, target, false) >= 0;
        target = row - 1;
        while (target >= 0 && selection.count(target)) --target;
        // When every row from row-1 down to 0 is also dragged, there is no target and the drop
        // fails.
        return target >= 0 && project_.MoveTo(selection, target, true) >= 0;
    }
    std::vector<std::string> files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    if (files.empty()) return false;
    int segment = parent.isValid() ? SegmentOf(parent) : -1;
    if (session_) session_->AddFiles(files, segment);
    else project_.DropFiles(segment, files);
    return true;
}

} // namespace kavori
