/*
 * Builds the About rows in a fixed order. The program comes first, then libburn as
 * major.minor.micro, then the codec and format libraries with the version texts their loaders
 * report.
 */
#include "app/VersionInfo.h"

#include <libburn/libburn.h>

#include "engine/MediaLibrary.h"
#include "support/FileUtils.h"
#include "support/Version.h"

namespace kavori {

std::vector<TComponentVersion> ComponentVersions() {
    std::vector<TComponentVersion> rows;
    TVersionInfo program = TVersionInfo::Program();
    std::string name = ExtractFileName(program.FileName);
    // An empty file name falls back to "kavori", so the first row always names the program.
    rows.push_back({name.empty() ? std::string("kavori") : name, program.FileVersion});

    int major = 0, minor = 0, micro = 0;
    burn::burn_version(&major, &minor, &micro);
    rows.push_back({"libburn", std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro)});

    const std::string codec = LoadCodecLibrary().VersionText;
    const std::string format = LoadFormatLibrary().VersionText;
    rows.push_back({"libavcodec", codec});
    rows.push_back({"libavformat", format});
    return rows;
}

} // namespace kavori
