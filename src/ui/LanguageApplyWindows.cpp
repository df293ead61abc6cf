#include "ui/LanguageApplyWindows.h"

#include "ui/About.h"
#include "ui/AddChapter.h"
#include "ui/MainWindow.h"
#include "ui/Options.h"
#include "ui/SearchUpdate.h"
#include "ui/SetSttFont.h"

namespace kavori {

std::vector<std::unique_ptr<QWidget>> CreateTranslatableWindows() {
    std::vector<std::unique_ptr<QWidget>> windows;
    // The main window first, as the program makes it (no log file, no drive scan).
    ui::TMainWindowSetup setup;
    setup.Session.LogFileName.clear();
    setup.Session.ScanDrives = false;
    windows.push_back(std::make_unique<ui::TFrm_KavoriMain>(setup));
    windows.push_back(std::make_unique<TFrm_Options>());
    windows.push_back(std::make_unique<TFrm_AddChapter>());
    windows.push_back(std::make_unique<TFrm_SearchUpdate>());
    windows.push_back(std::make_unique<TFrm_About>());
    windows.push_back(std::make_unique<TFrame_SetSttFont>());
    return windows;
}

} // namespace kavori
