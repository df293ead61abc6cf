/*
 * Unit tests for the path, number, version, file-query and text-line helpers in
 * support/FileUtils.h and support/Version.h. Each test either runs a table of cases through the
 * helpers or builds files and folders in a TempDir that the fixture creates and removes. Two tests
 * change process-wide state: one points HOME at a temporary folder and puts the old values back at
 * the end, and one removes write permission from entries it then expects to be deleted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "common/Fixtures.h"
#include "support/FileUtils.h"
#include "support/Version.h"

using namespace kavori;
using kavori::test::ReadFile;
using kavori::test::TempDir;
using kavori::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// A dot inside a folder name is never taken as an extension ("/v.d/movie" has none), and only the
// last dot counts ("movie.tar.gz" gives ".gz"). A file directly under the root ("/a.avi") gets an
// empty folder, not "/".
TEST(PathTextTest, SplittingAndExtensions) {
    struct Case {
        std::string path, name, folder, ext, extNoDot, noExt;
    };
    const Case cases[] = {
        {"/v/movie.avi", "movie.avi", "/v", ".avi", "avi", "movie"},
        {"/v.d/movie", "movie", "/v.d", "", "", "movie"},
        {"movie.tar.gz", "movie.tar.gz", "", ".gz", "gz", "movie.tar"},
        {"/v/", "", "/v", "", "", ""},
        {"/a.avi", "a.avi", "", ".avi", "avi", "a"},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path, false), c.extNoDot) << c.path;
        EXPECT_EQ(ExtractFileNameNoExt(c.path), c.noExt) << c.path;
    }
    // With no extension present, ChangeFileExt appends the new one instead of replacing anything.
    EXPECT_EQ(ChangeFileExt("/v/movie.avi", ".srt"), "/v/movie.srt");
    EXPECT_EQ(ChangeFileExt("/v.d/movie", ".srt"), "/v.d/movie.srt");
    EXPECT_EQ(IncludeTrailingSeparator("/v"), "/v/");
    EXPECT_EQ(IncludeTrailingSeparator("/v/"), "/v/");
    EXPECT_EQ(IncludeTrailingSeparator(""), "");
    // Only one trailing separator is removed, so "/v//" keeps one. An empty path gets no separator
    // added.
    EXPECT_EQ(ExcludeTrailingSeparator("/v//"), "/v/");
    EXPECT_EQ(ExcludeTrailingSeparator("/v"), "/v");
    // LongPath is expected to return an ordinary path unchanged here.
    EXPECT_EQ(LongPath("/v/a.avi"), "/v/a.avi");
}

TEST(SmallHelpersTest, NumbersAndLetters) {
    // AlignUp rounds up to the next multiple of the alignment: 1 becomes 2048, and a value already
    // on a multiple (0 or 2048) stays put.
    EXPECT_EQ(AlignUp(0, 2048), 0u);
    EXPECT_EQ(AlignUp(1, 2048), 2048u);
    EXPECT_EQ(AlignUp(2048, 2048), 2048u);
    // The value is above 32 bits, so this checks that AlignUp works in 64 bits: 0x1'0000'0001
    // rounded to 16 gives 0x1'0000'0010.
    EXPECT_EQ(AlignUp(0x1'0000'0001ull, 16), 0x1'0000'0010ull);
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(LowerCaseLetter('A'), 'a');
    EXPECT_EQ(LowerCaseLetter('Z'), 'z');
    // Only 'A' to 'Z' are changed; '[' comes right after 'Z' and the byte 0xC9 is above ASCII, so
    // both come back as they were.
    EXPECT_EQ(LowerCaseLetter('['), '[');
    EXPECT_EQ(LowerCaseLetter(char(0xC9)), char(0xC9));
    // 1 h 02 min 03 s is 62 minutes and 3 seconds; the day part is ignored.
    EXPECT_EQ(MinutesSecondsText(":", (3600 + 120 + 3) / 86400.0), "62:03");
    // The argument is in days, and two whole days plus 59 seconds give minutes padded to "00".
    EXPECT_EQ(MinutesSecondsText(" min ", 2.0 + 59 / 86400.0), "00 min 59");
}

TEST(VersionTest, PackedVersion) {
    struct Case {
        const char* text;
        uint32_t packed;
    };
    const Case cases[] = {
        {"3.0.2.118", 0x03000876}, {"1.2", 0x01020000},     {"2.5.3.1025", 0x02050C01},
        {"1,2,3,4", 0x01020C04},   {"v1.2 (beta)", 0x01020000}, {"", 0},
        {"300.1.64.0", 0x2C010000},
    };
    // The cases show that fields are cut to their bit widths (build 1025 keeps 1, major 300 keeps
    // 0x2C, release 64 becomes 0), that commas separate fields like dots, that leading text is
    // skipped, and that empty text gives 0.
    for (const auto& c : cases) EXPECT_EQ(FileVersionInt(c.text), c.packed) << c.text;
    EXPECT_EQ(VersionText(0x03000876), "3.0.2.118");
    EXPECT_EQ(ProgramVersionText(), KAVORI_VERSION_TEXT);
    // Unpacking the program's packed version must give back the same text, so the build's version
    // text has to fit the field widths.
    EXPECT_EQ(VersionText(ProgramVersionInt()), KAVORI_VERSION_TEXT);
}

TEST(FileQueryTest, ExistsAndSize) {
    TempDir dir;
    WriteFile(dir / "a.bin", std::string(1234, 'x'));
    fs::create_directory(dir / "sub");
    EXPECT_TRUE(FileExists((dir / "a.bin").string()));
    // FileExists is false for a folder, and FolderExists is false for a file.
    EXPECT_FALSE(FileExists((dir / "sub").string()));
    EXPECT_FALSE(FileExists((dir / "none").string()));
    EXPECT_TRUE(FolderExists((dir / "sub").string()));
    EXPECT_FALSE(FolderExists((dir / "a.bin").string()));
    EXPECT_EQ(FileSize((dir / "a.bin").string()), 1234);
    // A missing file reports size 0, the same as an empty one.
    EXPECT_EQ(FileSize((dir / "none").string()), 0);
    // ForceFolders creates every missing level of x/y/z in one call.
    EXPECT_TRUE(ForceFolders((dir / "x/y/z").string()));
    EXPECT_TRUE(FolderExists((dir / "x/y/z").string()));
}

TEST(FileQueryTest, DocumentsFolderFromUserDirs) {
    TempDir dir;
    auto saveEnv = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restoreEnv = [](const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    };
    // The old values are saved first so that later tests run with the real HOME again.
    auto home = saveEnv("HOME"), config = saveEnv("XDG_CONFIG_HOME");
    setenv("HOME", dir.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // With neither a Documents folder nor user-dirs.dirs present, the result is empty, not a
    // guessed path.
    EXPECT_EQ(DocumentsFolder(), ""); // no documents folder at all
    fs::create_directories(dir / "Documents");
    EXPECT_EQ(DocumentsFolder(), (dir / "Documents").string());
    fs::create_directories(dir / ".config");
    fs::create_directories(dir / "Dokumente");
    // XDG_DOCUMENTS_DIR takes precedence over ~/Documents once the file exists, and $HOME inside
    // it is expanded to the HOME set above.
    WriteFile(dir / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsFolder(), (dir / "Dokumente").string());
    restoreEnv("HOME", home);
    restoreEnv("XDG_CONFIG_HOME", config);
}

TEST(FolderSizeTest, SumsTreeAndFlagsMissingFolder) {
    TempDir dir;
    TempDir outside;
    WriteFile(outside / "big.bin", std::string(100000, 'b'));
    fs::create_directories(dir / "a/b");
    WriteFile(dir / "1.bin", std::string(10, '1'));
    WriteFile(dir / "a/2.bin", std::string(200, '2'));
    WriteFile(dir / "a/b/3.bin", std::string(3000, '3'));
    // Links are not followed: the file outside does not count.
    fs::create_symlink(outside / "big.bin", dir / "link.bin");
    fs::create_directory_symlink(outside.path(), dir / "linkdir");
    // Only the three regular files count: 10 + 200 + 3000 = 3210. Neither the 100000-byte file
    // reached through link.bin nor anything under linkdir is added.
    EXPECT_EQ(FolderSize(dir.path().string()), 3210u);
    // A missing or empty folder name gives UINT64_MAX, so a caller can tell it apart from an empty
    // folder, which sizes to 0.
    EXPECT_EQ(FolderSize((dir / "missing").string()), UINT64_MAX);
    EXPECT_EQ(FolderSize(""), UINT64_MAX);
}

TEST(DeleteFolderTreeTest, RemovesTreeWithReadOnlyEntries) {
    TempDir dir;
    fs::path root = dir / "out";
    fs::create_directories(root / "VIDEO_TS");
    fs::create_directories(root / "ro_dir");
    WriteFile(root / "VIDEO_TS/VTS_01_1.VOB", "x");
    WriteFile(root / "ro.txt", "x");
    WriteFile(root / "ro_dir/f", "x");
    chmod((root / "ro.txt").c_str(), 0444);
    // Mode 0555 leaves ro_dir without write permission, so its entry f can only be removed if
    // DeleteFolderTree deals with that permission itself.
    chmod((root / "ro_dir").c_str(), 0555);
    EXPECT_TRUE(DeleteFolderTree(root.string()));
    EXPECT_FALSE(fs::exists(root));
    // Only the named folder goes; its parent stays.
    EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(DeleteFolderTreeTest, NeverFollowsLinksOutOfTheTree) {
    TempDir dir;
    TempDir outside;
    WriteFile(outside / "keep.txt", "keep");
    fs::create_directory(outside / "keepdir");
    WriteFile(outside / "keepdir/inner.txt", "inner");
    fs::path root = dir / "out";
    fs::create_directories(root / "sub");
    fs::create_symlink(outside / "keep.txt", root / "file-link");
    fs::create_directory_symlink(outside / "keepdir", root / "sub/dir-link");
    // The trailing separator on the name must not change what is deleted.
    EXPECT_TRUE(DeleteFolderTree((root.string() + "/")));
    // symlink_status is used so that a leftover link, even a dangling one, would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
    EXPECT_EQ(ReadFile(outside / "keepdir/inner.txt"), "inner");

    // The named folder itself being a link: only the link goes.
    fs::create_directory_symlink(outside / "keepdir", dir / "top-link");
    // The named path is itself a link to a folder, so the link is removed and its target and
    // contents are kept.
    EXPECT_TRUE(DeleteFolderTree((dir / "top-link").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_EQ(ReadFile(outside / "keepdir/inner.txt"), "inner");
}

TEST(DeleteFolderTreeTest, EmptyMissingAndRootDoNothing) {
    // An empty name and the root both return false without deleting anything, and /tmp is checked
    // afterwards to confirm that.
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree("/"));
    EXPECT_TRUE(fs::exists("/tmp"));
    TempDir dir;
    EXPECT_FALSE(DeleteFolderTree((dir / "missing").string()));
    WriteFile(dir / "file", "x");
    // A plain file is refused rather than deleted, and it is still there afterwards.
    EXPECT_FALSE(DeleteFolderTree((dir / "file").string()));
    EXPECT_TRUE(fs::exists(dir / "file"));
}

// ReadTextLines picks the decoding from a leading byte-order mark, if present, and decodes the
// bytes otherwise as windows-1252 when they are not valid UTF-8. It always returns UTF-8 lines,
// splits on LF or CR LF, keeps blank lines and adds no empty line for a final line end.
TEST(TextLinesTest, DecodesEncodingsAndLineEnds) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"utf-8, CR LF", "a.avi\r\nb.avi\r\n", {"a.avi", "b.avi"}},
        {"LF, no final end", "a\nb", {"a", "b"}},
        {"blank line kept", "a\n\nb\n", {"a", "", "b"}},
        {"utf-8 bom", "\xEF\xBB\xBF/v/\xC3\xA9.avi\n", {"/v/\xC3\xA9.avi"}},
        {"utf-16 le bom", std::string("\xFF\xFE/\0\xE9\0\r\0\n\0x\0", 12), {"/\xC3\xA9", "x"}},
        {"utf-16 be bom", std::string("\xFE\xFF\0/\0\xE9", 6), {"/\xC3\xA9"}},
        {"windows-1252", "caf\xE9 \x80\r\n", {"caf\xC3\xA9 \xE2\x82\xAC"}},
    };
    // The same file name is rewritten for each case, so each read sees only that case's bytes.
    for (const auto& c : cases) {
        WriteFile(dir / "list.txt", c.bytes);
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadTextLines((dir / "list.txt").string(), lines)) << c.label;
        EXPECT_EQ(lines, c.lines) << c.label;
    }
    std::vector<std::string> lines;
    EXPECT_FALSE(ReadTextLines((dir / "missing.txt").string(), lines));
    ASSERT_TRUE(WriteTextLines((dir / "out.txt").string(), {"a", "b"}));
    // WriteTextLines ends every line with CR LF, including the last.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\r\nb\r\n");
}

} // namespace
