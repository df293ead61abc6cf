/*
 * Starts one process-wide Qt GUI application on first need and lets tests wait on a condition
 * while the event loop keeps running.
 */
#include "common/GuiApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <cstdlib>

namespace kavori::test {

void EnsureGuiApp() {
    // Static so that argc and argv stay valid for the whole life of the application, as
    // QGuiApplication requires.
    static int argc = 1;
    static char name[] = "kavori-test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        // With 0 as the last argument, a platform already set in the environment is kept.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
    }
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace kavori::test
