#pragma once
// The sub-commands of kavori-cli. Each takes the arguments after the program
// name (argv[1..]) and returns the process exit status.
#include <string>
#include <vector>

#include "support/Error.h"

namespace kavori {
class TKavoriSettings;
}

namespace kavori::cli {

// The exit status of a command line that cannot be understood (an unknown
// option, an option without its value): the same for every sub-command.
constexpr int kUsageExit = 2;

// A command line that cannot be understood; main() prints it and ends with
// kUsageExit.
class UsageError : public KavoriError {
public:
    explicit UsageError(const std::string& message) : KavoriError(message) {}
};

using ArgList = std::vector<std::string>;

int RunProbe(const ArgList& args);        // kavori-cli probe FILE...
int RunProject(const ArgList& args);      // kavori-cli project FILE...
int RunBurn(const ArgList& args);         // kavori-cli burn FOLDER [...]
int RunListWriters(const ArgList& args);  // kavori-cli --list-writers
int RunCheck(const ArgList& args);        // kavori-cli check PATH
int RunConvert(const ArgList& args);      // kavori-cli [options] FILE...
int RunVersion();                         // kavori-cli --version

// The whole usage (every sub-command), and each sub-command's own.
const char* Usage();
const char* ConvertUsage();
const char* ProbeUsage();
const char* ProjectUsage();
const char* BurnUsage();
const char* CheckUsage();

// True for "--help" and "-h".
bool IsHelp(const std::string& arg);

// True for an argument that reads as an option ("-x", "--name", "--name=v");
// "-" alone is no option.
bool IsOptionLike(const std::string& arg);

// True for an option of the program's own command-line rules, one dash:
// -file, -fl, -auto (each with its value joined by "=" or as the next
// argument; `separateValue` says which) and -co. Names compare without
// regard to case.
bool IsProgramOption(const std::string& arg, bool& separateValue);

// Says that `arg` is no option of `command` (empty: the conversion) and
// shows `usage`; returns kUsageExit.
int UnknownOption(const std::string& arg, const std::string& command, const char* usage);

// Checks a burn target's write speed (when one was given), image file (when
// one is named) and pseudo-drive ("stdio:FILE" as the device) before any
// work: 0 when all are fine, else the exit status after the message on
// standard error (kUsageExit for a speed that is none, 1 for an image or
// pseudo-drive target that is no ordinary file).
int CheckBurnTargetOptions(bool speedGiven, const std::string& speed, const std::string& image,
                           const std::string& device);

// Warns on standard error about a settings file that was not read and about
// every stored value that did not convert.
void ReportSettingsProblems(const TKavoriSettings& settings);

// Reads "--set Name=Value" / "--set=Name=Value" at args[i] (advancing i past
// a separate value). False when args[i] is no --set; throws KavoriError on a
// malformed one (UsageError).
bool TakeSet(const ArgList& args, size_t& i, std::vector<std::pair<std::string, std::string>>& sets);

// Reads "--save FILE" / "--save=FILE" at args[i] (advancing i past a
// separate value). False when args[i] is no --save; throws UsageError when
// the file is missing.
bool TakeProjectSave(const ArgList& args, size_t& i, std::string& path);

} // namespace kavori::cli
