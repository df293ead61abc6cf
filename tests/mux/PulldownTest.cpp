// Film with 2:3 pulldown: the cadence arithmetic, the in-place rewrite of a
// coded picture's headers, and an NTSC title of film pictures through the
// multiplexer (time stamps, VOBU times, cell times, decoder buffers).
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "common/Fixtures.h"
#include "common/PstdChecker.h"
#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/InterleavedWriter.h"
#include "dvd/mux/Pulldown.h"
#include "dvd/mux/TimeCode.h"
#include "mux/MuxTestUtil.h"

namespace kavori {
namespace {

using test::Hex;
using test::kSecond;

TEST(Pulldown, CadenceCountsFieldsAndTicks) {
    struct Case {
        int64_t picture;
        int64_t fields; // shown before the picture
        int64_t ticks;  // 90 kHz, rounded down
        int64_t frames; // 29.97 frames, a half rounded up
        bool tff, rff;
    } cases[] = {
        {0, 0, 0, 0, true, true},
        {1, 3, 4504, 2, false, false}, // 4504.5
        {2, 5, 7507, 3, false, true},  // 7507.5
        {3, 8, 12012, 4, true, false},
        {4, 10, 15015, 5, true, true},
        {5, 13, 19519, 7, false, false},
        {-1, -2, -3003, -1, true, false},
        {-2, -5, -7508, -2, false, true}, // -7507.5
        {24000, 60000, 90090000, 30000, true, true}, // 1001 s of film
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PulldownFieldsBefore(c.picture), c.fields) << c.picture;
        EXPECT_EQ(PulldownTicks(c.picture), c.ticks) << c.picture;
        EXPECT_EQ(PulldownFrames(c.picture), c.frames) << c.picture;
        bool tff = false, rff = false;
        PulldownFlagsOf(c.picture, tff, rff);
        EXPECT_EQ(tff, c.tff) << c.picture;
        EXPECT_EQ(rff, c.rff) << c.picture;
    }
    // Top and bottom fields alternate across pictures: each picture starts on
    // the parity the previous one did not end on.
    bool nextTop = true;
    for (int64_t n = 0; n < 16; ++n) {
        bool tff = false, rff = false;
        PulldownFlagsOf(n, tff, rff);
        EXPECT_EQ(tff, nextTop) << n;
        const int64_t shown = PulldownFieldsBefore(n + 1) - PulldownFieldsBefore(n);
        EXPECT_EQ(shown, rff ? 3 : 2) << n;
        if (shown == 2) nextTop = tff;
        else nextTop = !tff;
    }
}

// The headers FFmpeg's MPEG-2 encoder writes for a progressive 23.976 fps
// picture: sequence header (720x480, 4:3, frame_rate_code 1), sequence
// extension (Main@Main, progressive_sequence 1), GOP header, picture header,
// picture coding extension (f_codes, intra_dc_precision 0, frame picture,
// top_field_first 0, frame_pred_frame_dct 1, q_scale_type / intra_vlc /
// alternate_scan set as given, repeat_first_field 0, chroma_420_type and
// progressive_frame 1), then a slice.
std::vector<uint8_t> filmPicture(uint8_t codingByte7 = 0x40 | 0x10 | 0x04 | 0x01, uint8_t structure = 3,
                                 uint8_t rateCode = 1) {
    std::vector<uint8_t> d = {
        0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, uint8_t(0x20 | rateCode), 0xFF, 0xFF, 0xE0, 0x18, // sequence
        0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00,                               // seq ext
        0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40,                                           // GOP
        0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8,                                           // picture
        0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, uint8_t(0xF0 | structure), codingByte7, 0x80,          // coding ext
        0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80, // slice
    };
    return d;
}

constexpr size_t kRateByte = 7, kSeqExtByte = 17, kTimeCodeByte = 26, kCodingByte = 45, kProgressiveByte = 46;

TEST(Pulldown, RewritesTheHeadersOfAPictureInPlace) {
    // The GOP's time code (its picture's temporal_reference is 0): frames 0, 2, 3, 4, 5, 7, 8, 9.
    const int frames[8] = {0, 2, 3, 4, 5, 7, 8, 9};
    for (int64_t n = 0; n < 8; ++n) {
        std::vector<uint8_t> d = filmPicture();
        const std::vector<uint8_t> before = d;
        ASSERT_EQ(SetPulldownFlags(d.data(), d.size(), n), 1) << n;
        std::vector<uint8_t> expected = before;
        expected[kRateByte] = 0x24;       // 4:3, 29.97
        expected[kSeqExtByte] = 0x82;     // progressive_sequence 0
        // time code: drop 0, 00:00:00, marker, pictures = frames; closed_gop kept
        expected[kTimeCodeByte + 2] = uint8_t(frames[n] >> 1);
        expected[kTimeCodeByte + 3] = uint8_t((frames[n] & 1) << 7 | 0x40);
        const bool tff = n % 4 == 0 || n % 4 == 3, rff = n % 2 == 0;
        expected[kCodingByte] = uint8_t(0x40 | 0x10 | 0x04 | 0x01 | (tff ? 0x80 : 0) | (rff ? 0x02 : 0));
        expected[kProgressiveByte] = 0x80;
        EXPECT_EQ(Hex(d), Hex(expected)) << "picture " << n;
    }
    // An hour of film shows 108,000 frames: 01:00:00:00, and 61.5 s later 01:01:01:15.
    struct Hour {
        int64_t picture;
        const char* timeCode;
    } hours[] = {{86400, "04 08 00 40"}, {86400 + 1476, "04 18 27 C0"}};
    for (const auto& h : hours) {
        std::vector<uint8_t> d = filmPicture();
        ASSERT_EQ(SetPulldownFlags(d.data(), d.size(), h.picture), 1);
        EXPECT_EQ(Hex(std::span<const uint8_t>(d).subspan(kTimeCodeByte, 4)), h.timeCode) << h.picture;
    }
    // A picture of a stream already at 29.97 (rewritten before), with
    // chroma_420_type and progressive_frame cleared: set again.
    std::vector<uint8_t> d = filmPicture(0x40, 3, 4);
    d[kProgressiveByte] = 0x00;
    ASSERT_EQ(SetPulldownFlags(d.data(), d.size(), 2), 1);
    EXPECT_EQ(d[kRateByte], 0x24);
    EXPECT_EQ(d[kCodingByte], 0x40 | 0x02 | 0x01);
    EXPECT_EQ(d[kProgressiveByte], 0x80);
}

TEST(Pulldown, LeavesPicturesItCannotFlagUntouched) {
    const std::vector<uint8_t> whole = filmPicture();
    auto head = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n)); };
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int result;
    } cases[] = {
        {"field picture", filmPicture(0x40 | 0x01, 1), -1},
        {"field prediction", filmPicture(0x01), -1},
        {"25 fps sequence", filmPicture(0x40 | 0x01, 3, 3), -1},
        {"truncated coding extension", head(46), -1},
        {"no picture coding extension", head(38), 0},
        {"empty", {}, 0},
    };
    for (auto& c : cases) {
        const std::vector<uint8_t> before = c.data;
        const int r = SetPulldownFlags(c.data.data(), c.data.size(), 0);
        EXPECT_EQ(r, c.result) << c.name;
        if (r < 0) {
            EXPECT_EQ(Hex(c.data), Hex(before)) << c.name;
        }
    }
}

