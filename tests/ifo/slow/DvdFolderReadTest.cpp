// A VIDEO_TS folder written from multiplexed titles, read back the way players
// read it: libdvdread (ifoOpen), lsdvd, and libdvdnav playing from first play.
#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/PstdChecker.h"
#include "dvd/ifo/IfoWriter.h"
#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/VobFile.h"
#include "dvd/mux/VobStreamOutput.h"
#include "dvd/mux/VobuCollection.h"
#include "ifo/TitleFixture.h"

using namespace kavori;
namespace fs = std::filesystem;
using kavori::test::ReadBytes;

namespace {

// true: the titles go through the real multiplexer (playable VOBs).
// false: collections filled by hand and VOB files of blank sectors of the right
// size; enough for the IFO readers, not for playback.
constexpr bool kUseRealMuxer = true;

// Splits an MPEG-2 video elementary stream (no B pictures, so decoding order is
// display order) into one packet per picture, headers included.
std::vector<TMuxPacket> SplitMpeg2Video(const std::vector<uint8_t>& es, int frameDuration) {
    // Offsets where packets begin. A sequence header (0xB3), GOP header (0xB8) or picture start
    // code (0x00) begins a packet only when slice data came before it. So a run of sequence
    // header, extension, GOP header and picture header stays in one packet with the slices after
    // it.
    std::vector<size_t> starts;
    bool inSlices = true;  // so that the first header starts a packet
    // The bound i + 3 < size keeps es[i + 3] in range, so a start code in the last three bytes is
    // not seen.
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        const uint8_t code = es[i + 3];
        const bool header = code == 0xB3 || code == 0xB8 || code == 0x00;
        if (header && inSlices) starts.push_back(i);
        if (header) inSlices = false;
        // Codes 0x01 to 0xAF are slice start codes. Any other code, such as an extension or user
        // data, leaves the state as it was and stays in the current packet.
        if (code >= 0x01 && code <= 0xAF) inSlices = true;
        // Skips the rest of the start code; the loop's ++i then moves past the code byte.
        i += 3;
    }
    std::vector<TMuxPacket> packets;
    for (size_t k = 0; k < starts.size(); ++k) {
        TMuxPacket p;
        p.StreamIndex = 0;
        // Each packet runs up to the next start offset, and the last one runs to the end of the
        // stream.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        p.Data.assign(es.begin() + long(starts[k]), es.begin() + long(end));
        // With no B pictures, display order equals decoding order, so PTS and DTS are both the
        // picture index times the frame duration; picture 3 at PAL is 10800.
        p.Pts = p.Dts = int64_t(k) * frameDuration;
        p.Duration = frameDuration;
        // A picture that follows a sequence or GOP header is an I picture that starts a GOP.
        if (p.Data.size() > 3 && (p.Data[3] == 0xB3 || p.Data[3] == 0xB8)) p.Flags = TMuxPacket::kKeyFrame;
        packets.push_back(std::move(p));
    }
    return packets;
}

// Splits a raw 48 kHz AC-3 stream into its frames (1536 samples = 2880 ticks).
std::vector<TMuxPacket> SplitAc3(const std::vector<uint8_t>& es, int streamIndex) {
    // Kilobit rates indexed by frame size code / 2. At 48 kHz a frame is rate × 4 bytes, so 192
    // kbit/s gives 768 bytes.
    static const int kRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    std::vector<TMuxPacket> packets;
    size_t pos = 0;
    // Stops at the first position without the 0x0B77 sync word or with fewer than 5 bytes left, so
    // a lost sync ends the stream there.
    while (pos + 5 <= es.size() && es[pos] == 0x0B && es[pos + 1] == 0x77) {
        // The low six bits of byte 4 are the frame size code. The top two bits, the sample rate
        // code, are ignored, so only 48 kHz streams split correctly.
        const int frmsizecod = es[pos + 4] & 0x3F;
        // Codes above 37 are clamped to the last entry instead of indexing past the table.
        const size_t size = size_t(kRates[std::min(frmsizecod >> 1, 18)]) * 4;
        // A truncated last frame is dropped.
        if (pos + size > es.size()) break;
        TMuxPacket p;
        p.StreamIndex = streamIndex;
        p.Data.assign(es.begin() + long(pos), es.begin() + long(pos + size));
        // Frame n sits at n × 2880 ticks, which is 32 ms of the 90 kHz clock.
        p.Pts = p.Dts = int64_t(packets.size()) * 2880;
        p.Duration = 2880;
        p.Flags = TMuxPacket::kKeyFrame;
        packets.push_back(std::move(p));
        pos += size;
    }
    return packets;
}

