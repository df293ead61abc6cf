#pragma once
// The window's images, drawn with QPainter at any size: the button bar, the
// Convert button, the segment tree's node roles, the settings pages and the
// start-up picture. No image files are needed.
#include <QIcon>
#include <QImage>

namespace kavori::ui {

enum class TIconRole {
    App,
    Add,
    Remove,
    ExpandCollapse,
    Up,
    Down,
    Settings,
    ConvertIdle,     // the Convert button while idle
    ConvertRunning,  // ... while a job runs (it reads "Cancel")
    Pause,
    Burn,
    Play,
    Stop,
    Segment,
    SegmentConverted,
    SegmentConverting,
    SegmentWaiting,
    AudioGroup,
    SubtitlesGroup,
    ChaptersGroup,
    DetailsGroup,
    Writer,
    Help,
    About,
    // Settings pages.
    PageGeneral,
    PageLanguage,
    PageChapters,
    PageAuthoring,
    PageTvFormat,
    PageBurning,
    PageSubtitles,
    PageAudio,
    PageEncoding,
};

QIcon KavoriIcon(TIconRole role);
// One rendering of an icon, transparent background.
QImage KavoriIconImage(TIconRole role, int size);
// The start-up picture of the video preview.
QImage StartupPicture();

} // namespace kavori::ui
