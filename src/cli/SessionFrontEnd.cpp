/*
 * Connects the session's front-end callbacks to the terminal: questions are answered by the --yes
 * flag, the burn dialog is driven by Qt timers instead of a window, and progress becomes a
 * conversion bar through Terminal or a burn line written straight to standard error. SIGINT and
 * SIGTERM only set gInterrupted; RunBurnDialog, RunUntilFinished and the commands poll that flag
 * and cancel the session themselves. Finished stores the result and quits the Qt event loop that
 * RunUntilFinished entered, while PrintLogTo relays new log entries as they arrive.
 */
#include "cli/SessionFrontEnd.h"

#include <QEventLoop>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "support/Log.h"
#include "support/Progress.h"

namespace kavori::cli {

std::atomic<bool> gInterrupted{false};

namespace {
void OnInterrupt(int) { gInterrupted = true; }

// One line of the dialog's two-line texts.
std::string OneLine(std::string text) {
    // Only CRLF pairs become a space: "Insert disc\r\nto burn" gives "Insert disc to burn"; a lone
    // "\n" is left as it is.
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " ");
    return text;
}
} // namespace

// Holds the previous dispositions behind a pointer, so the header declares no sigaction type.
struct InterruptGuard::Saved {
    struct sigaction intAction {}, termAction {};
};

// sa starts zeroed, with no flags and an empty mask; the old actions are kept so the destructor
// can put them back.
InterruptGuard::InterruptGuard() : saved_(new Saved) {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigaction(SIGINT, &sa, &saved_->intAction);
    sigaction(SIGTERM, &sa, &saved_->termAction);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &saved_->intAction, nullptr);
    sigaction(SIGTERM, &saved_->termAction, nullptr);
    delete saved_;
}

// raise() runs the installed handler before it returns, so gInterrupted is already set when this
// call comes back.
void TestInterruptAt(const char* stage) {
    const char* at = std::getenv("KAVORI_CLI_TEST_SIGINT_AT");
    if (at && std::strcmp(at, stage) == 0) raise(SIGINT);
}

// The answer is fixed by --yes; a No sets Refused, which the commands read when choosing their
// exit status.
bool TerminalFrontEnd::AskYesNo(const std::string& caption, const std::string& text) {
    term_.Line(caption + ": " + text);
    if (!yes_) {
        Refused = true;
        term_.Line("Answering No (use --yes to replace it).");
    }
    return yes_;
}

// Polls the dialog every 100 ms and calls its TimerTick every second until one of four ends: an
// interrupt, a medium that enables Burn (confirmed), a title beginning "Incorrect media", or, for
// an image target only, 10 seconds without Burn enabled; a disc target waits without limit.
bool TerminalFrontEnd::RunBurnDialog(TBurnDialogModel& dialog) {
    if (!HasBurnTarget) {
        NotBurning = true;
        term_.Line("Not burning: give --device DEV or --iso FILE to burn the result.");
        return false;
    }
    // The dialog without a window: the command itself is the confirmation,
    // so the burn starts as soon as the medium is accepted.
    std::string shown;
    // Prints the title and status only when their combined text differs from the last one printed,
    // so ten polls a second do not repeat it.
    auto show = [&] {
        std::string text = OneLine(dialog.Title());
        if (!dialog.Status().empty()) text += " (" + OneLine(dialog.Status()) + ")";
        if (text != shown) term_.Line(text);
        shown = text;
    };
    bool confirmed = false;
    QEventLoop loop;
    QTimer poll, tick;
    // An image file is ready at once; a disc may take the user a while.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        show();
        if (gInterrupted) {
            loop.quit();
        } else if (dialog.BurnEnabled()) {
            confirmed = true;
            loop.quit();
        } else if (dialog.Title().rfind("Incorrect media", 0) == 0) {
            loop.quit();
        } else if (ImageTarget && std::chrono::steady_clock::now() > giveUp) {
            term_.Line("kavori-cli: the image file cannot be written");
            loop.quit();
        }
    });
    QObject::connect(&tick, &QTimer::timeout, [&] { dialog.TimerTick(); });
    poll.start(100);
    tick.start(1000);
    show();
    // An interrupt that came before the dialog opened is heard here too.
    if (!gInterrupted) {
        // A dialog that is already enabled is confirmed without entering the loop at all.
        if (!dialog.BurnEnabled()) loop.exec();
        else confirmed = true;
    }
    show();
    if (confirmed) {
        dialog.PressBurn();
        term_.Line("Volume name: " + Printable(dialog.WrittenVolumeName(), false));
    } else {
        // The no-writer hint only applies to a disc target that found no writer and was not
        // interrupted.
        dialog.PressCancel();
        if (!gInterrupted && !ImageTarget && dialog.Writers().empty())
            term_.Line("kavori-cli: no writer found; use --iso FILE to write an image");
    }
    return confirmed;
}

// Acts on the state being left (state_) before storing the new one: leaving Burning with an open
// \r line adds its newline, leaving Converting removes the bar. Clearing lastLine_ and
// lastBurnPosition_ makes the next state's first progress draw.
void TerminalFrontEnd::StateChanged(TSessionState state) {
    if (state_ == TSessionState::Burning && burnLineOpen_) {
        std::cerr << "\n";
        burnLineOpen_ = false;
    }
    if (state_ == TSessionState::Converting) term_.EndBar();
    if (state == TSessionState::Copying) term_.Line("Copying original files...");
    state_ = state;
    lastLine_.clear();
    lastBurnPosition_ = -1;
}

