/*
 * Produces text reports: a probe of one media file, version lines for the program and its
 * libraries, and the list of disc writers. ProbeFileReport collects the probe's log messages while
 * opening, so that an open failure can quote the last warning or error and add the library's error
 * text.
 */
#include "app/Reports.h"

#include <cstdio>

#include "burn/LibburnEngine.h"
#include "engine/AvInputfile.h"
#include "engine/FFmpegWrappers.h"
#include "engine/MediaLibrary.h"
#include "support/Version.h"

namespace kavori {

namespace {
// Formats one double with a printf format; snprintf truncates the result to fit the 64-byte
// buffer.
std::string Fixed(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}
} // namespace

bool LoadMediaLibrariesOnce(const TLogMessageEvent& log, std::string* critical) {
    QuietMediaLibraryLog();
    return LoadMediaLibraries(log, critical);
}

TProbeReport ProbeFileReport(const std::string& path) {
    TProbeReport report;
    TAvInputfile input;
    // Captures report by reference, which holds because input is local and does not outlive this
    // function.
    input.OnLogMessage = [&report](const void*, TSeverity severity, const std::string& format, const TLogArgs& args) {
        report.Messages.emplace_back(severity, FormatOrRaw(format, args));
    };
    input.Open(path);
    if (!input.Opened()) {
        // The probe's own error text with the library's reason, or a
        // generic one when it gave none.
        std::string why;
        // The last message at warning level or above wins.
        for (const auto& [severity, text] : report.Messages)
            if (severity >= EVT_WARNING) why = text;
        if (why.empty()) why = "File \"" + path + "\" is unsupported or not A/V file";
        // A negative last result adds the library's error text to the reason.
        if (input.LastResult() < 0) why += ": " + ff::ErrorText(input.LastResult());
        report.Error = why;
        return report;
    }
    auto& lines = report.Lines;
    lines.push_back("File: " + path);
    lines.push_back("Format: " + input.FormatName());
    lines.push_back("Streams: " + std::to_string(input.StreamCount()) + " (video " + std::to_string(input.VideoCount()) +
                    ", audio " + std::to_string(input.AudioCount()) + ")");
    lines.push_back("Duration: " + DurationText(input.DurationUs()));
    lines.push_back("Frame rate: " + Fixed("%.3f", input.FrameRate()));
    lines.push_back("Display aspect: " + Fixed("%.4f", input.DisplayAspect()));
    for (int k = 0; k < input.AudioCount(); ++k)
        lines.push_back("Audio #" + std::to_string(k) + ": " + std::to_string(input.AudioChannels(k)) + " channels");
    for (int i = 0; i < input.StreamCount(); ++i)
        lines.push_back("Stream #" + std::to_string(i) + ": " + input.StreamDescription(i));
    // A file that opens but has no video stream still gets its full description, with Error also
    // set.
    if (input.VideoCount() == 0) report.Error = "File \"" + path + "\" doesn't contain a video stream";
    return report;
}

std::vector<std::string> VersionLines() {
    std::vector<std::string> lines;
    lines.push_back("kavori-cli " + ProgramVersionText());
    lines.push_back("FFmpeg libavcodec " + LoadCodecLibrary().VersionText + ", libavformat " +
                    LoadFormatLibrary().VersionText);
    lines.push_back("libburn " + LibburnVersionText());
    return lines;
}

std::vector<TWriterEntry> ListDiscWriters() {
    std::vector<TWriterEntry> list;
    TLibburnEngine engine(true);
    for (int i = 0; i < engine.GetDvdWritersCount(); ++i)
        list.push_back({engine.GetWriterDosDevice(i), engine.GetDvdWriterName(i), engine.GetWriterAddress(i)});
    return list;
}

} // namespace kavori
