#pragma once
// The window's images: the button bar, the Convert button, the segment tree's
// node roles, the settings pages and the start-up picture. The pictures are
// SVG files of data/icons, compiled into the program as Qt resources
// (":/kavori/icons/NAME.svg") and drawn afresh at every size asked for.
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
// One rendering of a picture of data/icons by its name without ".svg" (for
// example "pages/general"), size by size, transparent background.
QImage IconPictureImage(const QString& name, int size);
// One rendering of an icon, transparent background.
QImage KavoriIconImage(TIconRole role, int size);
// The start-up picture of the video preview.
QImage StartupPicture();

} // namespace kavori::ui
