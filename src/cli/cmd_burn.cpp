// kavori-cli burn FOLDER [--device DEV | --iso FILE] [--speed TEXT] [--volume NAME] [--yes]
// Burns a DVD folder to a writer, or writes it as an ISO image file through a
// pseudo-drive. Exits with 0 only when the write completed successfully.
#include <filesystem>
#include <iostream>
#include <string>

#include "app/BurnDialogModel.h"
#include "app/KavoriSettings.h"
#include "app/QtPoster.h"
#include "app/SessionChecks.h"
#include "cli/Commands.h"
#include "cli/SessionFrontEnd.h"
#include "support/FileUtils.h"

namespace kavori::cli {

int RunBurn(const ArgList& args) {
    std::string folder;
    TBurnTarget target;
    bool yes = false;
    bool literal = false;
    bool speedGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option without its value is a usage error naming it; so is an
        // empty device or image name (an empty speed is refused as no speed).
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || ((a == "--device" || a == "--iso") && args[i + 1].empty()))
                throw UsageError(a + " needs a value");
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (literal) {
            if (folder.empty()) folder = a;
            else ok = false;
        } else if (a == "--") literal = true;
        else if (a == "--device") ok = value(target.Device);
        else if (a == "--iso") ok = value(target.ImagePath);
        else if (a == "--speed") ok = speedGiven = value(target.Speed);
        else if (a == "--volume") ok = target.VolumeNameGiven = value(target.VolumeName);
        else if (a == "--yes" || a == "-y") yes = true;
        else if (IsHelp(a)) {
            std::cout << BurnUsage();
            return 0;
        } else if (a == "--version") {
            return RunVersion();
        } else if (IsOptionLike(a)) {
            return UnknownOption(a, "burn", BurnUsage());
        } else if (folder.empty()) folder = a;
        else ok = false;
        if (!ok) {
            std::cerr << BurnUsage();
            return kUsageExit;
        }
    }
    if (folder.empty() || (!target.Device.empty() && !target.ImagePath.empty())) {
        std::cerr << BurnUsage();
        return kUsageExit;
    }
    // Everything the command line decides is checked before anything is
    // written.
    if (int status = CheckBurnTargetOptions(speedGiven, target.Speed, target.ImagePath, target.Device); status != 0)
        return status;
    folder = std::filesystem::absolute(folder).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        SayError(folder + " is not a folder");
        return 1;
    }

    Terminal term;
    // A Ctrl-C at any moment ends the run the same way: the same lines, the
    // same status as a write aborted while it runs.
    auto interrupted = [&term] {
        if (!gInterrupted) return false;
        term.Line(kWriteInterrupted);
        SayError("burn cancelled");
        return true;
    };
    if (interrupted()) return 1;
    TerminalFrontEnd front(term, yes);
    front.HasBurnTarget = true;
    front.ImageTarget = !target.ImagePath.empty();
    TSessionSetup setup;
    setup.ProgramFolder = ProgramFolder();
    setup.ScanDrives = target.ImagePath.empty();
    setup.DeleteBurntFolders = false;
    setup.LogFileName.clear();
    TKavoriSession session(front, MakeQtPoster(), setup);
    front.Session = &session;
    ReportSettingsProblems(session.Settings());
    session.SetBurnTarget(target);
    PrintLogTo(session, term);

    TestInterruptAt("burn");
    if (interrupted()) return 1;
    // The folder is checked on a worker before the write: a run that ends
    // there has written nothing (no completion status).
    if (session.BurnFolderAction(folder)) RunUntilFinished(session, front, term, kWriteInterrupted);
    else QCoreApplication::processEvents();
    const TSessionResult& r = session.LastResult();
    if (r.BurnStatus < 0) {
        if (front.Refused) return 2;
        if (r.Refused) return 1;  // the log said why
        if (!r.Cause.empty() && r.Cause != r.Text) SayError(r.Cause);
        else if (r.Cancelled || gInterrupted) SayError("burn cancelled");
        else if (!r.Text.empty()) SayError(r.Text);
        return 1;
    }
    std::cout << r.Text << "\n";
    return r.Burnt ? 0 : 1;
}

} // namespace kavori::cli
