/*
 * Starts a program from an argument vector with posix_spawnp: stdin comes from /dev/null, stdout
 * goes into a close-on-exec pipe whose read end the caller reads, and stderr goes into an
 * anonymous memory file, or /dev/null if that file cannot be made. Wait reaps the child and turns
 * its status into an exit code or 128 plus the signal, and ErrorText then reads the memory file
 * from its start. Start refuses while a child is held. The destructor sends SIGTERM to a child
 * still held, reaps it, and closes both descriptors.
 */
#include "burn/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kavori {

TChildProcess::~TChildProcess() {
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    CloseOutput();
    if (err_ >= 0) close(err_);
}

bool TChildProcess::Start(const std::vector<std::string>& args) {
    if (args.empty() || pid_ > 0) return false;
    int pipeFds[2];
    // Both ends are close-on-exec, so the child keeps only the copy placed on fd 1.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    // A file, unlike a pipe, never fills up and blocks the child, and ErrorText can later read it
    // from offset 0.
    err_ = memfd_create("kavori-child-stderr", MFD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (err_ >= 0) posix_spawn_file_actions_adddup2(&actions, err_, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // The child starts with default signal handling, whatever ours is.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Signals the parent ignores stay ignored across exec, and its blocked mask is inherited.
    // Resetting every signal and emptying the mask gives the child the defaults.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copy of the write end is closed whether or not the spawn worked. Once the child
    // exits, reads on the read end then reach end-of-file.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    pid_ = pid;
    out_ = pipeFds[0];
    return true;
}

void TChildProcess::CloseOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
}

std::string TChildProcess::ReadAllOutput() {
    std::string text;
    if (out_ < 0) return text;
    char buf[4096];
    for (;;) {
        // This blocks until the child closes its stdout. It stops at end-of-file or at any error
        // other than EINTR.
        ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) text.append(buf, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    return text;
}

void TChildProcess::Kill() {
    if (pid_ > 0) kill(pid_, SIGTERM);
}

int TChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    // The wait is retried when a signal interrupts it. Any other error forgets the pid, so the
    // child is not waited for twice.
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return -1;
        }
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, SIGTERM (15) sent by Kill gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string TChildProcess::ErrorText() const {
    std::string text;
    if (err_ < 0) return text;
    char buf[4096];
    off_t pos = 0;
    for (;;) {
        // pread reads at its own offset and leaves the file offset the child's writes moved alone,
        // which lets this stay const. Reading stops after more than 64 KiB.
        ssize_t n = pread(err_, buf, sizeof buf, pos);
        if (n <= 0) break;
        text.append(buf, size_t(n));
        pos += n;
        if (text.size() > 65536) break;
    }
    return text;
}

} // namespace kavori
