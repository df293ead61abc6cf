#pragma once
// The sub-commands of kavori-cli. Each takes the arguments after the program
// name (argv[1..]) and returns the process exit status.
#include <string>
#include <vector>

namespace kavori::cli {

using ArgList = std::vector<std::string>;

int RunProbe(const ArgList& args);        // kavori-cli probe FILE...
int RunProject(const ArgList& args);      // kavori-cli project FILE...
int RunBurn(const ArgList& args);         // kavori-cli burn FOLDER [...]
int RunListWriters(const ArgList& args);  // kavori-cli --list-writers
int RunConvert(const ArgList& args);      // kavori-cli [options] FILE...
int RunVersion();                         // kavori-cli --version

// The whole usage (every sub-command), and each sub-command's own.
const char* Usage();
const char* ConvertUsage();
const char* ProbeUsage();
const char* ProjectUsage();
const char* BurnUsage();

// True for "--help" and "-h".
bool IsHelp(const std::string& arg);

// Reads "--set Name=Value" / "--set=Name=Value" at args[i] (advancing i past
// a separate value). False when args[i] is no --set; throws KavoriError on a
// malformed one.
bool TakeSet(const ArgList& args, size_t& i, std::vector<std::pair<std::string, std::string>>& sets);

// Reads "--save FILE" / "--save=FILE" at args[i] (advancing i past a
// separate value). False when args[i] is no --save; throws KavoriError when
// the file is missing.
bool TakeProjectSave(const ArgList& args, size_t& i, std::string& path);

} // namespace kavori::cli
