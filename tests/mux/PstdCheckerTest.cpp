// The decoder-buffer model of the test tree on program streams built by hand,
// whose figures are known: packs 2 ms apart (each takes 1.6 ms at the mux
// rate), decoding times placed between two packs' arrivals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/PstdChecker.h"
#include "dvd/mux/Mpeg2ProgramPack.h"
#include "dvd/mux/Mpeg2VideoPack.h"
#include "mux/MuxTestUtil.h"

namespace kavori {
namespace {

constexpr double kPackSpacing = 54000; // 27 MHz: 2 ms
constexpr size_t kPayload = 2000;

// Ticks (90 kHz) just after pack `k` has fully arrived and before pack k + 1 begins.
int64_t afterPack(int k) { return int64_t(k) * 180 + 162; }

struct Pack {
    uint8_t id = 0xE0;
    int substream = -1;
    int64_t pts = -1, dts = -1;
    std::vector<uint8_t> payload;
};

// Each pack at SCR k x 2 ms, its PES packet closed by a padding packet.
std::vector<uint8_t> build(const std::vector<Pack>& packs, const std::vector<double>& scrs = {}) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k < packs.size(); ++k) {
        std::vector<uint8_t> sector(kSectorSize, 0xFF);
        TMPEG2_program_pack header;
        header.SetSCR(scrs.empty() ? double(k) * kPackSpacing : scrs[k]);
        header.WritePackHeader(sector, false);
        TMPEG2_video_pack pes;
        pes.SetStreamId(packs[k].id);
        pes.SetOriginal(true);
        if (packs[k].pts >= 0) {
            pes.SetPtsDtsFlags(packs[k].dts >= 0 ? 3 : 2);
            pes.SetPTS(packs[k].pts);
            pes.SetDTS(packs[k].dts);
        }
        std::vector<uint8_t> data;
        if (packs[k].substream >= 0) data.push_back(uint8_t(packs[k].substream));
        if ((packs[k].substream & 0xF8) == 0x80) data.insert(data.end(), {1, 0, 1}); // AC-3: a frame begins at once
        data.insert(data.end(), packs[k].payload.begin(), packs[k].payload.end());
        const int h = pes.HeaderSize();
        pes.SetPacketLength(h - 6 + int(data.size()));
        pes.WritePesHeader(std::span<uint8_t>(sector).subspan(kPackHeaderSize));
        std::memcpy(sector.data() + kPackHeaderSize + h, data.data(), data.size());
        const size_t end = kPackHeaderSize + size_t(h) + data.size();
        const size_t rest = kSectorSize - end;
        sector[end] = 0;
        sector[end + 1] = 0;
        sector[end + 2] = 1;
        sector[end + 3] = 0xBE;
        sector[end + 4] = uint8_t((rest - 6) >> 8);
        sector[end + 5] = uint8_t(rest - 6);
        out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
}

// A video elementary stream cut into packs of 2000 bytes; the first pack
// carries the first picture's PTS and DTS.
std::vector<Pack> videoPacks(const std::vector<std::vector<uint8_t>>& pictures, int64_t firstDts) {
    std::vector<uint8_t> es;
    for (const auto& p : pictures) es.insert(es.end(), p.begin(), p.end());
    std::vector<Pack> packs;
    for (size_t at = 0; at < es.size(); at += kPayload) {
        Pack p;
        p.payload.assign(es.begin() + long(at), es.begin() + long(std::min(es.size(), at + kPayload)));
        if (at == 0) {
            p.dts = firstDts;
            p.pts = firstDts + 3600;
        }
        packs.push_back(std::move(p));
    }
    return packs;
}

// I, P and B pictures of 100,000, 80,000 and 60,000 bytes: 50, 40 and 30 packs.
std::vector<std::vector<uint8_t>> threePictures() {
    return {test::MakeVideoPacket(1, 1, 100000, true), test::MakeVideoPacket(3, 2, 80000, false),
            test::MakeVideoPacket(2, 3, 60000, false)};
}

TEST(PstdChecker, FiguresOfKnownStreams) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        int64_t peak, overflows, lateBytes, lateUnits, units;
    };
    auto pictures = threePictures();
    const std::vector<std::vector<uint8_t>> twoPictures(pictures.begin(), pictures.begin() + 2);
    const Case cases[] = {
        // Everything has arrived (240 ms) long before the first picture is decoded at 1 s:
        // 240,000 bytes overflow 232 KiB once; after the I picture has left, 140,000 fit.
        {"three pictures sent a second early", build(videoPacks(pictures, 90000)), 240000, 1, 0, 0, 3},
        {"two pictures sent a second early", build(videoPacks(twoPictures, 90000)), 180000, 0, 0, 0, 2},
        // Decoded after pack 24 (I: packs 0-49), 44 (P: 50-89) and 64 (B: 90-119).
        {"pictures decoded before they arrive", build(videoPacks(pictures, afterPack(24))), 50000, 0,
         50000 + 80000 + 60000, 3, 3},
        // I decoded as its last byte has arrived (pack 49); P after pack 69, so
        // half of it (packs 70-89) is late, and B after pack 89, all of it late.
        {"pictures decoded as the first arrives", build(videoPacks(pictures, afterPack(49))), 100000, 0,
         40000 + 60000, 2, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const test::TPstdReport r = test::CheckBuffers(k.stream, k.name);
        EXPECT_TRUE(r.Errors.empty()) << r.Text();
        ASSERT_EQ(r.Buffers.size(), 1u) << r.Text();
        const test::TPstdBuffer& b = r.Buffers[0];
        EXPECT_EQ(b.Name, "video E0");
        EXPECT_EQ(b.Size, 237568);
        EXPECT_EQ(b.Peak, k.peak);
        EXPECT_EQ(b.Overflows, k.overflows);
        EXPECT_EQ(b.LateBytes, k.lateBytes);
        EXPECT_EQ(b.LateUnits, k.lateUnits);
        EXPECT_EQ(b.Units, k.units);
        EXPECT_EQ(b.Bytes, 240000 - (k.units == 2 ? 60000 : 0));
        EXPECT_EQ(r.Clean(), k.overflows == 0 && k.lateBytes == 0);
    }
}

