#pragma once
// Versions of the program and of the libraries it runs on, for the About box
// and the command line's --version: the program itself, the disc-writing
// library (libburn) and the media libraries (libavcodec, libavformat).
#include <string>
#include <vector>

namespace kavori {

struct TComponentVersion {
    std::string File;
    std::string Version;
};

// Four rows: the program's file name and version, then "libburn",
// "libavcodec" and "libavformat" with their run-time versions.
std::vector<TComponentVersion> ComponentVersions();

} // namespace kavori
