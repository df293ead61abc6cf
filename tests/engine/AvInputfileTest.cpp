#include "engine/AvInputfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "engine/AvInputfileClips.h"
#include "engine/MediaLibrary.h"

namespace fs = std::filesystem;
using namespace kavori;
namespace clips = kavori::test::clips;

namespace {

struct TMessage {
    TSeverity severity;
    std::string text;
};

// A TAvInputfile whose messages are collected as text.
struct TProbe {
    TAvInputfile input;
    std::vector<TMessage> messages;

    TProbe() {
        input.OnLogMessage = [this](const void* sender, TSeverity severity, const std::string& format,
                                    const TLogArgs& args) {
            EXPECT_EQ(sender, &input);
            std::string text;
            EXPECT_TRUE(FormatText(format, args, text)) << format;
            messages.push_back({severity, text});
        };
    }
    bool Open(const fs::path& p) {
        messages.clear();
        return input.Open(p.string());
    }
    std::vector<std::string> Texts(TSeverity severity) const {
        std::vector<std::string> out;
        for (const auto& m : messages)
            if (m.severity == severity) out.push_back(m.text);
        return out;
    }
};

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

} // namespace

class AvInputfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setUpError_ = kavori::test::RunSuiteSetUp([] {
            ASSERT_TRUE(LoadMediaLibraries({}));
            QuietMediaLibraryLog();
        });
    }
    void SetUp() override { KAVORI_ASSERT_SUITE_READY(setUpError_); }
    static inline std::string setUpError_;
};

