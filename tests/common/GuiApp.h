#pragma once
// Text drawing (subtitles, menus) needs a QGuiApplication; tests create one,
// on the window-less platform, the first time they need it. It lives for the
// rest of the test program.
#include <functional>

namespace kavori::test {

void EnsureGuiApp();

// Processes events for `ms` milliseconds, or until `done` holds.
bool WaitUntil(const std::function<bool()>& done, int ms);

} // namespace kavori::test
