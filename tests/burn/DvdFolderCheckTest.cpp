// The check of a DVD folder before it is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "burn/DvdFolderCheck.h"
#include "burn/HweLibrary.h"
#include "common/Fixtures.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

using test::WriteFile;

// A folder with the files a one-title DVD needs; `skip` leaves one out and
// `bad` gets a wrong identifier.
void MakeDvd(const fs::path& root, const std::string& skip = "", const std::string& bad = "") {
    // Each IFO and BUP begins with the DVD-Video identifier of its kind, manager or title set; the
    // text written for `bad` lacks it.
    struct F {
        const char* name;
        const char* content;
    } files[] = {{"VIDEO_TS.IFO", "DVDVIDEO-VMG...."}, {"VIDEO_TS.BUP", "DVDVIDEO-VMG...."},
                 {"VTS_01_0.IFO", "DVDVIDEO-VTS...."}, {"VTS_01_0.BUP", "DVDVIDEO-VTS...."},
                 {"VTS_01_1.VOB", "packs"}};
    for (const auto& f : files) {
        // A `skip` that names no file in this list leaves the set complete.
        if (skip == f.name) continue;
        WriteFile(root / "VIDEO_TS" / f.name, bad == f.name ? "garbage-file-x" : f.content);
    }
}

// Any missing IFO or BUP, of the manager or the title set, gives HWE_WRITE_IFO_BUP_MISSING; a
// present IFO without its identifier gives HWE_WRITE_IFO_INVALID; a complete folder gives 0.
TEST(DvdFolderCheckTest, StatusesOfBrokenFolders) {
    struct Case {
        const char* what;
        const char* skip;
        const char* bad;
        int32_t status;
    } cases[] = {
        {"complete", "", "", 0},
        {"no manager IFO", "VIDEO_TS.IFO", "", HWE_WRITE_IFO_BUP_MISSING},
        {"no manager BUP", "VIDEO_TS.BUP", "", HWE_WRITE_IFO_BUP_MISSING},
        {"no title set BUP", "VTS_01_0.BUP", "", HWE_WRITE_IFO_BUP_MISSING},
        {"no title set IFO", "VTS_01_0.IFO", "", HWE_WRITE_IFO_BUP_MISSING},
        {"bad manager IFO", "", "VIDEO_TS.IFO", HWE_WRITE_IFO_INVALID},
        {"bad title set IFO", "", "VTS_01_0.IFO", HWE_WRITE_IFO_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        MakeDvd(dir.path(), c.skip, c.bad);
        TDvdFolderLayout layout;
        EXPECT_EQ(CheckDvdFolder(dir.path(), layout), c.status);
    }
}

TEST(DvdFolderCheckTest, EmptyOrMissingFolderHasNoFiles) {
    test::TempDir dir;
    TDvdFolderLayout layout;
    fs::create_directories(dir / "empty" / "VIDEO_TS");
    // An existing but empty VIDEO_TS and a path that does not exist both give HWE_WRITE_NO_FILES.
    EXPECT_EQ(CheckDvdFolder(dir / "empty", layout), HWE_WRITE_NO_FILES);
    EXPECT_EQ(CheckDvdFolder(dir / "missing", layout), HWE_WRITE_NO_FILES);
    WriteFile(dir / "plain" / "notes.txt", "x");
    // A folder holding any file leaves the no-files case behind and is judged by its missing IFOs
    // and BUPs instead.
    EXPECT_EQ(CheckDvdFolder(dir / "plain", layout), HWE_WRITE_IFO_BUP_MISSING);
}

TEST(DvdFolderCheckTest, FolderMayBeTheVideoTsFolderItselfAndChangesAreSeen) {
    test::TempDir dir;
    MakeDvd(dir.path());
    WriteFile(dir / "ORIGINAL" / "1 - a.avi", "source");
    TDvdFolderLayout layout;
    ASSERT_EQ(CheckDvdFolder(dir.path(), layout), 0);
    EXPECT_FALSE(layout.FolderIsVideoTs);
    // Six files: the five in VIDEO_TS plus the source in ORIGINAL, so the layout covers the whole
    // folder, not only VIDEO_TS.
    EXPECT_EQ(layout.Files.size(), 6u);
    EXPECT_TRUE(LayoutUnchanged(layout));
    fs::remove(dir / "ORIGINAL" / "1 - a.avi");
    // Removing a recorded file makes the saved layout differ from what is on disk.
    EXPECT_FALSE(LayoutUnchanged(layout));

    // Passing VIDEO_TS itself is accepted and flagged, with VideoTs set to the given folder.
    ASSERT_EQ(CheckDvdFolder(dir / "VIDEO_TS", layout), 0);
    EXPECT_TRUE(layout.FolderIsVideoTs);
    EXPECT_EQ(layout.VideoTs, dir / "VIDEO_TS");
}

// A FIFO, a folder or a link that leads nowhere named like a DVD file would
// be written as an empty (or endless) file: the folder is refused, naming it.
TEST(DvdFolderCheckTest, AnEntryNamedLikeADvdFileMustBeAnOrdinaryFile) {
    const struct {
        const char* name;
        const char* kind;
        int make;  // 0 FIFO, 1 folder, 2 dangling link
    } cases[] = {
        {"VTS_01_1.VOB", "a FIFO (named pipe)", 0},
        {"VTS_01_2.VOB", "a FIFO (named pipe)", 0},
        {"VIDEO_TS.VOB", "a folder", 1},
        {"VTS_01_1.VOB", "a symbolic link that leads nowhere", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + c.kind);
        test::TempDir dir;
        MakeDvd(dir.path(), c.name);
        const fs::path node = dir / "VIDEO_TS" / c.name;
        fs::remove(node);
        // Each case puts one kind of node under the DVD name: a FIFO, a directory, or a link to a
        // path that is never created.
        if (c.make == 0) ASSERT_EQ(mkfifo(node.c_str(), 0600), 0) << std::strerror(errno);
        if (c.make == 1) fs::create_directories(node);
        if (c.make == 2) fs::create_symlink(dir / "gone.vob", node);
        TDvdFolderLayout layout;
        // Both checks refuse it: CheckDvdFolder with HWE_WRITE_NO_ACCESS and
        // CheckFolderAgainstIfos with a cause naming the path under VIDEO_TS and its kind;
        // VTS_01_2.VOB and VIDEO_TS.VOB are not in the made set, so a DVD-like name alone is
        // enough.
        EXPECT_EQ(CheckDvdFolder(dir.path(), layout), HWE_WRITE_NO_ACCESS);
        const TStatus checked = CheckFolderAgainstIfos(dir.path());
        EXPECT_EQ(checked.Cause(), std::string("VIDEO_TS/") + c.name + " is " + c.kind +
                                       ", not a file: a DVD folder holds ordinary files only");
    }
    // Other names are not the writer's business here.
    test::TempDir dir;
    MakeDvd(dir.path());
    ASSERT_EQ(mkfifo((dir / "VIDEO_TS" / "notes.pipe").c_str(), 0600), 0) << std::strerror(errno);
    TDvdFolderLayout layout;
    // A FIFO whose name is outside the DVD file names leaves the complete folder accepted.
    EXPECT_EQ(CheckDvdFolder(dir.path(), layout), 0);
}

} // namespace
} // namespace kavori
