#pragma once
// The player's-eye check of a DVD-Video disc (a VIDEO_TS folder, the folder
// holding one, or an ISO image) for the front ends: the findings in plain
// words, errors first. The check itself lives in check/; this is its face
// for kavori-cli and the window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavori {

enum class TDiscFindingSeverity { error, warning, note };

struct TDiscFinding {
    TDiscFindingSeverity Severity = TDiscFindingSeverity::note;
    std::string Where;  // file, title, cell or sector
    std::string What;   // what is off
    std::string Player; // what a player does with it
    std::string Line;   // the whole finding on one line: "error: WHERE: WHAT; PLAYER"
};

struct TDiscCheckOutcome {
    bool IsDisc = false;
    std::string NotDisc;               // why the path is no disc
    bool Cancelled = false;
    std::vector<TDiscFinding> Findings; // errors first, then warnings, then notes
    std::vector<std::string> Figures;  // what the check measured (bytes read, buffer peaks)
    int Errors = 0, Warnings = 0, Notes = 0;
};

// Checks the disc at `path`. `progress` (may be empty) is called from the
// checking thread with the bytes read and the bytes to read; `cancel` (may
// be null) stops the check when set.
TDiscCheckOutcome CheckDiscAt(const std::string& path,
                              const std::function<void(uint64_t done, uint64_t total)>& progress = {},
                              const std::atomic<bool>* cancel = nullptr);

// The exit status of `kavori-cli check`: 0 no error, 1 an error (or the
// check was cancelled), 2 no disc.
int DiscCheckExitStatus(const TDiscCheckOutcome& outcome);

// The closing line of a report: "3 errors, 1 warning, 2 notes".
std::string DiscCheckSummary(const TDiscCheckOutcome& outcome);

} // namespace kavori
