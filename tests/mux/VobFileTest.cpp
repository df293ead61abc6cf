#include "dvd/mux/VobFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "dvd/mux/VobStreamOutput.h"

namespace fs = std::filesystem;
using kavori::test::ErrorText;
using kavori::TFileOpenError;
using kavori::TSeekOrigin;
using kavori::TVOBStream;

namespace {

std::vector<char> Pattern(size_t n, int seed = 0) {
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = char((i * 7 + size_t(seed) * 13 + i / 251) & 0xFF);
    return v;
}

void WriteFile(const fs::path& p, const std::vector<char>& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
}

std::vector<char> ReadAll(TVOBStream& s) {
    std::vector<char> all;
    char buf[37];  // odd size: reads straddle file boundaries
    for (int guard = 0; guard < 100000; ++guard) {
        int64_t n = s.Read(buf, sizeof buf);
        if (n <= 0) break;
        all.insert(all.end(), buf, buf + n);
    }
    return all;
}

} // namespace

TEST(VobFileTest, FileNames) {
    EXPECT_EQ(TVOBStream::VobFileName("/out/VIDEO_TS/", 1, 1), "/out/VIDEO_TS/VTS_01_1.VOB");
    EXPECT_EQ(TVOBStream::VobFileName("/out/VIDEO_TS", 12, 3), "/out/VIDEO_TS/VTS_12_3.VOB");
    EXPECT_EQ(TVOBStream::VobFileName("/out/VIDEO_TS", 0, 1), "/out/VIDEO_TS/VIDEO_TS.VOB");
    EXPECT_EQ(kavori::kVobMaxFileSize, 1073739776);
}

// Writes split at the maximum file size whatever the chunk sizes; the set reads
// back as one stream with the same bytes.
TEST(VobFileTest, WriteSplitsAndReadsBack) {
    struct Case {
        int64_t maxSize;
        std::vector<size_t> chunks;
        std::vector<int64_t> expectedSizes;
    };
    const std::vector<Case> cases = {
        {100, {250}, {100, 100, 50}},
        {100, {100, 100}, {100, 100}},  // exactly full files: no empty third file
        {100, {1, 99, 1}, {100, 1}},
        {64, {30, 30, 30, 30, 30}, {64, 64, 22}},
        {2048, {10}, {10}},
    };
    for (const Case& c : cases) {
        kavori::test::TempDir dir;
        fs::path folder = dir / "VIDEO_TS";  // created by OpenForWriting
        size_t total = std::accumulate(c.chunks.begin(), c.chunks.end(), size_t(0));
        std::vector<char> data = Pattern(total);
        {
            TVOBStream w;
            w.OpenForWriting(folder.string(), 1, c.maxSize);
            size_t at = 0;
            for (size_t n : c.chunks) {
                ASSERT_EQ(w.Write(data.data() + at, int64_t(n)), int64_t(n));
                at += n;
            }
            EXPECT_EQ(w.Position(), int64_t(total));
            EXPECT_EQ(w.Size(), int64_t(total));
            EXPECT_EQ(w.FileSizes(), c.expectedSizes);
        }
        for (size_t i = 0; i < c.expectedSizes.size(); ++i) {
            fs::path f = folder / ("VTS_01_" + std::to_string(i + 1) + ".VOB");
            ASSERT_TRUE(fs::exists(f)) << f;
            EXPECT_EQ(int64_t(fs::file_size(f)), c.expectedSizes[i]) << f;
        }
        EXPECT_FALSE(fs::exists(folder / ("VTS_01_" + std::to_string(c.expectedSizes.size() + 1) + ".VOB")));

        TVOBStream r;
        r.OpenForReading(folder.string(), 1);
        EXPECT_EQ(r.FileCount(), int(c.expectedSizes.size()));
        EXPECT_EQ(r.Size(), int64_t(total));
        EXPECT_EQ(ReadAll(r), data);
        EXPECT_EQ(r.BytesRead(), int64_t(total));
    }
}