// Describes one title, or the menu, for both MuxTitle and FillTitleByHand. pal selects 25 fps at
// 352x288, or else 30000/1001 fps at 352x240.
struct TTitleSource {
    bool pal = true;
    bool wide = false;
    int seconds = 3;
    std::vector<double> chapters{0.0};
    std::vector<std::string> audio{};
    std::vector<std::string> subpictures{};
    bool menu = false;  // VIDEO_TS.VOB: one chapter mark, announced frame count
};

fs::path VideoClip(const TTitleSource& t) {
    // The clip name depends only on the standard and the length.
    const std::string name = "ifo_" + std::string(t.pal ? "pal" : "ntsc") + "_" + std::to_string(t.seconds) + "s.m2v";
    const std::string rate = t.pal ? "25" : "30000/1001";
    const std::string size = t.pal ? "352x288" : "352x240";
    // -bf 0 gives no B pictures, which SplitMpeg2Video relies on, and -g 12 starts a new GOP, with
    // its headers, every twelfth picture.
    return kavori::test::MakeClip(name, "-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -t " +
                                            std::to_string(t.seconds) +
                                            " -c:v mpeg2video -bf 0 -g 12 -b:v 1500k -maxrate 4000k -bufsize 1835k "
                                            "-pix_fmt yuv420p -f mpeg2video");
}

