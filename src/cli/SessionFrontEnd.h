#pragma once
// The terminal as a front end of the application session: questions are
// answered from the command line (--yes), boxes become lines, the burn
// dialog accepts the first usable medium, progress becomes a bar.
#include <QCoreApplication>

#include <atomic>
#include <string>

#include "app/KavoriSession.h"
#include "cli/Terminal.h"

namespace kavori::cli {

// Set by SIGINT / SIGTERM once the handlers are installed; never cleared:
// a signal that came before a stage looked is still heard there.
extern std::atomic<bool> gInterrupted;
// Installs the handlers (restored when the guard goes). main() holds one for
// the commands that cancel cleanly (a conversion, a burn) before anything
// else is done.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();

private:
    struct Saved;
    Saved* saved_;
};

class TerminalFrontEnd : public TSessionFrontEnd {
public:
    TerminalFrontEnd(Terminal& term, bool yes) : term_(term), yes_(yes) {}

    // A burn target was named (--device / --iso); without one no burn starts.
    bool HasBurnTarget = false;
    // The target is an image file: the medium is there at once.
    bool ImageTarget = false;
    // Total media seconds of the project, for the speed figure.
    double TotalSeconds = 0;
    // Set when a question was answered No.
    bool Refused = false;
    // The dialog ended without a burn because no target was named.
    bool NotBurning = false;
    // The session to drive (set after it is created).
    TKavoriSession* Session = nullptr;

    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void Inform(const std::string& text) override { term_.Line(text); }
    void Warn(const std::string& text) override { term_.Line(text); }
    bool RunBurnDialog(TBurnDialogModel& dialog) override;
    void StateChanged(TSessionState state) override;
    void ProgressChanged(const TSessionProgress& progress) override;
    void ConversionEnded(bool success, const std::string& outputFolder) override;
    void Finished(const TSessionResult& result) override;

    const TSessionResult& Result() const { return result_; }
    bool Ended() const { return ended_; }

private:
    void DrawConversion(const TSessionProgress& p);
    void DrawBurn(const TSessionProgress& p);

    Terminal& term_;
    bool yes_;
    TSessionState state_ = TSessionState::Idle;
    std::string lastLine_;
    std::string lastStatus_;
    int lastBurnPosition_ = -1;
    bool burnLineOpen_ = false;
    TSessionResult result_;
    bool ended_ = false;
};

// What the terminal says when a conversion or a burn is interrupted, at
// whatever moment the signal comes.
inline constexpr const char* kConversionInterrupted = "Interrupted: cancelling the conversion...";
inline constexpr const char* kWriteInterrupted = "Interrupted: aborting the write...";

// Test hook: with KAVORI_CLI_TEST_SIGINT_AT set to `stage`, the process sends
// itself SIGINT there, as a Ctrl-C arriving at that very moment, so that a
// test interrupts a run at a known stage without guessing times. The stages
// are "start" (main, right after the handlers are installed), "session"
// (the session has started up), "files" (the inputs are known), "probed"
// (the inputs are probed) and "burn" (before the burn starts).
void TestInterruptAt(const char* stage);

// Prints every new log entry of the session's log ("severity: text").
void PrintLogTo(TKavoriSession& session, Terminal& term);

// Runs the Qt event loop until the session's run has ended, cancelling it
// when the process is interrupted. Returns false when interrupted.
bool RunUntilFinished(TKavoriSession& session, TerminalFrontEnd& front, Terminal& term,
                      const std::string& interruptText);

} // namespace kavori::cli
