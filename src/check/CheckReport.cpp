/*
 * Collects the findings of a check while capping how many of each kind are kept: Add counts every
 * finding per kind but stores only the first kMaxPerKind of each. Finish then appends one summary
 * line for each capped kind. Sorted and Text present the stored findings errors first, and Text
 * adds the figures after them.
 */
#include "check/CheckReport.h"

#include <algorithm>

namespace kavori::check {

const char* SeverityWord(TSeverity severity) {
    switch (severity) {
    case TSeverity::error: return "error";
    case TSeverity::warning: return "warning";
    case TSeverity::note: return "note";
    }
    return "note";
}

std::string FindingLine(const TFinding& finding) {
    std::string line = SeverityWord(finding.Severity);
    line += ": ";
    if (!finding.Where.empty()) line += finding.Where + ": ";
    line += finding.What;
    if (!finding.Player.empty()) line += "; " + finding.Player;
    return line;
}

void TCheckReport::Add(TSeverity severity, const std::string& kind, std::string where, std::string what,
                       std::string player) {
    // The enum lists error before warning and note, so std::min keeps the most severe severity
    // seen for the kind, and the summary line that Finish writes carries it.
    TKindCount& count = kinds_[kind];
    ++count.Total;
    if (count.Total == 1) count.Severity = severity, count.Where = where;
    count.Severity = std::min(count.Severity, severity);
    // Total still counts past the cap: the 13th finding of a kind raises Total to 13 but stores
    // nothing.
    if (count.Total > kMaxPerKind) return;
    findings_.push_back({severity, std::move(where), std::move(what), std::move(player)});
}

void TCheckReport::Finish() {
    // The guard keeps a second call from appending the summary lines again.
    if (finished_) return;
    finished_ = true;
    // The map walks kinds in key order, so summary lines come in alphabetical kind order; 15
    // findings of a kind give "3 more of the kind ...".
    for (const auto& [kind, count] : kinds_)
        if (count.Total > kMaxPerKind)
            findings_.push_back({count.Severity, "", std::to_string(count.Total - kMaxPerKind) + " more of the kind \"" +
                                                         kind + "\" (only the first " + std::to_string(kMaxPerKind) +
                                                         " are shown)",
                                 ""});
}

std::vector<TFinding> TCheckReport::Sorted() const {
    std::vector<TFinding> sorted = findings_;
    // stable_sort keeps the order of discovery inside each severity, and the enum order puts
    // errors first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TFinding& a, const TFinding& b) { return a.Severity < b.Severity; });
    return sorted;
}

int TCheckReport::Count(TSeverity severity) const {
    // Only stored findings are counted, summary lines included, so findings beyond the cap of a
    // kind do not raise the count.
    int n = 0;
    for (const TFinding& f : findings_) n += f.Severity == severity;
    return n;
}

int64_t TCheckReport::KindCount(const std::string& kind) const {
    auto it = kinds_.find(kind);
    return it == kinds_.end() ? 0 : it->second.Total;
}

std::string TCheckReport::Text() const {
    std::string text;
    for (const TFinding& f : Sorted()) text += FindingLine(f) + "\n";
    for (const std::string& figure : figures_) text += figure + "\n";
    return text;
}

} // namespace kavori::check