// A coded film picture in the form the encoder path hands over: headers
// already rewritten for display picture `display`, then filler.
std::vector<uint8_t> flaggedPicture(int tr, int type, size_t size, bool key, int64_t display) {
    std::vector<uint8_t> d;
    if (key) {
        const uint8_t seq[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x21, 0x24, 0x9F, 0x23, 0x81,
                               0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00,
                               0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
        d.insert(d.end(), std::begin(seq), std::end(seq));
    }
    d.insert(d.end(), {0x00, 0x00, 0x01, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | (type & 7) << 3), 0xFF,
                       0xF8, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80});
    while (d.size() < size) d.push_back(uint8_t(0xA0 + (d.size() % 7)));
    d.resize(size);
    if (SetPulldownFlags(d.data(), d.size(), display) != 1) ADD_FAILURE() << "picture " << display;
    return d;
}

TEST(Pulldown, NtscTitleOfFilmPicturesCountsTheFieldsShown) {
    TVobuCollection c;
    c.AddChapter(0);
    c.AddChapter(2 * kSecond);
    c.PrepareChapters();
    TMemoryMuxOutput out;
    TDvdMuxer mux(out);
    mux.SetParameters({"ntsc", &c});
    mux.SetPulldown(true);
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}, {msk_audio, mc_ac3, 2, 48000}}).Ok());

    // 96 film pictures (4.004 s) in groups of 12, I B B P B B ... in decoding
    // order, and AC-3 frames over the same time.
    constexpr int kPictures = 96, kGop = 12;
    std::vector<TMuxPacket> packets;
    int64_t decodeIndex = 0;
    for (int g = 0; g * kGop < kPictures; ++g) {
        std::vector<std::pair<int, int>> order; // (temporal reference, type)
        for (int a = 2; a < kGop + 2; a += 3) {
            const int anchor = std::min(a, kGop - 1);
            order.push_back({anchor, a == 2 ? 1 : 2});
            for (int b = a - 2; b < anchor; ++b) order.push_back({b, 3});
        }
        for (auto [tr, type] : order) {
            const int64_t display = int64_t(g) * kGop + tr;
            TMuxPacket p;
            p.Pts = PulldownTicks(display);
            p.Dts = PulldownTicks(decodeIndex - 1);
            p.Duration = PulldownTicks(display + 1) - p.Pts;
            p.Flags = type == 1 ? TMuxPacket::kKeyFrame : 0;
            p.Data = flaggedPicture(tr, type, type == 1 ? 30000 : type == 2 ? 12000 : 5000, type == 1, display);
            packets.push_back(std::move(p));
            ++decodeIndex;
        }
    }
    for (int64_t pts = 0; pts < PulldownTicks(kPictures); pts += 2880) {
        TMuxPacket a;
        a.StreamIndex = 1;
        a.Pts = a.Dts = pts;
        a.Duration = 2880;
        a.Flags = TMuxPacket::kKeyFrame;
        a.Data = test::MakeAudioPacket(768);
        packets.push_back(std::move(a));
    }
    std::stable_sort(packets.begin(), packets.end(),
                     [](const TMuxPacket& a, const TMuxPacket& b) { return a.Dts < b.Dts; });
    TInterleavedWriter w(mux, 2);
    for (auto& p : packets) w.Write(std::move(p));
    w.Flush();
    ASSERT_EQ(mux.WriteTrailer(), 0);

    std::vector<test::NavInfo> navs;
    std::vector<test::PackInfo> packs;
    for (const auto& e : test::CheckProgramStream(out.Bytes(), 0, navs, packs)) ADD_FAILURE() << e;
    const test::TPstdReport buffers = test::CheckBuffers(out.Bytes(), "film");
    EXPECT_TRUE(buffers.Clean()) << buffers.Text();

    // One VOBU per group; its times are those of the fields its pictures show.
    ASSERT_EQ(navs.size(), size_t(kPictures / kGop));
    for (size_t k = 0; k < navs.size(); ++k) {
        const int64_t first = int64_t(k) * kGop;
        EXPECT_EQ(navs[k].SPtm, uint32_t(PulldownTicks(first) + TDvdMuxer::kPtsOffset)) << k;
        EXPECT_EQ(navs[k].EPtm, uint32_t(PulldownTicks(first + kGop) + TDvdMuxer::kPtsOffset)) << k;
        // The second chapter starts with picture 48 (2.002 s), the first VOBU at or after 2 s.
        const int64_t cellStart = first < 48 ? 0 : PulldownFrames(48);
        EXPECT_EQ(navs[k].CEltm, FramesToTimeCode(PulldownFrames(first) - cellStart, 30)) << k;
        EXPECT_EQ(navs[k].CellId, first < 48 ? 1 : 2) << k;
    }
    // The key pictures' stamps: shown at their first field, decoded when the
    // picture before them in display order starts.
    int keys = 0;
    for (const auto& p : packs) {
        if (p.Nav || p.StreamId != 0xE0 || p.PtsDtsFlags != 3) continue;
        const int64_t first = int64_t(keys) * kGop;
        EXPECT_EQ(p.Pts, PulldownTicks(first + 2) + TDvdMuxer::kPtsOffset) << keys;
        EXPECT_EQ(p.Dts, PulldownTicks(first - 1) + TDvdMuxer::kPtsOffset) << keys;
        ++keys;
    }
    EXPECT_EQ(keys, kPictures / kGop);
    // Cell and title times count 29.97 frames: 96 film pictures show 240 fields.
    EXPECT_EQ(c.TotalFrames(), 120);
    ASSERT_EQ(c.ReachedChapterCount(), 2);
    EXPECT_EQ(c.Chapters()[0].StartFrame, 0);
    EXPECT_EQ(c.Chapters()[0].FrameCount, 60);
    EXPECT_EQ(c.Chapters()[1].StartFrame, 60);
    EXPECT_EQ(c.Chapters()[1].FrameCount, 60);
    EXPECT_EQ(c.Vobus().back().EndTime, PulldownTicks(kPictures));
}

} // namespace
} // namespace kavori
