#pragma once
// Program version and the packed 32-bit version form:
// bits 31-24 major, 23-16 minor, 15-10 release, 9-0 build.
#include <cstdint>
#include <string>

namespace kavori {

// Packs a version text such as "3.0.2.118" (gives 0x03000876). Digits are
// collected; "." and "," end a number; other characters are skipped. Missing
// numbers count as 0; each number is cut to its field width.
uint32_t FileVersionInt(const std::string& text);

// "a.b.c.d" of a packed version.
std::string VersionText(uint32_t packed);

// The program's own version text ("0.1.0.1") and its packed form.
std::string ProgramVersionText();
uint32_t ProgramVersionInt();

// Version information of the running program (the only executable whose
// version is known on this platform).
struct TVersionInfo {
    std::string FileName;       // the running executable
    std::string FileVersion;    // program version text
    uint32_t FileVersionInt = 0;
    bool InfoLoaded = false;
    static TVersionInfo Program();
};

} // namespace kavori
