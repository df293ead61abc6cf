// Probing, decoding and seeking over the container formats users bring.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "engine/AvInputfile.h"
#include "engine/AvInputfileClips.h"
#include "engine/AvInputfileInternal.h"
#include "engine/MediaLibrary.h"

namespace fs = std::filesystem;
using namespace kavori;
namespace clips = kavori::test::clips;

namespace {

// One expected probe result per sample clip. The channels entries follow the audio ordinal, while
// descriptions and languages follow the stream index. An empty languages vector skips the language
// check.
struct TFormatCase {
    std::string label;
    // A function rather than a path, so the clip's location is only resolved when a test calls it.
    fs::path (*clip)();
    std::string formatName;
    int streams, video, audio;
    std::vector<int> channels;              // per audio stream
    std::vector<std::string> descriptions;  // text each stream's description contains
    std::vector<std::string> languages;     // per stream, when the container has them
};

// A function-local static, so the table is built once, on first use, and every caller shares it.
const std::vector<TFormatCase>& FormatCases() {
    static const std::vector<TFormatCase> cases = {
        {"avi", clips::XvidAvi, "avi", 2, 1, 1, {2}, {"Video: mpeg4", "Audio: mp3"}, {}},
        {"ps", clips::ProgramStream, "mpeg", 2, 1, 1, {2}, {"Video: mpeg2video", "Audio: mp2"}, {}},
        {"ts", clips::TransportStream, "mpegts", 2, 1, 1, {2}, {"Video: mpeg2video", "Audio: mp2"}, {}},
        {"mkv", clips::Matroska, "matroska,webm", 4, 1, 2, {1, 2},
         {"Video: h264", "Audio: aac", "Audio: aac", "Subtitle: subrip"}, {"", "eng", "fre", ""}},
        {"mp4", clips::Mp4, "mov,mp4,m4a,3gp,3g2,mj2", 2, 1, 1, {2}, {"Video: h264", "Audio: aac"}, {}},
        {"wmv", clips::Wmv, "asf", 2, 1, 1, {1}, {"Video: wmv2", "Audio: wmav2"}, {}},
    };
    return cases;
}

// Lets gtest print a case as its label instead of a raw byte dump in failure messages.
void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.label; }

class AvInputfileFormats : public ::testing::TestWithParam<TFormatCase> {
protected:
    // Libraries load once for the whole suite. The string RunSuiteSetUp returns is kept in
    // setUpError_, and each test's SetUp hands it to KAVORI_ASSERT_SUITE_READY.
    static void SetUpTestSuite() {
        setUpError_ = kavori::test::RunSuiteSetUp([] {
            ASSERT_TRUE(LoadMediaLibraries({}));
            QuietMediaLibraryLog();
        });
    }
    void SetUp() override { KAVORI_ASSERT_SUITE_READY(setUpError_); }
    static inline std::string setUpError_;
};

} // namespace

TEST_P(AvInputfileFormats, ProbeReportsTheStreams) {
    const TFormatCase& c = GetParam();
    TAvInputfile in;
    std::vector<std::string> problems;
    // Collects every message above EVT_INFO during Open. A clip that probes cleanly must leave
    // this list empty.
    in.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        if (s != EVT_INFO) problems.push_back(FormatOrRaw(f, a));
    };
    ASSERT_TRUE(in.Open(c.clip().string()));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_EQ(in.FormatName(), c.formatName);
    // Only the ts case expects true, because only its formatName is "mpegts".
    EXPECT_EQ(in.IsTransportStream(), c.formatName == "mpegts");
    EXPECT_EQ(in.StreamCount(), c.streams);
    EXPECT_EQ(in.VideoCount(), c.video);
    ASSERT_EQ(in.AudioCount(), c.audio);
    // k is the audio ordinal, not the stream index. For mkv, k = 0 expects 1 channel and k = 1
    // expects 2, each mapped through AudioStreamIndex to a stream whose Kind must be audio.
    for (int k = 0; k < c.audio; ++k) {
        EXPECT_EQ(in.AudioChannels(k), c.channels[size_t(k)]) << "audio " << k;
        int idx = in.AudioStreamIndex(k);
        ASSERT_GE(idx, 0);
        EXPECT_EQ(in.Streams()[size_t(idx)].Kind, TStreamKind::sk_audio);
        EXPECT_GT(in.AudioSampleRate(k), 0);
    }
    // All six clips share one picture geometry: 320x240 at 25 fps, 4:3, about 2 s long.
    EXPECT_EQ(in.Width(), 320);
    EXPECT_EQ(in.Height(), 240);
    EXPECT_DOUBLE_EQ(in.FrameRate(), 25.0);
    EXPECT_NEAR(in.DisplayAspect(), 4.0 / 3.0, 1e-9);
    EXPECT_NEAR(double(in.DurationUs()) / 1e6, 2.0, 0.15);
    // Duration() counts in days. Two seconds is 2/86400, about 2.31e-5, and times 86400 it must
    // equal DurationUs in seconds to within a microsecond.
    EXPECT_NEAR(in.Duration() * 86400.0, double(in.DurationUs()) / 1e6, 1e-6);
    EXPECT_EQ(in.FileSize(), int64_t(fs::file_size(c.clip())));
    for (int i = 0; i < c.streams; ++i) {
        EXPECT_NE(in.StreamDescription(i).find(c.descriptions[size_t(i)]), std::string::npos)
            << in.StreamDescription(i);
        if (!c.languages.empty()) EXPECT_EQ(in.Streams()[size_t(i)].Language, c.languages[size_t(i)]);
    }
    EXPECT_EQ(in.VideoStreamIndex(), 0);
}