TEST(VobFileTest, SeekOverTheWholeSet) {
    kavori::test::TempDir dir;
    std::vector<char> data = Pattern(250);
    {
        TVOBStream w;
        w.OpenForWriting(dir.path().string(), 2, 100);
        ASSERT_EQ(w.Write(data.data(), 250), 250);
        // Overwrite across the boundary of files 1 and 2.
        EXPECT_EQ(w.Seek(90, TSeekOrigin::soBeginning), 90);
        std::vector<char> patch(20, 'x');
        ASSERT_EQ(w.Write(patch.data(), 20), 20);
        std::fill(data.begin() + 90, data.begin() + 110, 'x');
        EXPECT_EQ(w.Position(), 110);
        EXPECT_EQ(w.FileSizes(), (std::vector<int64_t>{100, 100, 50}));
    }
    TVOBStream r;
    r.OpenForReading(dir.path().string(), 2);
    struct SeekCase {
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    };
    const std::vector<SeekCase> seeks = {
        {0, TSeekOrigin::soBeginning, 0},      {100, TSeekOrigin::soBeginning, 100},
        {199, TSeekOrigin::soBeginning, 199},  {-10, TSeekOrigin::soEnd, 240},
        {-60, TSeekOrigin::soCurrent, 190},    {5000, TSeekOrigin::soBeginning, 250},
        {-5000, TSeekOrigin::soCurrent, 0},    {0, TSeekOrigin::soEnd, 250},
    };
    for (const SeekCase& s : seeks) {
        int64_t pos = r.Seek(s.offset, s.origin);
        ASSERT_EQ(pos, s.expected) << s.offset;
        EXPECT_EQ(r.Position(), s.expected);
        char buf[16];
        int64_t n = r.Read(buf, sizeof buf);
        int64_t want = std::min<int64_t>(16, 250 - s.expected);
        ASSERT_EQ(n, want) << "at " << s.expected;
        EXPECT_TRUE(std::equal(buf, buf + n, data.begin() + s.expected)) << "at " << s.expected;
    }
}

