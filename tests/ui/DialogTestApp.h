#pragma once
// The widget tests need a QApplication (not only a QGuiApplication). The first
// test that needs one creates it on the window-less platform; it lives for
// the rest of the test program.
#include <QApplication>
#include <QString>

#include <ostream>

#include <cstdlib>
#include <stdexcept>

namespace kavori::test {

inline void EnsureWidgetApp() {
    static int argc = 1;
    static char name[] = "kavori-ui-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw std::runtime_error("a window-less QGuiApplication was created before the widget tests ran; "
                                 "widget tests need a QApplication");
    }
}

} // namespace kavori::test

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