// The same 48 kHz stereo 192 kbit/s AC-3 tone serves every audio stream, which matches SplitAc3's
// rate assumption and the two channels given to AddAudioStream.
fs::path AudioClip(int seconds) {
    return kavori::test::MakeClip("ifo_tone_" + std::to_string(seconds) + "s.ac3",
                                  "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                                      " -ac 2 -c:a ac3 -b:a 192k -f ac3");
}

// Only metadata is set here. The menu gets a single chapter mark and an announced frame count of
// seconds × fps (25 for 1 s at PAL). Titles get their chapter times as fractions of a day,
// followed by PrepareChapters. Languages are set by stream index.
void Describe(TVobuCollection& c, const TTitleSource& t) {
    c.SetWideScreen(t.wide);
    if (t.menu) {
        c.AddChapterMark(1);
        c.SetAnnouncedFrameCount(int64_t(t.seconds) * (t.pal ? 25 : 30));
    } else {
        for (double s : t.chapters) c.AddChapter(s / 86400.0);
        c.PrepareChapters();
    }
    for (size_t i = 0; i < t.audio.size(); ++i) c.SetAudioLanguage(int(i), t.audio[i]);
    c.SetSubpictureCount(int(t.subpictures.size()));
    for (size_t i = 0; i < t.subpictures.size(); ++i) c.SetSubpictureLanguage(int(i), t.subpictures[i]);
}

// Multiplexes one title (or the menu, set 0) into the folder.
void MuxTitle(const fs::path& folder, int titleSet, TVobuCollection& c, const TTitleSource& t) {
    Describe(c, t);
    const int frameDuration = t.pal ? 3600 : 3003;
    // Video is stream 0, and audio stream i gets index i + 1, matching the order in streams and
    // the index given to SplitAc3.
    std::vector<TMuxPacket> packets = SplitMpeg2Video(ReadBytes(VideoClip(t)), frameDuration);
    std::vector<TMuxStream> streams{{msk_video, mc_mpeg2video, 0, 0}};
    for (size_t i = 0; i < t.audio.size(); ++i) {
        streams.push_back({msk_audio, mc_ac3, 2, 48000});
        auto audio = SplitAc3(ReadBytes(AudioClip(t.seconds)), int(i + 1));
        packets.insert(packets.end(), audio.begin(), audio.end());
    }
    // Merges all streams into DTS order. At equal DTS the lower stream index, so video, goes
    // first, and the stable sort keeps each stream's own order.
    std::stable_sort(packets.begin(), packets.end(), [](const TMuxPacket& a, const TMuxPacket& b) {
        return a.Dts != b.Dts ? a.Dts < b.Dts : a.StreamIndex < b.StreamIndex;
    });

    TVOBStream vob;
    vob.OpenForWriting(folder.string() + "/", titleSet);
    // The muxer writes through output into vob, so vob must stay open until the trailer is written
    // and is closed only after it.
    TVobStreamOutput output(vob);
    TDvdMuxer muxer(output);
    // The collection c goes to the muxer through its parameters, so whatever the muxer records
    // there is what WriteFolder later hands to the IFO writer.
    muxer.SetParameters(TMuxParameters{t.pal ? "pal" : "ntsc", &c});
    // Only the header's result is checked. A failed assertion returns from this helper only, which
    // is why callers test HasFatalFailure afterwards.
    ASSERT_TRUE(muxer.WriteHeader(streams).Ok());
    for (const auto& p : packets) muxer.WritePacket(p);
    muxer.WriteTrailer();
    vob.Close();
}

// Fallback without the multiplexer: 0.2 s (PAL) or 0.5 s (NTSC) VOBUs of 40 sectors, and VOB files of blank sectors.
void FillTitleByHand(const fs::path& folder, int titleSet, TVobuCollection& c, const TTitleSource& t) {
    Describe(c, t);
    for (size_t i = 0; i < t.audio.size(); ++i) c.AddAudioStream(mc_ac3, 2);
    c.SetFrameRate(t.pal ? 25 : 30);
    const int frameDuration = t.pal ? 3600 : 3003;
    // At PAL, 5 pictures of 3600 ticks last 0.2 s; at NTSC, 15 pictures of 3003 ticks last about
    // 0.5 s.
    const int pictures = t.pal ? 5 : 15;  // whole VOBUs fill the clip exactly
    // Whole VOBUs only: a 6 s PAL title gives 150 / 5 = 30 VOBUs, and a 2 s NTSC title gives 60 /
    // 15 = 4.
    const int vobus = t.seconds * (t.pal ? 25 : 30) / pictures;
    TGopBuffer buffer(0, c.FrameRate(), frameDuration, 0);
    for (int i = 0; i < vobus; ++i) {
        // VOBU i starts at sector 40 i and is 40 sectors long.
        TGopStorage v(buffer, nullptr, uint32_t(i * 40));
        v.StartTime = int64_t(i) * pictures * frameDuration;
        v.FramesBefore = int64_t(i) * pictures;
        v.PictureCount = pictures;
        v.SectorCount = 40;
        c.AssignChapter(v);
        c.AddVobuRecord(v);
    }
    const fs::path vob = TVOBStream::VobFileName(folder.string() + "/", titleSet, 1);
    // Creates the file empty; resize_file then extends it with zero bytes to LastSector() + 1
    // sectors of 2048 bytes.
    std::ofstream(vob).close();
    fs::resize_file(vob, uintmax_t(c.LastSector() + 1) * 2048);
}

// The whole folder: the menu, then each title, then the IFO files.
void WriteFolder(const fs::path& folder, const std::vector<TTitleSource>& titles, bool menuPal) {
    // Both helpers share one signature, so this constant switches the whole folder between
    // multiplexed and hand-filled titles.
    auto make = kUseRealMuxer ? MuxTitle : FillTitleByHand;
    TVobuCollection menu;
    // The menu is set 0: one second long, with one subpicture stream that has an empty language,
    // and a chapter mark instead of chapters.
    TTitleSource menuSource{.pal = menuPal, .seconds = 1, .subpictures = {""}, .menu = true};
    make(folder, 0, menu, menuSource);
    // unique_ptr keeps each collection at a fixed address while the vector grows, so the raw
    // pointers stay valid.
    std::vector<std::unique_ptr<TVobuCollection>> collections;
    std::vector<const TVobuCollection*> pointers;
    for (size_t i = 0; i < titles.size(); ++i) {
        collections.push_back(std::make_unique<TVobuCollection>());
        // Title sets are numbered from 1, in the order of titles.
        make(folder, int(i + 1), *collections.back(), titles[i]);
        pointers.push_back(collections.back().get());
    }
    TIfoWriter writer;
    const std::vector<const TVobuCollection*> menus{&menu};
    // The IFO files are written last, once every collection holds its VOBUs.
    ASSERT_TRUE(writer.WriteDvdStructure(folder.string(), pointers, &menus));
}

// libdvdread's messages (its table checks report through the logger).
std::vector<std::string> gReaderMessages;
// Formats each message into 1024 bytes, cutting longer ones, and appends it to gReaderMessages.
// Both callbacks share that vector, so tests that check Complaints clear it before opening.
void CollectLog(void*, dvd_logger_level_t, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    gReaderMessages.emplace_back(text);
}
// Does the same for libdvdnav's logger type.
void CollectNavLog(void*, dvdnav_logger_level_t, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    gReaderMessages.emplace_back(text);
}

// Keeps the messages that contain a failure word. The notices about the missing name block are
// checked first and never count, even if they also contain one of the words.
bool IsComplaint(const std::string& m) {
    // A folder has no disc name block; libdvdread and libdvdnav say so and go on.
    if (m.find("name block") != std::string::npos || m.find("dvd_read_name") != std::string::npos) return false;
    for (const char* word : {"CHECK_VALUE", "Zero check", "Invalid", "invalid", "Unable", "failed", "mismatch",
                             "too small", "Can't"})
        if (m.find(word) != std::string::npos) return true;
    return false;
}

std::vector<std::string> Complaints() {
    std::vector<std::string> out;
    for (const auto& m : gReaderMessages)
        if (IsComplaint(m)) out.push_back(m);
    return out;
}

// Frames of a BCD time code at 25 fps.
int64_t Frames(const dvd_time_t& t) {
    // Each byte holds two decimal digits, so 0x59 is 59.
    auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
    // The top two bits of frame_u are the rate code, which the tests read with >> 6, and are
    // masked off here. A 6 s time gives 150 frames, because 25 fps is fixed.
    return ((bcd(t.hour) * 60 + bcd(t.minute)) * 60 + bcd(t.second)) * 25 + bcd(t.frame_u & 0x3F);
}

// The high byte comes first, and a zero code gives an empty string.
std::string Lang(uint16_t code) { return code ? std::string{char(code >> 8), char(code & 0xFF)} : std::string(); }

// All DvdFolder tests share one folder, written once per suite.
class DvdFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new kavori::test::TempDir();
        // RunSuiteSetUp returns an error text that is kept in setUpError_, and SetUp checks it
        // before each test through KAVORI_ASSERT_SUITE_READY.
        setUpError_ = kavori::test::RunSuiteSetUp([] { WriteTheFolder(); });
    }
    static void WriteTheFolder() {
        // Title 1 is PAL 16:9, 6 s, with chapters at 0, 2 and 4 s, two audio streams and one
        // subpicture stream. Title 2 is PAL 4:3, 3 s, with one audio stream and the single chapter
        // at 0. The menu is PAL too.
        WriteFolder(dir_->path(),
                    {TTitleSource{.pal = true,
                                .wide = true,
                                .seconds = 6,
                                .chapters = {0.0, 2.0, 4.0},
                                .audio = {"en", "fr"},
                                .subpictures = {"de"}},
                     TTitleSource{.pal = true, .wide = false, .seconds = 3, .audio = {"en"}}},
                    true);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { KAVORI_ASSERT_SUITE_READY(setUpError_); }
    static inline std::string setUpError_;
    static kavori::test::TempDir* dir_;
};
kavori::test::TempDir* DvdFolder::dir_ = nullptr;

