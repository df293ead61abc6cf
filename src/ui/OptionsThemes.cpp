/*
 * Keeps a table of named looks, each a Qt style name, a set of palette colours and a style sheet,
 * and applies one of them to the whole application. ApplyTheme finds the row by name with case
 * ignored, falling back to the first row, and swaps the style only when the running one has
 * another name. It then builds the palette from the row's colours, or takes the style's standard
 * palette when the row has none, and sets the palette and the sheet. The name last applied lives
 * in a function-local static that CurrentTheme reads. The platform's style is captured once, on
 * the first ApplyTheme.
 */
#include "ui/OptionsThemes.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace kavori {

namespace {

// Every field is a C string, and an empty one means "not set". Only Window is tested: the other
// palette colours are read only when Window is non-empty.
struct TThemeLook {
    const char* Name;
    const char* Style;     // Qt style; empty: the platform's own
    const char* Window;    // palette colours; empty: the style's standard palette
    const char* Base;
    const char* Button;
    const char* Text;
    const char* Highlight;
    const char* HighlightedText;
    const char* Sheet;     // menus and toolbars
};

// The first row must stay "Default", because ApplyTheme falls back to kThemes[0] for an unknown
// name. Its empty fields restore the start-up style and the standard palette, and its empty sheet
// clears the application style sheet.
const TThemeLook kThemes[] = {
    {"Default", "", "", "", "", "", "", "", ""},
    {"Aluminum", "Fusion", "#d4d6d9", "#f4f5f6", "#c9ccd1", "#1b1d20", "#5a7fa8", "#ffffff",
     "QMenuBar, QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #eef0f2, stop:1 #b9bec5); }"},
    {"Athen", "Fusion", "#efe6d2", "#fbf7ee", "#e3d5b8", "#3b2f1e", "#8c6a3f", "#ffffff",
     "QMenuBar, QToolBar { background: #e3d5b8; border-bottom: 1px solid #b89f74; }"},
    {"Eos", "Fusion", "#353535", "#252525", "#454545", "#e0e0e0", "#2a82da", "#ffffff",
     "QMenuBar, QToolBar { background: #2b2b2b; } QToolTip { color: #e0e0e0; background: #454545; }"},
    {"MonaiXP", "Windows", "#ece9d8", "#ffffff", "#ece9d8", "#000000", "#316ac5", "#ffffff",
     "QMenuBar, QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f6f5ee, stop:1 #d8d2bd); }"},
    {"NexosX", "Fusion", "#2b3a4a", "#1e2934", "#34495e", "#e8eef4", "#4fa3e0", "#0d1620",
     "QMenuBar, QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3d5368, stop:1 #24313e); }"},
    {"Relifer", "Fusion", "#dde8d5", "#f5f9f2", "#cadbbe", "#1f2d16", "#5c8a3a", "#ffffff",
     "QMenuBar, QToolBar { background: #cadbbe; border-bottom: 1px solid #8fae78; }"},
    {"SentimoX", "Fusion", "#e4e0ec", "#f7f5fb", "#d5cfe2", "#241c33", "#7a5fa6", "#ffffff",
     "QMenuBar, QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f1eef7, stop:1 #c9c0dc); }"},
    {"Whidbey", "Windows", "#f7f7f3", "#ffffff", "#e8e6dc", "#000000", "#1e6bb8", "#ffffff",
     "QMenuBar, QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fafaf7, stop:1 #dcd9c8); }"},
    {"Zezio", "Fusion", "#f3e9e1", "#fffaf6", "#ead3c0", "#33200f", "#d2691e", "#ffffff",
     "QMenuBar, QToolBar { background: #ead3c0; border-bottom: 1px solid #c99a74; }"},
    {"OfficeXP", "Windows", "#f0f0f0", "#ffffff", "#dbd8d1", "#000000", "#b6bdd2", "#000000",
     "QMenu { background: #fcfcf9; } QMenu::item:selected { background: #b6bdd2; border: 1px solid #0a246a; }"
     " QMenuBar, QToolBar { background: #dbd8d1; }"},
    {"Stripes", "Fusion", "#e6e6e6", "#ffffff", "#d9d9d9", "#111111", "#4a6fa5", "#ffffff",
     "QMenuBar, QToolBar { background: qlineargradient(spread:repeat, x1:0, y1:0, x2:0, y2:4,"
     " stop:0 #efefef, stop:0.5 #efefef, stop:0.5001 #d6d6d6, stop:1 #d6d6d6); }"},
};

// A function-local static, so the name already reads "Default" before any ApplyTheme.
QString& current() {
    static QString name = QStringLiteral("Default");
    return name;
}

// The style the application started with, for "Default".
QString platformStyle() {
    // Read only on the first call and returned unchanged after that. The first ApplyTheme must
    // therefore run before anything else changes the style. The name is empty when no style exists
    // yet.
    static QString name = QApplication::style() ? QApplication::style()->name() : QString();
    return name;
}

} // namespace

QStringList ThemeNames() {
    QStringList names;
    // Kept in table order, so ThemeNames()[0] is always "Default".
    for (const TThemeLook& t : kThemes) names << QString::fromLatin1(t.Name);
    return names;
}

QString CurrentTheme() { return current(); }

QString ApplyTheme(const QString& name) {
    const QString platform = platformStyle();
    // Starts at the first row so that an unknown name applies it. The loop keeps the matching row
    // with case ignored, e.g. "eos" picks "Eos".
    const TThemeLook* look = &kThemes[0];
    for (const TThemeLook& t : kThemes)
        if (name.compare(QLatin1String(t.Name), Qt::CaseInsensitive) == 0) look = &t;
    // An empty Style means the platform's style; if that is empty too, Fusion is requested below.
    QString styleName = *look->Style ? QString::fromLatin1(look->Style) : platform;
    // The style is replaced only when its name differs, so a second Fusion theme keeps the style
    // object already in use. If the factory returns null, the current style stays.
    if (!QApplication::style() || QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(styleName.isEmpty() ? QStringLiteral("Fusion") : styleName))
            QApplication::setStyle(style);
    }
    QPalette palette = QApplication::style()->standardPalette();
    if (*look->Window) {
        // QPalette(button, window) derives the remaining roles from these two colours. The lines
        // below then overwrite base, alternate base (the window colour 5% lighter), text,
        // highlight and tool tip colours.
        palette = QPalette(QColor(look->Button), QColor(look->Window));
        palette.setColor(QPalette::Base, QColor(look->Base));
        palette.setColor(QPalette::AlternateBase, QColor(look->Window).lighter(105));
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, QColor(look->Text));
        palette.setColor(QPalette::Highlight, QColor(look->Highlight));
        palette.setColor(QPalette::HighlightedText, QColor(look->HighlightedText));
        palette.setColor(QPalette::ToolTipBase, QColor(look->Base));
        palette.setColor(QPalette::ToolTipText, QColor(look->Text));
        // Disabled text uses the text colour at alpha 110 of 255, so it reads as a faded copy of
        // normal text on any background.
        QColor disabled = QColor(look->Text);
        disabled.setAlpha(110);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, disabled);
    }
    // The palette is set even when the style stayed the same, so moving between two Fusion themes
    // still recolours the application.
    QApplication::setPalette(palette);
    // setStyleSheet belongs to QApplication. When the instance is only a QCoreApplication, the
    // sheet is skipped.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(QString::fromLatin1(look->Sheet));
    // Stores the table's spelling, not the caller's, so ApplyTheme("EOS") returns "Eos".
    current() = QString::fromLatin1(look->Name);
    return current();
}

} // namespace kavori
