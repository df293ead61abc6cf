// The multiplexer on synthetic streams: VOBU structure, time stamps, the
// closing rules, subpictures and the failures it must raise.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/InterleavedWriter.h"
#include "dvd/subpicture/MenuPage.h"
#include "common/Fixtures.h"
#include "common/PstdChecker.h"
#include "dvd/subpicture/SubFifo.h"
#include "mux/MuxTestUtil.h"
#include "support/Error.h"

namespace kavori {
namespace {

using test::CheckProgramStream;
using test::MakeAudioPacket;
using test::MakeVideoPacket;
using test::NavInfo;
using test::PackInfo;

constexpr int64_t kFd = 3600;
using test::kSecond;

struct TitleShape {
    double seconds = 4;
    int gop = 12;
    size_t iSize = 20000, pSize = 8000, bSize = 3000;
    size_t firstISize = 0;  // the title's first picture (0: iSize)
    size_t audioSize = 768; // AC-3 192 kbit/s: 1536 samples, 2880 ticks
    bool audio = true;
    int audioTracks = 1;
    bool mpegAudio = false; // MPEG audio layer II frames (576 bytes, 2160 ticks) instead of AC-3
};

// Video in decode order (anchors every 3 pictures, two B pictures between)
// and AC-3 frames, handed over roughly in the order an encoder makes them and
// put in decoding order by the interleaving queue.
void feedTitle(TDvdMuxer& mux, const TitleShape& t) {
    std::vector<TMuxPacket> packets;
    const int pictures = int(t.seconds * 25);
    int decodeIndex = 0;
    for (int g = 0; g * t.gop < pictures; ++g) {
        const int n = std::min(t.gop, pictures - g * t.gop);
        std::vector<std::pair<int, int>> order; // (tr, type)
        for (int a = 2; a < n + 2; a += 3) {
            const int anchor = std::min(a, n - 1);
            order.push_back({anchor, a == 2 ? 1 : 2});
            for (int b = a - 2; b < anchor && b < n; ++b)
                if (b != anchor) order.push_back({b, 3});
        }
        for (auto [tr, type] : order) {
            TMuxPacket p;
            p.StreamIndex = 0;
            p.Dts = int64_t(decodeIndex - 1) * kFd;
            p.Pts = int64_t(g * t.gop + tr) * kFd;
            p.Duration = kFd;
            p.Flags = type == 1 ? TMuxPacket::kKeyFrame : 0;
            const size_t iSize = decodeIndex == 0 && t.firstISize ? t.firstISize : t.iSize;
            p.Data = MakeVideoPacket(tr, type, type == 1 ? iSize : type == 2 ? t.pSize : t.bSize, type == 1);
            packets.push_back(std::move(p));
            ++decodeIndex;
        }
    }
    if (t.audio) {
        const int64_t frame = t.mpegAudio ? 2160 : 2880;
        for (int track = 1; track <= t.audioTracks; ++track)
        for (int64_t pts = 0; pts < int64_t(t.seconds * 90000); pts += frame) {
            TMuxPacket a;
            a.StreamIndex = track;
            a.Pts = a.Dts = pts;
            a.Duration = frame;
            a.Flags = TMuxPacket::kKeyFrame;
            a.Data = t.mpegAudio ? test::MakeMpegAudioPacket() : MakeAudioPacket(t.audioSize);
            packets.push_back(std::move(a));
        }
    }
    // Production order: by time, with the audio encoder running a little late.
    std::stable_sort(packets.begin(), packets.end(), [](const TMuxPacket& a, const TMuxPacket& b) {
        return a.Dts + (a.StreamIndex ? 20000 : 0) < b.Dts + (b.StreamIndex ? 20000 : 0);
    });
    TInterleavedWriter w(mux, t.audio ? 1 + t.audioTracks : 1);
    for (auto& p : packets) w.Write(std::move(p));
    w.Flush();
}

std::vector<TMuxStream> videoAndAc3() {
    return {{msk_video, mc_mpeg2video, 0, 0}, {msk_audio, mc_ac3, 2, 48000}};
}

struct Muxed {
    TMemoryMuxOutput out;
    std::vector<NavInfo> navs;
    std::vector<PackInfo> packs;
    std::vector<std::string> errors;
};

void checkStream(Muxed& m) {
    m.errors = CheckProgramStream(m.out.Bytes(), 0, m.navs, m.packs);
    for (const auto& e : m.errors) ADD_FAILURE() << e;
}

// The video elementary stream read back: for every pack with a PTS, the first
// picture that starts in it must have that PTS (display index x 3600 + the start offset).
void checkVideoTimeStamps(const Muxed& m, int gop) {
    std::vector<uint8_t> es;
    std::vector<std::pair<size_t, const PackInfo*>> packStarts;
    for (const auto& p : m.packs) {
        if (p.Nav || p.StreamId != 0xE0) continue;
        packStarts.push_back({es.size(), &p});
        const uint8_t* s = m.out.Bytes().data() + p.Sector * 2048 + p.PayloadOffset;
        es.insert(es.end(), s, s + p.PayloadSize);
    }
    // display index of every picture start, by ES offset
    std::map<size_t, std::pair<int64_t, int64_t>> pictures; // offset -> (display, decode)
    int64_t gopBase = -gop, decode = 0;
    for (size_t i = 0; i + 6 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        if (es[i + 3] == 0xB8) gopBase += gop;
        if (es[i + 3] == 0x00) pictures[i] = {gopBase + (es[i + 4] * 4 + (es[i + 5] >> 6)), decode++};
    }
    int checked = 0;
    for (size_t k = 0; k < packStarts.size(); ++k) {
        const PackInfo& p = *packStarts[k].second;
        if (p.PtsDtsFlags == 0) continue;
        const size_t begin = packStarts[k].first;
        const size_t end = begin + p.PayloadSize;
        auto it = pictures.lower_bound(begin);
        ASSERT_TRUE(it != pictures.end() && it->first < end) << "PTS pack without a picture start, sector " << p.Sector;
        EXPECT_EQ(p.Pts, it->second.first * kFd + TDvdMuxer::kPtsOffset) << "sector " << p.Sector;
        if (p.PtsDtsFlags == 3) {
            EXPECT_EQ(p.Dts, (it->second.second - 1) * kFd + TDvdMuxer::kPtsOffset) << "sector " << p.Sector;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(DvdMuxer, TitleStructureAndTimeStamps) {
    TVobuCollection c;
    c.AddChapter(0);
    c.AddChapter(7 * kSecond);
    c.AddChapter(14 * kSecond);
    c.PrepareChapters();
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader(videoAndAc3()).Ok());
    TitleShape t;
    t.seconds = 20;
    feedTitle(mux, t);
    EXPECT_EQ(mux.WriteTrailer(), 0);
    checkStream(m);
    checkVideoTimeStamps(m, t.gop);

    // One VOBU per 0.48 s GOP.
    ASSERT_EQ(m.navs.size(), 42u);
    ASSERT_EQ(c.VobuCount(), 42);
    EXPECT_EQ(c.BytesWritten(), int64_t(m.out.Bytes().size()));
    EXPECT_EQ(c.LastSector(), m.out.Bytes().size() / 2048 - 1);
    EXPECT_EQ(c.TotalFrames(), 500);
    EXPECT_EQ(c.ReachedChapterCount(), 3);
    for (size_t k = 0; k < m.navs.size(); ++k) {
        const NavInfo& n = m.navs[k];
        const int64_t start = int64_t(k) * 12 * kFd;
        EXPECT_EQ(n.SPtm, start + TDvdMuxer::kPtsOffset);
        const int expectedCell = start < 7 * 90000 ? 1 : start < 14 * 90000 ? 2 : 3;
        EXPECT_EQ(n.CellId, expectedCell) << k;
        EXPECT_EQ(c.Vobus()[k].CellId, expectedCell);
        EXPECT_EQ(c.Vobus()[k].StartSector, n.Sector);
        EXPECT_EQ(n.VobId, 1);
        EXPECT_EQ(n.AudioBound, 1);
        EXPECT_EQ(n.VobVSPtm, uint32_t(2 * kFd + TDvdMuxer::kPtsOffset)); // first picture: display index 2
        EXPECT_EQ(n.VobVEPtm, uint32_t(TDvdMuxer::kPtsOffset)); // no announced frame count
        EXPECT_EQ(n.ASync[0] != 0x3FFF, true) << k; // audio in every VOBU
        EXPECT_EQ(n.HliSs, 0);
        if (k + 1 < m.navs.size()) {
            EXPECT_EQ(n.SeEPtm, 0u);
        }
        EXPECT_NE(n.RefEa[0], 0u);
    }
    // Cell starts: no previous VOBU, elapsed time restarts.
    const size_t cell2 = 15; // first VOBU at or after 7 s: 15 x 0.48 = 7.2 s
    EXPECT_EQ(m.navs[cell2].CellId, 2);
    EXPECT_EQ(m.navs[cell2].PrevVobu, kNoVobu);
    EXPECT_EQ(m.navs[cell2].PrevVideo, kNoVideoPointer);
    EXPECT_EQ(m.navs[cell2].EEltm, 0x00000040u);
    EXPECT_EQ(m.navs[cell2 - 1].NextVobu, kNoVobu); // last VOBU of cell 1
    EXPECT_EQ(m.navs[cell2 + 1].EEltm, 0x00000052u); // 12 frames
    EXPECT_EQ(m.navs[cell2 + 1].CEltm, 0x00000052u);
    // The last VOBU of the title.
    const NavInfo& last = m.navs.back();
    EXPECT_EQ(last.NextVobu, kNoVobu);
    EXPECT_EQ(last.NextVideo, kNoVideoPointer);
    EXPECT_EQ(last.SeEPtm, last.EPtm);
    EXPECT_EQ(last.EPtm, 500 * kFd + TDvdMuxer::kPtsOffset);
    // The first video pack: PTS and DTS, P-STD 0x60E8, header data length 13.
    const PackInfo& first = m.packs[1];
    ASSERT_EQ(first.StreamId, 0xE0);
    EXPECT_EQ(first.PtsDtsFlags, 3);
    EXPECT_EQ(first.PStd, 0x60E8);
    EXPECT_EQ(first.HeaderDataLength, 13);
    // SCRs never go back.
    uint64_t lastScr = 0;
    for (const auto& p : m.packs) {
        const uint64_t scr = p.ScrBase * 300 + uint64_t(p.ScrExt);
        EXPECT_GE(scr, lastScr) << "sector " << p.Sector;
        lastScr = scr;
    }
}

TEST(DvdMuxer, Ac3PacksPointAtTheirFirstFrame) {
    // 192 kbit/s frames: two fit into a pack before the third forces it out.
    for (size_t frameSize : {768u, 1792u, 1000u}) {
        TVobuCollection c;
        c.PrepareChapters();
        Muxed m;
        TDvdMuxer mux(m.out);
        mux.SetParameters({"pal", &c});
        ASSERT_TRUE(mux.WriteHeader(videoAndAc3()).Ok());
        TitleShape t;
        t.audioSize = frameSize;
        feedTitle(mux, t);
        mux.WriteTrailer();
        checkStream(m);
        size_t audioBytes = 0;
        bool firstPack = true;
        int packs = 0;
        for (const auto& p : m.packs) {
            if (p.Nav || p.StreamId != 0xBD || p.Substream != 0x80) continue;
            const uint8_t* s = m.out.Bytes().data() + p.Sector * 2048 + p.PayloadOffset;
            const int frames = s[1];
            const int pointer = s[2] << 8 | s[3];
            const size_t payload = p.PayloadSize - 4;
            // first frame that starts in this pack
            const size_t firstFrame = (audioBytes + frameSize - 1) / frameSize;
            const size_t firstStart = firstFrame * frameSize;
            const size_t lastFrame = (audioBytes + payload - 1) / frameSize;
            if (firstStart >= audioBytes + payload) {
                // Only the tail of a frame (the last pack of the title): no access unit.
                EXPECT_EQ(frames, 0) << "sector " << p.Sector;
                EXPECT_EQ(pointer, 0) << "sector " << p.Sector;
                EXPECT_EQ(p.PtsDtsFlags, 0) << "sector " << p.Sector;
            } else {
                EXPECT_EQ(size_t(pointer), firstStart - audioBytes + 1) << "sector " << p.Sector;
                EXPECT_EQ(size_t(frames), lastFrame - firstFrame + 1) << "sector " << p.Sector;
                EXPECT_EQ(p.Pts, int64_t(firstFrame) * 2880 + TDvdMuxer::kPtsOffset)
                    << "frame size " << frameSize << " sector " << p.Sector;
            }
            EXPECT_EQ(p.PStd, firstPack ? 0x603A : 0);
            firstPack = false;
            audioBytes += payload;
            ++packs;
        }
        EXPECT_EQ(audioBytes, size_t(125) * frameSize); // every frame of the 4 s written once
        EXPECT_GT(packs, 0);
    }
}

TEST(DvdMuxer, ShortGopsShareAVobu) {
    TVobuCollection c;
    c.PrepareChapters();
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader(videoAndAc3()).Ok());
    TitleShape t;
    t.gop = 6; // 0.24 s
    t.seconds = 4.8;
    feedTitle(mux, t);
    mux.WriteTrailer();
    checkStream(m);
    checkVideoTimeStamps(m, t.gop);
    ASSERT_EQ(m.navs.size(), 10u); // two GOPs per VOBU
    // In each VOBU: the opening key picture has PTS and DTS, the second one a PTS only.
    for (size_t k = 0; k < m.navs.size(); ++k) {
        const size_t next = k + 1 < m.navs.size() ? m.navs[k + 1].Sector : m.packs.size();
        std::vector<int> flags;
        for (size_t s = m.navs[k].Sector + 1; s < next; ++s)
            if (m.packs[s].StreamId == 0xE0 && m.packs[s].PtsDtsFlags) flags.push_back(m.packs[s].PtsDtsFlags);
        // (a later key picture gets its PTS only when no earlier picture's tail is carried)
        ASSERT_FALSE(flags.empty()) << "VOBU " << k;
        EXPECT_EQ(flags[0], 3) << "VOBU " << k;
        for (size_t i = 1; i < flags.size(); ++i) EXPECT_EQ(flags[i], 2) << "VOBU " << k;
    }
}

TEST(DvdMuxer, CarriedVideoAtCloseIsSplitInTwoPaddedPacks) {
    TVobuCollection c;
    c.PrepareChapters();
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Ok());
    // 5000 bytes: packs of 2012 and 2025, 963 carried; with the B picture 2013 carried.
    mux.WritePacket({0, 7200, -3600, kFd, TMuxPacket::kKeyFrame, MakeVideoPacket(2, 1, 5000, true)});
    mux.WritePacket({0, 0, 0, kFd, 0, MakeVideoPacket(0, 3, 1050, false)});
    mux.WriteTrailer();
    checkStream(m);
    ASSERT_EQ(m.packs.size(), 5u);
    EXPECT_EQ(m.packs[1].PayloadSize, 2012u);
    EXPECT_EQ(m.packs[2].PayloadSize, 2025u);
    EXPECT_EQ(m.packs[3].PayloadSize, 1006u);
    EXPECT_EQ(m.packs[4].PayloadSize, 1007u);
    EXPECT_TRUE(m.packs[3].PaddingPacket);
    EXPECT_TRUE(m.packs[4].PaddingPacket);
    EXPECT_EQ(m.packs[3].PtsDtsFlags, 0);
    EXPECT_EQ(m.packs[4].PtsDtsFlags, 0);
}

TEST(DvdMuxer, SmallKeyPicturesStillCarryTheirTimeStamps) {
    // A black fade: key pictures smaller than a pack are carried, and the pack
    // that finally takes them must still carry their PTS and DTS.
    TVobuCollection c;
    c.PrepareChapters();
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader(videoAndAc3()).Ok());
    TitleShape t;
    t.iSize = 1500;
    t.pSize = 200;
    t.bSize = 60;
    feedTitle(mux, t);
    mux.WriteTrailer();
    checkStream(m);
    checkVideoTimeStamps(m, t.gop);
    ASSERT_EQ(m.navs.size(), 9u);
    for (size_t k = 0; k < m.navs.size(); ++k) {
        EXPECT_EQ(m.navs[k].VobVSPtm, uint32_t(2 * kFd + TDvdMuxer::kPtsOffset));
        const size_t next = k + 1 < m.navs.size() ? m.navs[k + 1].Sector : m.packs.size();
        int flags = -1;
        for (size_t s = m.navs[k].Sector + 1; s < next && flags < 0; ++s)
            if (m.packs[s].StreamId == 0xE0) flags = m.packs[s].PtsDtsFlags;
        EXPECT_EQ(flags, 3) << "first video pack of VOBU " << k;
    }
}

// An SPU of raw bytes.
class RawSpu : public TSPUH {
public:
    explicit RawSpu(size_t n) {
        Resize(n);
        for (size_t i = 0; i < n; ++i) Data()[i] = uint8_t(i);
        if (n >= 2) Fields().put16(0, uint16_t(n)); // the unit's size, as readers walk the units by it
    }
};

std::unique_ptr<TSPUH> MakeSpu(size_t size, int64_t timeMs, int durationMs, int stream = 0) {
    auto spu = std::make_unique<RawSpu>(size);
    spu->Time = timeMs * 90;
    spu->SubstreamId = uint8_t(0x20 + stream);
    spu->DurationMs = durationMs;
    return spu;
}

TEST(DvdMuxer, SubpictureTailIsSplitRatherThanStuffed) {
    TVobuCollection c;
    c.PrepareChapters();
    c.SetSubpictureCount(1);
    auto spu = std::make_unique<RawSpu>(2011); // one pack would leave 5 free bytes
    spu->Time = 0;
    spu->SubstreamId = 0x20;
    spu->DurationMs = 2000;
    c.SubFifo().Insert(std::move(spu));
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Ok());
    mux.WritePacket({0, 7200, -3600, kFd, TMuxPacket::kKeyFrame, MakeVideoPacket(2, 1, 5000, true)});
    mux.WriteTrailer();
    checkStream(m);
    ASSERT_GE(m.packs.size(), 5u);
    EXPECT_EQ(m.packs[1].StreamId, 0xE0); // the first full video pack
    const PackInfo& s1 = m.packs[2];
    const PackInfo& s2 = m.packs[3];
    EXPECT_EQ(s1.StreamId, 0xBD);
    EXPECT_EQ(s1.Substream, 0x20);
    EXPECT_EQ(s1.PStd, 0x603A);
    EXPECT_EQ(s1.Pts, 3600 + TDvdMuxer::kPtsOffset); // not before the end of the VOBU's pictures
    EXPECT_EQ(s1.PayloadSize, 1u + 1005);
    EXPECT_TRUE(s1.PaddingPacket);
    EXPECT_EQ(s2.Substream, 0x20);
    EXPECT_EQ(s2.PtsDtsFlags, 0);
    EXPECT_EQ(s2.PayloadSize, 1u + 1006);
    EXPECT_TRUE(s2.PaddingPacket);
    EXPECT_TRUE(c.SubFifo().Empty());
}

