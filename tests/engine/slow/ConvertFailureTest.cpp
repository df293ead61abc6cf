// How a conversion ends when it is cancelled, when a file has no picture,
// when a packet in the middle of a file is damaged, when a file is cut or
// mostly unreadable, when the file cannot be read any more in the middle and
// when the output cannot be written; and what each title reports of what it
// could not keep.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "common/PstdChecker.h"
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
        conv.OnFinished = [this](bool, const std::string&) { ++finishes; };
        request.Settings.OutputFolder = folder.string();
        request.Settings.VideoBitrate = 3000000;
    }
    TConversionRequest request;
    void Add(const fs::path& file, double seconds) {
        request.Titles.push_back({.File = file.string(), .Duration = seconds / 86400});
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

// The status line that follows every encoded picture.
bool IsPictureStatus(const std::string& text) { return text.rfind("Encoding frame ", 0) == 0; }

fs::path TenSecondClip() {
    return MakeClip("engine_cancel_10s.avi",
                    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 -t 10 "
                    "-c:v mpeg4 -q:v 4 -c:a mp2 -ac 2 -shortest");
}

TEST(ConvertFailure, CancelStopsAfterThePacketInHandAndFails) {
    EnsureGuiApp();
    TempDir dir;
    JobRun run(dir.path());
    run.Add(TenSecondClip(), 10.0);
    std::atomic<int> progress{0}, afterCancel{0};
    std::atomic<bool> cancelled{false};
    run.conv.OnStatus = [&](TAVConverter* c, const std::string& text) {
        if (!IsPictureStatus(text)) return;
        if (cancelled) ++afterCancel;
        if (++progress == 20) {
            cancelled = true;
            c->Cancel();
        }
    };
    ASSERT_TRUE(run.conv.Start(run.request));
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
    test::ExpectBuffersClean(run.folder);
}

TEST(ConvertFailure, SegmentWithoutPictureFailsTheJobAfterTheFirstTitle) {
    EnsureGuiApp();
    TempDir dir;
    JobRun run(dir.path());
    fs::path good = MakeClip("engine_short_ok.avi",
                             "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                             "-c:v mpeg4 -c:a mp2 -shortest");
    fs::path soundOnly = MakeClip("engine_sound_only.mka", "-f lavfi -i sine=sample_rate=48000 -t 2 -c:a ac3");
    run.Add(good, 2.0);
    run.Add(soundOnly, 2.0);
    run.conv.Run(run.request);
    EXPECT_FALSE(run.conv.Result());
    EXPECT_TRUE(run.Logged("1 Output stream #0 has no matching input stream")) << run.All();
    EXPECT_TRUE(run.Logged("2 There is no image to be decoded in this multimedia file.")) << run.All();
    EXPECT_TRUE(fs::exists(run.folder / "VTS_01_1.VOB"));
    EXPECT_GT(fs::file_size(run.folder / "VTS_01_1.VOB"), 100000u);
    test::ExpectBuffersClean(run.folder);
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
    run.conv.OnStatus = [&](TAVConverter*, const std::string& text) {
        if (IsPictureStatus(text)) ++pictures;
    };
    run.Add(damaged, 4.0);
    run.conv.Run(run.request);
    EXPECT_TRUE(run.conv.Result()) << run.All();
    EXPECT_GT(pictures.load(), 80); // most of the 100 pictures
    EXPECT_TRUE(fs::exists(run.folder / "VIDEO_TS.IFO"));
    test::ExpectBuffersClean(run.folder);
}

// A file cut short (a half-finished download) or with most of its middle
// zeroed still converts what can be read, with a warning naming the file,
// the time reached and the probed duration; an intact file gets none.
TEST(ConvertFailure, CutOrZeroedInputIsConvertedWithAWarning) {
    EnsureGuiApp();
    struct Case {
        const char* name;
        fs::path source;
        double seconds;
        double keepFrom, keepTo; // fractions of the file left intact around a zeroed stretch; 1, 1 when whole
        double cutAt;            // the file is cut at this fraction
        bool warned;
    };
    const fs::path mkv = MakeClip("engine_cut_20s.mkv",
                                  "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 20 "
                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -ac 2");
    const fs::path ts = MakeClip("engine_zeroed_10s.ts",
                                 "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 10 "
                                 "-c:v mpeg2video -q:v 4 -c:a mp2 -ac 2");
    const Case cases[] = {
        {"cut.mkv", mkv, 20, 1, 1, 0.15, true},
        {"zeroed.ts", ts, 10, 0.2, 0.8, 1, true},
        {"intact.mkv", mkv, 20, 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir.path() / c.name;
        fs::copy_file(c.source, file);
        const auto size = fs::file_size(file);
        if (c.keepFrom < c.keepTo) {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(double(size) * c.keepFrom));
            std::string zeros(size_t(double(size) * (c.keepTo - c.keepFrom)), '\0');
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
        if (c.cutAt < 1) fs::resize_file(file, uintmax_t(double(size) * c.cutAt));
        JobRun run(dir.path());
        run.Add(file, c.seconds);
        run.conv.Run(run.request);
        const std::string all = run.All();
        EXPECT_TRUE(run.conv.Result()) << c.name << "\n" << all;
        EXPECT_TRUE(fs::exists(run.folder / "VTS_01_1.VOB")) << c.name;
        const auto& warnings = run.conv.InputWarnings();
        if (!c.warned) {
            EXPECT_TRUE(warnings.empty()) << c.name << "\n" << all;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.name << "\n" << all;
        const std::string& w = warnings[0];
        char reached[32] = {0}, expected[32] = {0};
        ASSERT_EQ(std::sscanf(w.c_str(), "Input ended at %31s of %12[0-9:.]:", reached, expected), 2) << w;
        EXPECT_NE(w.find(": the file may be damaged or incomplete"), std::string::npos) << w;
        EXPECT_NE(w.find(file.string()), std::string::npos) << w;
        EXPECT_EQ(std::string(expected).substr(0, 7), c.seconds == 20 ? "00:00:2" : "00:00:1") << w;
        EXPECT_LT(std::string(reached), c.seconds == 20 ? "00:00:10" : "00:00:07") << w;
        EXPECT_TRUE(run.Logged("1 " + w)) << all;
    }
}

TEST(ConvertFailure, ReadErrorMidFileFailsTheSegmentWithItsCause) {
    EnsureGuiApp();
    TempDir dir;
    const fs::path clip = TenSecondClip();
    const auto size = fs::file_size(clip);
    JobRun run(dir.path());
    run.Add(clip, 10.0);
    struct stat st {};
    ASSERT_EQ(stat(clip.c_str(), &st), 0);
    // The file is probed when the job starts; its reads fail from the middle
    // on once its segment starts.
    run.conv.OnSegmentStarted = [&](int) {
        gFailInode = st.st_ino;
        gFailFrom = static_cast<long long>(size / 2);
    };
    run.conv.Run(run.request);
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

// Two titles of 50 pictures a second into PAL: each drops half of its own
// pictures, and says so for itself. The first has nine audio tracks (a title
// holds eight) and a subtitle file without any entry: both are named in the
// log and in the job's summary.
TEST(ConvertReport, EachTitleReportsItsOwnLosses) {
    EnsureGuiApp();
    std::string nineTones;
    std::string maps = "-map 0";
    for (int k = 1; k <= 9; ++k) {
        nineTones += " -f lavfi -i sine=frequency=" + std::to_string(200 + 100 * k) + ":sample_rate=48000";
        maps += " -map " + std::to_string(k);
    }
    const fs::path nine = MakeClip("engine_9_audio_50fps.mkv", "-f lavfi -i testsrc=size=160x120:rate=50" + nineTones +
                                                                   " -t 1 " + maps + " -c:v mpeg4 -q:v 5 -c:a mp2 -ac 2");
    const fs::path plain =
        MakeClip("engine_50fps_2s.mkv", "-f lavfi -i testsrc=size=160x120:rate=50 -t 2 -c:v mpeg4 -q:v 5");
    TempDir dir;
    const fs::path srt = dir.path() / "nothing.srt";
    std::ofstream(srt) << "These are notes, not subtitles.\n";
    JobRun run(dir.path());
    run.request.Settings.TvFmt_Video_Standard = 1; // PAL
    run.Add(nine, 1.0);
    run.Add(plain, 2.0);
    TSubtitleChannel channel;
    channel.FileName = srt.string();
    channel.Language = "en";
    run.request.Titles[0].Subtitles.push_back(channel);
    ASSERT_TRUE(run.conv.Run(run.request)) << run.All();
    const std::string all = run.All();

    // One count per title, not a running total.
    std::vector<int> dropped;
    const std::regex droppedLine("^1 Due to framerate conversion, (\\d+) frames have been dropped$");
    for (const std::string& line : run.log) {
        std::smatch m;
        if (std::regex_match(line, m, droppedLine)) dropped.push_back(std::stoi(m[1]));
    }
    ASSERT_EQ(dropped.size(), 2u) << all;
    EXPECT_NEAR(dropped[0], 25, 1) << all;
    EXPECT_NEAR(dropped[1], 50, 1) << all;
    EXPECT_FALSE(run.Logged("1 Due to framerate conversion, 0 frames have been duplicated")) << all;

    const std::string tracks = "\"" + nine.string() +
                               "\" has 9 audio tracks and a DVD title holds at most 8: audio track(s) 9 (stream #9) left out";
    const std::string empty = "Subtitle file \"" + srt.string() + "\" gave no subtitle: subtitle stream #1 of title 1 stays empty";
    EXPECT_TRUE(run.Logged("1 " + tracks)) << all;
    EXPECT_TRUE(run.Logged("1 " + empty)) << all;
    EXPECT_EQ(run.conv.InputWarnings(), (std::vector<std::string>{tracks, empty})) << all;
    EXPECT_EQ(run.conv.ShortInputCount(), 0);
    // The disc holds the first eight.
    EXPECT_NE(all.find("0 Output Stream#8 - Audio: ac3"), std::string::npos) << all;
    EXPECT_EQ(all.find("Output Stream#9"), std::string::npos) << all;
}

// A title whose VOB file cannot be written whole, on a full file system and
// past the process's file-size limit: the job fails with the file and the
// system's reason, and writes no IFO.
TEST(ConvertFailure, AVobThatCannotBeWrittenFailsWithTheSystemsReason) {
    EnsureGuiApp();
    const fs::path clip = MakeClip("engine_write_3s.mkv", "-f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v mpeg4 -q:v 5");
    struct Case {
        const char* name;
        bool smallFileSystem; // else a file-size limit
        const char* reason;
    };
    const Case cases[] = {
        {"tmpfs of 256 KiB", true, "No space left on device"},
        {"RLIMIT_FSIZE of 256 KiB", false, "File too large"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path target = dir.path() / "out";
        fs::create_directories(target);
        if (c.smallFileSystem)
            ASSERT_EQ(mount("tmpfs", target.c_str(), "tmpfs", 0, "size=256k"), 0)
                << "cannot mount a small tmpfs for the test (needs root): " << std::strerror(errno);
        JobRun run(target);
        run.Add(clip, 3.0);
        rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (!c.smallFileSystem) {
            rlimit small = saved;
            small.rlim_cur = 256 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
        }
        const bool ok = run.conv.Run(run.request);
        setrlimit(RLIMIT_FSIZE, &saved);
        const std::string all = run.All();
        const bool ifo = fs::exists(target / "VIDEO_TS" / "VTS_01_0.IFO");
        if (c.smallFileSystem) umount2(target.c_str(), MNT_DETACH);
        EXPECT_FALSE(ok) << c.name << "\n" << all;
        const std::string vob = (target / "VIDEO_TS" / "VTS_01_1.VOB").string();
        EXPECT_TRUE(run.Logged("2 Cannot write file " + vob + ": " + c.reason)) << c.name << "\n" << all;
        EXPECT_EQ(run.conv.ErrorText(), "Cannot write file " + vob + ": " + c.reason) << c.name;
        EXPECT_FALSE(ifo) << c.name;
    }
}

} // namespace
} // namespace kavori
