#pragma once
// Where the program finds its data files ("menubg.jpg", the `lang` folder):
// the folder of the executable first, then the installed data folder
// <prefix>/share/kavori beside its bin folder, then share/kavori below the
// executable's folder (the build tree, where CMake copies data/).
#include <QString>
#include <QStringList>

namespace kavori::ui {

// The folders searched, in order, for a program folder.
QStringList DataFolders(const QString& programFolder);
// The first folder holding `name` (a file or a sub-folder); empty when none.
QString FindDataFolder(const QString& programFolder, const QString& name);
// The data folder of the program: the first existing share/kavori folder, else
// the program folder.
QString ProgramDataFolder(const QString& programFolder);

} // namespace kavori::ui