TEST(DvdMuxer, MenuVobuCarriesHighlight) {
    TVobuCollection c;
    c.AddChapterMark(1);
    c.SetSubpictureCount(1);
    TMenuPage page;
    auto spu = std::make_unique<RawSpu>(100);
    spu->SubstreamId = 0x20;
    spu->MenuPage = &page;
    c.SubFifo().Insert(std::move(spu));
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Ok());
    mux.WritePacket({0, 7200, -3600, kFd, TMuxPacket::kKeyFrame, MakeVideoPacket(2, 1, 5000, true)});
    mux.WriteTrailer();
    checkStream(m);
    ASSERT_EQ(m.navs.size(), 1u);
    EXPECT_EQ(m.navs[0].HliSs, 1);
}

TEST(DvdMuxer, LpcmAndDtsAreDeclaredButNotWritten) {
    TVobuCollection c;
    c.PrepareChapters();
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0},
                               {msk_audio, mc_lpcm, 2, 48000},
                               {msk_audio, mc_dts, 6, 48000}}).Ok());
    TitleShape t;
    t.audio = false;
    feedTitle(mux, t);
    for (int s : {1, 2}) mux.WritePacket({s, 0, 0, 2880, TMuxPacket::kKeyFrame, MakeAudioPacket(1000)});
    mux.WriteTrailer();
    checkStream(m);
    for (const auto& p : m.packs) EXPECT_TRUE(p.Nav || p.StreamId == 0xE0) << "sector " << p.Sector;
    EXPECT_EQ(c.AudioCount(), 2);
    EXPECT_EQ(c.AudioAttributes(0)[0], 0x80);
    EXPECT_EQ(c.AudioAttributes(1)[0], 0xC0);
    EXPECT_EQ(m.navs[0].AudioBound, 2);
    EXPECT_EQ(m.navs[0].ASync[0], 0x3FFF);
    EXPECT_EQ(m.navs[0].ASync[2], 0);
}

