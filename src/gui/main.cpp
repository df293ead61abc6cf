// kavori: the desktop program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kavori");
    QMainWindow window;
    window.setWindowTitle("Kavori");
    auto* label = new QLabel(QObject::tr("Kavori turns video files into a DVD-Video disc."), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(800, 500);
    window.show();
    return app.exec();
}
