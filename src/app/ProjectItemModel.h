#pragma once
// The project as a Qt item model: the segment tree of the main window.
//
//   segment (row k, one per segment)          "%s - (~ %d min.)"
//     Audio (n streams)         row 0          one entry per audio stream
//     Subtitles (n streams)     row 1          one entry per subtitle channel
//     Chapters (n)              row 2          one entry per chapter
//     Source Details            row 3          file type, duration, aspect, ..., streams
//
// Texts come from app/SegmentTexts. The model follows every change of the
// project (segments added, removed, moved; channels, chapters and languages
// edited) with the matching insert / remove / move / data-changed
// notifications, so views keep their selection and expansion. One column.
// Lives on the owner thread of the project. QtCore only.
#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace kavori {

class TProject;
class TKavoriSession;
struct TSessionProgress;

class TProjectItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TNodeKind {
        nkSegment,
        nkAudioGroup,
        nkSubtitlesGroup,
        nkChaptersGroup,
        nkDetailsGroup,
        nkAudioEntry,
        nkSubtitleEntry,
        nkChapterEntry,
        nkDetailEntry,
    };
    Q_ENUM(TNodeKind)

    enum TRole {
        NodeKindRole = Qt::UserRole + 1, // TNodeKind
        SegmentRole,        // index of the node's segment
        EntryRole,          // index of the entry in its group (level 2), group row (level 1), -1 on segments
        RunStateRole,       // TSegmentRunState of a segment (int), during a conversion
        ChapterTimeRole,    // chapter entries: position in days (double); editable except the first
        LanguageRole,       // audio and subtitle entries: two-letter code (QString); editable
        FilePathRole,       // segments and subtitle entries: full path
    };

    // Over a session's project: edits are refused while it converts, and
    // the run state of each segment follows the session's snapshot.
    explicit TProjectItemModel(TKavoriSession& session, QObject* parent = nullptr);
    // Over a bare project (tests, tools).
    explicit TProjectItemModel(TProject& project, QObject* parent = nullptr);
    ~TProjectItemModel() override;

    TProject& Project() const { return project_; }

    // The node of segment `segment` and of entries in it.
    QModelIndex SegmentIndex(int segment) const;
    QModelIndex GroupIndex(int segment, TNodeKind group) const;
    // Segment of any node; -1 for the invalid index.
    int SegmentOf(const QModelIndex& index) const;
    TNodeKind KindOf(const QModelIndex& index) const;

    // A new snapshot: repaints the segments whose run state changed.
    void SetProgress(const TSessionProgress& progress);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Drag and drop: segments move inside the tree ("application/x-kavori-segments");
    // files from outside ("text/uri-list") are added, subtitle files dropped on
    // a node are attached to its segment.
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    struct TNode;
    struct TSegmentNode;
    struct TGroupNode;
    class TObserver;

private:
    friend class TObserver;
    void Rebuild();
    TSegmentNode* SegmentNode(int row) const;
    TGroupNode* GroupNodeOf(const QModelIndex& index) const;  // group of an entry
    TSegmentNode* SegmentNodeOf(const QModelIndex& index) const;
    int GroupCount(const TSegmentNode& node, int group) const;
    void Renumber();
    void SegmentsInserted(int first, int count);
    void SegmentsAboutToBeRemoved(int first, int count);
    void SegmentsRemoved(int first, int count);
    void SegmentsReordered(const std::vector<int>& newOrder);
    void EntriesInserted(int segment, int group, int first, int count);
    void EntriesAboutToBeRemoved(int segment, int group, int first, int count);
    void EntriesRemoved(int segment, int group, int first, int count);
    void EntryChanged(int segment, int group, int entry);
    void GroupTextChanged(int segment, int group);
    void ResetGroup(TSegmentNode& seg, int group, int newCount);
    QString Translate(const std::string& text) const;

    TKavoriSession* session_ = nullptr;
    TProject& project_;
    // One node per shown segment, in row order. Nodes of removed segments
    // stay in the graveyard until the model goes, so that an index still
    // held by a view never points at freed memory.
    std::vector<std::unique_ptr<TSegmentNode>> segments_;
    std::vector<std::unique_ptr<TSegmentNode>> graveyard_;
    std::unique_ptr<TObserver> observer_;
    std::vector<int> runStates_;
    bool pendingRemoval_ = false;  // a removal announced, not reported yet
};

} // namespace kavori