TEST(DvdMuxer, HeaderRefusesStreamsItCannotCarry) {
    struct Case {
        TMuxStream audio;
        int expected;
    } cases[] = {
        {{msk_audio, mc_lpcm, 2, 22050}, -1},
        {{msk_audio, mc_lpcm, 9, 48000}, -1},
        {{msk_audio, mc_lpcm, 8, 96000}, 0},
        {{msk_audio, mc_mp2, 2, 48000}, 0},
    };
    for (const auto& k : cases) {
        TVobuCollection c;
        TMemoryMuxOutput out;
        TDvdMuxer mux(out);
        mux.SetParameters({"pal", &c});
        const TStatus header = mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}, k.audio});
        EXPECT_EQ(header.Ok() ? 0 : -1, k.expected) << header.Cause();
        EXPECT_EQ(header.Cause().empty(), header.Ok()) << "a refused stream says why";
    }
    TMemoryMuxOutput out;
    TDvdMuxer noCollection(out);
    EXPECT_EQ(noCollection.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Cause(),
              "no title collection was given to the multiplexer");
}

TEST(DvdMuxer, OversizedAudioPacketIsAnAssertion) {
    TVobuCollection c;
    TMemoryMuxOutput out;
    TDvdMuxer mux(out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader(videoAndAc3()).Ok());
    mux.WritePacket({0, 7200, -3600, kFd, TMuxPacket::kKeyFrame, MakeVideoPacket(2, 1, 5000, true)});
    try {
        mux.WritePacket({1, 0, 0, 2880, TMuxPacket::kKeyFrame, MakeAudioPacket(2500)});
        FAIL() << "no assertion";
    } catch (const AssertionError& e) {
        EXPECT_EQ(test::WithoutSourceLine(e.what()),
                  "Check failed in multiplexer audio pack (a packet larger than a pack): s.Carried != 0 "
                  "(remaining 2500, capacity 2013) at dvd/mux/DvdMuxer.cpp");
    }
}

