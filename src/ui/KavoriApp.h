#pragma once
// The desktop program from process start to end: the running marker, the
// main window made from the program arguments (the files named there are
// added at the first activation), the burn dialog with it, and the event
// loop until the main window closes.
#include <QStringList>

#include <memory>

namespace kavori::ui {

class TFrm_KavoriMain;
class TRunningMarker;

class TKavoriApp {
public:
    // `arguments` without the program path. A QApplication must exist.
    explicit TKavoriApp(const QStringList& arguments);
    ~TKavoriApp();

    TFrm_KavoriMain& MainWindow() { return *window_; }
    // Shows the main window and runs the event loop until it closes.
    int Run();

private:
    std::unique_ptr<TRunningMarker> marker_;
    std::unique_ptr<TFrm_KavoriMain> window_;
};

} // namespace kavori::ui