TEST(PstdChecker, AudioFramesAndSubpictureUnits) {
    // AC-3 at 448 kbit/s: 1792-byte frames of 2880 ticks, the first due after
    // pack 2 has arrived. Subpictures: two 40,000-byte units of one stream,
    // both in the buffer before the first is shown.
    std::vector<Pack> packs;
    std::vector<uint8_t> ac3;
    for (int i = 0; i < 4; ++i) {
        const auto f = test::MakeAudioPacket(1792);
        ac3.insert(ac3.end(), f.begin(), f.end());
    }
    for (size_t at = 0; at < ac3.size(); at += kPayload) {
        Pack p;
        p.id = 0xBD;
        p.substream = 0x80;
        p.payload.assign(ac3.begin() + long(at), ac3.begin() + long(std::min(ac3.size(), at + kPayload)));
        if (at == 0) p.pts = afterPack(2);
        packs.push_back(std::move(p));
    }
    for (int unit = 0; unit < 2; ++unit) {
        std::vector<uint8_t> spu(40000, 0x11);
        spu[0] = uint8_t(40000 >> 8);
        spu[1] = uint8_t(40000 & 0xFF);
        for (size_t at = 0; at < spu.size(); at += kPayload) {
            Pack p;
            p.id = 0xBD;
            p.substream = 0x21;
            p.payload.assign(spu.begin() + long(at), spu.begin() + long(std::min(spu.size(), at + kPayload)));
            if (at == 0) p.pts = 90000 + unit * 9000;
            packs.push_back(std::move(p));
        }
    }
    const test::TPstdReport r = test::CheckBuffers(build(packs), "audio and subpictures");
    EXPECT_TRUE(r.Errors.empty()) << r.Text();
    const test::TPstdBuffer* audio = r.Find("AC-3 80");
    const test::TPstdBuffer* sub = r.Find("subpicture 21");
    ASSERT_TRUE(audio && sub) << r.Text();
    EXPECT_EQ(audio->Size, 59392);
    EXPECT_EQ(audio->Units, 4);
    EXPECT_EQ(audio->Bytes, 4 * 1792);
    // Frame 0 is decoded after pack 2 has arrived (6000 bytes held), the
    // others one frame (2880 ticks) apart: all on time.
    EXPECT_EQ(audio->LateBytes, 0);
    EXPECT_EQ(audio->Peak, 6000);
    EXPECT_EQ(sub->Size, 59392);
    EXPECT_EQ(sub->Units, 2);
    EXPECT_EQ(sub->Peak, 80000);
    EXPECT_EQ(sub->Overflows, 1);
    EXPECT_FALSE(r.Clean());
}

TEST(PstdChecker, StreamFaultsAreReported) {
    const auto packs = videoPacks(threePictures(), 90000);
    std::vector<double> scrs;
    for (size_t k = 0; k < packs.size(); ++k) scrs.push_back(double(k) * kPackSpacing);
    scrs[10] = scrs[9]; // two packs at once
    scrs[20] = 0;       // the clock goes back
    const test::TPstdReport r = test::CheckBuffers(build(packs, scrs), "faults");
    ASSERT_EQ(r.Errors.size(), 2u) << r.Text();
    EXPECT_EQ(r.Errors[0], "sector 10: SCR less than one pack time after the previous");
    EXPECT_EQ(r.Errors[1], "sector 20: SCR goes back");
    EXPECT_FALSE(r.Clean());

    std::vector<uint8_t> bytes = build(videoPacks(threePictures(), 90000));
    bytes[2048 * 5] = 0x47; // not a pack
    bytes.resize(bytes.size() - 100);
    const test::TPstdReport broken = test::CheckBuffers(bytes, "broken");
    ASSERT_EQ(broken.Errors.size(), 2u) << broken.Text();
    EXPECT_EQ(broken.Errors[0], "sector 5: no MPEG-2 pack header");
    EXPECT_EQ(broken.Errors[1], "size is not a whole number of packs");
}

} // namespace
} // namespace kavori
