/*
 * Checks the file stream with 64-bit positions: each open mode, reads and writes around seeks,
 * sparse growth and truncation, and failure texts that carry the file name. Read and Write report
 * how many bytes they moved, while ReadBuffer throws KavoriError when it cannot read the whole
 * amount.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/Fixtures.h"
#include "support/Error.h"
#include "support/WFileStream.h"

using namespace kavori;
using kavori::test::ErrorText;
using kavori::test::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(WFileStreamTest, CreateWriteSeekRead) {
    TempDir dir;
    std::string name = (dir / "data.bin").string();
    {
        TWFileStream s(name, fmCreate);
        s.WriteBuffer("hello world", 11);
        EXPECT_EQ(s.Size(), 11);
        EXPECT_EQ(s.Position(), 11);
        EXPECT_EQ(s.Seek(6, soBeginning), 6);
        char buf[5];
        s.ReadBuffer(buf, 5);
        EXPECT_EQ(std::string(buf, 5), "world");
        // On the 11-byte file, 5 back from the end is position 11 - 5 = 6.
        EXPECT_EQ(s.Seek(-5, soEnd), 6);
        s.WriteBuffer("WORLD", 5);
        char more[4];
        // Read returns the byte count, 0 here, while ReadBuffer throws on the same short read.
        EXPECT_EQ(s.Read(more, 4), 0); // at the end
        EXPECT_THROW(s.ReadBuffer(more, 4), KavoriError);
    }
    {
        // Create truncates an existing file.
        TWFileStream s(name, fmOpenRead);
        EXPECT_EQ(s.Size(), 11);
        char buf[11];
        s.ReadBuffer(buf, 11);
        EXPECT_EQ(std::string(buf, 11), "hello WORLD");
        // Write on an fmOpenRead stream moves no byte and returns 0 instead of throwing.
        EXPECT_EQ(s.Write("x", 1), 0); // read-only stream
    }
    TWFileStream again(name, fmCreate);
    EXPECT_EQ(again.Size(), 0);
}

TEST(WFileStreamTest, SixtyFourBitPositionsAndSizes) {
    TempDir dir;
    TWFileStream s((dir / "big.bin").string(), fmCreate);
    // 5 << 30 is 5 GiB, beyond any 32-bit offset.
    const int64_t fiveGiB = int64_t(5) << 30;
    EXPECT_EQ(s.Seek(fiveGiB, soBeginning), fiveGiB); // sparse, costs no disk space
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), fiveGiB + 1);
    EXPECT_EQ(s.Position(), fiveGiB + 1);
    // SetSize shrinks the file as well, from 5 GiB + 1 bytes down to 16.
    s.SetSize(16);
    EXPECT_EQ(s.Size(), 16);
}

TEST(WFileStreamTest, FailuresNameTheFile) {
    TempDir dir;
    std::string missing = (dir / "missing.bin").string();
    EXPECT_EQ(ErrorText([&] { TWFileStream s(missing, fmOpenRead); }), "Cannot open file " + missing);
    EXPECT_EQ(ErrorText([&] { TWFileStream s(missing, fmOpenReadWrite); }), "Cannot open file " + missing);
    std::string noFolder = (dir / "no/such/folder.bin").string();
    EXPECT_EQ(ErrorText([&] { TWFileStream s(noFolder, fmCreate); }), "Cannot create file " + noFolder);
    // A folder fails to open just like a missing file and gets the same text.
    EXPECT_EQ(ErrorText([&] { TWFileStream s(dir.path().string(), fmOpenRead); }),
              "Cannot open file " + dir.path().string());
}

TEST(WFileStreamTest, ShortNamesAreNeverOpened) {
    TempDir dir;
    std::string old = fs::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The file "ab" exists, yet a two-character name still fails to open, while a three-character
    // name works.
    std::ofstream("ab") << "x";
    EXPECT_EQ(ErrorText([] { TWFileStream s("ab", fmOpenRead); }), "Cannot open file ab");
    EXPECT_EQ(ErrorText([] { TWFileStream s("cd", fmCreate); }), "Cannot create file cd");
    EXPECT_FALSE(fs::exists(dir / "cd"));
    EXPECT_NO_THROW(TWFileStream("abc", fmCreate));
    ASSERT_EQ(chdir(old.c_str()), 0);
}

} // namespace
