// kavori-cli [options] FILE...: adds the files to a project, converts them at
// once into a DVD-Video folder and prints that folder; then copies the
// source files beside it and burns it when the settings ask for it. A
// project file (.kavori) among the files is loaded first; its disc values
// apply unless --set gives them.
#include <QTimer>

#include <iostream>
#include <memory>

#include "app/BurnDialogModel.h"
#include "app/CmdLine.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/ProjectFile.h"
#include "app/QtPoster.h"
#include "app/Reports.h"
#include "app/SessionChecks.h"
#include "cli/Commands.h"
#include "cli/SessionFrontEnd.h"
#include "support/Error.h"
#include "support/FileUtils.h"

namespace kavori::cli {

int RunConvert(const ArgList& args) {
    // Our own options first; everything else goes through the program's
    // command-line rules (-file, -fl, positional files). After "--" every
    // argument is a file, taken as it is.
    std::string workdir, device, iso, speed;
    bool yes = false;
    bool speedGiven = false;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> rest, literalFiles;
    bool literal = false;
    bool programOptionValue = false;  // args[i] is the value of -file, -fl or -auto
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& opt) -> std::string {
            if (i + 1 >= args.size()) throw UsageError(opt + " needs a value");
            return args[++i];
        };
        if (literal) literalFiles.push_back(a);
        else if (programOptionValue) {
            rest.push_back(a);
            programOptionValue = false;
        } else if (a == "--") literal = true;
        else if (a == "--workdir") workdir = value(a);
        else if (a.rfind("--workdir=", 0) == 0) workdir = a.substr(10);
        else if (a == "--yes" || a == "-y") yes = true;
        else if (a == "--device") device = value(a);
        else if (a.rfind("--device=", 0) == 0) device = a.substr(9);
        else if (a == "--iso") iso = value(a);
        else if (a.rfind("--iso=", 0) == 0) iso = a.substr(6);
        else if (a == "--speed" || a.rfind("--speed=", 0) == 0) {
            speed = a == "--speed" ? value(a) : a.substr(8);
            speedGiven = true;
        }
        else if (TakeSet(args, i, sets)) continue;
        else if (IsHelp(a)) {
            std::cout << ConvertUsage();
            return 0;
        } else if (a == "--version") {
            return RunVersion();
        } else if (IsOptionLike(a)) {
            // The program's own options (-file, -fl, -auto, -co) go on to
            // its command-line rules; anything else is a mistake.
            bool separateValue = false;
            if (!IsProgramOption(a, separateValue)) return UnknownOption(a, "", ConvertUsage());
            rest.push_back(a);
            programOptionValue = separateValue;
        } else rest.push_back(a);
    }
    if (!device.empty() && !iso.empty()) throw UsageError("give either --device or --iso, not both");
    // What the command line decides is checked before any work.
    if (speedGiven) {
        if (std::string error = CheckBurnSpeedText(speed); !error.empty()) {
            std::cerr << "kavori-cli: " << error << "\n";
            return kUsageExit;
        }
    }
    if (!iso.empty()) {
        if (std::string error = CheckImageNode(iso); !error.empty()) {
            std::cerr << "kavori-cli: " << error << "\n";
            return 1;
        }
    }
    // Project files are an argument kind of their own: taken out before the
    // command-line rules see the rest.
    std::vector<std::string> projectFiles;
    auto takeProjects = [&](std::vector<std::string>& list, bool positionalOnly) {
        std::vector<std::string> kept;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string& a = list[i];
            // The value of a "-file"/"-fl" option stays with its option.
            std::string previous = i > 0 && positionalOnly ? list[i - 1] : std::string();
            while (!previous.empty() && (previous[0] == '-' || previous[0] == '/')) previous.erase(0, 1);
            for (char& c : previous) c = char(std::tolower(static_cast<unsigned char>(c)));
            const bool optionValue = previous == "file" || previous == "fl";
            if (IsProjectFileName(a) && (!positionalOnly || (a[0] != '-' && !optionValue))) projectFiles.push_back(a);
            else kept.push_back(a);
        }
        list = std::move(kept);
    };
    takeProjects(rest, true);
    takeProjects(literalFiles, false);
    if (projectFiles.size() > 1) {
        std::cerr << "kavori-cli: give one project file, not " << projectFiles.size() << "\n";
        return 1;
    }
    TProjectParse projectParse;
    if (!projectFiles.empty()) {
        projectParse = ReadProjectFile(projectFiles.front());
        if (!projectParse.Ok) {
            std::cerr << "kavori-cli: " << projectParse.Error << "\n";
            return 1;
        }
    }

    Terminal term;
    TerminalFrontEnd front(term, yes);
    TSessionSetup setup;
    setup.ProgramFolder = ProgramFolder();
    setup.ScanDrives = !device.empty();
    setup.DeleteBurntFolders = false;
    TKavoriSession session(front, MakeQtPoster(), setup);
    front.Session = &session;
    TKavoriSettings& settings = session.Settings();
    ReportSettingsProblems(settings);
    // The project's disc values, then the command line's values over them.
    if (projectParse.Ok) projectParse.Document.Disc.ApplyTo(settings);
    if (std::string error = ApplySettingTexts(settings, sets); !error.empty()) {
        std::cerr << "kavori-cli: " << error << "\n";
        return 1;
    }
    if (!workdir.empty()) settings.Gen_Workingfolder = workdir;
    if (settings.Gen_Workingfolder.empty()) {
        std::cerr << "kavori-cli: no working folder: give --workdir DIR\n";
        return 1;
    }

    TBurnTarget target;
    target.Device = device;
    target.ImagePath = iso;
    target.Speed = speed;
    session.SetBurnTarget(target);
    front.HasBurnTarget = !device.empty() || !iso.empty();
    front.ImageTarget = !iso.empty();

    PrintLogTo(session, term);
    std::string critical;
    if (!session.Startup(&critical)) {
        std::cerr << critical << "\n";
        return 1;
    }

    // A writer named on the command line must exist before hours of work.
    if (!device.empty() && settings.Burn_On_Dvd) {
        bool found = device.rfind("stdio:", 0) == 0;
        for (const TWriterEntry& w : session.Writers())
            if ((device.size() == 1 && std::toupper(static_cast<unsigned char>(device[0])) == w.Letter) ||
                w.Address == device)
                found = true;
        if (!found) {
            std::cerr << "kavori-cli: no writer " << device << " (see kavori-cli --list-writers)\n";
            return 1;
        }
    }

    std::vector<const char*> argv{"kavori-cli"};
    for (const auto& r : rest) argv.push_back(r.c_str());
    TCmdLine cmdLine(int(argv.size()), argv.data());
    std::vector<std::string> files = CmdLinePendingFiles(cmdLine);
    if (cmdLine.HasOption("fl")) session.ProtectFiles({cmdLine.OptionValue("fl")});
    if (!cmdLine.HasOption("file") && !cmdLine.HasOption("fl")) {
        // Positional arguments that name no file are passed over by the
        // command-line rules; say so rather than dropping them silently.
        for (const auto& r : rest)
            if (!r.empty() && r[0] != '-' && !FileExists(r) && !FolderExists(r) && r.find('=') == std::string::npos)
                std::cerr << "kavori-cli: skipped \"" << r << "\": no such file\n";
    }
    files.insert(files.end(), literalFiles.begin(), literalFiles.end());
    // A project file named by -file or in a list file.
    for (auto it = files.begin(); it != files.end();) {
        if (IsProjectFileName(*it)) {
            projectFiles.push_back(*it);
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    if (projectFiles.size() > 1) {
        std::cerr << "kavori-cli: give one project file, not " << projectFiles.size() << "\n";
        return 1;
    }
    if (!projectFiles.empty() && !projectParse.Ok) {
        projectParse = ReadProjectFile(projectFiles.front());
        if (!projectParse.Ok) {
            std::cerr << "kavori-cli: " << projectParse.Error << "\n";
            return 1;
        }
    }
    if (projectParse.Ok) {
        const TProjectLoadReport report = LoadProjectDocument(session.Project(), settings, projectParse.Document);
        for (const auto& [name, text] : sets) {
            std::string error;
            settings.TrySetByStoredName(name, text, error);
        }
        if (!report.Loaded) {
            std::cerr << "kavori-cli: " << report.Error << "\n";
            return 1;
        }
        if (!report.Complete()) {
            // A disc without some of the project's files is no disc the user asked for.
            std::cerr << "kavori-cli: " << report.MessageText(nullptr) << "\nkavori-cli: nothing converted\n";
            return 1;
        }
    }
    if (files.empty() && session.Project().Count() == 0) {
        std::cerr << "kavori-cli: no video file given\n" << ConvertUsage();
        return 1;
    }

    InterruptGuard interrupts;
    bool added = false;
    int addedCount = 0;
    if (!files.empty()) session.AddFiles(files);
    // The files are probed off this thread; wait for the batch.
    if (!files.empty()) {
        QTimer wait;
        QObject::connect(&wait, &QTimer::timeout, [&] {
            if (!session.AddingFiles() || gInterrupted) QCoreApplication::exit(0);
        });
        wait.start(20);
        QCoreApplication::exec();
    }
    if (gInterrupted) return 1;
    addedCount = session.Project().Count();
    added = addedCount > 0;
    if (!added) {
        std::cerr << "kavori-cli: none of the files can be converted\n";
        return 1;
    }
    for (int i = 0; i < session.Project().Count(); ++i)
        front.TotalSeconds += session.Project().Segment(i).Duration * 86400.0;

    if (!session.StartConversion()) {
        QCoreApplication::processEvents();
        const TSessionResult& r = session.LastResult();
        if (front.Refused) return 2;
        if (!r.Cause.empty()) std::cerr << "kavori-cli: " << r.Cause << "\n";
        return 1;
    }
    RunUntilFinished(session, front, term, "Interrupted: cancelling the conversion...");
    const TSessionResult& r = front.Result();
    // The summary repeats what the user must know about the inputs.
    for (const std::string& warning : r.InputWarnings) std::cerr << "kavori-cli: warning: " << warning << "\n";
    if (r.BurnStatus >= 0) std::cout << r.Text << "\n";
    if (front.Refused && !r.Success) return 2;
    // A burn was asked for and a target named: no image, no success.
    if (r.Success && front.HasBurnTarget && settings.Burn_On_Dvd && !r.Burnt && !front.NotBurning) return 1;
    return r.Success ? 0 : 1;
}

} // namespace kavori::cli
