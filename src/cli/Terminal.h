#pragma once
// kavori-cli's terminal: log lines on standard error and, on a terminal, one
// progress line that log lines clear before they are written.
#include <string>

namespace kavori::cli {

class Terminal {
public:
    Terminal();
    // One line of text (the progress line is drawn again below it).
    void Line(const std::string& text);
    // Replaces the progress line (drawn only on a terminal).
    void SetBar(const std::string& bar);
    void EndBar();
    bool IsTerminal() const { return tty_; }

private:
    void ClearBar();
    void DrawBar();
    bool tty_;
    bool barShown_ = false;
    std::string bar_;
};

} // namespace kavori::cli
