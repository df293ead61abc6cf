#pragma once
// The widget application of the window tests (offscreen platform) and the
// fixture clips they add to projects.
#include <filesystem>
#include <functional>
#include <string>

#include "common/GuiApp.h"

namespace kavori::test {

// Creates, once, the QApplication the widget tests run in. Fails the test
// program when a window-less application already exists.
void EnsureWidgetApp();

// Short clips: 4:3 MPEG-4 in AVI with stereo MP3 (2 s) and 16:9 H.264 in MP4
// with AAC (3 s), moving pictures at small sizes.
std::filesystem::path UiClipAvi();
std::filesystem::path UiClipMp4();
// 1 s with a 5.1 AC-3 stream and a 5.1 AAC stream.
std::filesystem::path UiClipSurround();

} // namespace kavori::test
