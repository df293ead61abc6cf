#include "ui/UiText.h"

namespace kavori::ui {

namespace {
TUiTranslator& translator() {
    static TUiTranslator t;
    return t;
}
} // namespace

void SetUiTranslator(TUiTranslator t) { translator() = std::move(t); }

std::string UiTranslate(const std::string& english) {
    const TUiTranslator& t = translator();
    return t ? t(english) : english;
}

QString UiTr(const char* english) { return QString::fromStdString(UiTranslate(english)); }

QString UiFmt(const char* english, const TLogArgs& args) {
    return QString::fromStdString(FormatOrRaw(UiTranslate(english), args));
}

} // namespace kavori::ui
