#pragma once
// The program arguments as an ordered list of option names and values.
#include <functional>
#include <string>
#include <vector>

#include "support/Status.h"

namespace kavori {

// Items keep the order of the arguments, option values joined by "=" are put
// right after their option name; duplicates are kept; lookups ignore case.
class TCmdLine {
public:
    // Takes arguments 1 to argc-1 (argument 0, the program path, is left out).
    TCmdLine(int argc, const char* const* argv);
    // The arguments without the program path.
    explicit TCmdLine(const std::vector<std::string>& args);

    // True when any item equals `name`, ignoring case (values count too).
    bool HasOption(const std::string& name) const;
    // The item after the first one equal to `name`; "" when there is none or
    // that item is the last.
    std::string OptionValue(const std::string& name) const;

    int Count() const { return int(items_.size()); }
    const std::string& Item(int index) const { return items_.at(size_t(index)); }
    const std::vector<std::string>& Items() const { return items_; }

    // Longest value kept after "=".
    static constexpr size_t MaxJoinedValue = 255;

private:
    void parse(std::vector<std::string> args);
    int indexOf(const std::string& name) const;
    std::vector<std::string> items_;
};

// The files the command line puts on the pending list: the value of "file"
// (not tested for existence); else every line of the "fl" list file (nothing
// when ReadListFile refuses it); else every item, in order, that names an existing
// file. The two functions are replaceable for tests.
std::vector<std::string> CmdLinePendingFiles(
    const TCmdLine& cmdLine,
    const std::function<bool(const std::string&)>& fileExists = {},
    const std::function<bool(const std::string&, std::vector<std::string>&)>& readLines = {});

// The largest list file read (as large as a project file may be).
constexpr uint64_t MaxListFileBytes = uint64_t(64) << 20;

// The lines of the list file of the "fl" option, decoded as ReadTextLines
// does. Refused, naming the file and why, before anything is read from it
// when it cannot be opened, is no ordinary file (a folder, a FIFO, a device)
// or is larger than MaxListFileBytes.
TStatus ReadListFile(const std::string& path, std::vector<std::string>& lines);

// "auto" present with the value "TRUE" in any case.
bool CmdLineAutoConvert(const TCmdLine& cmdLine);

} // namespace kavori
