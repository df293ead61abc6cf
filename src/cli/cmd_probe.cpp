// kavori-cli probe FILE...: what the probe of each input reports.
#include <iostream>
#include <string>
#include <vector>

#include "app/Reports.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"

namespace kavori::cli {

int RunProbe(const ArgList& args) {
    std::vector<std::string> files;
    bool literal = false;
    for (const std::string& a : args) {
        // After "--" every argument is a file name, even one that looks like help, --version or an
        // option.
        if (!literal && a == "--") {
            literal = true;
        } else if (!literal && IsHelp(a)) {
            std::cout << ProbeUsage();
            return 0;
        } else if (!literal && a == "--version") {
            return RunVersion();
        } else if (!literal && IsOptionLike(a)) {
            return UnknownOption(a, "probe", ProbeUsage());
        } else {
            files.push_back(a);
        }
    }
    // Without a file name the usage goes to standard error with the usage exit code.
    if (files.empty()) {
        std::cerr << ProbeUsage();
        return kUsageExit;
    }
    std::string critical;
    // The media libraries are loaded before any probe; their log lines are printed as errors, and
    // a failed load leaves its reason in critical and ends the run with 1.
    if (!LoadMediaLibrariesOnce(
            [](const void*, TSeverity, const std::string& format, const TLogArgs& a) {
                SayError(FormatOrRaw(format, a));
            },
            &critical)) {
        SayError(critical);
        return 1;
    }
    bool allGood = true;
    // Every file is probed even after one fails; any report carrying an error makes the exit 1.
    for (const std::string& path : files) {
        TProbeReport report = ProbeFileReport(path);
        for (const auto& message : report.Messages) std::cout << message.second << "\n";
        for (const std::string& line : report.Lines) std::cout << line << "\n";
        // Flushing puts a file's report on standard output ahead of its error on standard error
        // when both reach one terminal.
        std::cout.flush();
        if (!report.Error.empty()) {
            SayError(report.Error);
            allGood = false;
        }
    }
    return allGood ? 0 : 1;
}

} // namespace kavori::cli
