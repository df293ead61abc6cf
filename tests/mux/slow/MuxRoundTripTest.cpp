// A real MPEG-2 + AC-3 clip made by the ffmpeg tool, demuxed with FFmpeg,
// multiplexed into VTS_01_1.VOB and read back the way a player's demuxer
// reads it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "common/PstdChecker.h"
#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/InterleavedWriter.h"
#include "dvd/mux/VobFile.h"
#include "dvd/mux/VobStreamOutput.h"
#include "dvd/subpicture/MenuPage.h"
#include "dvd/subpicture/Spu.h"
#include "dvd/subpicture/SubFifo.h"
#include "mux/MuxTestUtil.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

// Round-trip tests for the DVD multiplexer. Clips made by the ffmpeg tool are demuxed with
// libavformat into packets timed in 90 kHz ticks from the first picture, fed through
// TInterleavedWriter or straight into TDvdMuxer, and the VOB that comes out is read back three
// ways: by FFmpeg's MPEG-PS demuxer and decoders, by the test tree's program-stream and buffer
// checkers, and by libdvdread's navigation pack parser. Each test prepares a TVobuCollection
// before writing the header, because the muxer records VOBUs, cells, chapters and stream
// declarations into it. The tests then compare that record with the bytes on disk. InputCloser
// lets unique_ptr close FFmpeg inputs on every early return.
struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Returns null if the file cannot be opened or its streams cannot be probed, so callers test only
// the pointer.
InputPtr openInput(const std::string& path) {
    AVFormatContext* c = nullptr;
    if (avformat_open_input(&c, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    InputPtr p(c);
    // Probing runs after p owns the context, so a failure here still closes the input through
    // InputCloser.
    if (avformat_find_stream_info(c, nullptr) < 0) return nullptr;
    return p;
}

// One demuxed packet with its stream remapped to 0 or 1 and its times already in 90 kHz ticks; pts
// can be kNoTimestamp.
struct SourcePacket {
    int stream; // 0 video, 1 audio
    int64_t pts, dts, duration;
    bool key;
    std::vector<uint8_t> data;
};

// Twenty seconds at 25 fps give the 500 pictures the first test asserts; -g 12 makes GOPs of 12
// pictures.
fs::path makeClip() {
    return test::MakeClip("mux_mpeg2_ac3_20s.ts",
                          "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                          "-t 20 -c:v mpeg2video -g 12 -bf 2 -b:v 1500k -c:a ac3 -b:a 192k -ac 2 -f mpegts");
}

// Reads the clip's packets with times in 90 kHz ticks, the first picture at 0.
std::vector<SourcePacket> readSource(const fs::path& clip) {
    std::vector<SourcePacket> out;
    InputPtr in = openInput(clip.string());
    if (!in) return out;
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    const AVRational tick{1, 90000};
    while (av_read_frame(in.get(), pkt) >= 0) {
        if (pkt->stream_index == v || pkt->stream_index == a) {
            const AVRational tb = in->streams[pkt->stream_index]->time_base;
            SourcePacket s;
            s.stream = pkt->stream_index == v ? 0 : 1;
            // A missing pts becomes kNoTimestamp, and a missing dts falls back to the pts, which
            // may itself be kNoTimestamp.
            s.pts = pkt->pts == AV_NOPTS_VALUE ? kNoTimestamp : av_rescale_q(pkt->pts, tb, tick);
            s.dts = pkt->dts == AV_NOPTS_VALUE ? s.pts : av_rescale_q(pkt->dts, tb, tick);
            s.duration = av_rescale_q(pkt->duration, tb, tick);
            s.key = pkt->flags & AV_PKT_FLAG_KEY;
            s.data.assign(pkt->data, pkt->data + pkt->size);
            out.push_back(std::move(s));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // The origin is the earliest video pts, so the first picture shown lands at 0 and audio keeps
    // its offset to it.
    int64_t origin = INT64_MAX;
    for (const auto& s : out)
        if (s.stream == 0 && s.pts != kNoTimestamp) origin = std::min(origin, s.pts);
    for (auto& s : out) {
        // Every known time is shifted by the same origin, so audio and video stay in sync relative
        // to each other.
        if (s.pts != kNoTimestamp) s.pts -= origin;
        if (s.dts != kNoTimestamp) s.dts -= origin;
        // A video packet without a duration is given 3600 ticks, one frame at 25 fps (90000 / 25).
        if (s.stream == 0 && s.duration == 0) s.duration = 3600;
    }
    return out;
}

// Index 0 is video and 1 is audio. pts and dts only gather times that are present, so they can be
// shorter than packets. videoPts keeps one slot per picture, so slot i lines up with source
// picture i.
struct ReadBack {
    std::vector<int64_t> pts[2], dts[2];
    std::vector<int64_t> videoPts; // per picture in decoding order, AV_NOPTS_VALUE when absent
    int packets[2] = {0, 0};
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void.
ReadBack readVob(const fs::path& vob, AVCodecID audioCodec = AV_CODEC_ID_AC3) {
    ReadBack r;
    InputPtr in = openInput(vob.string());
    EXPECT_TRUE(in) << "FFmpeg cannot open " << vob;
    if (!in) return r;
    // "mpeg" is FFmpeg's program-stream demuxer, the one a VOB should be opened with.
    EXPECT_STREQ(in->iformat->name, "mpeg");
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    EXPECT_GE(v, 0);
    EXPECT_GE(a, 0);
    if (v >= 0) {
        EXPECT_EQ(in->streams[v]->codecpar->codec_id, AV_CODEC_ID_MPEG2VIDEO);
    }
    if (a >= 0) {
        EXPECT_EQ(in->streams[a]->codecpar->codec_id, audioCodec);
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in.get(), pkt) >= 0) {
        // Packets of any other stream, such as subpictures, map to -1 and are not counted.
        const int k = pkt->stream_index == v ? 0 : pkt->stream_index == a ? 1 : -1;
        if (k >= 0) {
            ++r.packets[k];
            if (pkt->pts != AV_NOPTS_VALUE) r.pts[k].push_back(pkt->pts);
            if (pkt->dts != AV_NOPTS_VALUE) r.dts[k].push_back(pkt->dts);
            if (k == 0) r.videoPts.push_back(pkt->pts);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return r;
}

// Captures what the code run by `f` prints on standard error.
template <typename F>
std::string captureStderr(const fs::path& logFile, F f) {
    // Buffered output is flushed first so that text printed before f does not end up in the log.
    std::fflush(stderr);
    // The original descriptor 2 is kept so it can be put back after f runs.
    const int saved = dup(2);
    FILE* log = std::fopen(logFile.c_str(), "w");
    dup2(fileno(log), 2);
    f();
    // Flushing before restoring makes sure everything f printed reaches the file and not the
    // terminal.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(log);
    // The log is read only after fclose, once all of its content is on disk.
    std::ifstream in(logFile);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parses every navigation pack with libdvdread, as a player does, and returns
// what its checks printed (empty when it found nothing wrong).
std::string readNavPacksWithDvdread(std::vector<uint8_t>& bytes, const std::vector<test::NavInfo>& navs,
                                    const fs::path& logFile) {
    return captureStderr(logFile, [&] {
        for (const auto& n : navs) {
            // Sectors are 2048 bytes, so a navigation pack at sector 5 starts at byte 10240.
            uint8_t* sector = bytes.data() + n.Sector * 2048;
            pci_t pci{};
            dsi_t dsi{};
            // The PCI and DSI are parsed at their fixed offsets inside the navigation pack;
            // libdvdread prints to stderr any check that fails.
            navRead_PCI(&pci, sector + kPciOffset);
            navRead_DSI(&dsi, sector + kDsiOffset);
            EXPECT_EQ(pci.pci_gi.nv_pck_lbn, n.Sector);
            EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, n.Sector);
            EXPECT_EQ(dsi.dsi_gi.vobu_ea, n.VobuEa);
            EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, n.CellId);
            EXPECT_EQ(pci.pci_gi.vobu_s_ptm, n.SPtm);
            EXPECT_EQ(pci.pci_gi.vobu_e_ptm, n.EPtm);
            EXPECT_EQ(dsi.vobu_sri.next_vobu, n.NextVobu);
            EXPECT_EQ(dsi.vobu_sri.prev_vobu, n.PrevVobu);
            EXPECT_EQ(dsi.synci.a_synca[0], n.ASync[0]);
            // These title VOBUs carry no highlight information, unlike the menu test below where
            // hli_ss is 1.
            EXPECT_EQ(pci.hli.hl_gi.hli_ss, 0);
        }
    });
}

TEST(MuxRoundTrip, RealClipThroughTheMultiplexer) {
    const auto source = readSource(makeClip());
    ASSERT_FALSE(source.empty());
    int sourceCount[2] = {0, 0};
    for (const auto& s : source) ++sourceCount[s.stream];
    ASSERT_EQ(sourceCount[0], 500);

    test::TempDir dir;
    // Chapter times are given as fractions of a day, so 7 * kSecond means 7 s.
    constexpr double kSecond = 1.0 / 86400.0;
    TVobuCollection c;
    c.AddChapter(0);
    c.AddChapter(7 * kSecond);
    c.AddChapter(14 * kSecond);
    // The three chapters at 0, 7 s and 14 s are expected to become cells 1 to 3.
    c.PrepareChapters();
    {
        TVOBStream stream;
        stream.OpenForWriting(dir.path().string() + "/", 1);
        TVobStreamOutput output(stream);
        TDvdMuxer mux(output);
        mux.SetParameters({"pal", &c});
        // The header declares MPEG-2 video and stereo 48 kHz AC-3, matching the clip.
        ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}, {msk_audio, mc_ac3, 2, 48000}}).Ok());
        TInterleavedWriter w(mux, 2);
        for (const auto& s : source)
            w.Write({s.stream, s.pts, s.dts, s.duration, s.key ? TMuxPacket::kKeyFrame : 0u, s.data});
        w.Flush();
        ASSERT_EQ(mux.WriteTrailer(), 0);
        stream.Close();
    }
    const fs::path vob = dir / "VTS_01_1.VOB";
    ASSERT_TRUE(fs::exists(vob));

    // FFmpeg's MPEG-PS demuxer reads every packet back, in order.
    const ReadBack r = readVob(vob);
    EXPECT_EQ(r.packets[0], sourceCount[0]);
    EXPECT_EQ(r.packets[1], sourceCount[1]);
    // Within each stream, decoding times read back must rise strictly, which shows that no packet
    // is repeated or reordered.
    for (int k = 0; k < 2; ++k) {
        ASSERT_FALSE(r.dts[k].empty());
        for (size_t i = 1; i < r.dts[k].size(); ++i)
            ASSERT_LT(r.dts[k][i - 1], r.dts[k][i]) << (k ? "audio" : "video") << " packet " << i;
    }
    // Audio and video keep their source times (+ the start offset): the title stays in sync.
    std::vector<int64_t> sourceAudio;
    for (const auto& s : source)
        if (s.stream == 1) sourceAudio.push_back(s.pts + TDvdMuxer::kPtsOffset);
    ASSERT_EQ(r.pts[1].size(), sourceAudio.size());
    for (size_t i = 0; i < sourceAudio.size(); ++i) ASSERT_EQ(r.pts[1][i], sourceAudio[i]) << "audio frame " << i;
    std::vector<int64_t> sourceVideo;
    for (const auto& s : source)
        if (s.stream == 0) sourceVideo.push_back(s.pts + TDvdMuxer::kPtsOffset);
    ASSERT_EQ(r.videoPts.size(), sourceVideo.size());
    size_t withPts = 0;
    for (size_t i = 0; i < sourceVideo.size(); ++i) {
        // Pictures whose packets carry no pts are skipped. The check then needs at least one
        // stamped picture per VOBU, 500 / 12 = 41.
        if (r.videoPts[i] == AV_NOPTS_VALUE) continue;
        ++withPts;
        ASSERT_EQ(r.videoPts[i], sourceVideo[i]) << "picture " << i;
    }
    EXPECT_GE(withPts, size_t(500 / 12)); // at least every VOBU's first picture

    // Our own reader: sectors, navigation packs, pointers, cells.
    std::ifstream f(vob, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<test::NavInfo> navs;
    std::vector<test::PackInfo> packs;
    const auto errors = test::CheckProgramStream(bytes, 0, navs, packs);
    for (const auto& e : errors) ADD_FAILURE() << e;
    // Each VOBU recorded in the collection has exactly one navigation pack in the file.
    ASSERT_EQ(int(navs.size()), c.VobuCount());
    EXPECT_EQ(c.ReachedChapterCount(), 3);
    for (size_t k = 0; k < navs.size(); ++k) {
        const int64_t start = int64_t(navs[k].SPtm) - TDvdMuxer::kPtsOffset;
        // The expected cell comes from the VOBU start: one starting at 7.2 s is 648000 ticks, not
        // below 630000 but below 1260000, so cell 2.
        const int cell = start < 7 * 90000 ? 1 : start < 14 * 90000 ? 2 : 3;
        EXPECT_EQ(navs[k].CellId, cell) << "VOBU " << k;
        EXPECT_EQ(c.Vobus()[k].StartSector, navs[k].Sector);
        const bool cellFirst = k == 0 || navs[k - 1].CellId != navs[k].CellId;
        // prev_vobu is kNoVobu exactly at each cell's first VOBU, so backward pointers never cross
        // a cell boundary.
        EXPECT_EQ(navs[k].PrevVobu == kNoVobu, cellFirst) << "VOBU " << k;
    }
    // The last VOBU points nowhere forward, and its sequence end time equals its own end time.
    EXPECT_EQ(navs.back().NextVobu, kNoVobu);
    EXPECT_EQ(navs.back().SeEPtm, navs.back().EPtm);
    EXPECT_EQ(c.TotalFrames(), 500);
    // The collection's byte count must equal the file size, so nothing was written around it.
    EXPECT_EQ(c.BytesWritten(), int64_t(bytes.size()));

    // An empty log means libdvdread found nothing to complain about in any navigation pack.
    EXPECT_EQ(readNavPacksWithDvdread(bytes, navs, dir / "dvdread.log"), "");
    test::ExpectBuffersClean(dir.path());
}

TEST(MuxRoundTrip, MpegAudioKeepsItsTimes) {
    const auto source = readSource(test::MakeClip(
        "mux_mpeg2_mp2_6s.ts", "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                               "-t 6 -c:v mpeg2video -g 12 -bf 2 -b:v 800k -c:a mp2 -b:a 192k -ac 2 -f mpegts"));
    ASSERT_FALSE(source.empty());
    test::TempDir dir;
    TVobuCollection c;
    // With no chapters added, PrepareChapters still gives the title its one chapter at 0.
    c.PrepareChapters();
    TMemoryMuxOutput out;
    TDvdMuxer mux(out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}, {msk_audio, mc_mp2, 2, 48000}}).Ok());
    TInterleavedWriter w(mux, 2);
    for (const auto& s : source)
        w.Write({s.stream, s.pts, s.dts, s.duration, s.key ? TMuxPacket::kKeyFrame : 0u, s.data});
    w.Flush();
    mux.WriteTrailer();
    // The audio declaration derived from the header marks stream 0 as MPEG audio.
    EXPECT_EQ(c.AudioAttributes(0)[0], 0x40); // MPEG audio
    const fs::path vob = dir / "VTS_01_1.VOB";
    {
        std::ofstream f(vob, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.Bytes().data()), std::streamsize(out.Bytes().size()));
    }
    std::vector<int64_t> sourceAudio;
    for (const auto& s : source)
        if (s.stream == 1) sourceAudio.push_back(s.pts + TDvdMuxer::kPtsOffset);
    const ReadBack r = readVob(vob, AV_CODEC_ID_MP2);
    EXPECT_EQ(r.packets[1], int(sourceAudio.size()));
    ASSERT_EQ(r.pts[1].size(), sourceAudio.size());
    for (size_t i = 0; i < sourceAudio.size(); ++i) ASSERT_EQ(r.pts[1][i], sourceAudio[i]) << "audio frame " << i;
    std::vector<test::NavInfo> navs;
    std::vector<test::PackInfo> packs;
    for (const auto& e : test::CheckProgramStream(out.Bytes(), 0, navs, packs)) ADD_FAILURE() << e;
    bool first = true;
    // Only MPEG audio packs (stream 0xC0) are checked. The first carries the P-STD buffer field
    // 0x4020, and every later one carries 0.
    for (const auto& p : packs) {
        if (p.Nav || p.StreamId != 0xC0) continue;
        EXPECT_EQ(p.PStd, first ? 0x4020 : 0);
        first = false;
    }
    // Fails if no MPEG audio pack was written at all.
    EXPECT_FALSE(first);
    test::ExpectBuffersClean(dir.path());
}


TEST(MuxRoundTrip, SubtitlesAreReadBackByFFmpegsDvdSubtitleDecoder) {
    test::EnsureGuiApp();
    const auto source = readSource(makeClip());
    ASSERT_FALSE(source.empty());
    test::TempDir dir;
    TVobuCollection c;
    c.PrepareChapters();
    c.SetSubpictureCount(1);
    // Three subtitles in milliseconds, each shown for 1500 ms, rendered before muxing so the muxer
    // finds them waiting in the FIFO.
    const int64_t startsMs[] = {2000, 8000, 15500};
    for (int64_t ms : startsMs)
        ASSERT_NE(c.SubFifo().RenderEntry(0, {"Subtitle at " + std::to_string(ms) + " ms"}, nullptr, false, false, ms,
                                          1500),
                  nullptr);
    const fs::path vobPath = dir / "VTS_01_1.VOB";
    {
        TVOBStream stream;
        stream.OpenForWriting(dir.path().string() + "/", 1);
        TVobStreamOutput output(stream);
        TDvdMuxer mux(output);
        mux.SetParameters({"pal", &c});
        ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}, {msk_audio, mc_ac3, 2, 48000}}).Ok());
        TInterleavedWriter w(mux, 2);
        for (const auto& s : source)
            w.Write({s.stream, s.pts, s.dts, s.duration, s.key ? TMuxPacket::kKeyFrame : 0u, s.data});
        w.Flush();
        ASSERT_EQ(mux.WriteTrailer(), 0);
    }
    // An empty FIFO after the trailer means the muxer wrote every rendered subtitle.
    EXPECT_TRUE(c.SubFifo().Empty());

    InputPtr in = openInput(vobPath.string());
    ASSERT_TRUE(in);
    const int sub = av_find_best_stream(in.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(in->streams[sub]->codecpar->codec_id, AV_CODEC_ID_DVD_SUBTITLE);
    // Stream id 0x20 is the first subpicture substream.
    EXPECT_EQ(in->streams[sub]->id, 0x20);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    ASSERT_TRUE(codec);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    ASSERT_GE(avcodec_parameters_to_context(dec, in->streams[sub]->codecpar), 0);
    ASSERT_GE(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    std::vector<int64_t> shown;
    while (av_read_frame(in.get(), pkt) >= 0) {
        if (pkt->stream_index == sub) {
            AVSubtitle subtitle{};
            int got = 0;
            // got is set only when a complete subtitle was decoded from the packet.
            if (avcodec_decode_subtitle2(dec, &subtitle, &got, pkt) >= 0 && got) {
                EXPECT_EQ(subtitle.num_rects, 1u);
                // end_display_time is in milliseconds and may differ from 1500 by up to 15 ms.
                EXPECT_NEAR(double(subtitle.end_display_time), 1500.0, 15.0);
                shown.push_back(pkt->pts);
                avsubtitle_free(&subtitle);
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    test::ExpectBuffersClean(dir.path());
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // shown from the first picture boundary at or after the subtitle's time
        const int64_t want = startsMs[i] * 90 + TDvdMuxer::kPtsOffset;
        EXPECT_GE(shown[i], want) << "subtitle " << i;
        EXPECT_LE(shown[i], want + 3 * 3600) << "subtitle " << i;
    }
}

TEST(MuxRoundTrip, MenuButtonsReachTheHighlightInformation) {
    test::EnsureGuiApp();
    TMenuPage page;
    page.SetStandard(true);
    page.AddButtons({"First title", "Second title", "Third title"});
    TVobuCollection c;
    // Unlike the titles above, this menu collection is set up without PrepareChapters: a chapter
    // mark, one subpicture stream and an announced count of 10 frames.
    c.AddChapterMark(1);
    c.SetSubpictureCount(1);
    c.SetAnnouncedFrameCount(10);
    // The menu's subpicture, with its buttons, is queued before muxing so it goes into the menu
    // VOBU.
    c.SubFifo().Insert(page.BuildMenuSpu());
    TMemoryMuxOutput out;
    TDvdMuxer mux(out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Ok());
    // Ten pictures at 25 fps. Each decoding time is one frame before its pts, and only the first
    // picture is marked as a key frame.
    for (int i = 0; i < 10; ++i)
        mux.WritePacket({0, i * 3600, (i - 1) * 3600, 3600, i == 0 ? TMuxPacket::kKeyFrame : 0u,
                         test::MakeVideoPacket(i, i == 0 ? 1 : 2, 9000, i == 0)});
    mux.WriteTrailer();

    std::vector<uint8_t> bytes = out.Bytes();
    std::vector<test::NavInfo> navs;
    std::vector<test::PackInfo> packs;
    for (const auto& e : test::CheckProgramStream(bytes, 0, navs, packs)) ADD_FAILURE() << e;
    ASSERT_EQ(navs.size(), 1u);
    // The VOB's video end time is just after the tenth picture: 10 * 3600 ticks plus the offset.
    EXPECT_EQ(navs[0].VobVEPtm, uint32_t(10 * 3600 + TDvdMuxer::kPtsOffset));
    // Checks the decoder buffer model on the menu bytes; Clean must hold for the test to pass.
    const test::TPstdReport buffers = test::CheckBuffers(bytes, "menu");
    EXPECT_TRUE(buffers.Clean()) << buffers.Text();
    bool subpicture = false;
    // Subpictures travel in private stream 1 (0xBD) packs under substream 0x20.
    for (const auto& p : packs) subpicture |= p.StreamId == 0xBD && p.Substream == 0x20;
    EXPECT_TRUE(subpicture);

    test::TempDir dir;
    pci_t pci{};
    const std::string complaints =
        captureStderr(dir / "dvdread.log", [&] { navRead_PCI(&pci, bytes.data() + kPciOffset); });
    EXPECT_EQ(complaints, "");
    // Highlight information is present and starts at the first picture's time.
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
    EXPECT_EQ(pci.hli.hl_gi.hli_s_ptm, uint32_t(TDvdMuxer::kPtsOffset));
    // All three buttons sit in one button group.
    EXPECT_EQ(pci.hli.hl_gi.btn_ns, 3);
    EXPECT_EQ(pci.hli.hl_gi.nsl_btn_ns, 3);
    EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 1);
    for (int i = 0; i < 3; ++i) {
        const btni_t& b = pci.hli.btnit[i];
        const TMenuButton& m = page.Button(i);
        EXPECT_EQ(b.btn_coln, 1);
        EXPECT_EQ(int(b.x_start), m.XStart);
        EXPECT_EQ(int(b.x_end), m.XEnd);
        EXPECT_EQ(int(b.y_start), m.YStart);
        EXPECT_EQ(int(b.y_end), m.YEnd);
        EXPECT_EQ(b.up, page.UpNumber(i));
        EXPECT_EQ(b.down, page.DownNumber(i));
        // Each button's 8-byte command must come through unchanged.
        EXPECT_EQ(0, std::memcmp(b.cmd.bytes, m.Command.data(), 8));
    }
    // Up from the first button wraps to the third, and down from the third wraps to the first;
    // button numbers start at 1.
    EXPECT_EQ(pci.hli.btnit[0].up, 3);
    EXPECT_EQ(pci.hli.btnit[2].down, 1);
}

} // namespace
} // namespace kavori
