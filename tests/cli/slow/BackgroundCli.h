#pragma once
// The clips of the kavori-cli tests, and kavori-cli converting a three-minute
// clip in the background, so that a test can act while the conversion runs
// (interrupt it, start a second one).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/Fixtures.h"

namespace kavori::test {

// 4 s of 320x240 H.264 and AAC stereo.
inline std::filesystem::path ShortCliClip() {
    return MakeClip("cli_a.mp4",
                    "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                    "-t 4 -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

// 180 s of 320x180 H.264 and AAC: long enough to act on while it converts.
inline std::filesystem::path LongCliClip() {
    return MakeClip("cli_long.mp4", "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                    "-t 180 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

class TBackgroundCli {
public:
    // Converts `clip` into `workdir` (settings store workdir/cfg; "--yes"
    // when `yes`); standard output is dropped, standard error goes to
    // `errFile`.
    TBackgroundCli(const std::filesystem::path& workdir, const std::filesystem::path& clip, bool yes,
                   std::filesystem::path errFile)
        : errFile_(std::move(errFile)) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("KAVORI_CONFIG_DIR", (workdir / "cfg").c_str(), 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen(errFile_.c_str(), "w", stderr);
            if (yes)
                execl(CliPath().c_str(), "kavori-cli", "--workdir", workdir.c_str(), "--yes", clip.c_str(),
                      static_cast<char*>(nullptr));
            else
                execl(CliPath().c_str(), "kavori-cli", "--workdir", workdir.c_str(), clip.c_str(),
                      static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TBackgroundCli() {
        if (pid_ > 0) Interrupt();
    }
    TBackgroundCli(const TBackgroundCli&) = delete;
    TBackgroundCli& operator=(const TBackgroundCli&) = delete;

    bool Started() const { return pid_ > 0; }
    std::string Error() const { return ReadFile(errFile_); }
    // Waits up to 30 s until standard error holds `text`.
    bool WaitForError(const std::string& text) const {
        for (int i = 0; i < 300; ++i) {
            if (Error().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return Error().find(text) != std::string::npos;
    }
    // Holds the run still (SIGSTOP) and lets it go on (SIGCONT).
    void Stop() const {
        if (pid_ > 0) kill(pid_, SIGSTOP);
    }
    void Continue() const {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    // Sends SIGINT (Ctrl+C) and waits for the end; returns the wait status.
    int Interrupt() {
        int status = 0;
        if (pid_ <= 0) return status;
        kill(pid_, SIGINT);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    std::filesystem::path errFile_;
    pid_t pid_ = -1;
};

} // namespace kavori::test
