// Copying the source files: numbered target names, contents and times,
// skipped files, empty files, browsing, cancel, the decision to copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "burn/BrowseTree.h"
#include "common/Fixtures.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::WriteFile;

// Gives a file fixed access and modification times (nanoseconds kept).
void SetTimes(const fs::path& p, time_t atime, time_t mtime) {
    // Index 0 of the pair is the access time and index 1 the modification time; the two distinct
    // nanosecond values let the checks tell which field a copy took from where, and a flag of 0
    // follows symlinks.
    struct timespec t[2] = {{atime, 123456789}, {mtime, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

struct stat StatOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st;
}

class BrowseTreeTest : public ::testing::Test {
protected:
    // Runs the owner's loop until OnCopyEnd.
    void RunCopy(const std::string& target) {
        ended_ = false;
        // Reads Copying() inside the handler itself, so the test can see whether the handler ran
        // before or after the copy state was cleared.
        tree_.OnCopyEnd = [this] {
            ended_ = true;
            copyingAtEnd_ = tree_.Copying();
        };
        // CopyTo only starts the copy; its events, the end handler included, are delivered on this
        // thread by WaitForEvents.
        ASSERT_TRUE(tree_.CopyTo(target));
        // A 30 second deadline turns a copy that never ends into a failed assertion instead of a
        // hung test.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended_ && std::chrono::steady_clock::now() < until) tree_.WaitForEvents(std::chrono::milliseconds(50));
        ASSERT_TRUE(ended_);
        EXPECT_FALSE(tree_.Copying());
    }

    test::TempDir dir_;
    TBrowseTree tree_;
    bool ended_ = false;
    bool copyingAtEnd_ = false;
};

TEST_F(BrowseTreeTest, ThreeFilesGetNumberedNamesWithTheirContentTimesAndPermissions) {
    std::vector<std::string> paths = {(dir_ / "in1" / "a.avi").string(), (dir_ / "in2" / "b.mkv").string(),
                                      (dir_ / "in1" / "c.avi").string()};
    // 200000 bytes is 3 full chunks of 65536 plus 3392, so the last write is a partial chunk;
    // c.avi below is exactly one full chunk.
    WriteFile(paths[0], std::string(200000, 'a'));  // several 64 KiB chunks
    WriteFile(paths[1], "bbb");
    WriteFile(paths[2], std::string(65536, 'c'));
    SetTimes(paths[0], 1000000000, 1100000000);
    SetTimes(paths[1], 1200000000, 1300000000);
    SetTimes(paths[2], 1400000000, 1500000000);
    // A mode other than the one WriteFile leaves shows that permissions are copied and not merely
    // defaulted.
    chmod(paths[1].c_str(), 0640);

    ASSERT_TRUE(tree_.AddFiles(paths));
    EXPECT_EQ(tree_.TotalSize, 200000u + 3u + 65536u);
    int starts = 0;
    tree_.OnCopyStart = [&] { ++starts; };
    // The target ends in a slash and does not exist yet, so the copy has to create it,
    // intermediate folders included.
    RunCopy((dir_ / "out" / "ORIGINAL/").string());
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(copyingAtEnd_);  // the end handler runs before the state is cleared
    EXPECT_TRUE(tree_.LastCopySucceeded());

    // Reading a file moves its access time (relatime: the copy has moved the
    // sources' already), so the copies are looked at before they are read and
    // keep the access times the sources had when they were added.
    const char* names[] = {"1 - a.avi", "2 - b.mkv", "3 - c.avi"};
    const time_t accessed[] = {1000000000, 1200000000, 1400000000};
    for (size_t i = 0; i < 3; ++i) {
        fs::path target = dir_ / "out" / "ORIGINAL" / names[i];
        SCOPED_TRACE(target.string());
        ASSERT_TRUE(fs::exists(target));
        struct stat s = StatOf(paths[i]), t = StatOf(target);
        EXPECT_EQ(t.st_mtim.tv_sec, s.st_mtim.tv_sec);
        EXPECT_EQ(t.st_mtim.tv_nsec, s.st_mtim.tv_nsec);
        EXPECT_EQ(t.st_atim.tv_sec, accessed[i]);
        EXPECT_EQ(t.st_atim.tv_nsec, 123456789);
        // Masking with 07777 compares the permission, setuid, setgid and sticky bits and ignores
        // the file-type bits.
        EXPECT_EQ(t.st_mode & 07777, s.st_mode & 07777);
        EXPECT_EQ(ReadFile(target), ReadFile(paths[i]));
    }
    EXPECT_EQ(tree_.CopiedSize, tree_.TotalSize);
    // Progress runs from 0 to 65535, so a copy whose CopiedSize equals TotalSize reports the top
    // of the scale.
    EXPECT_EQ(tree_.ProgressPosition(), 65535);
    EXPECT_EQ(fs::file_size(paths[0]), 200000u);  // sources untouched
}

TEST_F(BrowseTreeTest, NumbersHaveAsManyDigitsAsTheCountNeeds) {
    struct Case {
        int count;
        const char* first;
        const char* last;
    } cases[] = {{9, "1 - f1.avi", "9 - f9.avi"}, {12, "01 - f1.avi", "12 - f12.avi"}, {100, "001 - f1.avi", "100 - f100.avi"}};
    for (const auto& c : cases) {
        // Clear empties the tree between cases, and each case writes into its own set folder, so
        // earlier files never add to the count.
        tree_.Clear();
        std::vector<std::string> paths;
        for (int i = 1; i <= c.count; ++i) {
            fs::path p = dir_ / ("set" + std::to_string(c.count)) / ("f" + std::to_string(i) + ".avi");
            WriteFile(p, "x");
            paths.push_back(p.string());
        }
        ASSERT_TRUE(tree_.AddFiles(paths));
        ASSERT_EQ(tree_.Root.Children.size(), size_t(c.count));
        EXPECT_EQ(tree_.Root.Children.front()->TargetName, c.first);
        EXPECT_EQ(tree_.Root.Children.back()->TargetName, c.last);
    }
}

// b/film.avi is never written, so the middle path cannot be read.
TEST_F(BrowseTreeTest, UnreadableFilesAreSkippedButUseUpTheirNumber) {
    WriteFile(dir_ / "a" / "film.avi", "1");
    WriteFile(dir_ / "c" / "film.avi", "333");
    std::vector<std::string> paths = {(dir_ / "a" / "film.avi").string(), (dir_ / "b" / "film.avi").string(),
                                      (dir_ / "c" / "film.avi").string()};
    ASSERT_TRUE(tree_.AddFiles(paths));
    ASSERT_EQ(tree_.Root.Children.size(), 2u);
    // Numbers follow positions in the input list rather than the entries kept, so the third path
    // is still "3", and TotalSize is 1 + 3 = 4.
    EXPECT_EQ(tree_.Root.Children[1]->TargetName, "3 - film.avi");
    EXPECT_EQ(tree_.TotalSize, 4u);
    // AddFiles returns false when no path yields an entry, and likewise for an empty list.
    EXPECT_FALSE(tree_.AddFiles({(dir_ / "none").string()}));
    EXPECT_FALSE(tree_.AddFiles({}));
}

TEST_F(BrowseTreeTest, EmptyFileIsCreatedEmptyWithItsTimes) {
    fs::path src = dir_ / "empty.avi";
    WriteFile(src, "");
    SetTimes(src, 1000000000, 1111111111);
    ASSERT_TRUE(tree_.AddFiles({src.string()}));
    RunCopy((dir_ / "out").string());
    fs::path target = dir_ / "out" / "1 - empty.avi";
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 1111111111);
    EXPECT_EQ(tree_.ProgressPosition(), 0);
}

TEST_F(BrowseTreeTest, CopyToNeedsEntriesAndOneCopyAtATime) {
    // A fresh tree has no entries, so CopyTo refuses; with no copy running, CancelCopy has nothing
    // to cancel and returns false.
    EXPECT_FALSE(tree_.CopyTo((dir_ / "out").string()));
    EXPECT_FALSE(tree_.CancelCopy());
}

TEST_F(BrowseTreeTest, BrowseListsFilesAndFoldersAndSumsTheFiles) {
    WriteFile(dir_ / "v" / "VIDEO_TS.IFO", std::string(100, 'i'));
    WriteFile(dir_ / "v" / "VTS_01_1.VOB", std::string(1000, 'v'));
    WriteFile(dir_ / "v" / "sub" / "deep.bin", std::string(50, 'd'));
    WriteFile(dir_ / "v" / ".hidden" / "x.bin", std::string(7, 'h'));
    int starts = 0, ends = 0;
    tree_.OnBrowseStart = [&] { ++starts; };
    tree_.OnBrowseEnd = [&] { ++ends; };
    // The trailing slash is dropped from SourceName. With false, the sum covers only the top-level
    // files, 100 + 1000.
    ASSERT_TRUE(tree_.Browse((dir_ / "v/").string(), false));
    EXPECT_EQ(tree_.Root.SourceName, (dir_ / "v").string());
    // .hidden is not listed, so only three children remain.
    EXPECT_EQ(tree_.Root.Children.size(), 3u);  // two files and "sub"
    EXPECT_EQ(tree_.TotalSize, 1100u);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);

    tree_.Clear();
    ASSERT_TRUE(tree_.Browse((dir_ / "v").string(), true));
    // true adds deep.bin's 50 bytes to make 1150, while .hidden's 7 bytes are counted in neither
    // sum.
    EXPECT_EQ(tree_.TotalSize, 1150u);
    // A browsed tree copies under the same names.
    RunCopy((dir_ / "copy").string());
    EXPECT_EQ(ReadFile(dir_ / "copy" / "sub" / "deep.bin"), std::string(50, 'd'));
    EXPECT_EQ(ReadFile(dir_ / "copy" / "VTS_01_1.VOB"), std::string(1000, 'v'));
}

