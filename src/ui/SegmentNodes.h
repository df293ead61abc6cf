#pragma once
// What a node of the segment tree stands for, read from its place in the
// tree: level 0 is a segment; level 1 its groups in the order Audio,
// Subtitles, Chapters, Source Details; level 2 the entries of a group.
#include <QModelIndex>

namespace kavori::ui {

enum class TNodeKind {
    None,
    Segment,
    AudioGroup,
    SubtitlesGroup,
    ChaptersGroup,
    DetailsGroup,
    AudioEntry,
    SubtitleEntry,
    ChapterEntry,
    DetailEntry,
};

struct TNodeRef {
    TNodeKind Kind = TNodeKind::None;
    int Segment = -1;  // row of the segment node
    int Entry = -1;    // row of an entry in its group (audio stream k, channel, chapter, detail)

    bool IsEntry() const { return Entry >= 0; }
};

TNodeRef NodeOf(const QModelIndex& index);
// The segment node of any node (the node itself for a segment).
QModelIndex SegmentIndexOf(const QModelIndex& index);
// Whether the in-place editor may open on the node (audio and subtitle
// entries, chapters other than the first).
bool NodeEditable(const TNodeRef& node);

} // namespace kavori::ui