TEST(DvdMuxer, NtscAndStartSectorOfAnExistingOutput) {
    TVobuCollection c;
    c.PrepareChapters();
    Muxed m;
    std::vector<uint8_t> before(2048 * 3, 0);
    m.out.Write(before.data(), before.size());
    TDvdMuxer mux(m.out);
    mux.SetParameters({"ntsc", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Ok());
    mux.WritePacket({0, 0, 0, 3003, TMuxPacket::kKeyFrame, MakeVideoPacket(0, 1, 3000, true)});
    mux.WriteTrailer();
    EXPECT_EQ(c.FrameRate(), 30);
    std::vector<NavInfo> navs;
    std::vector<PackInfo> packs;
    auto tail = std::span<const uint8_t>(m.out.Bytes()).subspan(before.size());
    EXPECT_TRUE(CheckProgramStream(tail, 3, navs, packs).empty());
    ASSERT_EQ(navs.size(), 1u);
    EXPECT_EQ(navs[0].PciLbn, 3u);
    EXPECT_EQ(navs[0].EPtm, uint32_t(3003 + TDvdMuxer::kPtsOffset));
    EXPECT_EQ(navs[0].EEltm & 0xC0, 0xC0u);
    EXPECT_EQ(c.Vobus()[0].StartSector, 3u);
}

TEST(DvdMuxer, HoldsOnlyAboutTwoMinutesOfVobus) {
    TVobuCollection c;
    c.PrepareChapters();
    Muxed m;
    TDvdMuxer mux(m.out);
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}}).Ok());
    // 200 s of 0.48 s GOPs of about 24 KB: 120 s hold about 6 MB.
    int64_t peak = 0;
    int64_t writtenBefore150s = 0;
    for (int g = 0; g < 417; ++g) {
        for (int i = 0; i < 12; ++i) {
            const bool key = i == 0;
            mux.WritePacket({0, 0, 0, kFd, key ? TMuxPacket::kKeyFrame : 0u,
                             MakeVideoPacket(key ? 2 : i, key ? 1 : 3, key ? 6000 : 1600, key)});
        }
        peak = std::max(peak, mux.BufferedBytes());
        if (g == 312) writtenBefore150s = int64_t(m.out.Bytes().size());
    }
    mux.WriteTrailer();
    checkStream(m);
    EXPECT_GT(writtenBefore150s, 0);
    EXPECT_LT(peak, int64_t(m.out.Bytes().size()) * 125 / 200); // about 120 s of 200 s, with slack
}

