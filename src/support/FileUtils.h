#pragma once
// File and folder helpers on UTF-8 paths, text helpers and small numeric
// helpers. Paths use "/" as the separator.
#include <cstdint>
#include <string>
#include <vector>

#include "support/Status.h"

namespace kavori {

constexpr char PathDelim = '/';

// Extended-length form of a path for the file calls. Linux has no length
// prefix: the path is returned unchanged.
std::string LongPath(const std::string& path);

// A directory entry of that name exists and is not a folder (symbolic links
// are followed).
bool FileExists(const std::string& path);
// A directory entry of that name exists and is a folder.
bool FolderExists(const std::string& path);
// What an existing path is when it is no ordinary file, through symbolic
// links: "a folder", "a character device", "a block device", "a FIFO (named
// pipe)", "a socket"; empty for an ordinary file and for a path that does not
// exist.
std::string NonFileKind(const std::string& path);
// What a file system node (its st_mode) that is no ordinary file is: the
// kinds above, or "a symbolic link" (from lstat); empty for an ordinary file.
std::string NodeKind(unsigned mode);
// Size from the directory entry; 0 when not found.
int64_t FileSize(const std::string& path);
// Removes one file (or a symbolic link itself); true on success.
bool DeleteFile(const std::string& path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceFolders(const std::string& path);

// Appends "/" unless the path already ends with one; an empty path stays empty.
std::string IncludeTrailingSeparator(const std::string& path);
// Removes one trailing "/".
std::string ExcludeTrailingSeparator(const std::string& path);
// The part after the last "/".
std::string ExtractFileName(const std::string& path);
// The part before the last "/", without it ("" when there is none).
std::string ExtractFileFolder(const std::string& path);
// From the last "." that comes after the last "/"; empty when there is none.
// withDot=false leaves the dot out ("avi" instead of ".avi").
std::string ExtractFileExt(const std::string& path, bool withDot = true);
// The path up to that "." + newExt (newExt normally starts with "."); the
// path + newExt when it has no extension.
std::string ChangeFileExt(const std::string& path, const std::string& newExt);
// The file name up to its last "." (the whole file name when it has none).
std::string ExtractFileNameNoExt(const std::string& path);

// The lines of a text: CR LF, LF or CR ends a line; a text ending with a line
// break has no empty last line.
std::vector<std::string> SplitTextLines(const std::string& text);

// Reads a text file as lines (CR LF, LF or CR ends a line; a last empty line
// is not counted). UTF-16 (LE or BE) and UTF-8 with a byte-order mark are
// decoded; 8-bit text without one is kept when it is valid UTF-8, else read as
// Windows-1252. Everything is returned as UTF-8. False when it cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
// The lines of a text file's bytes, decoded as ReadTextLines decodes them.
std::vector<std::string> DecodeTextLines(const std::string& raw);

// Reads a whole ordinary file of at most `maxBytes` bytes into `bytes`. The
// file is opened without waiting (a FIFO without a writer cannot hold the
// call) and refused, before anything is read, when it is no ordinary file or
// is larger; a failure says why (the system's reason, what the path is, or
// the limit) without the file's name, which the caller puts in front.
TStatus ReadOrdinaryFile(const std::string& path, uint64_t maxBytes, std::string& bytes);

// Writes the lines, each ended by CR LF, replacing the file. False on failure.
bool WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// Total size of every file in the folder and, recursively, its sub-folders.
// Symbolic links are not followed. All bits set (UINT64_MAX) when the folder
// does not exist or cannot be read.
uint64_t FolderSize(const std::string& folder);
constexpr uint64_t FolderSizeUnknown = UINT64_MAX;

// Deletes everything below the folder and then the folder itself. Symbolic
// links inside are removed as links, their targets are never touched; a
// read-only file is removed too. An empty argument does nothing and returns
// false. True only when everything was removed.
bool DeleteFolderTree(const std::string& folder);

// "%.2d%s%.2d" of the total minutes of the time of day (hours * 60 + minutes),
// the separator and the seconds. `time` is in days.
std::string MinutesSecondsText(const std::string& separator, double time);

// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents when it
// exists); empty when there is none.
std::string DocumentsFolder();

// The program's folders in the user's home, by the XDG base directories
// (a variable counts only when it holds an absolute path): what it writes
// of its own state, the log ($XDG_STATE_HOME/kavori, else
// ~/.local/state/kavori), and the data the user adds or makes, the language
// template ($XDG_DATA_HOME/kavori, else ~/.local/share/kavori). Not created
// here; empty without a home folder.
std::string StateFolder();
std::string UserDataFolder();

// Full path of the running executable (/proc/self/exe) and its folder.
// Read from only: nothing is ever written there.
std::string ProgramPath();
std::string ProgramFolder();

// (value + unit - 1) rounded down to a multiple of unit; unit a power of two.
constexpr uint64_t AlignUp(uint64_t value, uint64_t unit) { return (value + unit - 1) & ~(unit - 1); }
// The four bytes of a 32-bit value in reverse order.
constexpr uint32_t ByteSwap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
// "A" to "Z" become "a" to "z"; every other byte is unchanged.
constexpr char LowerCaseLetter(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace kavori
