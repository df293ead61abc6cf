// kavori-cli: the headless program. Dispatches to its sub-commands.
#include <QGuiApplication>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "cli/Commands.h"

namespace {
// Qt's own notices on standard error; the one about a missing
// XDG_RUNTIME_DIR concerns no file of ours and is left out.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
    if (type == QtDebugMsg) return;
    std::cerr << message.toStdString() << "\n";
}
} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QtMessages);
    // Subtitles and menus are drawn with QtGui: use the window-less platform.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    kavori::cli::ArgList args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    try {
        if (!args.empty()) {
            const std::string& first = args.front();
            kavori::cli::ArgList rest(args.begin() + 1, args.end());
            if (first == "probe") return kavori::cli::RunProbe(rest);
            if (first == "project") return kavori::cli::RunProject(rest);
            if (first == "burn") return kavori::cli::RunBurn(rest);
            if (first == "check") return kavori::cli::RunCheck(rest);
            if (first == "--list-writers") return kavori::cli::RunListWriters(rest);
            if (kavori::cli::IsHelp(first) && args.size() == 1) {
                std::cout << kavori::cli::Usage();
                return 0;
            }
            if (first == "--version" && args.size() == 1) return kavori::cli::RunVersion();
        }
        return kavori::cli::RunConvert(args);
    } catch (const kavori::cli::UsageError& e) {
        std::cerr << "kavori-cli: " << e.what() << "\n";
        return kavori::cli::kUsageExit;
    } catch (const std::exception& e) {
        std::cerr << "kavori-cli: " << e.what() << "\n";
        return 1;
    }
}
