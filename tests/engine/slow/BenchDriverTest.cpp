// A conversion driven from the benchmark scripts in bench/ (disabled in normal
// test runs). Reads KAVORI_BENCH_INPUT (file), KAVORI_BENCH_OUTPUT (folder that
// receives VIDEO_TS), KAVORI_BENCH_RATE (video bit rate, bit/s) and
// KAVORI_BENCH_STANDARD (1 PAL, 2 NTSC, 0 automatic), KAVORI_BENCH_THREADS (worker
// threads, 0 = cores), and prints the wall time
// and the peak resident memory.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/GuiApp.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

TEST(Bench, DISABLED_Convert) {
    const char* input = std::getenv("KAVORI_BENCH_INPUT");
    const char* output = std::getenv("KAVORI_BENCH_OUTPUT");
    ASSERT_TRUE(input && output) << "KAVORI_BENCH_INPUT and KAVORI_BENCH_OUTPUT must be set";
    const char* rate = std::getenv("KAVORI_BENCH_RATE");
    const char* standard = std::getenv("KAVORI_BENCH_STANDARD");
    test::EnsureGuiApp();

    const auto t0 = std::chrono::steady_clock::now();
    TAVConverter conv;
    conv.OnLogMessage = [](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        if (s >= EVT_WARNING || std::getenv("KAVORI_BENCH_VERBOSE"))
            std::fprintf(stderr, "log %d: %s\n", int(s), FormatOrRaw(f, a).c_str());
    };
    TConversionRequest request;
    request.Settings.OutputFolder = std::string(output) + "/VIDEO_TS";
    request.Settings.VideoBitrate = rate ? std::atoll(rate) : 5000000;
    request.Settings.TvFmt_Video_Standard = standard ? std::atoi(standard) : 1;
    if (const char* threads = std::getenv("KAVORI_BENCH_THREADS")) request.Settings.EncoderThreads = std::atoi(threads);
    request.Titles.push_back({.File = input});
    // With KAVORI_BENCH_PREVIEW=1 the preview pictures are made as for a
    // shown preview panel (and counted).
    int64_t previews = 0;
    if (const char* preview = std::getenv("KAVORI_BENCH_PREVIEW"); preview && std::atoi(preview) == 1) {
        conv.PreviewEnabled = true;
        conv.OnPreviewFrame = [&](TAVConverter*, const uint8_t*, int64_t) { ++previews; };
    }
    conv.Run(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("KAVORI_BENCH seconds=%.2f peak_rss_mb=%.1f previews=%lld result=%d\n", seconds,
                ru.ru_maxrss / 1024.0, static_cast<long long>(previews), conv.Result() ? 1 : 0);
    EXPECT_TRUE(conv.Result());
}

} // namespace
} // namespace kavori
