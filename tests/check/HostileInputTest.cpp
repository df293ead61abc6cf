// The disc check on input made to break it: tables and packs of random bytes
// behind valid-looking headers, and paths that hold no disc. The check must
// end with a report (or "no disc") every time, never crash or hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "check/DiscChecker.h"
#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;
using kavori::check::CheckDisc;

namespace {

std::string RandomBytes(std::mt19937& random, size_t count) {
    std::string s(count, '\0');
    for (char& c : s) c = char(random());
    return s;
}

// An IFO: the magic, then random fields; its table addresses made small so
// that they point inside the file now and then.
std::string RandomIfo(std::mt19937& random, const char* magic, int sectors) {
    std::string s = RandomBytes(random, size_t(sectors) * 2048);
    s.replace(0, 12, magic);
    for (size_t at = 0xC0; at < 0xE8; at += 4) {
        s[at] = s[at + 1] = s[at + 2] = 0;
        s[at + 3] = char(random() % (sectors + 1));
    }
    s[0x3E] = 0;
    s[0x3F] = 1; // one title set
    return s;
}

// Packs with valid pack headers and random packets, a navigation pack now and then.
std::string RandomVob(std::mt19937& random, int packs) {
    std::string s;
    for (int n = 0; n < packs; ++n) {
        std::string p = RandomBytes(random, 2048);
        const char header[] = {0, 0, 1, char(0xBA), 0x44, 0, 4, 0, 4, 1, 1, char(0x89), char(0xC3), char(0xF8)};
        p.replace(0, 14, header, 14);
        if (random() % 4 == 0) {
            const char nav[] = {0, 0, 1, char(0xBB), 0, 18};
            p.replace(14, 6, nav, 6);
            const char pci[] = {0, 0, 1, char(0xBF), 3, char(0xD4), 0};
            p.replace(38, 7, pci, 7);
            const char dsi[] = {0, 0, 1, char(0xBF), 3, char(0xFA), 1};
            p.replace(1024, 7, dsi, 7);
        } else if (random() % 2) {
            const char video[] = {0, 0, 1, char(0xE0), 7, char(0xEC), char(0x81), char(0xC0), 10};
            p.replace(14, 9, video, 9);
        }
        s += p;
    }
    return s;
}

TEST(DiscCheckHostile, RandomTablesAndPacksEndWithAReport) {
    TempDir tmp;
    const fs::path v = tmp / "VIDEO_TS";
    std::mt19937 random(41);
    for (int round = 0; round < 150; ++round) {
        WriteFile(v / "VIDEO_TS.IFO", RandomIfo(random, "DVDVIDEO-VMG", 4));
        WriteFile(v / "VTS_01_0.IFO", RandomIfo(random, "DVDVIDEO-VTS", 6));
        WriteFile(v / "VTS_01_0.BUP", RandomIfo(random, "DVDVIDEO-VTS", 6));
        WriteFile(v / "VTS_01_1.VOB", RandomVob(random, 40));
        const auto result = CheckDisc(tmp.path());
        ASSERT_TRUE(result.IsDisc) << "round " << round;
        EXPECT_TRUE(result.Report.HasError()) << "round " << round;
    }
}

TEST(DiscCheckHostile, PathsThatHoldNoDisc) {
    TempDir tmp;
    fs::create_directories(tmp / "empty");
    fs::create_directories(tmp / "other" / "VIDEO_TS");
    WriteFile(tmp / "small.iso", std::string(4096, 'x'));
    WriteFile(tmp / "noise.iso", std::string(2048 * 400, '\0'));
    for (const char* name : {"empty", "missing", "other", "small.iso", "noise.iso"}) {
        const auto result = CheckDisc(tmp / name);
        EXPECT_FALSE(result.IsDisc) << name;
        EXPECT_FALSE(result.NotDisc.empty()) << name;
    }
}

} // namespace
