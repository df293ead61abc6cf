#pragma once
// Test helpers: fixture clips made at test time with the ffmpeg tool, running
// commands, temporary folders, whole files read and written.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavori::test {

// Folder where generated fixture clips are cached between test programs.
std::filesystem::path FixtureDir();

// Makes (once) a fixture clip named `name` in FixtureDir() by running
//   ffmpeg -y -hide_banner -loglevel error <ffmpegArgs> <output>
// `ffmpegArgs` holds the inputs and options, e.g.
//   "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video".
// Returns the clip's path; throws std::runtime_error when ffmpeg fails.
std::filesystem::path MakeClip(const std::string& name, const std::string& ffmpegArgs);

// Runs a shell command; returns its exit status and, when `output` is given,
// what it printed on standard output (standard error is left alone unless the
// command redirects it).
int RunCommand(const std::string& command, std::string* output = nullptr);

// Quotes a path or word for /bin/sh.
std::string ShellQuote(const std::string& s);

// Writes `bytes` to `file` (replacing it), making its folder first; throws
// std::runtime_error on failure.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// The whole content of `file`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);

// The message of the KavoriError that `f` throws; "(no error)" when it throws none.
std::string ErrorText(const std::function<void()>& f);

// `text` split at its line ends ("\n"), without them.
std::vector<std::string> Lines(const std::string& text);

// Durations as the project and the title collections count them: in days.
inline constexpr double kSecond = 1.0 / 86400;
inline constexpr double kMinute = 1.0 / 1440;

// Path of the built kavori-cli executable.
std::string CliPath();

// One run of kavori-cli: its exit status, standard output and standard error.
struct CliResult {
    int status = -1;
    std::string out, err;
};
// Runs kavori-cli with `args` (each quoted) and its settings store in
// `configDir`, in the folder `cwd` when one is given, with no standard input.
CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& configDir,
                 const std::filesystem::path& cwd = {});

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the scope (unsets it for nullptr).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// Runs a test suite's one-time set-up (SetUpTestSuite). GoogleTest reports the
// tests of a suite whose set-up threw or failed as skipped, so a missing tool
// or fixture would pass unnoticed; instead the set-up's error is kept here and
// each test of the suite fails with it (see ExpectSuiteReady).
template <class F>
std::string RunSuiteSetUp(F&& setUp) {
    try {
        setUp();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
    if (::testing::Test::HasFatalFailure()) return "the suite's set-up failed (see the messages above)";
    return {};
}

// For a fixture's SetUp(): fails the test with the suite set-up's error.
#define KAVORI_ASSERT_SUITE_READY(error) ASSERT_TRUE((error).empty()) << "suite set-up failed: " << (error)

} // namespace kavori::test
