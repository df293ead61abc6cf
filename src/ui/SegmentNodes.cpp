/*
 * Works out what a tree node stands for from its depth and rows alone. Depth counts parents, and
 * SegmentIndexOf climbs to the top-level ancestor. NodeOf takes the group row (the node's own row
 * at depth 1, its parent's row at depth 2) and picks a kind from two parallel tables. NodeEditable
 * then decides from the kind and the entry row only.
 */
#include "ui/SegmentNodes.h"

namespace kavori::ui {

namespace {
// An invalid index gives -1 and a top-level segment gives 0, so a chapter entry (segment, then
// group, then entry) gives 2.
int Depth(QModelIndex index) {
    int depth = -1;
    while (index.isValid()) {
        ++depth;
        index = index.parent();
    }
    return depth;
}
} // namespace

QModelIndex SegmentIndexOf(const QModelIndex& index) {
    QModelIndex i = index;
    while (i.isValid() && i.parent().isValid()) i = i.parent();
    return i;
}

TNodeRef NodeOf(const QModelIndex& index) {
    TNodeRef ref;
    const int depth = Depth(index);
    if (depth < 0) return ref;
    ref.Segment = SegmentIndexOf(index).row();
    if (depth == 0) {
        ref.Kind = TNodeKind::Segment;
        return ref;
    }
    const int group = depth == 1 ? index.row() : index.parent().row();
    static const TNodeKind groups[] = {TNodeKind::AudioGroup, TNodeKind::SubtitlesGroup, TNodeKind::ChaptersGroup,
                                       TNodeKind::DetailsGroup};
    static const TNodeKind entries[] = {TNodeKind::AudioEntry, TNodeKind::SubtitleEntry, TNodeKind::ChapterEntry,
                                        TNodeKind::DetailEntry};
    // Group rows outside 0..3 and depths beyond 2 return a default TNodeRef (Kind None, Segment
    // -1), dropping the segment row already set.
    if (group < 0 || group > 3) return {};
    if (depth == 1) {
        ref.Kind = groups[group];
    } else if (depth == 2) {
        ref.Kind = entries[group];
        ref.Entry = index.row();
    } else {
        return {};
    }
    return ref;
}

bool NodeEditable(const TNodeRef& node) {
    switch (node.Kind) {
    case TNodeKind::AudioEntry:
    case TNodeKind::SubtitleEntry: return true;
    // The chapter at row 0 stays read-only.
    case TNodeKind::ChapterEntry: return node.Entry > 0;
    default: return false;
    }
}

} // namespace kavori::ui
