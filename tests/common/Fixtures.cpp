/*
 * Builds the helpers the test programs share. MakeClip caches ffmpeg-made clips in FixtureDir()
 * and remakes one only when its arguments change. RunCommand runs a shell line through popen,
 * collects its standard output and turns the wait status into one number. ShellQuote makes a word
 * safe for that shell line. RunCli puts these together to run kavori-cli with its own config
 * folder, and reads standard error back through a file in a TempDir.
 */
#include "common/Fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/Error.h"

namespace fs = std::filesystem;

namespace kavori::test {

fs::path FixtureDir() {
    // KAVORI_FIXTURE_DIR is set at build time; the folder is created if absent on each call.
    fs::path dir = KAVORI_FIXTURE_DIR;
    fs::create_directories(dir);
    return dir;
}

// Wraps the word in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so "it's" becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

int RunCommand(const std::string& command, std::string* output) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Reads until end of file, so the call returns only after the command has closed its output.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        if (output) output->append(buf.data(), n);
    int status = pclose(p);
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A killed command gives 128 plus the signal number; a status that is neither an exit nor a
    // signal gives 128.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

fs::path MakeClip(const std::string& name, const std::string& ffmpegArgs) {
    fs::path target = FixtureDir() / name;
    // The clip is remade when the arguments that made it have changed.
    fs::path argsFile = FixtureDir() / ("." + name + ".args");
    // The cached clip is reused only when the saved arguments equal `ffmpegArgs` exactly.
    if (fs::exists(target) && ReadFile(argsFile) == ffmpegArgs) return target;
    // Write under a private name first, so test programs running in parallel
    // never see a half-written clip.
    fs::path tmp = FixtureDir() / (".tmp-" + std::to_string(getpid()) + "-" + name);
    std::string cmd = "ffmpeg -y -nostdin -hide_banner -loglevel error " + ffmpegArgs + " " + ShellQuote(tmp.string());
    int rc = RunCommand(cmd + " 2>&1");
    // A failed run removes the partial file, ignoring any error from that, before throwing.
    if (rc != 0 || !fs::exists(tmp)) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("ffmpeg failed to make fixture " + name + ": " + cmd);
    }
    // The clip is moved into place before its arguments file is written.
    fs::rename(tmp, target);
    std::ofstream(argsFile) << ffmpegArgs;
    return target;
}

std::string CliPath() { return KAVORI_CLI_PATH; }

TempDir::TempDir() {
    std::random_device rd;
    // Tries up to 100 random names; create_directory returns false when the name is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("kavori-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failure to flush the last bytes also throws.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only KavoriError is caught; any other exception leaves this function.
std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const KavoriError& e) {
        return e.what();
    }
    return "(no error)";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

CliResult RunCli(const std::vector<std::string>& args, const fs::path& configDir, const fs::path& cwd) {
    std::string cmd = "KAVORI_CONFIG_DIR=" + ShellQuote(configDir.string()) + " " + ShellQuote(CliPath());
    // The `cd` prefix is joined with `&&`, so kavori-cli is not run when the folder cannot be
    // entered.
    if (!cwd.empty()) cmd = "cd " + ShellQuote(cwd.string()) + " && " + cmd;
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    TempDir errDir;
    const fs::path errFile = errDir / "stderr.txt";
    CliResult r;
    // Standard error goes to a file in its own TempDir, read back before that folder is removed;
    // standard input is /dev/null, so the program sees end of input at once.
    r.status = RunCommand(cmd + " 2>" + ShellQuote(errFile.string()) + " </dev/null", &r.out);
    r.err = ReadFile(errFile);
    return r;
}

} // namespace kavori::test
