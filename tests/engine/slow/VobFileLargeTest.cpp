// The VOB file set at its real file size limit (writes a little over 1 GB).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/Fixtures.h"
#include "dvd/mux/VobFile.h"

namespace fs = std::filesystem;
using kavori::TSeekOrigin;
using kavori::TVOBStream;

TEST(VobFileLarge, SetSplitsAtTheMaximumSize) {
    kavori::test::TempDir dir;
    const int64_t total = kavori::kVobMaxFileSize + 10;
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 31 / 7);
    {
        TVOBStream w;
        w.OpenForWriting(dir.path().string(), 1);
        int64_t left = total;
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, int64_t(chunk.size()));
            ASSERT_EQ(w.Write(chunk.data(), n), n);
            left -= n;
        }
        EXPECT_EQ(w.Position(), total);
    }
    EXPECT_EQ(fs::file_size(dir / "VTS_01_1.VOB"), 1073739776u);
    EXPECT_EQ(fs::file_size(dir / "VTS_01_2.VOB"), 10u);
    EXPECT_FALSE(fs::exists(dir / "VTS_01_3.VOB"));

    // Sector numbers count from the first byte of the set: the bytes just
    // before and after the file boundary read back in order.
    TVOBStream r;
    r.OpenByName((dir / "VTS_01_1.VOB").string());
    EXPECT_EQ(r.FileCount(), 2);
    EXPECT_EQ(r.Size(), total);
    const int64_t boundary = kavori::kVobMaxFileSize;
    EXPECT_EQ(r.Seek(boundary - 4, TSeekOrigin::soBeginning), boundary - 4);
    char buf[14];
    ASSERT_EQ(r.Read(buf, sizeof buf), 14);
    for (int i = 0; i < 14; ++i) {
        int64_t pos = boundary - 4 + i;
        EXPECT_EQ(buf[i], chunk[size_t(pos % int64_t(chunk.size()))]) << pos;
    }
    EXPECT_EQ(r.Read(buf, sizeof buf), 0);
}
