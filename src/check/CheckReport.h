#pragma once
// The findings of a disc check: what a player would trip over, where, and
// what the player does with it. Made by CheckDisc() (check/DiscChecker.h);
// the front ends show it as it is (one finding a line, errors first).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavori::check {

enum class TSeverity {
    error,   // a player refuses the disc or fails at this place
    warning, // some players stutter, lose sync or show it wrong
    note,    // worth knowing; players cope
};

// "error", "warning", "note".
const char* SeverityWord(TSeverity severity);

struct TFinding {
    TSeverity Severity = TSeverity::note;
    std::string Where;  // file, title, cell or sector: "VTS_01_1.VOB sector 1234 (title 1, cell 2)"
    std::string What;   // what is off, with the values
    std::string Player; // what a player does with it
};

// One finding in plain words: "error: WHERE: WHAT; PLAYER".
std::string FindingLine(const TFinding& finding);

class TCheckReport {
public:
    // Adds a finding. `kind` groups findings of one sort: after the first
    // kMaxPerKind of a kind the rest are only counted, and Finish() adds one
    // line that says how many more there were.
    void Add(TSeverity severity, const std::string& kind, std::string where, std::string what, std::string player);
    // A figure of the check (bytes read, buffer peaks): shown after the findings.
    void AddFigure(std::string figure) { figures_.push_back(std::move(figure)); }
    // Closes the counts of the kinds cut short. Called once by the checker.
    void Finish();

    const std::vector<TFinding>& Findings() const { return findings_; }
    const std::vector<std::string>& Figures() const { return figures_; }
    // The findings errors first, then warnings, then notes; each group in
    // the order the check found them.
    std::vector<TFinding> Sorted() const;
    int Count(TSeverity severity) const;
    bool HasError() const { return Count(TSeverity::error) > 0; }
    // How many findings of `kind` were added (shown or only counted).
    int64_t KindCount(const std::string& kind) const;

    // The whole report: one finding a line, errors first, then the figures.
    std::string Text() const;

    static constexpr int kMaxPerKind = 12;

private:
    struct TKindCount {
        int64_t Total = 0;
        TSeverity Severity = TSeverity::note;
        std::string Where;
    };
    std::vector<TFinding> findings_;
    std::vector<std::string> figures_;
    std::map<std::string, TKindCount> kinds_;
    bool finished_ = false;
};

} // namespace kavori::check
