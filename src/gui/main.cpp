// kavori: the desktop program.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Reports.h"
#include "support/Version.h"
#include "ui/KavoriApp.h"

namespace {

// Printed exactly as is for -h or --help. The options it lists beyond help and version are left in
// the argument list handed to the application object.
const char* const kUsage =
    "usage: kavori [FILE...]\n"
    "       kavori -file FILE [-auto true]\n"
    "       kavori -fl LISTFILE [-auto true]\n"
    "       kavori --help | --version\n"
    "\n"
    "Opens the Kavori window, which turns video files into a DVD-Video folder and burns it.\n"
    "\n"
    "  FILE...        video files to add to the project (those that exist)\n"
    "  -file FILE     add this one file (the other arguments name no files then)\n"
    "  -fl LISTFILE   add every file named on a line of LISTFILE\n"
    "  -auto true     convert at once after the files are added\n"
    "  -co            write the update control file and the language template\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the versions of the program and its libraries and exit\n"
    "\n"
    "An option may begin with \"-\" or \"/\" and take its value after \"=\" (-file=clip.avi).\n"
    "The command-line program kavori-cli converts and burns without a window.\n"
    "See kavori(1) and kavori-cli(1).\n";

// What the program prints before, and instead of, opening a window: no
// display is needed for either.
enum class TEarlyAction { none, help, version };

// Only exact matches count, and the first one found wins: "kavori --version -h" prints the
// version. "/help" or "--help=x" open the window instead.
TEarlyAction EarlyAction(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return TEarlyAction::help;
        if (std::strcmp(argv[i], "--version") == 0) return TEarlyAction::version;
    }
    return TEarlyAction::none;
}

// The first shared line is replaced by "kavori" and the program's version; an empty list prints
// nothing. The exit status is always 0.
int PrintVersion() {
    std::vector<std::string> lines = kavori::VersionLines();
    // The shared version lines begin with the command-line program's name.
    if (!lines.empty()) lines.front() = "kavori " + kavori::ProgramVersionText();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    switch (EarlyAction(argc, argv)) {
    case TEarlyAction::help:
        std::fputs(kUsage, stdout);
        return 0;
    case TEarlyAction::version:
        return PrintVersion();
    case TEarlyAction::none:
        break;
    }
    // QApplication is created only after the early check, so help and version work where no
    // display can be opened.
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    // The first argument is the program path; only what follows is handed on.
    arguments.removeFirst();
    kavori::ui::TKavoriApp kavori(arguments);
    // Run's result becomes the process exit status.
    return kavori.Run();
}
