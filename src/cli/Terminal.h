#pragma once
// kavori-cli's terminal: log lines on standard error and, on a terminal, one
// progress line that log lines clear before they are written.
#include <string>

namespace kavori::cli {

// A text as the terminal may show it. Control characters (C0 and C1 codes,
// DEL) become visible escapes ("\x1b", "\u009b") so that a name from
// outside (a list file's line, a volume name, a file name) cannot move the
// cursor, clear the screen or retitle the window; line breaks stay unless
// `keepLineBreaks` is false (a name on one line). Everything else is kept.
std::string Printable(const std::string& text, bool keepLineBreaks = true);

// "kavori-cli: " and the text, made printable, as one line on standard error.
void SayError(const std::string& text);

class Terminal {
public:
    Terminal();
    // One line of text, made printable (the progress line is drawn again
    // below it).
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
