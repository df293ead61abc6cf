// The usage texts of kavori-cli and the option helpers shared by its
// sub-commands.
#include <cctype>
#include <iostream>

#include "app/BurnDialogModel.h"
#include "app/KavoriSettings.h"
#include "app/Reports.h"
#include "app/SessionChecks.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"

namespace kavori::cli {

namespace {
// Each sub-command's usage; Usage() joins all five in this order.
const char* const kConvertUsage =
    "usage: kavori-cli [--workdir DIR] [--yes] [--set Name=Value]... [--device DEV | --iso FILE]\n"
    "                  [--speed TEXT] [--] FILE...\n"
    "       kavori-cli [options] -file FILE | -fl LISTFILE\n"
    "       kavori-cli [options] P.kavori [FILE...]   converts a saved project (and more files)\n"
    "  --workdir DIR   working folder of this run (the project folder goes inside)\n"
    "  --yes           replace an existing project folder or image file\n"
    "  --set N=V       a setting for this run, by its stored name\n"
    "  --device DEV    burn the result to this writer (when Burn_On_Dvd is set)\n"
    "  --iso FILE      write the result as an ISO image file (when Burn_On_Dvd is set)\n"
    "  --speed TEXT    write speed such as Max, 8x or 2.4x\n"
    "  --              every argument after it is a file, taken as it is\n";
const char* const kProbeUsage = "usage: kavori-cli probe [--] FILE...\n"
                                "  prints what the probe of each file finds\n";
const char* const kProjectUsage =
    "usage: kavori-cli project [--set Name=Value]... [--save P.kavori [--yes]] [--] [P.kavori] FILE...\n"
    "  adds the files as the Add action does and prints the segment tree;\n"
    "  a project file is loaded first, its files before the others\n"
    "  --save FILE     writes the project shown to a project file (.kavori)\n"
    "  --yes           replace an existing project file\n";
const char* const kBurnUsage =
    "usage: kavori-cli burn FOLDER [--device DEV | --iso FILE] [--speed TEXT] [--volume NAME] [--yes]\n"
    "  --device DEV   writer letter (see --list-writers) or device path\n"
    "  --iso FILE     write an ISO image file instead of a disc\n"
    "  --speed TEXT   write speed such as Max, 8x or 2.4x (default: fastest)\n"
    "  --volume NAME  volume name (default: from the folder name)\n"
    "  --yes          replace an existing image file\n";
const char* const kCheckUsage =
    "usage: kavori-cli check PATH\n"
    "  checks a DVD-Video folder (VIDEO_TS or the folder holding it) or an ISO image as a player\n"
    "  reads it; one finding a line, errors first; exit 0 no error, 1 an error, 2 no disc\n";
} // namespace

const char* ConvertUsage() { return kConvertUsage; }
const char* ProbeUsage() { return kProbeUsage; }
const char* ProjectUsage() { return kProjectUsage; }
const char* BurnUsage() { return kBurnUsage; }
const char* CheckUsage() { return kCheckUsage; }

// Built once on the first call; the static string keeps the returned pointer valid for the rest of
// the program.
const char* Usage() {
    static const std::string text = std::string("kavori-cli: converts video files into a DVD-Video folder and burns it.\n\n") +
                                    kConvertUsage + "\n" + kProbeUsage + "\n" + kProjectUsage + "\n" + kBurnUsage + "\n" + kCheckUsage +
                                    "\nusage: kavori-cli --list-writers\n  lists the writers with their drive letters\n"
                                    "\nusage: kavori-cli --version | --help\n";
    return text.c_str();
}

// Example: "--save=a.kavori" gives "a.kavori" through substr(7), while "--save" takes args[i+1]
// and moves i onto it. A trailing "--save", a bare "--save=" or an empty separate value all throw.
bool TakeProjectSave(const ArgList& args, size_t& i, std::string& path) {
    const std::string& a = args[i];
    if (a != "--save" && a.rfind("--save=", 0) != 0) return false;
    if (a == "--save") {
        if (i + 1 >= args.size()) throw UsageError("--save needs a file");
        path = args[++i];
    } else {
        path = a.substr(7);
    }
    if (path.empty()) throw UsageError("--save needs a file");
    return true;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Example: "-" alone is not an option but "--" is, so callers check for "--" first.
bool IsOptionLike(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Only single-dash forms pass, so "--file" fails on arg[1]. The name is the text between the dash
// and the first "=", lowered: "-FL=list.txt" gives "fl" with separateValue false, and "-file"
// gives separateValue true. "-co" never takes a value, so separateValue stays false for it.
bool IsProgramOption(const std::string& arg, bool& separateValue) {
    separateValue = false;
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return false;
    const size_t eq = arg.find('=');
    std::string name = arg.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "co") return true;
    if (name != "file" && name != "fl" && name != "auto") return false;
    separateValue = eq == std::string::npos;
    return true;
}

int UnknownOption(const std::string& arg, const std::string& command, const char* usage) {
    // The argument is shown on one line with its control bytes escaped, and the usage text
    // follows.
    std::cerr << "kavori-cli: unknown option " << Printable(arg, false) << (command.empty() ? "" : " for " + command) << "\n" << usage;
    return kUsageExit;
}

// The checks run in order and the first failure decides: a bad speed exits 2, a bad image file or
// pseudo-drive exits 1. An unset speed and an empty image are not checked, but the device always
// is.
int CheckBurnTargetOptions(bool speedGiven, const std::string& speed, const std::string& image,
                           const std::string& device) {
    if (speedGiven) {
        if (TStatus taken = CheckBurnSpeedText(speed); !taken) {
            SayError(taken.Cause());
            return kUsageExit;
        }
    }
    if (!image.empty()) {
        if (TStatus node = CheckImageNode(image); !node) {
            SayError(node.Cause());
            return 1;
        }
    }
    if (TStatus node = CheckPseudoDriveTarget(device); !node) {
        SayError(node.Cause());
        return 1;
    }
    return 0;
}

void ReportSettingsProblems(const TKavoriSettings& settings) {
    // The per-value warnings are printed whether or not the file itself was read.
    if (!settings.LoadProblem().empty())
        SayError("warning: settings not read (" + settings.LoadProblem() + "); using the defaults");
    for (const std::string& warning : settings.LoadWarnings()) SayError("warning: " + warning);
}

// Example: "--set=A=B=C" splits at the first "=" into name "A" and value "B=C"; "A=" keeps an
// empty value, while "=x" or "A" throw. Repeated names are appended in order, not merged.
bool TakeSet(const ArgList& args, size_t& i, std::vector<std::pair<std::string, std::string>>& sets) {
    const std::string& a = args[i];
    if (a != "--set" && a.rfind("--set=", 0) != 0) return false;
    std::string kv;
    if (a == "--set") {
        if (i + 1 >= args.size()) throw UsageError("--set needs a value");
        kv = args[++i];
    } else {
        kv = a.substr(6);
    }
    size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--set takes Name=Value, not \"" + kv + "\"");
    sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    return true;
}

// Each version line goes to standard output, and the status is always 0.
int RunVersion() {
    for (const std::string& line : VersionLines()) std::cout << line << "\n";
    return 0;
}

} // namespace kavori::cli
