#pragma once
// Every text the windows show goes through one translation hook, keyed by its
// English text (printf-style formats stay formats until filled). Without a
// hook the English text is shown.
#include <QString>

#include <functional>
#include <string>

#include "support/LogEvent.h"

namespace kavori::ui {

using TUiTranslator = std::function<std::string(const std::string& english)>;

void SetUiTranslator(TUiTranslator translator);
std::string UiTranslate(const std::string& english);

// The translated text.
QString UiTr(const char* english);
// The translated format filled with its arguments (the format itself when
// they do not match it).
QString UiFmt(const char* english, const TLogArgs& args);

} // namespace kavori::ui