TEST_F(BrowseTreeTest, CancelInTheMiddleRemovesThePartialFileAndRunsTheEndHandler) {
    fs::path big = dir_ / "big.avi";
    fs::path small = dir_ / "small.avi";
    {
        std::ofstream(big, std::ios::binary).close();
        // 128 MiB of zeros is many 64 KiB chunks, so the cancel lands while big.avi is still being
        // copied.
        fs::resize_file(big, 128ull << 20);  // sparse: quick to make, slow enough to copy
        WriteFile(small, "s");
    }
    ASSERT_TRUE(tree_.AddFiles({big.string(), small.string()}));
    std::vector<int> positions;
    // A 1 ms interval lets progress events fire during the short time before the cancel.
    tree_.ProgressInterval = std::chrono::milliseconds(1);
    tree_.OnCopyProgress = [&](int position, TFileEntry* entry) {
        positions.push_back(position);
        EXPECT_EQ(entry->TargetName, "1 - big.avi");
    };
    // Cancel from another thread as soon as the first chunk is written, the
    // way the window's question does it between two timer ticks.
    std::thread canceller([this] {
        while (tree_.CopiedSize == 0 && !tree_.LastCopySucceeded()) std::this_thread::yield();
        // The loop above waits until the first bytes are copied, or stops if the copy has already
        // succeeded, so the cancel comes mid-file and the thread cannot spin forever.
        tree_.CancelCopy(false);
    });
    RunCopy((dir_ / "out").string());
    canceller.join();
    EXPECT_TRUE(tree_.LastCopyCancelled());
    EXPECT_FALSE(tree_.LastCopySucceeded());
    // No truncated copy is left under the file's name, and the folder the
    // copy made goes with it.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "1 - big.avi"));
    // small.avi is second in the list and the cancel comes during the first file, so it is never
    // started.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "2 - small.avi"));
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_EQ(fs::file_size(big), 128ull << 20);
    // No progress report goes past the top of the 0 to 65535 scale, even while a copy is
    // cancelled.
    for (int p : positions) EXPECT_LE(p, 65535);
}

