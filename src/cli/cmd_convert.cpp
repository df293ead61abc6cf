// kavori-cli [options] FILE...: adds the files to a project, converts them at
// once into a DVD-Video folder and prints that folder; then copies the
// source files beside it and burns it when the settings ask for it. A
// project file (.kavori) among the files is loaded first; its disc values
// apply unless --set gives them.
#include <QTimer>

#include <iostream>
#include <memory>
#include <optional>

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

namespace {

// What the convert command's own options say; the rest goes on to the
// program's command-line rules.
struct TConvertOptions {
    std::string Workdir, Device, Iso, Speed;
    bool Yes = false;
    bool SpeedGiven = false;
    std::vector<std::pair<std::string, std::string>> Sets;
    std::vector<std::string> Rest;          // for the command-line rules (-file, -fl, positional files)
    std::vector<std::string> LiteralFiles;  // after "--": files as they are
};

// A program option as its messages name it: "-file", "-fl", "-auto", "-co"
// (lower case, without a joined value).
std::string ProgramOptionName(const std::string& arg) {
    std::string name = arg.substr(0, arg.find('='));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}
bool TakesFile(const std::string& programOption) { return programOption == "-file" || programOption == "-fl"; }

// Reads the arguments. An exit code when the command ends here (help,
// version, an unknown option); throws UsageError for a missing value.
std::optional<int> ReadConvertOptions(const ArgList& args, TConvertOptions& o) {
    // Our own options first; everything else goes through the program's
    // command-line rules (-file, -fl, positional files). After "--" every
    // argument is a file, taken as it is.
    bool literal = false;
    std::string programOption;  // -file, -fl or -auto whose value args[i] is
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option's value, separate or joined by "="; none, or an empty
        // one, is a usage error naming the option.
        auto value = [&](const std::string& opt) -> std::string {
            if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError(opt + " needs a value");
            return args[++i];
        };
        auto joined = [&](const std::string& opt) -> std::string {
            if (a.size() == opt.size() + 1) throw UsageError(opt + " needs a value");
            return a.substr(opt.size() + 1);
        };
        if (literal) o.LiteralFiles.push_back(a);
        else if (!programOption.empty()) {
            // The command-line rules drop an empty argument: -file "" would
            // take the next one as its file.
            if (a.empty() && TakesFile(programOption)) throw UsageError(programOption + " needs a value");
            o.Rest.push_back(a);
            programOption.clear();
        } else if (a == "--") literal = true;
        else if (a == "--workdir") o.Workdir = value(a);
        else if (a.rfind("--workdir=", 0) == 0) o.Workdir = joined("--workdir");
        else if (a == "--yes" || a == "-y") o.Yes = true;
        else if (a == "--device") o.Device = value(a);
        else if (a.rfind("--device=", 0) == 0) o.Device = joined("--device");
        else if (a == "--iso") o.Iso = value(a);
        else if (a.rfind("--iso=", 0) == 0) o.Iso = joined("--iso");
        else if (a == "--speed" || a.rfind("--speed=", 0) == 0) {
            // An empty speed is refused as no speed, with the forms that are.
            if (a == "--speed" && i + 1 >= args.size()) throw UsageError("--speed needs a value");
            o.Speed = a == "--speed" ? args[++i] : a.substr(8);
            o.SpeedGiven = true;
        }
        else if (TakeSet(args, i, o.Sets)) continue;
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
            const std::string name = ProgramOptionName(a);
            if (!separateValue && a.back() == '=' && TakesFile(name)) throw UsageError(name + " needs a value");
            o.Rest.push_back(a);
            if (separateValue) programOption = name;
        } else o.Rest.push_back(a);
    }
    // "-auto" alone leaves automatic conversion off; a file option needs its file.
    if (TakesFile(programOption)) throw UsageError(programOption + " needs a value");
    return std::nullopt;
}

// The burn target's options, checked before any work: an exit code when
// they are wrong.
std::optional<int> CheckConvertTarget(const TConvertOptions& o) {
    if (!o.Device.empty() && !o.Iso.empty()) throw UsageError("give either --device or --iso, not both");
    if (int status = CheckBurnTargetOptions(o.SpeedGiven, o.Speed, o.Iso, o.Device); status != 0) return status;
    return std::nullopt;
}

// Moves the project files (.kavori) out of `list` into `projectFiles`. With
// `positionalOnly`, the value of a "-file"/"-fl" option stays with its option.
void MoveProjectFiles(std::vector<std::string>& list, bool positionalOnly, std::vector<std::string>& projectFiles) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& a = list[i];
        std::string previous = i > 0 && positionalOnly ? list[i - 1] : std::string();
        while (!previous.empty() && (previous[0] == '-' || previous[0] == '/')) previous.erase(0, 1);
        for (char& c : previous) c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool optionValue = previous == "file" || previous == "fl";
        if (IsProjectFileName(a) && (!positionalOnly || (a[0] != '-' && !optionValue))) projectFiles.push_back(a);
        else kept.push_back(a);
    }
    list = std::move(kept);
}

