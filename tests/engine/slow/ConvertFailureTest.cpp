// How a conversion ends when it is cancelled, when a file has no picture,
// when a packet in the middle of a file is damaged and when the file cannot
// be read any more in the middle.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "engine/AVConverter.h"

// Failing reads: while armed, every pread of the file with the given inode
// at or beyond the given offset fails with EIO, as a disk with a bad sector
// or a vanished network share does. The input reader's calls bind to this
// definition; everything else goes to the C library.
namespace {
std::atomic<ino_t> gFailInode{0};
std::atomic<long long> gFailFrom{-1};
} // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    const long long from = gFailFrom;
    if (from >= 0 && offset + off_t(count) > off_t(from)) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_ino == gFailInode) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buf, count, offset);
}

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::TempDir;

using test::EnsureGuiApp;

struct JobRun {
    TAVConverter conv;
    std::mutex m;
    std::vector<std::string> log;
    fs::path folder;
    int finishes = 0;

    explicit JobRun(const fs::path& dir) : folder(dir / "VIDEO_TS") {
        conv.OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            std::lock_guard lock(m);
            log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
        };
        conv.OnFinish = [this](TAVConverter*) { ++finishes; };
        conv.Settings.OutputFolder = folder.string();
        conv.Settings.VideoBitrate = 3000000;
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(m);
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l == text; });
    }
    std::string All() {
        std::lock_guard lock(m);
        std::string s;
        for (auto& l : log) s += l + "\n";
        return s;
    }
};

fs::path TenSecondClip() {
    return MakeClip("engine_cancel_10s.avi",
                    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 -t 10 "
                    "-c:v mpeg4 -q:v 4 -c:a mp2 -ac 2 -shortest");
}

TEST(ConvertFailure, CancelStopsAfterThePacketInHandAndFails) {
    EnsureGuiApp();
    TempDir dir;
    JobRun run(dir.path());
    run.conv.AddInputFile(TenSecondClip().string(), 10.0 / 86400, 0);
    std::atomic<int> progress{0}, afterCancel{0};
    std::atomic<bool> cancelled{false};
    run.conv.OnProgress = [&](TAVConverter* c, int64_t, int64_t, int64_t) {
        if (cancelled) ++afterCancel;
        if (++progress == 20) {
            cancelled = true;
            c->Cancel();
        }
    };
    run.conv.Start();
    run.conv.WaitForWorker();
    EXPECT_FALSE(run.conv.Result());
    EXPECT_EQ(run.finishes, 1);
    // Only the pictures already decoded or queued for the encoder follow the cancel.
    EXPECT_LT(afterCancel.load(), 16) << run.All();
    EXPECT_LT(progress.load(), 100);
    // The title's trailer was written; no menu and no IFO files.
    EXPECT_TRUE(fs::exists(run.folder / "VTS_01_1.VOB"));
    EXPECT_FALSE(fs::exists(run.folder / "VIDEO_TS.IFO"));
    EXPECT_FALSE(fs::exists(run.folder / "VIDEO_TS.VOB"));
}

TEST(ConvertFailure, SegmentWithoutPictureFailsTheJobAfterTheFirstTitle) {
    EnsureGuiApp();
    TempDir dir;
    JobRun run(dir.path());
    fs::path good = MakeClip("engine_short_ok.avi",
                             "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                             "-c:v mpeg4 -c:a mp2 -shortest");
    fs::path soundOnly = MakeClip("engine_sound_only.mka", "-f lavfi -i sine=sample_rate=48000 -t 2 -c:a ac3");
    run.conv.AddInputFile(good.string(), 2.0 / 86400, 0);
    run.conv.AddInputFile(soundOnly.string(), 2.0 / 86400, 0);
    run.conv.RunJob();
    EXPECT_FALSE(run.conv.Result());
    EXPECT_TRUE(run.Logged("1 Output stream #0 has no matching input stream")) << run.All();
    EXPECT_TRUE(run.Logged("2 There is no image to be decoded in this multimedia file.")) << run.All();
    EXPECT_TRUE(fs::exists(run.folder / "VTS_01_1.VOB"));
    EXPECT_GT(fs::file_size(run.folder / "VTS_01_1.VOB"), 100000u);
    EXPECT_FALSE(fs::exists(run.folder / "VIDEO_TS.IFO"));
    EXPECT_FALSE(fs::exists(run.folder / "VTS_01_0.IFO"));
}

TEST(ConvertFailure, DamagedPacketIsSkippedAndTheJobGoesOn) {
    EnsureGuiApp();
    TempDir dir;
    // An MPEG program stream whose middle is overwritten with garbage.
    fs::path clip = MakeClip("engine_to_damage.mpg",
                             "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 "
                             "-c:v mpeg2video -q:v 4 -c:a mp2 -ac 2 -shortest");
    fs::path damaged = dir.path() / "damaged.mpg";
    fs::copy_file(clip, damaged);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = fs::file_size(damaged);
        f.seekp(std::streamoff(size / 2));
        std::string junk(3000, '\0');
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919 + 13) & 0xFF);
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    JobRun run(dir.path());
    std::atomic<int> pictures{0};
    run.conv.OnProgress = [&](TAVConverter*, int64_t, int64_t, int64_t) { ++pictures; };
    run.conv.AddInputFile(damaged.string(), 4.0 / 86400, 0);
    run.conv.RunJob();
    EXPECT_TRUE(run.conv.Result()) << run.All();
    EXPECT_GT(pictures.load(), 80); // most of the 100 pictures
    EXPECT_TRUE(fs::exists(run.folder / "VIDEO_TS.IFO"));
}

TEST(ConvertFailure, ReadErrorMidFileFailsTheSegmentWithItsCause) {
    EnsureGuiApp();
    TempDir dir;
    const fs::path clip = TenSecondClip();
    const auto size = fs::file_size(clip);
    JobRun run(dir.path());
    run.conv.AddInputFile(clip.string(), 10.0 / 86400, 0); // probed before the reads fail
    struct stat st {};
    ASSERT_EQ(stat(clip.c_str(), &st), 0);
    gFailInode = st.st_ino;
    gFailFrom = static_cast<long long>(size / 2);
    run.conv.RunJob();
    gFailFrom = -1;
    EXPECT_FALSE(run.conv.Result()) << run.All();
    // The cause, with the file and where it failed.
    const std::string all = run.All();
    EXPECT_NE(all.find("2 Cannot read \"" + clip.string() + "\" at byte "), std::string::npos) << all;
    EXPECT_NE(all.find("Input/output error"), std::string::npos) << all;
    // No menu, no IFO: the title is not passed off as complete.
    EXPECT_FALSE(fs::exists(run.folder / "VIDEO_TS.IFO"));
    EXPECT_FALSE(fs::exists(run.folder / "VTS_01_0.IFO"));
}

} // namespace
} // namespace kavori
