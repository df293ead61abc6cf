#pragma once
// A child program started with an argument vector (never through a shell):
// its standard output comes through a pipe, its standard error is kept in
// memory for the messages of a failure.
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavori {

class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Starts args[0] (looked up in PATH) with stdin from /dev/null. Returns
    // false when it cannot be started.
    bool Start(const std::vector<std::string>& args);

    pid_t Pid() const { return pid_; }
    int Output() const { return out_; }  // read end of its standard output

    // Closes the read end of the output pipe (the child then gets SIGPIPE
    // if it writes on).
    void CloseOutput();

    // Reads all remaining output (used for short outputs).
    std::string ReadAllOutput();

    void Kill();

    // Waits for the child; returns its exit status, or 128 + signal.
    int Wait();

    // What it wrote on standard error (after Wait).
    std::string ErrorText() const;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

} // namespace kavori
