/*
 * Packs a dotted version text into 8, 8, 6 and 10-bit fields and unpacks it again; the program's
 * own version text is KAVORI_VERSION_TEXT, fixed at build time.
 */
#include "support/Version.h"

#include "support/FileUtils.h"

#ifndef KAVORI_VERSION_TEXT
#define KAVORI_VERSION_TEXT "0.0.0.0"
#endif

namespace kavori {

uint32_t FileVersionInt(const std::string& text) {
    uint32_t numbers[4] = {0, 0, 0, 0};
    int count = 0;
    uint32_t current = 0; // wraps like a 32-bit integer; only low bits are kept
    bool inNumber = false;
    auto endNumber = [&] {
        if (count < 4) numbers[count] = current;
        ++count;
        current = 0;
        inNumber = false;
    };
    for (size_t i = 0; i < text.size() && count < 4; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            current = current * 10u + uint32_t(c - '0');
            inNumber = true;
        }
        if (c == '.' || c == ',' || i + 1 == text.size()) {
            if (inNumber || c == '.' || c == ',') endNumber();
        }
    }
    return (numbers[0] & 0xFF) << 24 | (numbers[1] & 0xFF) << 16 | (numbers[2] & 0x3F) << 10 | (numbers[3] & 0x3FF);
}

std::string VersionText(uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 10) & 63) +
           "." + std::to_string(v & 1023);
}

std::string ProgramVersionText() { return KAVORI_VERSION_TEXT; }

uint32_t ProgramVersionInt() { return FileVersionInt(ProgramVersionText()); }

TVersionInfo TVersionInfo::Program() {
    TVersionInfo info;
    info.FileName = ProgramPath();
    info.FileVersion = ProgramVersionText();
    info.FileVersionInt = ProgramVersionInt();
    info.InfoLoaded = true;
    return info;
}

} // namespace kavori