// A player's decoder buffers (232 KiB of video, 58 KiB of AC-3, 4 KiB of MPEG
// audio) hold every stream: no pack arrives before its buffer has room for it,
// none after its pictures or frames are decoded, whatever paces the packs.
TEST(DvdMuxer, PacksKeepEveryDecoderBuffer) {
    // About 8 Mbit/s of video with a first picture the mux rate delivers in time.
    const TitleShape fast{.seconds = 6, .iSize = 80000, .pSize = 50000, .bSize = 30000};
    struct Case {
        const char* name;
        TitleShape shape;
        int64_t videoPeakAtLeast; // the buffer is used, not left idle
    } cases[] = {
        {"video alone", [&] { TitleShape t = fast; t.audio = false; return t; }(), 200000},
        {"AC-3 448 kbit/s", [&] { TitleShape t = fast; t.audioSize = 1792; return t; }(), 200000},
        {"MPEG audio", [&] { TitleShape t = fast; t.mpegAudio = true; return t; }(), 150000},
        {"short GOPs", [&] { TitleShape t = fast; t.gop = 6; t.audio = false; return t; }(), 150000},
        {"small pictures", TitleShape{.iSize = 1500, .pSize = 200, .bSize = 60}, 0},
        // The first picture as large as an encoder's buffer model may take it
        // at the start, with two AC-3 tracks of 448 kbit/s sent ahead.
        {"largest first picture, two AC-3 tracks",
         [&] {
             TitleShape t = fast;
             t.firstISize = size_t(TDvdMuxer::kStartVideoBits / 8);
             t.audioSize = 1792;
             t.audioTracks = 2;
             return t;
         }(),
         TDvdMuxer::kStartVideoBits / 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TVobuCollection c;
        c.PrepareChapters();
        Muxed m;
        TDvdMuxer mux(m.out);
        mux.SetParameters({"pal", &c});
        std::vector<TMuxStream> streams{{msk_video, mc_mpeg2video, 0, 0}};
        if (k.shape.audio)
            for (int track = 0; track < k.shape.audioTracks; ++track)
                streams.push_back({msk_audio, k.shape.mpegAudio ? mc_mp2 : mc_ac3, 2, 48000});
        ASSERT_TRUE(mux.WriteHeader(streams).Ok());
        feedTitle(mux, k.shape);
        mux.WriteTrailer();
        checkStream(m);
        const test::TPstdReport r = test::CheckBuffers(m.out.Bytes(), k.name);
        EXPECT_TRUE(r.Clean()) << r.Text();
        const test::TPstdBuffer* video = r.Find("video E0");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->Units, int64_t(k.shape.seconds * 25));
        EXPECT_GE(video->Peak, k.videoPeakAtLeast) << r.Text();
        if (k.shape.audio) {
            const test::TPstdBuffer* audio = r.Find(k.shape.mpegAudio ? "MPEG audio C0" : "AC-3 80");
            ASSERT_NE(audio, nullptr) << r.Text();
            const int64_t frame = k.shape.mpegAudio ? 2160 : 2880;
            EXPECT_EQ(audio->Units, (int64_t(k.shape.seconds * 90000) + frame - 1) / frame);
        }
    }
}

