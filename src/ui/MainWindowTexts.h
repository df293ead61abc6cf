#pragma once
// The run-time texts of the main window (see MainWindowTexts.cpp).
#include <QStringList>

namespace kavori::ui {

// The texts, in the table's order (data/texts/main-window.json); read on the
// first call.
QStringList MainWindowRunTimeTexts();

} // namespace kavori::ui