// Every picture of the 2-second clip comes out of the decoder, and the input
// reports its end.
TEST_P(AvInputfileFormats, DecodesEveryPicture) {
    TAvInputfile in;
    ASSERT_TRUE(in.Open(GetParam().clip().string()));
    ASSERT_TRUE(in.OpenDecoders());
    EXPECT_TRUE(in.OpenDecoders());  // a second call changes nothing
    ff::PacketPtr pkt = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    int pictures = 0;
    int packets = 0;
    bool got = false;
    // The 10000-packet cap stops a reader that never ends. The EXPECT_LT below shows ReadPacket
    // returned false before the cap was reached.
    for (; packets < 10000 && in.ReadPacket(pkt.get()); ++packets) {
        if (pkt->stream_index != in.VideoStreamIndex()) continue;
        ASSERT_TRUE(in.DecodeVideoPacket(pkt.get(), frame.get(), got));
        if (got) {
            EXPECT_EQ(frame->width, 320);
            ++pictures;
        }
    }
    EXPECT_LT(packets, 10000);
    EXPECT_TRUE(in.AtEnd);
    // A null packet asks the decoder for pictures it still holds, and the loop stops at the first
    // call that yields none.
    for (int i = 0; i < 100; ++i) {  // drain the (threaded) decoder
        ASSERT_TRUE(in.DecodeVideoPacket(nullptr, frame.get(), got));
        if (!got) break;
        ++pictures;
    }
    // 2 s at 25 fps gives 50 pictures, counting both decoded and drained ones.
    EXPECT_EQ(pictures, 50);
    in.CloseDecoders();
    EXPECT_FALSE(in.DecodersOpen());
}

TEST_P(AvInputfileFormats, SeekToTheMiddle) {
    TAvInputfile in;
    ASSERT_TRUE(in.Open(GetParam().clip().string()));
    ASSERT_TRUE(in.OpenDecoders());
    ff::PacketPtr pkt = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    // Setting AtEnd first lets the check after SeekTo prove the seek clears it.
    in.AtEnd = true;
    // Targets one second after the container's start time.
    ASSERT_TRUE(in.SeekTo(in.StartTimeUs() + 1'000'000));
    EXPECT_FALSE(in.AtEnd);
    AVStream* st = Stream(in, in.VideoStreamIndex());
    ASSERT_NE(st, nullptr);
    bool got = false;
    for (int n = 0; n < 1000 && !got && in.ReadPacket(pkt.get()); ++n)
        if (pkt->stream_index == in.VideoStreamIndex()) ASSERT_TRUE(in.DecodeVideoPacket(pkt.get(), frame.get(), got));
    // Drains the decoder only if reading packets produced no picture yet.
    for (int i = 0; i < 20 && !got; ++i) ASSERT_TRUE(in.DecodeVideoPacket(nullptr, frame.get(), got));
    ASSERT_TRUE(got);
    int64_t pts = frame->best_effort_timestamp;
    ASSERT_NE(pts, AV_NOPTS_VALUE);
    // The timestamp is in stream time_base units. With a time base of 1/25, pts 26 and start 0
    // give 1.04 s. The 0.3 to 1.6 window accepts a landing near the target, not exactly on it.
    double seconds = double(pts) * av_q2d(st->time_base) - double(in.StartTimeUs()) / 1e6;
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 1.6);
}

// The name generator appends each case's label, so tests are named like
// Clips/AvInputfileFormats.SeekToTheMiddle/mkv.
INSTANTIATE_TEST_SUITE_P(Clips, AvInputfileFormats, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return info.param.label; });

// Probing a large file reads its start (and, for timestamps, a little of its
// end), not the whole file.
TEST(AvInputfileReading, ProbeReadsOnlyTheStartOfALargeFile) {
    ASSERT_TRUE(LoadMediaLibraries({}));
    kavori::test::TempDir dir;
    // The output file is 250 back-to-back copies of the transport stream clip, so its size is
    // exactly 250 times the clip's size.
    std::vector<uint8_t> ts = test::ReadBytes(clips::TransportStream());
    fs::path big = dir / "big.ts";
    {
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 250; ++i) out.write(reinterpret_cast<const char*>(ts.data()), std::streamsize(ts.size()));
    }
    TAvInputfile in;
    ASSERT_TRUE(in.Open(big.string()));
    EXPECT_EQ(in.FileSize(), int64_t(ts.size()) * 250);
    EXPECT_GT(in.BytesRead(), 0);
    // Fewer than 3,000,000 bytes read shows probing touched only part of the file.
    EXPECT_LT(in.BytesRead(), 3'000'000) << "of " << in.FileSize();
    // Writes the byte count into the gtest report so it can be tracked between runs.
    RecordProperty("bytes_read", std::to_string(in.BytesRead()));
}
