// Inputs that would make a conversion run without end: a transport stream
// whose time stamps jump by a day, a picture repeated for seconds while the
// user cancels, an input far longer than the job planned for. The title
// lasts what its input lasts, a cancel stops the next picture, and output
// past the planned size stops the job with an error that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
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

struct RunawayJob {
    TAVConverter conv;
    TConversionRequest request;
    fs::path folder;
    std::mutex m;
    std::vector<std::string> log;

    explicit RunawayJob(const fs::path& dir) : folder(dir / "VIDEO_TS") {
        conv.OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            std::lock_guard lock(m);
            log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
        };
        request.Settings.OutputFolder = folder.string();
        request.Settings.VideoBitrate = 3000000;
    }
    void Add(const fs::path& file, double seconds) {
        request.Titles.push_back({.File = file.string(), .Duration = seconds / 86400});
    }
    std::string All() {
        std::lock_guard lock(m);
        std::string s;
        for (auto& l : log) s += l + "\n";
        return s;
    }
    int Count(const std::string& prefix) {
        std::lock_guard lock(m);
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// The pictures of a title's video stream, counted by ffprobe; -1 when it
// cannot say.
int64_t VideoPictures(const fs::path& vob) {
    std::string out;
    const int status = test::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                        "stream=nb_read_packets -of csv=p=0 " +
                                            test::ShellQuote(vob.string()),
                                        &out);
    if (status != 0 || out.empty()) return -1;
    return std::stoll(out);
}

int64_t FolderBytes(const fs::path& folder) {
    int64_t total = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) total += int64_t(e.file_size());
    return total;
}

// A 33-bit PES time stamp (5 bytes) read and written in place.
int64_t ReadPesTime(const uint8_t* p) {
    return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
           int64_t(p[4] >> 1);
}
void WritePesTime(uint8_t* p, int64_t t) {
    t &= (int64_t(1) << 33) - 1;
    p[0] = uint8_t((p[0] & 0xF0) | (t >> 29 & 0x0E) | 1);
    p[1] = uint8_t(t >> 22);
    p[2] = uint8_t((t >> 14 & 0xFE) | 1);
    p[3] = uint8_t(t >> 7);
    p[4] = uint8_t((t << 1 & 0xFE) | 1);
}

// A four-second transport stream (pictures with B pictures, sound) whose
// video presentation times jump by 7,516,192,768 ticks (83,513 s, the
// discontinuity a damaged recording showed) from its middle on, while the
// decoding times go on: the reference pictures are dated a day later, the B
// pictures between them are not.
fs::path DamagedTransportStream() {
    const fs::path clean =
        MakeClip("runaway_clean.ts", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 "
                                     "-t 4 -c:v mpeg2video -bf 2 -c:a mp2 -f mpegts");
    const fs::path damaged = test::FixtureDir() / "runaway_pts_jump.ts";
    std::vector<uint8_t> d = test::ReadBytes(clean);
    if (d.size() < 188 * 10) throw std::runtime_error("the clean transport stream is too short: " + clean.string());
    constexpr int64_t kJump = 7'516'192'768LL;
    const size_t packets = d.size() / 188;
    int patched = 0;
    for (size_t i = packets / 2; i < packets; ++i) {
        uint8_t* p = &d[i * 188];
        if (p[0] != 0x47 || !(p[1] & 0x40)) continue; // a PES starts in this packet
        size_t off = 4;
        const int control = p[3] >> 4 & 3;
        if (control & 2) off += 1 + size_t(p[4]);
        if (!(control & 1) || off + 19 > 188) continue;
        uint8_t* pes = p + off;
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0) continue; // video only
        if (!(pes[7] & 0x80)) continue;                                                      // no PTS
        WritePesTime(pes + 9, ReadPesTime(pes + 9) + kJump);
        ++patched;
    }
    if (patched < 10) throw std::runtime_error("too few video PES headers found to damage in " + clean.string());
    test::WriteFile(damaged, std::string(d.begin(), d.end()));
    return damaged;
}

