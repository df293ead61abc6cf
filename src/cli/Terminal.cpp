/*
 * Makes outside text harmless to print and keeps one progress line at the bottom of standard error
 * on a terminal: Line clears the bar, writes its text, then redraws the bar. Off a terminal the
 * bar is stored but never drawn.
 */
#include "cli/Terminal.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kavori::cli {

std::string Printable(const std::string& text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    char code[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // 0xC2 is held back because it may start a C1 control; every other byte from 0x20 up
        // except DEL is copied, so other UTF-8 passes whole.
        if ((c == '\n' && keepLineBreaks) || c == '\t' || (c >= 0x20 && c != 0x7F && c != 0xC2)) {
            out += char(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8 (U+0080 to U+009F): CSI and OSC among them.
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(text[++i]));
            out += code;
        } else if (c == 0xC2) {
            out += char(c);
        } else {
            // Example: ESC becomes "\x1b", and "\r", or "\n" when line breaks are dropped, become
            // "\x0d" and "\x0a".
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

void SayError(const std::string& text) { std::cerr << "kavori-cli: " << Printable(text) << "\n"; }

Terminal::Terminal() : tty_(isatty(STDERR_FILENO) != 0) {}

void Terminal::Line(const std::string& text) {
    ClearBar();
    std::cerr << Printable(text) << "\n";
    DrawBar();
}

void Terminal::SetBar(const std::string& bar) {
    bar_ = bar;
    if (tty_) {
        std::cerr << "\r\033[K" << bar_ << std::flush;
        barShown_ = true;
    }
}

void Terminal::EndBar() {
    ClearBar();
    bar_.clear();
}

void Terminal::ClearBar() {
    if (tty_ && barShown_) {
        std::cerr << "\r\033[K";
        barShown_ = false;
    }
}

void Terminal::DrawBar() {
    if (tty_ && !bar_.empty()) {
        std::cerr << bar_ << std::flush;
        barShown_ = true;
    }
}

} // namespace kavori::cli
