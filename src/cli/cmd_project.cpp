// kavori-cli project FILE...: adds the files as the Add action does and prints
// the project as the segment tree shows it, then the status-bar summary.
#include <iostream>
#include <string>

#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"
#include "app/SessionChecks.h"
#include "cli/Commands.h"
#include "support/Log.h"
#include "support/LogEvent.h"

namespace kavori::cli {

namespace {

// The terminal as the project's front end: messages go to standard error.
class TerminalHost : public TProjectHost {
public:
    void ShowBatchWarning(const std::string& text) override { std::cerr << text << "\n"; }
};

} // namespace

int RunProject(const ArgList& args) {
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> files;
    bool literal = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (literal) {
            files.push_back(a);
        } else if (a == "--") {
            literal = true;
        } else if (IsHelp(a)) {
            std::cout << ProjectUsage();
            return 0;
        } else if (a == "--version") {
            return RunVersion();
        } else if (TakeSet(args, i, sets)) {
        } else if (IsOptionLike(a)) {
            return UnknownOption(a, "project", ProjectUsage());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::cerr << ProjectUsage();
        return kUsageExit;
    }
    TKavoriSettings settings;
    ReportSettingsProblems(settings);
    // The same checks as a conversion makes of its settings.
    if (std::string error = ApplySettingTexts(settings, sets); !error.empty()) {
        std::cerr << "kavori-cli: " << error << "\n";
        return 1;
    }

    TerminalHost host;
    TProject project(settings, &host);
    project.OnLogMessage = [](const void*, TSeverity severity, const std::string& format, const TLogArgs& logArgs) {
        std::cerr << SeverityWord(severity) << ": " << FormatOrRaw(format, logArgs) << "\n";
    };
    project.PendingFiles = files;
    const bool allAdded = project.AddPendingFiles();

    for (int i = 0; i < project.Count(); ++i)
        for (const TTreeNodeText& node : SegmentTreeTexts(project.Segment(i)))
            std::cout << std::string(size_t(node.Level) * 2, ' ') << node.Text << "\n";
    std::cout << project.Summary().StatusText << "\n";
    return allAdded ? 0 : 1;
}

} // namespace kavori::cli
