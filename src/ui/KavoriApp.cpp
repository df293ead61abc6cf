/*
 * Sets up the Qt application identity and the main window for one program run, then runs the event
 * loop. The running marker is created first and released last, so it spans the main window's whole
 * life. The window's setup carries the arguments, the program and data folders and the folder
 * holding "menubg.jpg".
 */
#include "ui/KavoriApp.h"

#include <QApplication>
#include <QDir>

#include "support/FileUtils.h"
#include "ui/DataPaths.h"
#include "ui/Icons.h"
#include "ui/MainWindow.h"
#include "ui/RunningMarker.h"

namespace kavori::ui {

TKavoriApp::TKavoriApp(const QStringList& arguments) : marker_(std::make_unique<TRunningMarker>()) {
    QApplication::setApplicationName("Kavori");
    QApplication::setWindowIcon(KavoriIcon(TIconRole::App));
    QApplication::setDesktopFileName("kavori");
    TMainWindowSetup setup;
    setup.Arguments = arguments;
    setup.ProgramFolder = QString::fromStdString(ProgramFolder());
    setup.DataFolder = ProgramDataFolder(setup.ProgramFolder);
    // "menubg.jpg" is looked up beside the program, then in the data folder.
    const QString menuFolder = FindDataFolder(setup.ProgramFolder, "menubg.jpg");
    // When "menubg.jpg" is found nowhere, the session falls back to the program folder.
    setup.Session.ProgramFolder = (menuFolder.isEmpty() ? setup.ProgramFolder : menuFolder).toStdString();
    window_ = std::make_unique<TFrm_KavoriMain>(setup);
}

TKavoriApp::~TKavoriApp() {
    // The window is destroyed first, while the running marker still exists.
    window_.reset();
    marker_.reset();
}

int TKavoriApp::Run() {
    window_->show();
    return QApplication::exec();
}

} // namespace kavori::ui