// The video manager menu is one file: a write beyond its maximum stops there.
TEST(VobFileTest, ManagerSetHasOneFile) {
    kavori::test::TempDir dir;
    std::vector<char> data = Pattern(150);
    TVOBStream w;
    w.OpenForWriting(dir.path().string(), 0, 100);
    EXPECT_EQ(w.Write(data.data(), 150), 100);
    w.Close();
    EXPECT_EQ(fs::file_size(dir / "VIDEO_TS.VOB"), 100u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A title set has files 1 to 9: the bytes that fill the ninth are written,
// one more is refused with the name of the file that cannot exist, directly
// and through the multiplexer's output.
TEST(VobFileTest, ATenthFileIsRefused) {
    kavori::test::TempDir dir;
    const std::vector<char> data = Pattern(9 * 100 + 1);
    TVOBStream w;
    w.OpenForWriting(dir.path().string(), 3, 100);
    EXPECT_EQ(w.Write(data.data(), 9 * 100), 9 * 100);
    const std::string tenth = (dir / "VTS_03_10.VOB").string();
    EXPECT_EQ(ErrorText([&] { w.Write(data.data(), 1); }),
              "Cannot create file " + tenth + ": a title set holds at most 9 VOB files");
    kavori::TVobStreamOutput output(w);
    EXPECT_EQ(ErrorText([&] { output.Write(reinterpret_cast<const uint8_t*>(data.data()), 1); }),
              "Cannot create file " + tenth + ": a title set holds at most 9 VOB files");
    EXPECT_TRUE(w.Close());
    EXPECT_FALSE(fs::exists(tenth));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 9);
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(fs::file_size(dir / ("VTS_03_" + std::to_string(n) + ".VOB")), 100u) << n;
}

TEST(VobFileTest, OpenForWritingOverwritesFileOne) {
    kavori::test::TempDir dir;
    WriteFile(dir / "VTS_01_1.VOB", Pattern(500));
    TVOBStream w;
    w.OpenForWriting(dir.path().string(), 1);
    EXPECT_EQ(w.Size(), 0);
    w.Close();
    EXPECT_EQ(fs::file_size(dir / "VTS_01_1.VOB"), 0u);
}

// Which files OpenByName combines, by the name it starts from.
TEST(VobFileTest, OpenByNameCombinesTheRightFiles) {
    kavori::test::TempDir dir;
    const std::vector<std::string> present = {
        "rec.ts",       "rec.ts.001",   "rec.ts.002",   "REC2.TS",      "REC2.TS.001",  "gap.ts",
        "gap.ts.002",   "VTS_03_0.VOB", "VTS_03_1.VOB", "vts_03_2.vob", "vts_03_3.vob", "VIDEO_TS.VOB",
        "movie.avi",    "VTS_05_1.VOB", "VTS_05_2.VOB", "VTS_05_4.VOB", "VTS_xx_1.VOB", "VTS_xx_2.VOB",
    };
    int seed = 0;
    for (const std::string& name : present) {
        WriteFile(dir / name, Pattern(10 + size_t(seed), seed));
        ++seed;
    }

    struct Case {
        std::string start;
        std::vector<std::string> members;
        int titleSet;
    };
    const std::vector<Case> cases = {
        {"rec.ts", {"rec.ts", "rec.ts.001", "rec.ts.002"}, -1},
        {"REC2.TS", {"REC2.TS", "REC2.TS.001"}, -1},
        {"gap.ts", {"gap.ts"}, -1},
        {"rec.ts.001", {"rec.ts.001"}, -1},
        {"VTS_03_0.VOB", {"VTS_03_0.VOB"}, 3},
        {"vts_03_2.vob", {"vts_03_2.vob", "vts_03_3.vob"}, 3},
        {"VTS_05_1.VOB", {"VTS_05_1.VOB", "VTS_05_2.VOB"}, 5},
        {"VTS_xx_1.VOB", {"VTS_xx_1.VOB", "VTS_xx_2.VOB"}, -1},
        {"VIDEO_TS.VOB", {"VIDEO_TS.VOB"}, 0},
        {"movie.avi", {"movie.avi"}, -1},
    };
    for (const Case& c : cases) {
        TVOBStream s;
        s.OpenByName((dir / c.start).string());
        std::vector<std::string> names;
        int64_t expectedSize = 0;
        for (const std::string& n : s.FileNames()) names.push_back(fs::path(n).filename().string());
        for (const std::string& m : c.members) expectedSize += int64_t(fs::file_size(dir / m));
        EXPECT_EQ(names, c.members) << c.start;
        EXPECT_EQ(s.Files().TitleSet, c.titleSet) << c.start;
        EXPECT_EQ(s.Size(), expectedSize) << c.start;
        // The members read as one stream, in order.
        std::vector<char> expected;
        for (const std::string& m : c.members) {
            std::ifstream in(dir / m, std::ios::binary);
            expected.insert(expected.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_EQ(ReadAll(s), expected) << c.start;
    }
}

// Open file handles of this process.
static int OpenHandles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1; // the listing's own
}

// A recording split into hundreds of parts holds one handle at a time, from
// the open through reading across every part and seeking back, and gives it
// back when closed.
TEST(VobFileTest, SplitRecordingHoldsOneHandleAtATime) {
    kavori::test::TempDir dir;
    constexpr int kParts = 300;
    std::vector<char> expected;
    for (int n = 0; n < kParts; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%3.3d", n);
        const std::vector<char> part = Pattern(50 + size_t(n % 7), n);
        WriteFile(dir / ("rec.ts" + std::string(n ? suffix : "")), part);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    const int before = OpenHandles();
    TVOBStream s;
    s.OpenByName((dir / "rec.ts").string());
    EXPECT_EQ(s.FileCount(), kParts);
    EXPECT_LE(OpenHandles(), before + 1);
    EXPECT_EQ(ReadAll(s), expected);
    EXPECT_LE(OpenHandles(), before + 1);
    // Back into the middle and on to the end again.
    const int64_t middle = int64_t(expected.size()) / 2;
    ASSERT_EQ(s.Seek(middle, TSeekOrigin::soBeginning), middle);
    std::vector<char> rest(expected.size() - size_t(middle));
    EXPECT_EQ(s.Read(rest.data(), int64_t(rest.size())), int64_t(rest.size()));
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + middle));
    EXPECT_LE(OpenHandles(), before + 1);
    s.Close();
    EXPECT_EQ(OpenHandles(), before);
}

// With no handle left, the error carries the system's reason.
// The message of a file that is there but cannot be opened carries the
// system's reason; a missing one says enough without it. Running out of
// descriptors for real is tested end to end by SplitRecording (release build
// only: the sanitizers' runtime itself needs free descriptors to report).
TEST(VobFileTest, OpenFailureCarriesTheSystemsReason) {
    struct Case {
        int error;
        std::string expected;
    };
    const Case cases[] = {
        {EMFILE, "Cannot open file rec.ts: " + std::string(std::strerror(EMFILE))},
        {EACCES, "Cannot open file rec.ts: " + std::string(std::strerror(EACCES))},
        {ENOENT, "Cannot open file rec.ts"},
        {0, "Cannot open file rec.ts"},
    };
    for (const Case& c : cases) {
        const TFileOpenError e("rec.ts", c.error);
        EXPECT_EQ(e.what(), c.expected);
        EXPECT_EQ(e.Reason().empty(), c.error == ENOENT || c.error == 0) << c.expected;
    }
}

TEST(VobFileTest, ErrorsNameTheFile) {
    kavori::test::TempDir dir;
    std::string missing = (dir / "missing.ts").string();
    EXPECT_EQ(ErrorText([&] { TVOBStream().OpenByName(missing); }), "Cannot open file " + missing);
    fs::create_directory(dir / "folder.vob");
    std::string folder = (dir / "folder.vob").string();
    EXPECT_EQ(ErrorText([&] { TVOBStream().OpenByName(folder); }), "Cannot open file " + folder);
    // A named pipe without a writer must not stall the open.
    std::string fifo = (dir / "pipe.ts").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ErrorText([&] { TVOBStream().OpenByName(fifo); }), "Cannot open file " + fifo);
    EXPECT_EQ(ErrorText([&] { TVOBStream().OpenForReading(dir.path().string(), 7); }),
              "Cannot open file " + (dir / "VTS_07_1.VOB").string());
    // A plain file where the output folder should be.
    WriteFile(dir / "blocker", Pattern(3));
    std::string blocked = (dir / "blocker" / "VIDEO_TS").string();
    EXPECT_EQ(ErrorText([&] { TVOBStream().OpenForWriting(blocked, 1); }),
              "Cannot create file " + blocked + "/VTS_01_1.VOB");
}

