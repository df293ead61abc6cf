// kavori-cli probe FILE...: what the probe of each input reports.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "engine/AvInputfile.h"
#include "engine/MediaLibrary.h"

namespace kavori::cli {

namespace {

struct TCollectedMessage {
    TSeverity severity;
    std::string text;
};

std::string Fixed(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Probes one file; prints its report. Returns true when the file opened and
// has a video stream.
bool ProbeOne(const std::string& path) {
    std::vector<TCollectedMessage> messages;
    TAvInputfile input;
    input.OnLogMessage = [&messages](const void*, TSeverity severity, const std::string& format, const TLogArgs& args) {
        messages.push_back({severity, FormatOrRaw(format, args)});
    };
    input.Open(path);
    for (const auto& m : messages) std::cout << m.text << "\n";

    if (!input.Opened()) {
        // The probe's own error text, or a generic one when it gave none.
        std::string why;
        for (const auto& m : messages)
            if (m.severity >= EVT_WARNING) why = m.text;
        if (why.empty()) why = "File \"" + path + "\" is unsupported or not A/V file";
        std::cerr << "kavori-cli: " << why << "\n";
        std::cout.flush();
        return false;
    }

    std::cout << "File: " << path << "\n";
    std::cout << "Format: " << input.FormatName() << "\n";
    std::cout << "Streams: " << input.StreamCount() << " (video " << input.VideoCount() << ", audio "
              << input.AudioCount() << ")\n";
    std::cout << "Duration: " << DurationText(input.DurationUs()) << "\n";
    std::cout << "Frame rate: " << Fixed("%.3f", input.FrameRate()) << "\n";
    std::cout << "Display aspect: " << Fixed("%.4f", input.DisplayAspect()) << "\n";
    for (int k = 0; k < input.AudioCount(); ++k)
        std::cout << "Audio #" << k << ": " << input.AudioChannels(k) << " channels\n";
    for (int i = 0; i < input.StreamCount(); ++i)
        std::cout << "Stream #" << i << ": " << input.StreamDescription(i) << "\n";
    std::cout.flush();

    if (input.VideoCount() == 0) {
        std::cerr << "kavori-cli: File \"" << path << "\" doesn't contain a video stream\n";
        return false;
    }
    return true;
}

} // namespace

int RunProbe(const ArgList& args) {
    if (args.empty()) {
        std::cerr << "usage: kavori-cli probe FILE...\n";
        return 1;
    }
    std::string critical;
    if (!LoadMediaLibraries(
            [](const void*, TSeverity, const std::string& format, const TLogArgs& a) {
                std::cerr << "kavori-cli: " << FormatOrRaw(format, a) << "\n";
            },
            &critical)) {
        std::cerr << "kavori-cli: " << critical << "\n";
        return 1;
    }
    QuietMediaLibraryLog();
    bool allGood = true;
    for (const std::string& path : args)
        if (!ProbeOne(path)) allGood = false;
    return allGood ? 0 : 1;
}

} // namespace kavori::cli