TEST_F(DvdFolder, DecoderBuffersHoldEveryVobSet) {
    // Hand-filled VOBs are blank sectors, so there are no decoder buffers to check.
    if (!kUseRealMuxer) GTEST_SKIP() << "needs multiplexed VOB files";
    kavori::test::ExpectBuffersClean(dir_->path());
}

TEST_F(DvdFolder, LibdvdreadReadsEveryTable) {
    ASSERT_FALSE(HasFatalFailure());
    gReaderMessages.clear();
    dvd_logger_cb logger{CollectLog};
    // Opens the folder as a DVD with the logger attached, so problems found in the tables end up
    // in gReaderMessages.
    dvd_reader_t* dvd = DVDOpen2(nullptr, &logger, dir_->path().c_str());
    ASSERT_NE(dvd, nullptr);

    // Set 0 is the video manager.
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    ASSERT_NE(vmg->vmgi_mat, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 2);
    ASSERT_NE(vmg->tt_srpt, nullptr);
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 2);
    // Title 1 has 3 parts and title 2 has one, as WriteTheFolder made them.
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 3);
    EXPECT_EQ(vmg->tt_srpt->title[1].nr_of_ptts, 1);
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    ASSERT_NE(vmg->first_play_pgc->command_tbl, nullptr);
    EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 4);
    ASSERT_NE(vmg->pgci_ut, nullptr);
    ASSERT_EQ(vmg->pgci_ut->nr_of_lus, 1);
    EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 5);
    ASSERT_NE(vmg->menu_c_adt, nullptr);
    ASSERT_NE(vmg->menu_vobu_admap, nullptr);
    ASSERT_NE(vmg->vts_atrt, nullptr);
    EXPECT_EQ(vmg->vts_atrt->nr_of_vtss, 2);
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.video_format, 1);  // PAL

    struct Expected {
        int chapters;
        int seconds;
        int aspect;  // 0 4:3, 3 16:9
        std::vector<std::string> audio;
        std::vector<std::string> subpictures;
    };
    // Indexed by title set number − 1.
    const Expected expected[] = {{3, 6, 3, {"en", "fr"}, {"de"}}, {1, 3, 0, {"en"}, {}}};
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE(t);
        const Expected& e = expected[t - 1];
        ifo_handle_t* vts = ifoOpen(dvd, t);
        ASSERT_NE(vts, nullptr);
        ASSERT_NE(vts->vtsi_mat, nullptr);
        EXPECT_EQ(vts->vtsi_mat->vts_video_attr.video_format, 1);
        EXPECT_EQ(vts->vtsi_mat->vts_video_attr.display_aspect_ratio, e.aspect);
        ASSERT_EQ(vts->vtsi_mat->nr_of_vts_audio_streams, e.audio.size());
        for (size_t i = 0; i < e.audio.size(); ++i) {
            EXPECT_EQ(Lang(vts->vtsi_mat->vts_audio_attr[i].lang_code), e.audio[i]);
            EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[i].audio_format, 0);  // AC-3
            EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[i].channels, 1);     // stereo
        }
        ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, e.subpictures.size());
        for (size_t i = 0; i < e.subpictures.size(); ++i)
            EXPECT_EQ(Lang(vts->vtsi_mat->vts_subp_attr[i].lang_code), e.subpictures[i]);
        ASSERT_NE(vts->vts_ptt_srpt, nullptr);
        EXPECT_EQ(vts->vts_ptt_srpt->title[0].nr_of_ptts, e.chapters);
        ASSERT_NE(vts->vts_pgcit, nullptr);
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        ASSERT_NE(pgc, nullptr);
        EXPECT_EQ(pgc->nr_of_programs, e.chapters);
        EXPECT_EQ(pgc->nr_of_cells, e.chapters);
        EXPECT_EQ(pgc->playback_time.second, e.seconds);
        EXPECT_EQ(pgc->playback_time.minute, 0);
        EXPECT_EQ(pgc->playback_time.frame_u >> 6, 1);  // 25 fps
        ASSERT_NE(vts->vts_c_adt, nullptr);
        ASSERT_NE(vts->vts_vobu_admap, nullptr);
        ASSERT_NE(vts->pgci_ut, nullptr);
        EXPECT_NE(vts->vts_tmapt, nullptr);  // both titles last more than 2 s
        // The cells (chapters, cut at VOBU starts) add up to the title.
        int64_t cellFrames = 0;
        // Each cell must have frames, and the cells' frames must add up to the title: 150 for
        // title 1 and 75 for title 2.
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            EXPECT_GT(Frames(pgc->cell_playback[c].playback_time), 0) << c;
            cellFrames += Frames(pgc->cell_playback[c].playback_time);
        }
        EXPECT_EQ(cellFrames, Frames(pgc->playback_time));
        EXPECT_EQ(cellFrames, e.seconds * 25);
        ifoClose(vts);
    }
    ifoClose(vmg);
    DVDClose(dvd);
    // A complaint from any ifoOpen above fails the test, and the messages are listed in full.
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
}

