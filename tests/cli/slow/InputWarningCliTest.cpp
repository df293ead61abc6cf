// A file cut short converts into a short title, and the run's summary says so:
// kavori-cli repeats the input warning at its end, after the progress line. An
// intact file gets no such line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

TEST(InputWarningCli, ACutFileIsNamedInTheSummary) {
    const fs::path clip = MakeClip("cli_cut_source_12s.mkv",
                                   "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 12 "
                                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -ac 2");
    struct Case {
        const char* name;
        double keep; // fraction of the file kept
        bool warned;
    };
    for (const Case c : {Case{"cut.mkv", 0.2, true}, Case{"whole.mkv", 1.0, false}}) {
        TempDir dir;
        const fs::path file = dir / c.name;
        fs::copy_file(clip, file);
        if (c.keep < 1) fs::resize_file(file, uintmax_t(double(fs::file_size(file)) * c.keep));
        std::string out;
        const int rc = RunCommand("KAVORI_CONFIG_DIR=" + ShellQuote((dir / "cfg").string()) + " " + ShellQuote(CliPath()) +
                                      " --workdir " + ShellQuote(dir.path().string()) +
                                      " --set Gen_AddOriginalFilesToDvd=False --set Burn_On_Dvd=False " +
                                      ShellQuote(file.string()) + " 2>&1",
                                  &out);
        EXPECT_EQ(rc, 0) << c.name << "\n" << out;
        const std::string summary = "kavori-cli: warning: Input ended at ";
        if (c.warned) {
            const auto at = out.rfind(summary);
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_NE(out.find("the file may be damaged or incomplete", at), std::string::npos) << out;
            EXPECT_NE(out.find(file.string(), at), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find(summary), std::string::npos) << out;
            EXPECT_EQ(out.find("Input ended at"), std::string::npos) << out;
        }
    }
}

} // namespace
