/*
 * Checks once, at start-up, that the linked libavcodec and libavformat can be used with the
 * headers the program was built with, and reports the result. Each library's state is cached in a
 * function-local optional. A Load call after the first returns the same state until the matching
 * Unload clears it, and the next Load then checks again. LoadMediaLibraries chains the two checks
 * into ReportMediaLibraries, which logs and fills the critical text for the first library that
 * failed.
 */
#include "engine/MediaLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <optional>

namespace kavori {

namespace {

std::string VersionString(unsigned v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u", AV_VERSION_MAJOR(v), AV_VERSION_MINOR(v), AV_VERSION_MICRO(v));
    return buf;
}

std::optional<TMediaLibraryState>& CodecState() {
    static std::optional<TMediaLibraryState> state;
    return state;
}
std::optional<TMediaLibraryState>& FormatState() {
    static std::optional<TMediaLibraryState> state;
    return state;
}

// VersionText always holds the run-time version, and ErrorText, when set, starts with the library
// name, e.g. "libavcodec version 58.134.100 found, 59.37.100 expected".
TMediaLibraryState Check(const char* libName, unsigned runtime, unsigned build) {
    TMediaLibraryState s;
    s.VersionText = VersionString(runtime);
    std::string why = CompareLibraryVersion(runtime, build);
    if (why.empty()) {
        s.Loaded = true;
    } else {
        s.ErrorText = std::string(libName) + " " + why;
    }
    return s;
}

bool LoadOne(const TMediaLibraryState& s, const char* upperName, const TLogMessageEvent& log, std::string* criticalText) {
    if (s.Loaded) return true;
    // The error text goes to the logger as the argument for the %s in the format; it is not pasted
    // into the format.
    if (log) log(nullptr, EVT_ERROR, std::string(upperName) + " failed to load - %s", Args(s.ErrorText));
    if (criticalText) {
        char buf[1024];
        // snprintf cuts an overlong text at 1023 characters instead of overrunning the buffer.
        std::snprintf(buf, sizeof buf, "Critical: %s failed to load (%s)- cannot continue", upperName, s.ErrorText.c_str());
        *criticalText = buf;
    }
    return false;
}

} // namespace

std::string CompareLibraryVersion(unsigned runtimeVersion, unsigned buildVersion) {
    // Within one major version FFmpeg keeps its binary interface; a library
    // older than the headers may lack what the program uses.
    if (AV_VERSION_MAJOR(runtimeVersion) != AV_VERSION_MAJOR(buildVersion) ||
        AV_VERSION_MINOR(runtimeVersion) < AV_VERSION_MINOR(buildVersion))
        return "version " + VersionString(runtimeVersion) + " found, " + VersionString(buildVersion) +
               " expected";
    return {};
}

const TMediaLibraryState& LoadCodecLibrary() {
    auto& s = CodecState();
    if (!s) s = Check("libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT);
    return *s;
}

const TMediaLibraryState& LoadFormatLibrary() {
    auto& s = FormatState();
    if (!s) s = Check("libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT);
    return *s;
}

void QuietMediaLibraryLog() { av_log_set_level(AV_LOG_QUIET); }

void UnloadCodecLibrary() { CodecState().reset(); }
void UnloadFormatLibrary() { FormatState().reset(); }
bool CodecLibraryLoaded() { return CodecState() && CodecState()->Loaded; }
bool FormatLibraryLoaded() { return FormatState() && FormatState()->Loaded; }

bool ReportMediaLibraries(const TMediaLibraryState& codec, const TMediaLibraryState& format,
                          const TLogMessageEvent& log, std::string* criticalText) {
    if (!LoadOne(codec, "AVCODEC", log, criticalText)) return false;
    return LoadOne(format, "AVFORMAT", log, criticalText);
}

bool LoadMediaLibraries(const TLogMessageEvent& log, std::string* criticalText) {
    const TMediaLibraryState& codec = LoadCodecLibrary();
    // When the codec library fails, the format library is never checked. Codec is passed in both
    // places, and ReportMediaLibraries stops at the first, so the second argument is never read.
    if (!codec.Loaded) return ReportMediaLibraries(codec, codec, log, criticalText);
    return ReportMediaLibraries(codec, LoadFormatLibrary(), log, criticalText);
}

} // namespace kavori
