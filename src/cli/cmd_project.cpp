// kavori-cli project FILE...: adds the files as the Add action does and prints
// the project as the segment tree shows it, then the status-bar summary.
#include <iostream>
#include <string>

#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"
#include "cli/Commands.h"
#include "support/LogEvent.h"

namespace kavori::cli {

namespace {

const char* SeverityWord(TSeverity severity) {
    switch (severity) {
    case EVT_INFO: return "info";
    case EVT_WARNING: return "warning";
    case EVT_ERROR: return "error";
    case EVT_CRITICAL: return "critical";
    default: return "misc";
    }
}

// The terminal as the project's front end: messages go to standard error.
class TerminalHost : public TProjectHost {
public:
    void ShowBatchWarning(const std::string& text) override { std::cerr << text << "\n"; }
};

} // namespace

int RunProject(const ArgList& args) {
    if (args.empty()) {
        std::cerr << "usage: kavori-cli project FILE...\n";
        return 1;
    }
    TKavoriSettings settings;
    if (!settings.LoadProblem().empty())
        std::cerr << "warning: " << settings.LoadProblem() << " (default settings used)\n";

    TerminalHost host;
    TProject project(settings, &host);
    project.OnLogMessage = [](const void*, TSeverity severity, const std::string& format, const TLogArgs& logArgs) {
        std::cerr << SeverityWord(severity) << ": " << FormatOrRaw(format, logArgs) << "\n";
    };
    project.PendingFiles = args;
    const bool allAdded = project.AddPendingFiles();

    for (int i = 0; i < project.Count(); ++i)
        for (const TTreeNodeText& node : SegmentTreeTexts(project.Segment(i)))
            std::cout << std::string(size_t(node.Level) * 2, ' ') << node.Text << "\n";
    std::cout << project.Summary().StatusText << "\n";
    return allAdded ? 0 : 1;
}

} // namespace kavori::cli
