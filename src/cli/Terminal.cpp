#include "cli/Terminal.h"

#include <unistd.h>

#include <iostream>

namespace kavori::cli {

Terminal::Terminal() : tty_(isatty(STDERR_FILENO) != 0) {}

void Terminal::Line(const std::string& text) {
    ClearBar();
    std::cerr << text << "\n";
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