// Past the process's file-size limit a write is refused with EFBIG: the
// stream stops short and names the file with the system's reason, and so does
// the multiplexer's output over it.
TEST(VobFileTest, ARefusedWriteKeepsTheSystemsReason) {
    kavori::test::TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const std::vector<char> data = Pattern(100000);
    TVOBStream s;
    s.OpenForWriting(dir.path().string(), 1, 30000);
    rlimit small = saved;
    // The first file of the set stops at the limit.
    const std::vector<char> more = Pattern(30000 * 3);
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
    const int64_t written = s.Write(more.data(), int64_t(more.size()));
    kavori::TVOBStream other;
    other.OpenForWriting((dir / "other").string(), 1);
    kavori::TVobStreamOutput output(other);
    const std::string thrown = ErrorText([&] { output.Write(reinterpret_cast<const uint8_t*>(data.data()), data.size()); });
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(written, 20000);
    const std::string first = (dir / "VTS_01_1.VOB").string();
    EXPECT_EQ(s.WriteError(), first + ": File too large");
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(s.WriteError(), first + ": File too large"); // kept after the close
    EXPECT_EQ(thrown, "Cannot write file " + (dir / "other" / "VTS_01_1.VOB").string() + ": File too large");
    // A new set starts without the old failure.
    s.OpenForWriting(dir.path().string(), 2);
    EXPECT_EQ(s.WriteError(), "");
    EXPECT_EQ(s.Write(data.data(), 10), 10);
    EXPECT_TRUE(s.Close());
}

TEST(VobFileTest, EmptyAndClosedStreams) {
    kavori::test::TempDir dir;
    WriteFile(dir / "empty.mpg", {});
    TVOBStream s;
    char buf[8];
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soBeginning), 0);
    EXPECT_FALSE(s.IsOpen());
    s.OpenByName((dir / "empty.mpg").string());
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Write(buf, 8), 0);  // read mode
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soBeginning), 0);
}
