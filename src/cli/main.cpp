// kavori-cli: the headless program. Dispatches to its sub-commands.
#include <QGuiApplication>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/SessionFrontEnd.h"
#include "cli/Terminal.h"

namespace {
// Qt's own notices on standard error; the one about a missing
// XDG_RUNTIME_DIR concerns no file of ours and is left out.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
    if (type == QtDebugMsg) return;
    std::cerr << message.toStdString() << "\n";
}
// The commands that cancel cleanly on Ctrl-C (a conversion, a burn); the
// others (probe, project, the writer list) end at once, as a signal's
// default action ends them.
bool CancelsCleanly(int argc, char** argv) {
    if (argc < 2) return true;
    const std::string first = argv[1];
    return first != "probe" && first != "project" && first != "--list-writers";
}
} // namespace

int main(int argc, char** argv) {
    // Ctrl-C and SIGTERM are heard from the first instant: each stage of a
    // run looks at the flag before it starts.
    std::optional<kavori::cli::InterruptGuard> interrupts;
    if (CancelsCleanly(argc, argv)) interrupts.emplace();
    kavori::cli::TestInterruptAt("start");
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
        kavori::cli::SayError(e.what());
        return kavori::cli::kUsageExit;
    } catch (const std::exception& e) {
        kavori::cli::SayError(e.what());
        return 1;
    }
}
