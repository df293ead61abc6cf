// kavori-cli check PATH: the player's-eye check of a DVD folder or image.
#include <iostream>
#include <string>

#include "app/DiscCheck.h"
#include "cli/Commands.h"
#include "cli/SessionFrontEnd.h"
#include "cli/Terminal.h"

namespace kavori::cli {

// The first non-option argument is the path. After "--", options are read as paths too, so a path
// starting with "-" can be given; a second path is a usage error.
int RunCheck(const ArgList& args) {
    std::string path;
    bool literal = false;
    for (const std::string& a : args) {
        if (!literal && a == "--") {
            literal = true;
        } else if (!literal && IsHelp(a)) {
            std::cout << CheckUsage();
            return 0;
        } else if (!literal && a == "--version") {
            return RunVersion();
        } else if (!literal && IsOptionLike(a)) {
            return UnknownOption(a, "check", CheckUsage());
        } else if (path.empty()) {
            path = a;
        } else {
            std::cerr << "kavori-cli: check takes one folder or image\n" << CheckUsage();
            return kUsageExit;
        }
    }
    if (path.empty()) {
        std::cerr << CheckUsage();
        return kUsageExit;
    }
    // Ctrl-C stops a long read (main installed the handlers), also one that
    // came before the check began.
    const TDiscCheckOutcome outcome =
        gInterrupted ? TDiscCheckOutcome{.Cancelled = true} : CheckDiscAt(path, {}, &gInterrupted);
    if (outcome.Cancelled) {
        SayError("check interrupted");
        return 1;
    }
    // A path that is no disc still takes its status from DiscCheckExitStatus rather than a fixed
    // value.
    if (!outcome.IsDisc) {
        SayError(path + " is no DVD-Video disc: " + outcome.NotDisc);
        return DiscCheckExitStatus(outcome);
    }
    // Standard output gets the findings, then the figures, then the summary, and the status comes
    // from the same outcome.
    for (const TDiscFinding& f : outcome.Findings) std::cout << f.Line << "\n";
    for (const std::string& figure : outcome.Figures) std::cout << figure << "\n";
    std::cout << DiscCheckSummary(outcome) << "\n";
    return DiscCheckExitStatus(outcome);
}

} // namespace kavori::cli