struct SubtitleRun {
    Muxed m;
    std::vector<std::string> warnings;
    test::TPstdReport report;
    std::vector<int64_t> pts; // of the units written, in order
};

// Multiplexes a 4 s title with `units` queued in its subpicture FIFO.
void muxSubtitles(SubtitleRun& run, std::vector<std::unique_ptr<TSPUH>> units) {
    TVobuCollection c;
    c.PrepareChapters();
    c.SetSubpictureCount(2);
    for (auto& u : units) c.SubFifo().Insert(std::move(u));
    TDvdMuxer mux(run.m.out);
    mux.OnLogMessage = [&](const void*, TSeverity severity, const std::string& format, const TLogArgs& args) {
        if (severity == EVT_WARNING) run.warnings.push_back(FormatOrRaw(format, args));
    };
    mux.SetParameters({"pal", &c});
    ASSERT_TRUE(mux.WriteHeader(videoAndAc3()).Ok());
    feedTitle(mux, TitleShape{});
    mux.WriteTrailer();
    checkStream(run.m);
    run.report = test::CheckBuffers(run.m.out.Bytes(), "subtitles");
    for (const auto& p : run.m.packs)
        if (!p.Nav && p.StreamId == 0xBD && (p.Substream & 0xE0) == 0x20 && p.PtsDtsFlags) run.pts.push_back(p.Pts);
}

