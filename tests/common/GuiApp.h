#pragma once
// Text drawing (subtitles, menus) needs a QGuiApplication; tests create one,
// on the window-less platform, the first time they need it. It lives for the
// rest of the test program.
namespace kavori::test {

void EnsureGuiApp();

} // namespace kavori::test
