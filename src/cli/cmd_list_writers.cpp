// kavori-cli --list-writers: the writers found, each with its drive letter.
#include <iostream>

#include "app/Reports.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"

namespace kavori::cli {

int RunListWriters(const ArgList& args) {
    for (const std::string& a : args) {
        // The first argument decides: help or --version returns at once, and anything else is an
        // unknown argument, so the command takes no options at all.
        if (IsHelp(a)) {
            std::cout << "usage: kavori-cli --list-writers\n";
            return 0;
        }
        if (a == "--version") return RunVersion();
        SayError("unknown argument \"" + a + "\" for --list-writers");
        return kUsageExit;
    }
    std::vector<TWriterEntry> writers = ListDiscWriters();
    // Finding no writer is not a failure: the note goes to standard error and the exit is still 0.
    if (writers.empty()) {
        std::cerr << "No writers found.\n";
        return 0;
    }
    for (const TWriterEntry& w : writers) std::cout << w.Letter << ": " << w.Name << " (" << w.Address << ")\n";
    return 0;
}

} // namespace kavori::cli
