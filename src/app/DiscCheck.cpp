/*
 * Runs the disc check in check/ and copies its result into the outcome the front ends read.
 * Findings are copied in the report's sorted order, and the same loop counts the errors, warnings
 * and notes. The exit status and the summary line are then read off that outcome.
 */
#include "app/DiscCheck.h"

#include "check/DiscChecker.h"

namespace kavori {

namespace {

TDiscFindingSeverity severityOf(check::TSeverity s) {
    switch (s) {
    case check::TSeverity::error: return TDiscFindingSeverity::error;
    case check::TSeverity::warning: return TDiscFindingSeverity::warning;
    case check::TSeverity::note: return TDiscFindingSeverity::note;
    }
    // Reached only for a value outside the three enumerators, which is treated as a note.
    return TDiscFindingSeverity::note;
}

std::string counted(int n, const char* word) {
    // Only exactly 1 takes the singular: 0 gives "0 errors", 1 "1 error", 2 "2 errors".
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

TDiscCheckOutcome CheckDiscAt(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress,
                              const std::atomic<bool>* cancel) {
    check::TCheckOptions options;
    options.OnProgress = progress;
    options.Cancel = cancel;
    const check::TCheckResult result = check::CheckDisc(path, options);
    TDiscCheckOutcome outcome;
    outcome.IsDisc = result.IsDisc;
    outcome.NotDisc = result.NotDisc;
    outcome.Cancelled = result.Cancelled;
    for (const check::TFinding& f : result.Report.Sorted()) {
        outcome.Findings.push_back({severityOf(f.Severity), f.Where, f.What, f.Player, check::FindingLine(f)});
        switch (f.Severity) {
        case check::TSeverity::error: ++outcome.Errors; break;
        case check::TSeverity::warning: ++outcome.Warnings; break;
        case check::TSeverity::note: ++outcome.Notes; break;
        }
    }
    outcome.Figures = result.Report.Figures();
    return outcome;
}

int DiscCheckExitStatus(const TDiscCheckOutcome& outcome) {
    // A path that is no disc gives 2 even when findings or a cancel were recorded.
    if (!outcome.IsDisc) return 2;
    // A cancelled check counts as failed, so an interrupted run never exits with 0.
    return outcome.Errors > 0 || outcome.Cancelled ? 1 : 0;
}

std::string DiscCheckSummary(const TDiscCheckOutcome& outcome) {
    return counted(outcome.Errors, "error") + ", " + counted(outcome.Warnings, "warning") + ", " +
           counted(outcome.Notes, "note");
}

} // namespace kavori