TEST(DvdMuxer, DenseSubtitlesWaitForTheUnitBeforeThemOrAreDropped) {
    // 40 units of 3000 bytes, 10 ms apart, each shown for 5 ms: far more than
    // a player can take in one after another. Then one more two seconds later.
    SubtitleRun run;
    std::vector<std::unique_ptr<TSPUH>> units;
    for (int i = 0; i < 40; ++i) units.push_back(MakeSpu(3000, 1000 + 10 * i, 5));
    units.push_back(MakeSpu(3000, 3000, 1000));
    muxSubtitles(run, std::move(units));
    EXPECT_TRUE(run.report.Clean()) << run.report.Text();
    const test::TPstdBuffer* sub = run.report.Find("subpicture 20");
    ASSERT_NE(sub, nullptr) << run.report.Text();
    EXPECT_LE(sub->Peak, 3000) << "two units in the buffer at once";
    const int64_t written = sub->Units;
    EXPECT_GE(written, 2);
    EXPECT_LT(written, 41);
    // The dropped units are named one by one (the first ten), then counted.
    const size_t dropped = size_t(41 - written);
    ASSERT_EQ(run.warnings.size(), std::min<size_t>(dropped, 10) + (dropped > 10 ? 1 : 0));
    EXPECT_NE(run.warnings[0].find("Subtitle at 00:00:01,"), std::string::npos) << run.warnings[0];
    EXPECT_NE(run.warnings[0].find("subtitle stream 1 dropped"), std::string::npos) << run.warnings[0];
    if (dropped > 10) {
        EXPECT_EQ(run.warnings.back(), std::to_string(dropped - 10) +
                                           " more subtitles dropped: they follow each other too closely for the player");
    }
    // The last unit keeps its time; the units are shown in order.
    ASSERT_FALSE(run.pts.empty());
    EXPECT_GE(run.pts.back(), 3000 * 90 + TDvdMuxer::kPtsOffset);
    EXPECT_LE(run.pts.back(), 3000 * 90 + TDvdMuxer::kPtsOffset + 2 * kFd);
    EXPECT_TRUE(std::is_sorted(run.pts.begin(), run.pts.end()));
}

