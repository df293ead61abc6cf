#pragma once
// The media library binding. FFmpeg is linked at build time; "loading" a
// library at start-up checks that the run-time library is the one the program
// was built against (same major version, not older), keeping an error text
// when it is not.
#include <string>

#include "support/LogEvent.h"

namespace kavori {

struct TMediaLibraryState {
    bool Loaded = false;
    std::string ErrorText;   // why it failed to load, empty when loaded
    std::string VersionText; // "59.37.100" of the run-time library
};

// Checks libavcodec / libavformat. A second call returns the first result.
const TMediaLibraryState& LoadCodecLibrary();
const TMediaLibraryState& LoadFormatLibrary();
// Forget the load state (the libraries stay linked).
void UnloadCodecLibrary();
void UnloadFormatLibrary();
bool CodecLibraryLoaded();
bool FormatLibraryLoaded();

// The start-up step: loads the codec library, then the format library; on a
// failure logs "AVCODEC failed to load - %s" (or AVFORMAT) as an error through
// log and fills criticalText with the message box text
// "Critical: AVCODEC failed to load (%s)- cannot continue". Returns false on a
// failure (the program must end).
bool LoadMediaLibraries(const TLogMessageEvent& log, std::string* criticalText = nullptr);
// The reporting part of LoadMediaLibraries for given library states.
bool ReportMediaLibraries(const TMediaLibraryState& codec, const TMediaLibraryState& format,
                          const TLogMessageEvent& log, std::string* criticalText = nullptr);

// Silences the media library's own messages on standard error (the
// command-line program reports through its own output).
void QuietMediaLibraryLog();

// Compares a run-time version (AV_VERSION_INT form) with the build-time one;
// returns an empty text when usable, else the reason.
std::string CompareLibraryVersion(unsigned runtimeVersion, unsigned buildVersion);

} // namespace kavori