TEST_F(DvdFolder, LsdvdListsTitlesChaptersAndLanguages) {
    ASSERT_FALSE(HasFatalFailure());
    std::string out;
    // lsdvd reads the folder in a separate process, and 2>&1 brings libdvdread's warnings into out
    // for the checks at the end.
    ASSERT_EQ(kavori::test::RunCommand("lsdvd -a -s -c -v " + kavori::test::ShellQuote(dir_->path().string()) + " 2>&1",
                                       &out),
              0)
        << out;
    // 6 s with 3 chapters and 3 cells, two audio streams and one subpicture stream, as title 1 was
    // made.
    EXPECT_NE(out.find("Title: 01, Length: 00:00:06.000 Chapters: 03, Cells: 03, Audio streams: 02, Subpictures: 01"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Title: 02, Length: 00:00:03.000 Chapters: 01, Cells: 01, Audio streams: 01, Subpictures: 00"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Language: en"), std::string::npos) << out;
    EXPECT_NE(out.find("Language: fr"), std::string::npos) << out;
    EXPECT_NE(out.find("Language: de"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: PAL"), std::string::npos) << out;
    EXPECT_EQ(out.find("CHECK_VALUE"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zero check"), std::string::npos) << out;
}

TEST_F(DvdFolder, PlaybackFromFirstPlayRunsTheTitlesInTurn) {
    ASSERT_FALSE(HasFatalFailure());
    if (!kUseRealMuxer) GTEST_SKIP() << "needs multiplexed VOB files";
    gReaderMessages.clear();
    dvdnav_logger_cb logger{CollectNavLog};
    dvdnav_t* nav = nullptr;
    ASSERT_EQ(dvdnav_open2(&nav, nullptr, &logger, dir_->path().c_str()), DVDNAV_STATUS_OK);
    dvdnav_set_PGC_positioning_flag(nav, 1);
    std::vector<int> titles;
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    bool stopped = false;
    int titleBlocks = 0;
    // The cap of 200000 blocks keeps a looping chain from hanging the test. Otherwise the loop
    // ends once three title entries are recorded or playback stops.
    for (int i = 0; i < 200000 && titles.size() < 3 && !stopped; ++i) {
        int32_t event = 0, len = 0;
        uint8_t* buf = block.data();
        ASSERT_EQ(dvdnav_get_next_block(nav, buf, &event, &len), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
        switch (event) {
        // Still frames and waits are skipped so that playback goes on without a viewer.
        case DVDNAV_STILL_FRAME: dvdnav_still_skip(nav); break;
        case DVDNAV_WAIT: dvdnav_wait_skip(nav); break;
        case DVDNAV_STOP: stopped = true; break;
        case DVDNAV_BLOCK_OK:
        case DVDNAV_NAV_PACKET:
            // Only blocks in the title domain are counted, so menu blocks are left out.
            if (dvdnav_is_domain_vts(nav)) ++titleBlocks;
            break;
        case DVDNAV_CELL_CHANGE: {
            int32_t title = 0, part = 0;
            // A title is recorded only on the cell change that enters it, so the later cells of
            // title 1 add no entries.
            if (dvdnav_is_domain_vts(nav) && dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK &&
                (titles.empty() || titles.back() != title))
                titles.push_back(title);
            break;
        }
        default: break;
        }
    }
    dvdnav_close(nav);
    // Title 1, then title 2, then title 1 again; that third entry is what ends the loop.
    EXPECT_EQ(titles, (std::vector<int>{1, 2, 1}));
    EXPECT_FALSE(stopped);
    // Titles 1 and 2 were played through, block by block.
    const auto vobSectors = [&](int set) { return int(TIfoWriter::TitleSetVobBytes(dir_->path().string(), set) / 2048); };
    // TitleSetVobBytes / 2048 gives each set's sectors, so every sector of both title VOB sets
    // must have been delivered at least once.
    EXPECT_GE(titleBlocks, vobSectors(1) + vobSectors(2)) << vobSectors(1) << " " << vobSectors(2);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
}

// The menu key during a title goes through the title set's root menu to the
// manager menu, whose still cell then shows.
TEST_F(DvdFolder, MenuKeyDuringATitleShowsTheManagerMenu) {
    ASSERT_FALSE(HasFatalFailure());
    if (!kUseRealMuxer) GTEST_SKIP() << "needs multiplexed VOB files";
    dvdnav_logger_cb logger{CollectNavLog};
    dvdnav_t* nav = nullptr;
    ASSERT_EQ(dvdnav_open2(&nav, nullptr, &logger, dir_->path().c_str()), DVDNAV_STATUS_OK);
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    bool called = false, inMenu = false, still = false;
    // Ends at the first still frame after the menu call, or after 20000 blocks.
    for (int i = 0; i < 20000 && !still; ++i) {
        int32_t event = 0, len = 0;
        uint8_t* buf = block.data();
        ASSERT_EQ(dvdnav_get_next_block(nav, buf, &event, &len), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        if (event == DVDNAV_STOP) break;
        if (event == DVDNAV_STILL_FRAME) {
            // A still frame before the menu call does not count.
            still = called;
            dvdnav_still_skip(nav);
        }
        if (event == DVDNAV_CELL_CHANGE && called && dvdnav_is_domain_vmgm(nav)) {
            inMenu = true;
            // The menu highlights the button after the title last played: (1 mod 2) + 1.
            int32_t button = 0;
            dvdnav_get_current_highlight(nav, &button);
            EXPECT_EQ(button, 2);
        }
        // The root menu is called at the first navigation packet inside a title, and only once.
        if (event == DVDNAV_NAV_PACKET && !called && dvdnav_is_domain_vts(nav)) {
            ASSERT_EQ(dvdnav_menu_call(nav, DVD_MENU_Root), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
            called = true;
        }
    }
    dvdnav_close(nav);
    EXPECT_TRUE(called);
    EXPECT_TRUE(inMenu);
    EXPECT_TRUE(still);  // the menu's cell holds its last picture
}

// An NTSC 4:3 disc reads back as NTSC.
TEST(DvdFolderNtsc, StandardAndShapeReadBack) {
    kavori::test::TempDir dir;
    // A fresh folder outside the fixture: one 2 s NTSC 4:3 title with audio labelled "ja", and an
    // NTSC menu.
    WriteFolder(dir.path(), {TTitleSource{.pal = false, .wide = false, .seconds = 2, .audio = {"ja"}}}, false);
    ASSERT_FALSE(HasFatalFailure());
    gReaderMessages.clear();
    dvd_logger_cb logger{CollectLog};
    dvd_reader_t* dvd = DVDOpen2(nullptr, &logger, dir.path().c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    // video_format is 0 in both the manager and the title set, where the PAL folder reads 1.
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.video_format, 0);
    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->vtsi_mat->vts_video_attr.video_format, 0);
    EXPECT_EQ(vts->vtsi_mat->vts_video_attr.display_aspect_ratio, 0);
    EXPECT_EQ(Lang(vts->vtsi_mat->vts_audio_attr[0].lang_code), "ja");
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    EXPECT_EQ(pgc->playback_time.frame_u >> 6, 3);  // 30 fps
    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(dvd);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
}

// A disc made under the C locale (a server, a container, a minimal
// session): the user's language counts as English, so the subtitle stream
// that takes the default language is English, not unspecified.
TEST(DvdFolderLocale, TheCLocaleGivesEnglishDefaults) {
    kavori::test::TempDir dir;
    const fs::path clip = dir / "clip.mkv";
    fs::copy_file(kavori::test::MakeClip("ifo_locale_clip.mkv",
                                         "-f lavfi -i color=c=black:size=320x240:rate=25 "
                                         "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg4 -c:a mp2"),
                  clip);
    // The only subtitle source is this SRT beside the clip with the same stem, and the test
    // expects it to become the single subpicture stream.
    std::ofstream(dir / "clip.srt") << "1\n00:00:00,300 --> 00:00:01,500\nHello\n";
    // Both names of the plain locale are tried, each in its own work folder.
    for (const char* locale : {"C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const fs::path work = dir / locale;
        fs::create_directories(work);
        // LANGUAGE and LC_MESSAGES are removed from the environment so that only the given locale
        // decides. A separate config folder per run keeps settings from carrying over between
        // locales.
        const std::string command = std::string("env -u LANGUAGE -u LC_MESSAGES LC_ALL=") + locale + " LANG=" + locale +
                                    " KAVORI_CONFIG_DIR=" + kavori::test::ShellQuote((work / "cfg").string()) + " " +
                                    kavori::test::ShellQuote(kavori::test::CliPath()) + " --workdir " +
                                    kavori::test::ShellQuote(work.string()) +
                                    " --set Gen_AddOriginalFilesToDvd=false " +
                                    kavori::test::ShellQuote(clip.string()) + " >/dev/null 2>&1";
        ASSERT_EQ(kavori::test::RunCommand(command), 0) << command;
        dvd_logger_cb logger{CollectLog};
        // The disc folder is read from work/clip.
        dvd_reader_t* dvd = DVDOpen2(nullptr, &logger, (work / "clip").c_str());
        ASSERT_NE(dvd, nullptr);
        ifo_handle_t* vts = ifoOpen(dvd, 1);
        ASSERT_NE(vts, nullptr);
        ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 1);
        EXPECT_EQ(vts->vtsi_mat->vts_subp_attr[0].type, 1); // a language is given
        EXPECT_EQ(Lang(vts->vtsi_mat->vts_subp_attr[0].lang_code), "en");
        ifoClose(vts);
        DVDClose(dvd);
    }
}

} // namespace
