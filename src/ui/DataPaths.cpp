/*
 * Lists the candidate data folders for a program folder and picks one: either the first that holds
 * a given name, or the first existing share/kavori folder.
 */
#include "ui/DataPaths.h"

#include <QDir>
#include <QFileInfo>

namespace kavori::ui {

QStringList DataFolders(const QString& programFolder) {
    const QDir program(programFolder);
    return {QDir::cleanPath(program.absolutePath()),
            QDir::cleanPath(program.absoluteFilePath("../share/kavori")),
            QDir::cleanPath(program.absoluteFilePath("share/kavori"))};
}

QString FindDataFolder(const QString& programFolder, const QString& name) {
    for (const QString& folder : DataFolders(programFolder))
        if (QFileInfo::exists(QDir(folder).filePath(name))) return folder;
    return {};
}

QString ProgramDataFolder(const QString& programFolder) {
    const QStringList folders = DataFolders(programFolder);
    // Starts at index 1 because the program folder itself is only the fallback.
    for (int i = 1; i < folders.size(); ++i)
        if (QFileInfo(folders[i]).isDir()) return folders[i];
    return folders.front();
}

} // namespace kavori::ui