// Every kind of unusable input fails with one of the probe's messages, leaves
// the object closed and never crashes or hangs.
TEST_F(AvInputfileTest, BadInputsFailWithOneMessage) {
    kavori::test::TempDir dir;
    const fs::path mkv = clips::Matroska();
    std::vector<uint8_t> mkvBytes = test::ReadBytes(mkv);

    clips::WriteBytes(dir / "empty.avi", {});
    fs::create_directory(dir / "folder.avi");
    std::string text = "This is not a video.\nJust a few lines of text,\nnamed like a video file.\n";
    clips::WriteBytes(dir / "text.avi", std::vector<uint8_t>(text.begin(), text.end()));
    clips::WriteBytes(dir / "cut_in_header.mkv", std::vector<uint8_t>(mkvBytes.begin(), mkvBytes.begin() + 500));
    clips::WriteBytes(dir / "headers_only.mkv", std::vector<uint8_t>(mkvBytes.begin(), mkvBytes.begin() + 3000));
    for (unsigned seed = 1; seed <= 4; ++seed)
        clips::WriteBytes(dir / ("random" + std::to_string(seed) + ".avi"), RandomBytes(256 * 1024, seed));

    struct Case {
        std::string name;
        std::string expected;  // message with %s for the path; empty: any of the three
    };
    const std::vector<Case> cases = {
        {"missing.avi", "Cannot open input file \"%s\""},
        {"empty.avi", "Cannot determine format of input file \"%s\""},
        {"folder.avi", "Cannot open input file \"%s\""},
        {"text.avi", ""},
        {"cut_in_header.mkv", "Cannot open input file \"%s\""},
        {"headers_only.mkv", "%s: Cannot find stream info"},
        {"random1.avi", ""},
        {"random2.avi", ""},
        {"random3.avi", ""},
        {"random4.avi", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (dir / c.name).string();
        auto withPath = [&](const std::string& f) {
            std::string out;
            FormatText(f, Args(path), out);
            return out;
        };
        TProbe p;
        EXPECT_FALSE(p.Open(path));
        EXPECT_FALSE(p.input.Opened());
        EXPECT_EQ(p.input.FileSize(), 0);
        EXPECT_EQ(p.input.FormatName(), "unknown");
        EXPECT_EQ(p.input.StreamCount(), 0);
        EXPECT_EQ(p.input.AudioCount(), 0);
        EXPECT_EQ(p.input.VideoCount(), 0);
        std::vector<std::string> problems = p.Texts(EVT_ERROR);
        for (const auto& w : p.Texts(EVT_WARNING)) problems.push_back(w);
        ASSERT_EQ(problems.size(), 1u);
        if (!c.expected.empty()) {
            EXPECT_EQ(problems[0], withPath(c.expected));
        } else {
            EXPECT_TRUE(problems[0] == withPath("Cannot open input file \"%s\"") ||
                        problems[0] == withPath("Cannot determine format of input file \"%s\"") ||
                        problems[0] == withPath("%s: Cannot find stream info"))
                << problems[0];
        }
    }
}

// The format is looked up by the file's own name before its content is probed.
TEST_F(AvInputfileTest, FormatByNameThenByContent) {
    kavori::test::TempDir dir;
    fs::copy_file(clips::TransportStream(), dir / "mpegts");
    fs::copy_file(clips::TransportStream(), dir / "avi");
    fs::copy_file(clips::TransportStream(), dir / "video.avi");
    TProbe p;
    EXPECT_TRUE(p.Open(dir / "mpegts"));
    EXPECT_EQ(p.input.FormatName(), "mpegts");
    EXPECT_TRUE(p.input.IsTransportStream());
    // A name that is a format name wins over the content.
    EXPECT_FALSE(p.Open(dir / "avi"));
    EXPECT_EQ(p.Texts(EVT_ERROR), std::vector<std::string>{"Cannot open input file \"" + (dir / "avi").string() + "\""});
    // An extension is no format name: found by content.
    EXPECT_TRUE(p.Open(dir / "video.avi"));
    EXPECT_EQ(p.input.FormatName(), "mpegts");
}

TEST_F(AvInputfileTest, SplitRecordingOpensAsOneInput) {
    kavori::test::TempDir dir;
    fs::path rec = clips::SplitTransportStream(dir.path());
    TProbe p;
    ASSERT_TRUE(p.Open(rec));
    std::vector<std::string> info = p.Texts(EVT_INFO);
    ASSERT_GE(info.size(), 5u);
    EXPECT_EQ(info[0], "Group of files opened:");
    EXPECT_EQ(info[1], "#1 - \"rec.ts\"");
    EXPECT_EQ(info[2], "#2 - \"rec.ts.001\"");
    EXPECT_EQ(info[3], "#3 - \"rec.ts.002\"");
    EXPECT_EQ(info[4].rfind("2 Stream(s) found - est. duration 00:00:0", 0), 0u) << info[4];
    EXPECT_EQ(p.input.GroupFiles().size(), 3u);
    EXPECT_EQ(p.input.FileSize(), int64_t(fs::file_size(clips::TransportStream())));
    EXPECT_TRUE(p.input.IsTransportStream());
    EXPECT_EQ(p.input.VideoCount(), 1);
    EXPECT_EQ(p.input.AudioCount(), 1);
    // As long as the whole recording.
    EXPECT_NEAR(double(p.input.DurationUs()) / 1e6, 2.0, 0.2);
}

// Display aspect: the sample aspect times width / height; a 480-wide MPEG-2
// picture without aspect information is taken as 4:3.
TEST_F(AvInputfileTest, DisplayAspectRules) {
    struct Case {
        fs::path clip;
        int width, height, sarNum, sarDen;
    };
    const std::vector<Case> cases = {
        {clips::Mpeg2Sar16x15(), 720, 576, 16, 15},
        {clips::Mpeg2Width480NoAspect(), 480, 576, 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.string());
        TProbe p;
        ASSERT_TRUE(p.Open(c.clip));
        EXPECT_EQ(p.input.Width(), c.width);
        EXPECT_EQ(p.input.Height(), c.height);
        EXPECT_EQ(p.input.SampleAspectNum(), c.sarNum);
        EXPECT_EQ(p.input.SampleAspectDen(), c.sarDen);
        EXPECT_NEAR(p.input.DisplayAspect(), 4.0 / 3.0, 1e-9);
        EXPECT_EQ(p.input.FrameRate(), 25.0);
    }
}

// A container duration of 16 hours or more is replaced by the size read at
// 4,000,000 bit/s.
TEST_F(AvInputfileTest, DurationClaimOf20HoursIsReplaced) {
    fs::path clip = clips::MatroskaClaiming20Hours();
    int64_t size = int64_t(fs::file_size(clip));
    TProbe p;
    ASSERT_TRUE(p.Open(clip));
    EXPECT_EQ(p.input.DurationUs(), size * 1'000'000 / 500'000);
    EXPECT_DOUBLE_EQ(p.input.Duration(), double(size * 2) / 86'400'000'000.0);
    EXPECT_DOUBLE_EQ(p.input.PlannedDuration, p.input.Duration());
    EXPECT_EQ(p.Texts(EVT_INFO).at(0), "4 Stream(s) found - est. duration " + DurationText(size * 2));

    // A planned duration that is longer stays.
    TProbe q;
    q.input.PlannedDuration = 1.0;
    ASSERT_TRUE(q.Open(clip));
    EXPECT_EQ(q.input.PlannedDuration, 1.0);
}

// A recording of more than a day whose packets reach its claimed length is
// taken as it is: shown with its hours, never wrapped or replaced.
TEST_F(AvInputfileTest, DurationOfADayAndMoreIsKept) {
    const fs::path clip = clips::MatroskaOf25Hours();
    TProbe p;
    ASSERT_TRUE(p.Open(clip));
    EXPECT_EQ(p.input.DurationUs(), 91'373'000'000LL);
    EXPECT_DOUBLE_EQ(p.input.Duration(), 91373.0 / 86400);
    EXPECT_EQ(p.Texts(EVT_INFO).at(0), "1 Stream(s) found - est. duration 25:22:53.000");
}

// A long recording whose key frames lie ten minutes apart is measured by its
// packets, not by its size: the key frame before the last minute lies far
// back, and the packets are read on from there.
TEST_F(AvInputfileTest, DurationOfALongRecordingWithSparseKeyFramesIsKept) {
    for (const std::string ext : {"mkv", "mp4"}) {
        const fs::path clip = clips::SparseKeyFramesOf25Hours(ext);
        TProbe p;
        ASSERT_TRUE(p.Open(clip)) << ext;
        EXPECT_NEAR(double(p.input.DurationUs()), 90'000e6, 1e6) << ext;
        EXPECT_EQ(p.Texts(EVT_INFO).at(0), "1 Stream(s) found - est. duration " + DurationText(p.input.DurationUs()))
            << ext;
        EXPECT_EQ(DurationText(p.input.DurationUs()).substr(0, 8), "25:00:00") << ext;
    }
}

TEST_F(AvInputfileTest, DurationText) {
    EXPECT_EQ(DurationText(0), "00:00:00.000");
    EXPECT_EQ(DurationText(2'040'000), "00:00:02.040");
    EXPECT_EQ(DurationText(3'723'004'999), "01:02:03.004");
    EXPECT_EQ(DurationText(100LL * 3600 * 1'000'000), "100:00:00.000");
}

// An audio stream without channel count or sample rate becomes 48 kHz stereo,
// reported once per open.
TEST_F(AvInputfileTest, AudioWithoutParametersBecomesStereo48k) {
    fs::path clip = clips::TransportStreamSilentAudioPid();
    TProbe p;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(p.Open(clip));
        ASSERT_EQ(p.input.AudioCount(), 1);
        int index = p.input.AudioStreamIndex(0);
        EXPECT_EQ(p.input.AudioChannels(0), 2);
        EXPECT_EQ(p.input.AudioSampleRate(0), 48000);
        EXPECT_EQ(p.Texts(EVT_WARNING),
                  std::vector<std::string>{"Stream #" + std::to_string(index) + " (audio): Cannot get # of channels, assuming 2"});
    }
}

TEST_F(AvInputfileTest, StreamsOfOtherKindsAreSkipped) {
    TProbe p;
    ASSERT_TRUE(p.Open(clips::MovWithDataTrack()));
    EXPECT_EQ(p.input.StreamCount(), 2);
    EXPECT_EQ(p.input.VideoCount(), 1);
    EXPECT_EQ(p.input.AudioCount(), 0);
    EXPECT_EQ(p.Texts(EVT_WARNING), std::vector<std::string>{"Stream #1 (unknown): skipped (codec type 2)"});
    EXPECT_EQ(p.input.Streams().at(1).Kind, TStreamKind::sk_other);
    EXPECT_NE(p.input.StreamDescription(1).find("Data"), std::string::npos);
}

TEST_F(AvInputfileTest, AccessorsOutOfRangeAndClosed) {
    TProbe p;
    ASSERT_TRUE(p.Open(clips::XvidAvi()));
    EXPECT_EQ(p.input.StreamDescription(p.input.StreamCount()), "unexisting stream");
    EXPECT_EQ(p.input.StreamDescription(-1), "unexisting stream");
    EXPECT_EQ(p.input.AudioStreamIndex(p.input.AudioCount()), -1);
    EXPECT_EQ(p.input.AudioStreamIndex(-1), -1);
    EXPECT_EQ(p.input.AudioChannels(7), 0);
    EXPECT_GT(p.input.FileSize(), 0);
    p.input.Close();
    EXPECT_FALSE(p.input.Opened());
    EXPECT_EQ(p.input.FileSize(), 0);
    EXPECT_EQ(p.input.AudioChannels(0), 0);
    EXPECT_EQ(p.input.FormatName(), "unknown");
    EXPECT_EQ(p.input.StreamDescription(0), "unexisting stream");
    // Open with an empty name closes and probes nothing.
    EXPECT_FALSE(p.Open(""));
    EXPECT_TRUE(p.messages.empty());
}

// Packed library version, as FFmpeg's AV_VERSION_INT.
constexpr unsigned V(unsigned major, unsigned minor, unsigned micro) { return major << 16 | minor << 8 | micro; }

TEST(MediaLibraryTest, VersionCheck) {
    struct Case {
        unsigned runtime, build;
        bool usable;
    };
    const std::vector<Case> cases = {
        {V(59, 37, 100), V(59, 37, 100), true},
        {V(59, 38, 0), V(59, 37, 100), true},
        {V(59, 36, 200), V(59, 37, 100), false},
        {V(60, 3, 100), V(59, 37, 100), false},
        {V(58, 91, 100), V(59, 37, 100), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareLibraryVersion(c.runtime, c.build).empty(), c.usable) << c.runtime;
    EXPECT_TRUE(LoadMediaLibraries({}));
    EXPECT_TRUE(CodecLibraryLoaded());
    EXPECT_TRUE(FormatLibraryLoaded());
}

// The start-up messages, word for word; the codec library is checked first.
TEST(MediaLibraryTest, FailureMessages) {
    TMediaLibraryState good{true, "", "59.37.100"};
    TMediaLibraryState bad{false, "libavformat version 58.1.0 found, 59.27.100 expected", "58.1.0"};
    std::vector<std::pair<TSeverity, std::string>> log;
    auto sink = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) { log.push_back({s, FormatOrRaw(f, a)}); };
    std::string critical;
    EXPECT_FALSE(ReportMediaLibraries(good, bad, sink, &critical));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, EVT_ERROR);
    EXPECT_EQ(log[0].second, "AVFORMAT failed to load - " + bad.ErrorText);
    EXPECT_EQ(critical, "Critical: AVFORMAT failed to load (" + bad.ErrorText + ")- cannot continue");

    log.clear();
    EXPECT_FALSE(ReportMediaLibraries(bad, bad, sink, &critical));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "AVCODEC failed to load - " + bad.ErrorText);
    EXPECT_EQ(critical, "Critical: AVCODEC failed to load (" + bad.ErrorText + ")- cannot continue");

    log.clear();
    EXPECT_TRUE(ReportMediaLibraries(good, good, sink, &critical));
    EXPECT_TRUE(log.empty());
}

// A seek that fails with the reader near the end of the file means the end
// was reached; a good seek clears it again.
TEST_F(AvInputfileTest, FailedSeekNearTheEndSetsAtEnd) {
    TProbe p;
    ASSERT_TRUE(p.Open(clips::XvidAvi()));
    EXPECT_FALSE(p.input.SeekTo(3600LL * 1'000'000));
    EXPECT_GE(p.input.ReaderPosition(), p.input.FileSize() * 9 / 10);
    EXPECT_TRUE(p.input.AtEnd);
    EXPECT_TRUE(p.input.SeekTo(p.input.StartTimeUs()));
    EXPECT_FALSE(p.input.AtEnd);
    p.input.Close();
    EXPECT_FALSE(p.input.SeekTo(0));
}
