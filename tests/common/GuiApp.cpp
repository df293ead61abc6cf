#include "common/GuiApp.h"

#include <QGuiApplication>

#include <cstdlib>

namespace kavori::test {

void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "kavori-test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
    }
}

} // namespace kavori::test