// Outside converting and burning, a status is printed only when it changed, is not empty, and is
// either the copy-completed text or arrives while state_ is Burning. lastStatus_ is updated after
// drawing because DrawBurn compares against the previous value.
void TerminalFrontEnd::ProgressChanged(const TSessionProgress& p) {
    if (p.State == TSessionState::Converting) DrawConversion(p);
    else if (p.State == TSessionState::Burning) DrawBurn(p);
    else if (p.StatusText != lastStatus_ && !p.StatusText.empty() &&
             (p.StatusText == "File copying completed" || state_ == TSessionState::Burning)) {
        term_.Line(p.StatusText);
    }
    lastStatus_ = p.StatusText;
}

void TerminalFrontEnd::DrawConversion(const TSessionProgress& p) {
    double fraction = p.Position / double(kProgressMax);
    const int width = 30;
    // Example: with 3600 media seconds and half done after 600 s, 15 of the 30 cells are '#' and
    // the speed reads x3.0 (0.5 × 3600 / 600).
    int filled = int(fraction * width);
    if (filled > width) filled = width;
    std::string bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '-') + "]";
    char buf[160];
    double speed = p.ElapsedSeconds > 0 ? fraction * TotalSeconds / p.ElapsedSeconds : 0;
    std::snprintf(buf, sizeof buf, " %5.1f%%  speed x%.1f", fraction * 100.0, speed);
    std::string line = bar + buf;
    if (!p.RemainingText.empty() && p.RemainingText != p.ModeText) line += "  " + p.RemainingText;
    else if (!p.RemainingText.empty()) line += "  " + p.RemainingText;
    // Progress arrives often: redraw only when the text changes.
    if (line == lastLine_) return;
    lastLine_ = line;
    term_.SetBar(line);
}

void TerminalFrontEnd::DrawBurn(const TSessionProgress& p) {
    const bool tty = isatty(STDERR_FILENO) != 0;
    // A new status goes on a line of its own; an open \r bar line is ended first so the status
    // does not overwrite it.
    if (p.StatusText != lastStatus_ && !p.StatusText.empty()) {
        if (burnLineOpen_) std::cerr << "\n";
        burnLineOpen_ = false;
        std::cerr << Printable(p.StatusText) << "\n";
    }
    const int position = p.Position;
    if (position == lastBurnPosition_ && p.StatusText == lastStatus_) return;
    // Zero or negative positions before any positive one draw nothing, so no empty bar is shown
    // ahead of the write.
    if (position <= 0 && lastBurnPosition_ < 0) {
        lastBurnPosition_ = position;
        return;
    }
    const int width = 40;
    // The product is taken in 64 bits so position × 40 cannot overflow int.
    int filled = int(int64_t(position) * width / kDeviceProgressMax);
    if (filled > width) filled = width;
    std::string bar(size_t(filled), '#');
    bar.resize(size_t(width), ' ');
    char pct[16];
    std::snprintf(pct, sizeof pct, "%5.1f%%", position * 100.0 / kDeviceProgressMax);
    // On a terminal the bar rewrites one line with \r; elsewhere a line is written only when the
    // position moves into another band of 6554 units, keeping redirected output short.
    if (tty) {
        std::cerr << "\r" << Printable(p.StatusText, false) << " [" << bar << "] " << pct << std::flush;
        burnLineOpen_ = true;
    } else if (position / 6554 != lastBurnPosition_ / 6554) {
        std::cerr << Printable(p.StatusText) << " " << pct << "\n";
    }
    lastBurnPosition_ = position;
}

void TerminalFrontEnd::ConversionEnded(bool success, const std::string& outputFolder) {
    term_.EndBar();
    // The output folder goes to standard output, apart from the messages on standard error.
    if (success) std::cout << outputFolder << std::endl;
}

void TerminalFrontEnd::Finished(const TSessionResult& result) {
    if (burnLineOpen_) std::cerr << "\n";
    burnLineOpen_ = false;
    term_.EndBar();
    result_ = result;
    ended_ = true;
    // Ends the QCoreApplication::exec in RunUntilFinished; ended_ covers a finish that comes
    // before exec is entered.
    QCoreApplication::exit(0);
}

void PrintLogTo(TKavoriSession& session, Terminal& term) {
    TLog& log = session.Log();
    // Starts at the current count, so entries logged before this call are not printed; it is
    // shared because the listener outlives this function. log and term are captured by reference
    // and must outlive the listener.
    auto printed = std::make_shared<int>(log.Count());
    log.AddCountListener([&log, &term, printed](int count) {
        // A count below the printed one means the log shrank, and every current entry is then
        // treated as new. Example: printed 5 and count 8 prints indices 2, 1 and 0.
        if (count < *printed) *printed = 0;
        for (int i = count - *printed - 1; i >= 0; --i) {
            const TLoggedEvent& e = log.Entry(i);
            std::string text = e.Text;
            // Engine messages keep the blank after their prefix.
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            term.Line(SeverityWord(e.Severity) + ": " + text);
        }
        *printed = count;
    });
}

bool RunUntilFinished(TKavoriSession& session, TerminalFrontEnd& front, Terminal& term,
                      const std::string& interruptText) {
    bool interrupted = false;
    QTimer ticker;
    // Every 100 ms the session is ticked and the flag checked; an interrupt is handled once, with
    // a line chosen by the current state, and Cancel lets the run end through Finished rather than
    // leaving the loop directly.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        session.Tick();
        if (gInterrupted && !interrupted) {
            interrupted = true;
            if (session.State() == TSessionState::Copying) term.Line("Interrupted: cancelling the copy...");
            else if (session.State() == TSessionState::Burning) term.Line(kWriteInterrupted);
            else term.Line(interruptText);
            session.Cancel();
        }
    });
    ticker.start(100);
    if (!front.Ended()) QCoreApplication::exec();
    ticker.stop();
    // Delivers events still queued when the loop ended before the caller goes on.
    QCoreApplication::processEvents();
    return !interrupted;
}

} // namespace kavori::cli
