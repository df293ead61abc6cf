#pragma once
// The run-time texts of the main window (see MainWindowTexts.cpp).
#include <QStringList>

namespace kavori::ui {

QStringList MainWindowRunTimeTexts();

} // namespace kavori::ui
