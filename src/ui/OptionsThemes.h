#pragma once
// The twelve toolbar themes by name. Each is a Qt style with a palette and a
// few style-sheet rules for menus and toolbars; applying one changes the look
// of the whole application at once.
#include <QStringList>

namespace kavori {

// "Default", "Aluminum", "Athen", "Eos", "MonaiXP", "NexosX", "Relifer",
// "SentimoX", "Whidbey", "Zezio", "OfficeXP", "Stripes".
QStringList ThemeNames();
// Applies a theme to the application; an unknown name applies "Default".
// Returns the name applied.
QString ApplyTheme(const QString& name);
// The name last applied ("Default" before any).
QString CurrentTheme();

} // namespace kavori
