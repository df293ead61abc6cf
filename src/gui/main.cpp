// kavori: the desktop program.
#include <QApplication>

#include "ui/KavoriApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    kavori::ui::TKavoriApp kavori(arguments);
    return kavori.Run();
}
