// Inputs that end early or lose a stretch in the middle (a download that
// stopped, a damaged recording) still convert into a title of what could be
// read, with a warning that says how much of the file's duration the
// pictures reached; intact files get no such warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::TempDir;

enum class TDamage { intact, cut, zeroedMiddle };

// A copy of `source` in `dir`: whole, its first `bytes` only, or with the
// middle 60 % overwritten by zeros.
fs::path Damaged(const fs::path& source, const fs::path& dir, TDamage damage, size_t bytes = 0) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (damage == TDamage::cut) data.resize(std::min(bytes, data.size()));
    if (damage == TDamage::zeroedMiddle)
        std::fill(data.begin() + std::ptrdiff_t(data.size() / 5), data.begin() + std::ptrdiff_t(data.size() * 4 / 5), 0);
    const fs::path out = dir / ("input" + source.extension().string());
    std::ofstream(out, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    return out;
}

TEST(DamagedInput, TitleIsKeptAndTheWarningSaysHowFarThePicturesReached) {
    test::EnsureGuiApp();
    const fs::path mkv = MakeClip("damage_20s.mkv", "-f lavfi -i testsrc=size=320x240:rate=25:d=20 -f lavfi -i sine=d=20 "
                                                    "-c:v libx264 -preset ultrafast -c:a aac");
    const fs::path ts = MakeClip("damage_10s.ts", "-f lavfi -i testsrc=size=320x240:rate=25:d=10 -f lavfi -i sine=d=10 "
                                                  "-c:v mpeg2video -c:a mp2");
    struct Case {
        const char* what;
        fs::path source;
        TDamage damage;
        size_t bytes;
        double duration;       // the file's duration (s)
        double reachedAtMost;  // how far the pictures may get (s); 0: no warning
    };
    const Case cases[] = {
        {"MKV cut after 40,000 bytes", mkv, TDamage::cut, 40000, 20, 3},
        {"TS with its middle 60 % zeroed", ts, TDamage::zeroedMiddle, 0, 10, 6},
        {"MKV with its middle 60 % zeroed", mkv, TDamage::zeroedMiddle, 0, 20, 12},
        {"intact MKV", mkv, TDamage::intact, 0, 20, 0},
        {"intact TS", ts, TDamage::intact, 0, 10, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path input = Damaged(c.source, dir.path(), c.damage, c.bytes);
        TAVConverter conv;
        std::mutex m;
        std::vector<std::string> warnings;
        conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            std::lock_guard lock(m);
            if (s == EVT_WARNING) warnings.push_back(FormatOrRaw(f, a));
        };
        conv.Settings.OutputFolder = (dir.path() / "VIDEO_TS").string();
        conv.Settings.VideoBitrate = 2000000;
        conv.AddInputFile(input.string(), c.duration / 86400, 0);
        conv.RunJob();
        std::string all;
        for (const auto& w : warnings) all += w + "\n";
        // What could be read is still a title of the disc.
        EXPECT_TRUE(conv.Result()) << c.what << "\n" << all;
        EXPECT_TRUE(fs::exists(dir.path() / "VIDEO_TS" / "VTS_01_0.IFO")) << c.what;
        int found = 0;
        for (const auto& w : warnings) {
            int rh = 0, rm = 0, eh = 0, em = 0;
            double rs = 0, es = 0;
            if (std::sscanf(w.c_str(), "Input ended at %d:%d:%lf of %d:%d:%lf: the file may be damaged or incomplete", &rh,
                            &rm, &rs, &eh, &em, &es) != 6)
                continue;
            ++found;
            const double reached = rh * 3600 + rm * 60 + rs, expected = eh * 3600 + em * 60 + es;
            EXPECT_NEAR(expected, c.duration, 0.1) << c.what << ": " << w;
            EXPECT_LE(reached, c.reachedAtMost) << c.what << ": " << w;
            EXPECT_GT(reached, 0) << c.what << ": " << w;
        }
        EXPECT_EQ(found, c.reachedAtMost > 0 ? 1 : 0) << c.what << "\n" << all;
    }
}

} // namespace
} // namespace kavori
