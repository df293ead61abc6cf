// kavori-cli project FILE...: adds the files as the Add action does and prints
// the project as the segment tree shows it, then the status-bar summary. A
// project file among the files is loaded first; --save writes the project
// shown to a project file.
#include <iostream>
#include <string>

#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/ProjectFile.h"
#include "app/SegmentTexts.h"
#include "app/SessionChecks.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "support/FileUtils.h"
#include "support/Log.h"
#include "support/LogEvent.h"

namespace kavori::cli {

namespace {

// The terminal as the project's front end: messages go to standard error.
class TerminalHost : public TProjectHost {
public:
    void ShowBatchWarning(const std::string& text) override { std::cerr << Printable(text) << "\n"; }
};

} // namespace

int RunProject(const ArgList& args) {
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> files, projectFiles;
    std::string savePath;
    bool yes = false;
    bool literal = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (literal) {
            (IsProjectFileName(a) ? projectFiles : files).push_back(a);
        } else if (a == "--") {
            literal = true;
        } else if (IsHelp(a)) {
            std::cout << ProjectUsage();
            return 0;
        } else if (a == "--version") {
            return RunVersion();
        } else if (TakeProjectSave(args, i, savePath)) {
        } else if (a == "--yes" || a == "-y") {
            yes = true;
        } else if (TakeSet(args, i, sets)) {
        } else if (IsOptionLike(a)) {
            return UnknownOption(a, "project", ProjectUsage());
        } else {
            (IsProjectFileName(a) ? projectFiles : files).push_back(a);
        }
    }
    if (files.empty() && projectFiles.empty()) {
        std::cerr << ProjectUsage();
        return kUsageExit;
    }
    if (projectFiles.size() > 1) {
        std::cerr << "kavori-cli: give one project file, not " << projectFiles.size() << "\n";
        return 1;
    }
    if (!savePath.empty() && !IsProjectFileName(savePath)) savePath += ProjectFileExtension;
    if (!savePath.empty() && !yes && (FileExists(savePath) || FolderExists(savePath))) {
        SayError(savePath + " already exists; give --yes to replace it");
        return 2;
    }
    TKavoriSettings settings;
    ReportSettingsProblems(settings);
    // The same checks as a conversion makes of its settings.
    if (TStatus applied = ApplySettingTexts(settings, sets); !applied) {
        SayError(applied.Cause());
        return 1;
    }

    TerminalHost host;
    TProject project(settings, &host);
    project.OnLogMessage = [](const void*, TSeverity severity, const std::string& format, const TLogArgs& logArgs) {
        std::cerr << Printable(SeverityWord(severity) + ": " + FormatOrRaw(format, logArgs)) << "\n";
    };
    bool complete = true;
    if (!projectFiles.empty()) {
        const TProjectLoadReport report = LoadProjectFile(project, settings, projectFiles.front());
        if (!report.Loaded) {
            SayError(report.Error);
            return 1;
        }
        if (!report.Complete()) {
            SayError(report.MessageText(nullptr));
            complete = false;
        }
        // Values given on the command line win over the file's.
        // They were all taken above (ApplySettingTexts).
        for (const auto& [name, text] : sets) (void)settings.TrySetByStoredName(name, text);
    }
    project.PendingFiles = files;
    const bool allAdded = files.empty() || project.AddPendingFiles();

    for (int i = 0; i < project.Count(); ++i)
        for (const TTreeNodeText& node : SegmentTreeTexts(project.Segment(i)))
            std::cout << std::string(size_t(node.Level) * 2, ' ') << node.Text << "\n";
    std::cout << project.Summary().StatusText << "\n";
    if (!savePath.empty()) {
        if (TStatus saved = SaveProjectFile(project, settings, savePath); !saved) {
            SayError(saved.Cause());
            return 1;
        }
    }
    return allAdded && complete ? 0 : 1;
}

} // namespace kavori::cli
