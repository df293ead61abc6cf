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

} // namespace kavori::cli
