#pragma once
// The window-less reports of kavori-cli that need the media library or the
// disc-writing engine: the probe of a file, the versions of the program and
// its libraries, and the writers found. Front ends use these instead of the
// lower layers.
#include <string>
#include <vector>

#include "app/BurnDialogModel.h"
#include "support/LogEvent.h"

namespace kavori {

struct TProbeReport {
    // The probe's own messages, in order (severity and text).
    std::vector<std::pair<TSeverity, std::string>> Messages;
    // "File: ...", "Format: ...", streams, duration, ... (empty when it did not open).
    std::vector<std::string> Lines;
    // Why the file cannot be converted; empty when it opened with a video stream.
    std::string Error;
};

// Loads (checks) the media libraries once, quietly; false with the critical
// text when the program cannot go on.
bool LoadMediaLibrariesOnce(const TLogMessageEvent& log, std::string* critical);

// Probes `path` as the Add action does and reports what it found.
TProbeReport ProbeFileReport(const std::string& path);

// "kavori-cli 0.1.0.1", "FFmpeg libavcodec 59.37.100, libavformat 59.27.100",
// "libburn 1.5.4".
std::vector<std::string> VersionLines();

// The writers the disc-writing engine finds (real drives; a few seconds).
std::vector<TWriterEntry> ListDiscWriters();

} // namespace kavori