TEST(RunawayInput, TimestampJumpsAreBridgedAndTheTitleLastsAsLongAsItsInput) {
    test::EnsureGuiApp();
    const fs::path input = DamagedTransportStream();
    TempDir dir;
    RunawayJob job(dir.path());
    job.Add(input, 4.0);
    ASSERT_TRUE(job.conv.Run(job.request)) << job.All();
    // Four seconds at 25 pictures a second, within a few pictures.
    const int64_t pictures = VideoPictures(job.folder / "VTS_01_1.VOB");
    EXPECT_GE(pictures, 4 * 25 - 5) << job.All();
    EXPECT_LE(pictures, 4 * 25 + 5) << job.All();
    EXPECT_FALSE(fs::exists(job.folder / "VTS_01_2.VOB"));
    // The jumps are told, the first ones by name, then their count.
    EXPECT_GE(job.Count("1 Picture "), 1) << job.All();
    EXPECT_LE(job.Count("1 Picture "), 10) << job.All();
    EXPECT_LE(job.Count("1 Timestamp discontinuity "), 10) << job.All();
}

// A picture shown for many output pictures (a slide show: one picture every
// 9.6 s, each repeated 240 times) stops being repeated at the cancel.
TEST(RunawayInput, CancelStopsTheRepeatsOfAHeldPicture) {
    test::EnsureGuiApp();
    const fs::path slides = MakeClip("runaway_slides.mkv", "-f lavfi -i testsrc=size=160x120:rate=5/48 -t 28.8 "
                                                           "-c:v mpeg4 -q:v 4");
    TempDir dir;
    RunawayJob job(dir.path());
    job.Add(slides, 28.8);
    std::atomic<int> statuses{0};
    std::atomic<int64_t> atCancel{-1};
    job.conv.OnStatus = [&](TAVConverter* c, const std::string& text) {
        if (text.rfind("Encoding frame ", 0) != 0) return;
        // The second picture is about to be repeated: the pictures coded so
        // far are the first one's.
        if (++statuses == 2) {
            atCancel = std::stoll(text.substr(15));
            c->Cancel();
        }
    };
    EXPECT_FALSE(job.conv.Run(job.request));
    ASSERT_GT(atCancel.load(), 0) << job.All();
    const int64_t pictures = VideoPictures(job.folder / "VTS_01_1.VOB");
    EXPECT_GE(pictures, atCancel.load()) << job.All();
    EXPECT_LE(pictures, atCancel.load() + 1) << job.All();
}

// A job whose input writes far more than planned (a duration probed too
// short, a plan too small) stops with an error once its output passes the
// planned size by the margin, and never writes a disc past it.
TEST(RunawayInput, OutputPastThePlannedSizeStopsTheJob) {
    test::EnsureGuiApp();
    // Moving noise: every picture takes what the rate allows.
    const fs::path noise =
        MakeClip("runaway_noise.mkv", "-f lavfi -i \"color=c=gray:s=320x240:r=25,noise=alls=90:allf=t+u\" -t 12 "
                                      "-c:v mpeg4 -q:v 3");
    TempDir dir;
    RunawayJob job(dir.path());
    job.request.Settings.VideoBitrate = 8000000;
    job.request.Settings.TargetSize = 1048576; // 1 MB planned for 12 s at 8 Mbit/s
    job.Add(noise, 1.0);
    const int64_t limit = TAVConverter::OutputLimit(TAVConverter::PlannedBytes(job.request, TRequestTotals{}));

    EXPECT_FALSE(job.conv.Run(job.request));
    const std::string error = job.conv.ErrorText();
    EXPECT_NE(error.find("passes the planned size of 1 MB"), std::string::npos) << job.All();
    // Stopped at the packet that passed the limit.
    EXPECT_LT(FolderBytes(job.folder), limit) << job.All();
    EXPECT_FALSE(fs::exists(job.folder / "VIDEO_TS.IFO"));
}

} // namespace
} // namespace kavori