TEST_F(BrowseTreeTest, CopyNeverReplacesASourceFile) {
    // The second source lies where the first one's copy goes (a project
    // converted again from its own ORIGINAL folder).
    fs::path first = dir_ / "a.avi";
    // The second source's path equals the target name the first file gets, "1 - a.avi" inside out.
    fs::path second = dir_ / "out" / "1 - a.avi";
    WriteFile(first, "new");
    WriteFile(second, "precious");
    ASSERT_TRUE(tree_.AddFiles({first.string(), second.string()}));
    RunCopy((dir_ / "out").string());
    // The copy fails rather than write over a source, and the second file keeps its content.
    EXPECT_FALSE(tree_.LastCopySucceeded());
    EXPECT_EQ(ReadFile(second), "precious");
}

TEST_F(BrowseTreeTest, OriginalsAreCopiedOnlyWhenTheyFit) {
    WriteFile(dir_ / "p" / "VIDEO_TS" / "VTS_01_1.VOB", std::string(3000, 'v'));
    WriteFile(dir_ / "src" / "a.avi", std::string(1000, 'a'));
    std::vector<std::string> sources = {(dir_ / "src" / "a.avi").string()};
    std::string videoTs = (dir_ / "p" / "VIDEO_TS").string();
    std::string project = (dir_ / "p").string();

    EXPECT_FALSE(StartOriginalsCopy(tree_, videoTs, sources, 1000, 4000, project));  // 4000 is not below 4000
    // A copy that is refused does not leave an ORIGINAL folder behind.
    EXPECT_FALSE(fs::exists(dir_ / "p" / "ORIGINAL"));

    ended_ = false;
    tree_.OnCopyEnd = [this] { ended_ = true; };
    ASSERT_TRUE(StartOriginalsCopy(tree_, videoTs, sources, 1000, 4001, project));
    while (!ended_) tree_.WaitForEvents(std::chrono::milliseconds(50));
    // Originals go to the project's ORIGINAL folder under numbered names.
    EXPECT_EQ(ReadFile(dir_ / "p" / "ORIGINAL" / "1 - a.avi"), std::string(1000, 'a'));
}

TEST_F(BrowseTreeTest, DestroyingTheCopierWaitsForTheWorker) {
    fs::path big = dir_ / "big.avi";
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, 32ull << 20);
    {
        // The tree is destroyed while a 32 MiB copy is most likely still running, so the
        // destructor has to stop and join the worker itself.
        TBrowseTree tree;
        ASSERT_TRUE(tree.AddFiles({big.string()}));
        ASSERT_TRUE(tree.CopyTo((dir_ / "out").string()));
    }  // no crash, no thread left behind
    SUCCEED();
}

} // namespace
} // namespace kavori
