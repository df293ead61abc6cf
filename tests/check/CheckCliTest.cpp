// kavori-cli check's command line: its usage, its version, and the status of
// a command line it cannot take or a path that holds no disc.
#include <gtest/gtest.h>

#include "common/Fixtures.h"

using namespace kavori::test;

// Each run shares tmp/cfg as its configuration folder, and tmp's own path is passed as the third
// argument.
TEST(CheckCli, UsageVersionAndMistakes) {
    TempDir tmp;
    const auto run = [&](const std::vector<std::string>& args) { return RunCli(args, tmp / "cfg", tmp.path()); };
    // --help works both after "check" and on its own, and both print the same usage line.
    CliResult r = run({"check", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: kavori-cli check PATH"), std::string::npos) << r.out;
    r = run({"--help"});
    EXPECT_NE(r.out.find("usage: kavori-cli check PATH"), std::string::npos) << r.out;
    // Only the prefix "kavori-cli 0." is matched, so any 0.x version string passes.
    r = run({"check", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("kavori-cli 0."), std::string::npos) << r.out;

    // Each wrong command line is paired with a part of the message it must print on standard
    // error; the last case, ".", relies on the run's folder holding no disc.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } mistakes[] = {
        {{"check"}, "usage: kavori-cli check PATH"},
        {{"check", "--bogus", "x"}, "unknown option --bogus for check"},
        {{"check", "a", "b"}, "check takes one folder or image"},
        {{"check", "nothing-here"}, "nothing-here is no DVD-Video disc: no such file or folder"},
        {{"check", "."}, "is no DVD-Video disc: the folder holds neither VIDEO_TS.IFO nor a VIDEO_TS folder"},
    };
    for (const auto& m : mistakes) {
        r = run(m.Args);
        // Every mistake must exit with status 2 and print nothing on standard output; the last
        // argument names the failing case.
        EXPECT_EQ(r.status, 2) << m.Args.back();
        EXPECT_NE(r.err.find(m.Err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}