// Reads the one project file named, if any, unless one is read already.
// False (said on stderr) for more than one or one that cannot be read.
bool ReadTheProjectFile(const std::vector<std::string>& projectFiles, TProjectParse& parse) {
    if (projectFiles.size() > 1) {
        std::cerr << "kavori-cli: give one project file, not " << projectFiles.size() << "\n";
        return false;
    }
    if (!projectFiles.empty() && !parse.Ok) {
        parse = ReadProjectFile(projectFiles.front());
        if (!parse.Ok) {
            SayError(parse.Error);
            return false;
        }
    }
    return true;
}

// Whether the session knows the writer named by --device (a drive letter
// or an address; "stdio:" paths always count).
bool ConvertWriterKnown(TKavoriSession& session, const std::string& device) {
    bool found = device.rfind("stdio:", 0) == 0;
    for (const TWriterEntry& w : session.Writers())
        if ((device.size() == 1 && std::toupper(static_cast<unsigned char>(device[0])) == w.Letter) ||
            w.Address == device)
            found = true;
    return found;
}

// The files the command-line rules give (-file, -fl, positional) and those
// after "--" into `files`; project files among them move to `projectFiles`.
// Fails when the list file cannot be read.
TStatus ConvertInputFiles(TKavoriSession& session, const TConvertOptions& o, std::vector<std::string>& projectFiles,
                          std::vector<std::string>& files) {
    std::vector<const char*> argv{"kavori-cli"};
    for (const auto& r : o.Rest) argv.push_back(r.c_str());
    TCmdLine cmdLine(int(argv.size()), argv.data());
    // The list file is read once, and said so when it cannot be.
    std::vector<std::string> listed;
    if (!cmdLine.HasOption("file") && cmdLine.HasOption("fl"))
        if (TStatus read = ReadListFile(cmdLine.OptionValue("fl"), listed); !read) return read;
    files = CmdLinePendingFiles(cmdLine, {}, [&](const std::string&, std::vector<std::string>& lines) {
        lines = listed;
        return true;
    });
    if (cmdLine.HasOption("fl")) session.ProtectFiles({cmdLine.OptionValue("fl")});
    if (!cmdLine.HasOption("file") && !cmdLine.HasOption("fl")) {
        // Positional arguments that name no file are passed over by the
        // command-line rules; say so rather than dropping them silently.
        for (const auto& r : o.Rest)
            if (!r.empty() && r[0] != '-' && !FileExists(r) && !FolderExists(r) && r.find('=') == std::string::npos)
                SayError("skipped \"" + r + "\": no such file");
    }
    files.insert(files.end(), o.LiteralFiles.begin(), o.LiteralFiles.end());
    // A project file named by -file or in a list file.
    for (auto it = files.begin(); it != files.end();) {
        if (IsProjectFileName(*it)) {
            projectFiles.push_back(*it);
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    return {};
}

// Loads the project into the session, the command line's --set values over
// its own. False (said on stderr) when it is not loaded whole.
bool LoadConvertProject(TKavoriSession& session, TKavoriSettings& settings, const TProjectParse& parse,
                        const std::vector<std::pair<std::string, std::string>>& sets) {
    const TProjectLoadReport report = LoadProjectDocument(session.Project(), settings, parse.Document);
    // They were all taken before the project was read (ApplySettingTexts).
    for (const auto& [name, text] : sets) (void)settings.TrySetByStoredName(name, text);
    if (!report.Loaded) {
        SayError(report.Error);
        return false;
    }
    if (!report.Complete()) {
        // A disc without some of the project's files is no disc the user asked for.
        SayError(report.MessageText(nullptr));
        SayError("nothing converted");
        return false;
    }
    return true;
}

// Adds the files and waits while they are probed off this thread. False
// when interrupted.
bool AddFilesAndWait(TKavoriSession& session, const std::vector<std::string>& files) {
    if (!files.empty()) session.AddFiles(files);
    if (!files.empty()) {
        QTimer wait;
        QObject::connect(&wait, &QTimer::timeout, [&] {
            if (!session.AddingFiles() || gInterrupted) QCoreApplication::exit(0);
        });
        wait.start(20);
        QCoreApplication::exec();
    }
    return !gInterrupted;
}

// The exit code of a finished run: its warnings and burn text printed.
int ConvertExitCode(const TerminalFrontEnd& front, const TKavoriSettings& settings) {
    const TSessionResult& r = front.Result();
    // The summary repeats what the user must know about the inputs.
    for (const std::string& warning : r.InputWarnings) SayError("warning: " + warning);
    if (r.BurnStatus >= 0) std::cout << r.Text << "\n";
    if (front.Refused && !r.Success) return 2;
    // A burn was asked for and a target named: no image, no success.
    if (r.Success && front.HasBurnTarget && settings.Burn_On_Dvd && !r.Burnt && !front.NotBurning) return 1;
    return r.Success ? 0 : 1;
}

} // namespace

int RunConvert(const ArgList& args) {
    Terminal term;
    // A Ctrl-C at any moment ends the run the same way: the same line, the
    // same status as a cancel while converting.
    auto interrupted = [&term] {
        if (!gInterrupted) return false;
        term.Line(kConversionInterrupted);
        return true;
    };
    TConvertOptions o;
    if (std::optional<int> exit = ReadConvertOptions(args, o)) return *exit;
    if (std::optional<int> exit = CheckConvertTarget(o)) return *exit;
    // Project files are an argument kind of their own: taken out before the
    // command-line rules see the rest.
    std::vector<std::string> projectFiles;
    MoveProjectFiles(o.Rest, true, projectFiles);
    MoveProjectFiles(o.LiteralFiles, false, projectFiles);
    TProjectParse projectParse;
    if (!ReadTheProjectFile(projectFiles, projectParse)) return 1;
    if (interrupted()) return 1;

    TerminalFrontEnd front(term, o.Yes);
    TSessionSetup setup;
    setup.ProgramFolder = ProgramFolder();
    setup.ScanDrives = !o.Device.empty();
    setup.DeleteBurntFolders = false;
    TKavoriSession session(front, MakeQtPoster(), setup);
    front.Session = &session;
    TKavoriSettings& settings = session.Settings();
    ReportSettingsProblems(settings);
    // The project's disc values, then the command line's values over them.
    if (projectParse.Ok) projectParse.Document.Disc.ApplyTo(settings);
    if (TStatus applied = ApplySettingTexts(settings, o.Sets); !applied) {
        SayError(applied.Cause());
        return 1;
    }
    if (!o.Workdir.empty()) settings.Gen_Workingfolder = o.Workdir;
    if (settings.Gen_Workingfolder.empty()) {
        std::cerr << "kavori-cli: no working folder: give --workdir DIR\n";
        return 1;
    }

    TBurnTarget target;
    target.Device = o.Device;
    target.ImagePath = o.Iso;
    target.Speed = o.Speed;
    session.SetBurnTarget(target);
    front.HasBurnTarget = !o.Device.empty() || !o.Iso.empty();
    front.ImageTarget = !o.Iso.empty();

    PrintLogTo(session, term);
    std::string critical;
    if (!session.Startup(&critical)) {
        std::cerr << Printable(critical) << "\n";
        return 1;
    }
    TestInterruptAt("session");
    if (interrupted()) return 1;

    // A writer named on the command line must exist before hours of work.
    if (!o.Device.empty() && settings.Burn_On_Dvd && !ConvertWriterKnown(session, o.Device)) {
        SayError("no writer " + o.Device + " (see kavori-cli --list-writers)");
        return 1;
    }

    std::vector<std::string> files;
    if (TStatus given = ConvertInputFiles(session, o, projectFiles, files); !given) {
        SayError(given.Cause());
        return 1;
    }
    if (!ReadTheProjectFile(projectFiles, projectParse)) return 1;
    if (projectParse.Ok && !LoadConvertProject(session, settings, projectParse, o.Sets)) return 1;
    if (files.empty() && session.Project().Count() == 0) {
        std::cerr << "kavori-cli: no video file given\n" << ConvertUsage();
        return 1;
    }
    TestInterruptAt("files");
    if (interrupted()) return 1;

    AddFilesAndWait(session, files);  // ends early when interrupted
    TestInterruptAt("probed");
    if (interrupted()) return 1;
    if (session.Project().Count() == 0) {
        std::cerr << "kavori-cli: none of the files can be converted\n";
        return 1;
    }
    for (int i = 0; i < session.Project().Count(); ++i)
        front.TotalSeconds += session.Project().Segment(i).Duration * 86400.0;

    if (!session.StartConversion()) {
        QCoreApplication::processEvents();
        const TSessionResult& r = session.LastResult();
        if (front.Refused) return 2;
        if (!r.Cause.empty()) SayError(r.Cause);
        return 1;
    }
    RunUntilFinished(session, front, term, kConversionInterrupted);
    return ConvertExitCode(front, settings);
}

} // namespace kavori::cli
