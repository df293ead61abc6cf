#pragma once
// The dialog tests: the widget application (ui/UiTestApp.h) and readable
// QString values in test failures.
#include <QString>

#include <ostream>

#include "ui/UiTestApp.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