// However a unit's size falls against the packs' room, no pack carries a
// sliver of it: the bytes of each unit are shared so that every pack holds at
// least 8 of them, and they add up to the unit. Room for a unit's bytes: 2016
// in the first pack of a stream's first unit (with the P-STD field), 2019 in
// the first pack of the units after it, 2024 in the packs that go on.
TEST(DvdMuxer, NoPackCarriesASliverOfASubpictureUnit) {
    struct Case {
        size_t first, second;
    };
    const Case cases[] = {
        {2017, 100},  {2023, 100},         {100, 2020},  {100, 2026},
        {100, 2027},  {100, 2019 + 2024 + 1}, {100, 2010}, {100, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        SubtitleRun run;
        std::vector<std::unique_ptr<TSPUH>> units;
        units.push_back(MakeSpu(c.first, 1000, 500));
        units.push_back(MakeSpu(c.second, 2500, 500));
        muxSubtitles(run, std::move(units));
        EXPECT_TRUE(run.warnings.empty());
        EXPECT_TRUE(run.report.Clean()) << run.report.Text();
        size_t total = 0;
        for (const PackInfo& p : run.m.packs) {
            if (p.Nav || p.StreamId != 0xBD || (p.Substream & 0xE0) != 0x20) continue;
            EXPECT_GE(p.PayloadSize, 1u + 8u) << "a pack with " << p.PayloadSize - 1 << " bytes of a unit";
            total += p.PayloadSize - 1;
        }
        EXPECT_EQ(run.pts.size(), 2u);
        EXPECT_EQ(total, c.first + c.second);
    }
}

TEST(DvdMuxer, ASubtitleRightAfterAnotherIsDelayedNotDropped) {
    // Two units 40 ms apart in one stream and one in a second stream: the
    // second unit of stream 1 waits until the first has left the buffer.
    SubtitleRun run;
    std::vector<std::unique_ptr<TSPUH>> units;
    units.push_back(MakeSpu(20000, 1000, 40));
    units.push_back(MakeSpu(20000, 1040, 2000));
    units.push_back(MakeSpu(20000, 1040, 2000, 1));
    muxSubtitles(run, std::move(units));
    EXPECT_TRUE(run.report.Clean()) << run.report.Text();
    EXPECT_TRUE(run.warnings.empty());
    const test::TPstdBuffer* first = run.report.Find("subpicture 20");
    const test::TPstdBuffer* second = run.report.Find("subpicture 21");
    ASSERT_TRUE(first && second) << run.report.Text();
    EXPECT_EQ(first->Units, 2);
    EXPECT_EQ(second->Units, 1);
    EXPECT_LE(first->Peak, 20000);
}

TEST(DvdMuxer, SubtitlesAtTheVeryEndAreWrittenOrNamed) {
    // The last pictures of the 4 s title reach both units; none may vanish unsaid.
    SubtitleRun run;
    std::vector<std::unique_ptr<TSPUH>> units;
    units.push_back(MakeSpu(20000, 3900, 40));
    units.push_back(MakeSpu(20000, 3940, 40));
    muxSubtitles(run, std::move(units));
    EXPECT_TRUE(run.report.Clean()) << run.report.Text();
    const test::TPstdBuffer* sub = run.report.Find("subpicture 20");
    ASSERT_NE(sub, nullptr) << run.report.Text();
    EXPECT_EQ(sub->Units + int64_t(run.warnings.size()), 2);
    EXPECT_NE(sub->Units, 0);
}

TEST(DvdMuxer, ASubtitleLargerThanTheBufferIsDropped) {
    SubtitleRun run;
    std::vector<std::unique_ptr<TSPUH>> units;
    units.push_back(MakeSpu(60000, 1000, 1000));
    units.push_back(MakeSpu(3000, 2000, 1000));
    muxSubtitles(run, std::move(units));
    EXPECT_TRUE(run.report.Clean()) << run.report.Text();
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "Subtitle at 00:00:01,000 of subtitle stream 1 dropped: too large for the player's "
                               "subpicture buffer");
    const test::TPstdBuffer* sub = run.report.Find("subpicture 20");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Units, 1);
}

TEST(InterleavedWriter, ReleasesInDecodingOrder) {
    std::vector<std::pair<int, int64_t>> seen;
    TInterleavedWriter w([&](const TMuxPacket& p) { seen.push_back({p.StreamIndex, p.Dts}); }, 2);
    for (int64_t t : {-3600, 0, 3600, 7200}) w.Write({0, t, t, 3600, 0, {}});
    EXPECT_TRUE(seen.empty()); // audio has nothing queued yet
    for (int64_t t : {0, 2880, 5760}) w.Write({1, t, t, 2880, 0, {}});
    w.Write({9, 0, 0, 0, 0, {}}); // unknown stream: dropped
    w.Flush();
    const std::vector<std::pair<int, int64_t>> expected = {{0, -3600}, {0, 0},    {1, 0},   {1, 2880},
                                                           {0, 3600},  {1, 5760}, {0, 7200}};
    EXPECT_EQ(seen, expected);

    // A stream that stays silent holds the others back no longer than the delta.
    seen.clear();
    TInterleavedWriter lone([&](const TMuxPacket& p) { seen.push_back({p.StreamIndex, p.Dts}); }, 2);
    for (int64_t t = 0; t <= 11 * 90000; t += 90000) lone.Write({0, t, t, 90000, 0, {}});
    EXPECT_FALSE(seen.empty());
    EXPECT_LE(lone.QueuedPackets(), 11);
}

} // namespace
} // namespace kavori
