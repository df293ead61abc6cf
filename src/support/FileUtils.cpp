/*
 * Provides the POSIX file, folder and path helpers used across the program. Paths are split at
 * PathDelim. Text files are read as lines after choosing their encoding: a byte-order mark, then
 * valid UTF-8, else Windows-1252. Ordinary files are read whole under a size limit. Folder size
 * and folder deletion walk a tree through descriptors opened relative to each parent, so no link
 * below the top folder is followed. The last functions find user folders from HOME and the XDG
 * variables, and the program's own path from /proc/self/exe.
 */
#include "support/FileUtils.h"
#include "support/TextUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavori {

// Returns the path unchanged.
std::string LongPath(const std::string& path) { return path; }

// True for anything stat can reach that is not a folder, devices included; stat follows links, and
// an empty path is false without a system call.
bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty result means a regular file, so callers can treat any non-empty text as a reason to
// refuse the path.
std::string NodeKind(unsigned mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "no ordinary file";
}

// Empty both for a regular file and for a path that cannot be examined, so callers must not read
// empty as "exists".
std::string NonFileKind(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    return NodeKind(st.st_mode);
}

// A missing or unreadable file gives 0, the same as an empty file.
int64_t FileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
    return int64_t(st.st_size);
}

bool DeleteFile(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

// Creates the missing parents first by recursion, e.g. "/a/b/c/" becomes "/a/b/c" with parent
// "/a/b"; the recursion ends at a name with no separator (empty parent) or when the parent is
// unchanged.
bool ForceFolders(const std::string& path) {
    if (path.empty()) return false;
    if (FolderExists(path)) return true;
    std::string p = ExcludeTrailingSeparator(path);
    std::string parent = ExtractFileFolder(p);
    if (!parent.empty() && parent != p && !FolderExists(parent) && !ForceFolders(parent)) return false;
    if (mkdir(p.c_str(), 0777) == 0) return true;
    // EEXIST counts as success only if the thing now there is a folder; a file of that name gives
    // false.
    return errno == EEXIST && FolderExists(p);
}

std::string IncludeTrailingSeparator(const std::string& path) {
    if (path.empty() || path.back() == PathDelim) return path;
    return path + PathDelim;
}

std::string ExcludeTrailingSeparator(const std::string& path) {
    if (!path.empty() && path.back() == PathDelim) return path.substr(0, path.size() - 1);
    return path;
}

std::string ExtractFileName(const std::string& path) {
    // "dir/clip.avi" gives "clip.avi"; a path ending in the separator gives an empty name.
    size_t p = path.rfind(PathDelim);
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileFolder(const std::string& path) {
    size_t p = path.rfind(PathDelim);
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

namespace {
// Index of the extension's "." or npos.
size_t extDot(const std::string& path) {
    // A dot before the last separator is not an extension: "dir.v1/clip" gives npos, while
    // ".profile" counts its leading dot, so its extension is the whole name.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return dot;
    size_t sep = path.rfind(PathDelim);
    if (sep != std::string::npos && sep > dot) return std::string::npos;
    return dot;
}
} // namespace

std::string ExtractFileExt(const std::string& path, bool withDot) {
    size_t dot = extDot(path);
    if (dot == std::string::npos) return {};
    return path.substr(withDot ? dot : dot + 1);
}

// The new extension is appended as given, so it must carry its own dot: ("a/clip.avi", ".mpg")
// gives "a/clip.mpg"; without an extension it is simply added.
std::string ChangeFileExt(const std::string& path, const std::string& newExt) {
    size_t dot = extDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + newExt;
}

// Searches for the dot only within the name, dropping the last suffix: "d/clip.tar.gz" gives
// "clip.tar".
std::string ExtractFileNameNoExt(const std::string& path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

namespace {

// Accepts lead bytes below 0x80, C2-DF, E0-EF and F0-F4, each followed by the right number of
// 10xxxxxx continuation bytes.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
        else if ((c & 0xF0) == 0xE0) extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        // A sequence cut off by the end of the text makes the whole text invalid.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Windows-1252 bytes 0x80-0x9F; other bytes map to the same code point.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Reads 16-bit units in the given byte order; a high surrogate followed by a low one combines,
// e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate becomes U+FFFD,
// and a final odd byte is ignored.
std::string decodeUtf16(const std::string& raw, size_t start, bool bigEndian) {
    std::string out;
    for (size_t i = start; i + 1 < raw.size(); i += 2) {
        uint8_t b0 = uint8_t(raw[i]), b1 = uint8_t(raw[i + 1]);
        uint32_t u = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
            uint8_t c0 = uint8_t(raw[i + 2]), c1 = uint8_t(raw[i + 3]);
            uint32_t lo = bigEndian ? (c0 << 8 | c1) : (c1 << 8 | c0);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                u = 0xFFFD;
            }
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

} // namespace

// CR, LF and CRLF each end a line: "a\r\nb" gives ["a", "b"], "a\n\n" gives ["a", ""], and a
// trailing empty piece is dropped, so empty text gives no lines.
std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The byte-order marks are tested first, the UTF-8 mark is stripped, valid UTF-8 is kept as is,
// and anything else is decoded byte by byte as Windows-1252.
std::vector<std::string> DecodeTextLines(const std::string& raw) {
    std::string text;
    if (raw.size() >= 2 && uint8_t(raw[0]) == 0xFF && uint8_t(raw[1]) == 0xFE) {
        text = decodeUtf16(raw, 2, false);
    } else if (raw.size() >= 2 && uint8_t(raw[0]) == 0xFE && uint8_t(raw[1]) == 0xFF) {
        text = decodeUtf16(raw, 2, true);
    } else if (raw.size() >= 3 && uint8_t(raw[0]) == 0xEF && uint8_t(raw[1]) == 0xBB && uint8_t(raw[2]) == 0xBF) {
        text = raw.substr(3);
    } else if (validUtf8(raw)) {
        text = raw;
    } else {
        for (char ch : raw) {
            uint8_t c = uint8_t(ch);
            // Bytes outside 0x80-0x9F keep their own value as the code point.
            AppendUtf8(text, (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : c);
        }
    }
    return SplitTextLines(text);
}

// Lines are cleared first; false only when the file cannot be opened or reading fails badly, not
// for undecodable content.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    lines = DecodeTextLines(ss.str());
    return true;
}

// On any failure bytes ends empty; success returns a default TStatus.
TStatus ReadOrdinaryFile(const std::string& path, uint64_t maxBytes, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return TStatus::Failed(std::strerror(ENOENT));
    // A socket cannot even be opened: say what it is rather than ENXIO.
    if (const std::string kind = NonFileKind(path); !kind.empty() && kind != "a folder")
        return TStatus::Failed("it is " + kind + ", not an ordinary file");
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; fstat then checks what was
    // actually opened, since the path may have changed after NonFileKind.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return TStatus::Failed(std::strerror(errno));
    // Closes the descriptor and drops any partial content before reporting.
    auto fail = [&](const std::string& why) {
        ::close(fd);
        bytes.clear();
        return TStatus::Failed(why);
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("it is " + NodeKind(st.st_mode) + ", not an ordinary file");
    const std::string tooBig = "it is larger than " + SizeText(maxBytes);
    // The size check runs before reading, so an oversized file costs no reading.
    if (uint64_t(st.st_size) > maxBytes) return fail(tooBig);
    bytes.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (bytes.size() + size_t(n) > maxBytes) return fail(tooBig);
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return {};
}

// Truncates an existing file and ends every line, the last included, with CRLF; the stream is
// checked after close so a failed final flush also gives false.
bool WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    if (path.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& l : lines) {
        out.write(l.data(), std::streamsize(l.size()));
        out.write("\r\n", 2);
    }
    out.close();
    return !out.fail();
}

namespace {

// Sums the files below the open folder `dirFd`; false when something cannot
// be read.
bool sumFolder(int dirFd, uint64_t& total) {
    // fdopendir takes over the descriptor; when it fails the descriptor is closed here, so callers
    // never close it.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    bool ok = true;
    // readdir returns null both at the end and on error; errno is zeroed before each call so a
    // nonzero value afterwards means an error, even after the recursion or fstatat changed it.
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // Only regular files add to the total; links are not followed, and the first
            // unreadable entry stops the walk.
            int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !sumFolder(sub, total)) {
                ok = false;
                break;
            }
        } else if (S_ISREG(st.st_mode)) {
            total += uint64_t(st.st_size);
        }
        errno = 0;
    }
    if (ok && errno != 0) ok = false;
    closedir(dir);
    return ok;
}

// Removes everything inside the open folder `dirFd` (closed on return).
// Entries are examined without following links: a link is unlinked as such.
bool clearFolder(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    bool ok = true;
    // All names are collected before anything is removed, so unlinking does not disturb the
    // directory stream being read.
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) ok = false;
    int fd = dirfd(dir);
    for (const auto& name : names) {
        struct stat st;
        // Unlike the size walk, a failing entry marks the result false but the remaining entries
        // are still removed.
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                // A folder without read or search permission: make it readable
                // (it lies inside the tree being deleted) and try once more.
                fchmodat(fd, name.c_str(), 0700, 0);
                sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // Like a read-only file, a read-only folder inside the tree is made
            // writable so that its content can go.
            if (sub >= 0) fchmod(sub, (st.st_mode & 07777) | 0700);
            // The subfolder is emptied and then removed; a failure in either step is recorded and
            // the loop goes on.
            if (sub < 0 || !clearFolder(sub)) ok = false;
            if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else {
            // Read-only files go too: on Linux removal needs only write access
            // to the folder.
            if (unlinkat(fd, name.c_str(), 0) != 0) ok = false;
        }
    }
    closedir(dir);
    return ok;
}

} // namespace

// Returns FolderSizeUnknown for an empty name, a folder that cannot be opened or any unreadable
// part; the top folder may be a link, entries below it are not followed.
uint64_t FolderSize(const std::string& folder) {
    if (folder.empty()) return FolderSizeUnknown;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FolderSizeUnknown;
    uint64_t total = 0;
    if (!sumFolder(fd, total)) return FolderSizeUnknown;
    return total;
}

bool DeleteFolderTree(const std::string& folder) {
    if (folder.empty()) return false;
    // One trailing separator is removed, except when the name is a single character such as "/".
    std::string path = folder.size() > 1 ? ExcludeTrailingSeparator(folder) : folder;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // The folder named is itself a link: remove the link, not what it
        // points to.
        return unlink(path.c_str()) == 0;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    // Never the root of the file system.
    if (path.find_first_not_of(PathDelim) == std::string::npos) return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The top folder gets owner read, write and search access when any is missing, so its entries
    // can be listed and removed.
    if ((st.st_mode & 0700) != 0700) fchmod(fd, (st.st_mode & 07777) | 0700);
    bool ok = clearFolder(fd);
    // The folder is removed even after a partial clearing; the result is then false.
    if (rmdir(path.c_str()) != 0) ok = false;
    return ok;
}

// The time is in days and only its fraction is used, so whole days are dropped and minutes can
// pass 59. 90 seconds is 90/86400 day, 90000 ms, giving "01", the separator, then "30".
std::string MinutesSecondsText(const std::string& separator, double time) {
    double frac = time - std::floor(time);
    long long ms = llround(frac * 86400000.0);
    // Rounding can reach a full day; that case shows as "00" minutes and "00" seconds.
    if (ms >= 86400000LL) ms = 0;
    long long totalSeconds = ms / 1000;
    long long minutes = totalSeconds / 60;
    long long seconds = totalSeconds % 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2lld", minutes);
    std::string out = buf;
    out += separator;
    std::snprintf(buf, sizeof buf, "%.2lld", seconds);
    out += buf;
    return out;
}

// The first XDG_DOCUMENTS_DIR line whose value (quotes removed, a leading $HOME expanded) is an
// existing folder other than home wins; otherwise ~/Documents if it exists; otherwise empty.
std::string DocumentsFolder() {
    const char* home = std::getenv("HOME");
    std::string homeDir = home ? home : "";
    // ~/.config/user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents"
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string dirs = (cfg && *cfg) ? std::string(cfg) : homeDir.empty() ? "" : homeDir + "/.config";
    if (!dirs.empty()) {
        std::vector<std::string> lines;
        if (ReadTextLines(dirs + "/user-dirs.dirs", lines)) {
            for (const auto& l : lines) {
                const std::string key = "XDG_DOCUMENTS_DIR=";
                if (l.rfind(key, 0) != 0) continue;
                std::string v = l.substr(key.size());
                if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
                if (v.rfind("$HOME", 0) == 0) v = homeDir + v.substr(5);
                if (!v.empty() && v != homeDir && v != homeDir + "/" && FolderExists(v)) return v;
            }
        }
    }
    if (!homeDir.empty() && FolderExists(homeDir + "/Documents")) return homeDir + "/Documents";
    return {};
}

namespace {
// The variable counts only when it holds an absolute path; otherwise HOME plus the relative part
// is used, and "/kavori" is appended in both cases. With neither, the result is empty.
std::string XdgFolder(const char* variable, const char* homeRelative) {
    if (const char* v = std::getenv(variable); v && *v == '/') return std::string(v) + "/kavori";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + homeRelative + "/kavori";
    return {};
}
} // namespace

std::string StateFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }
std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string ProgramPath() {
    std::string buf(4096, '\0');
    // readlink writes no terminating NUL, so the string is cut to the returned length; a failed
    // call gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(size_t(n));
    return buf;
}

// Empty when the program's path cannot be read.
std::string ProgramFolder() { return ExtractFileFolder(ProgramPath()); }

} // namespace kavori
