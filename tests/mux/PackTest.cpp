// Byte layouts of pack headers, PES headers, time stamps, time codes and the
// rules that close a pack.
#include <gtest/gtest.h>

#include <vector>

#include "dvd/mux/GopBuffer.h"
#include "dvd/mux/Mpeg2ProgramPack.h"
#include "dvd/mux/Mpeg2VideoPack.h"
#include "dvd/mux/PesTools.h"
#include "dvd/mux/TimeCode.h"
#include "mux/MuxTestUtil.h"
#include "support/Error.h"

namespace kavori {
namespace {

using test::Hex;

// The last byte's top two bits hold the rate (01 at 25, 11 at 30 and at 29) and its low six bits
// the frames in BCD. Example: 90061 frames at 25 is 3602 s and 11 frames, so 01:00:02 and 0x40 |
// 0x11 gives 0x01000251.
TEST(TimeCode, Layouts) {
    struct Case {
        int64_t frames;
        int rate;
        uint32_t expected;
    } cases[] = {
        {90061, 25, 0x01000251}, // 1 h 0 min 2 s 11 frames
        {30, 30, 0x000001C0},
        {0, 25, 0x00000040},
        {24, 25, 0x00000064},
        {29, 29, 0x000000E9},   // 29.97 counts as 30
        {25 * 3599, 25, 0x00595940},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramesToTimeCode(c.frames, c.rate), c.expected) << c.frames << " @" << c.rate;
}

// 10800 is 0x2A30; its low 15 bits shifted left with a marker bit give 0x5461, the middle 15 bits
// (zero) give 0x0001, and the DTS prefix nibble 1 with a marker gives 0x11.
TEST(TimeStamp, EncodesAndWraps) {
    struct Case {
        uint8_t prefix;
        int64_t value;
        std::vector<uint8_t> bytes;
        bool wraps;
    } cases[] = {
        {kPrefixPtsOnly, 0, {0x21, 0x00, 0x01, 0x00, 0x01}, false},
        {kPrefixPtsWithDts, 0x1FFFFFFFF, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {kPrefixDts, 10800, {0x11, 0x00, 0x01, 0x54, 0x61}, false},
        {kPrefixPtsOnly, (int64_t(1) << 33) + 10800, {0x21, 0x00, 0x01, 0x54, 0x61}, true},
    };
    for (const auto& c : cases) {
        uint8_t out[5];
        // The return value tells whether the value reached 2^33; the written bytes are those of
        // the value modulo 2^33, as the last case shows.
        EXPECT_EQ(EncodeTimeStamp(out, c.prefix, c.value), c.wraps);
        EXPECT_EQ(Hex(out), Hex(c.bytes)) << c.value;
        EXPECT_EQ(DecodeTimeStamp(out), c.value % (int64_t(1) << 33));
    }
}

// The clock is in 27 MHz ticks and is rounded before being split into base (clock / 300) and
// extension (the remainder). So 300299.6 becomes 300300, which is base 1001 and extension 0, while
// 300299.4 gives 1000 and 299.
TEST(ProgramPack, ScrRounding) {
    struct Case {
        double clock;
        uint64_t base;
        int ext;
    } cases[] = {
        {300299.6, 1001, 0},
        {300299.4, 1000, 299},
        {0, 0, 0},
        {300.0 * 90000 + 150, 90000, 150},
    };
    for (const auto& c : cases) {
        TMPEG2_program_pack p;
        p.SetSCR(c.clock);
        EXPECT_EQ(p.ScrBase(), c.base) << c.clock;
        EXPECT_EQ(p.ScrExtension(), c.ext) << c.clock;
        std::vector<uint8_t> out(38);
        // Without the system header the pack header is 14 bytes.
        ASSERT_EQ(p.WritePackHeader(out, false), 14);
        int ext = -1;
        // The test helper decodes the written bytes on its own, so encoder and decoder are checked
        // against each other.
        EXPECT_EQ(test::ReadScrBase(out, &ext), c.base);
        EXPECT_EQ(ext, c.ext);
    }
}

// The system header's length field 0x0012 gives 6 + 18 bytes, for 38 in all. Its tenth byte 0x08
// shifted right by two is the audio bound 2, where ReadNav reads it.
TEST(ProgramPack, HeaderAndSystemHeader) {
    TMPEG2_program_pack p;
    p.SetSCR(0);
    p.SetAudioBound(2);
    std::vector<uint8_t> out(38);
    ASSERT_EQ(p.WritePackHeader(out, true), 38);
    EXPECT_EQ(Hex(out), "00 00 01 BA 44 00 04 00 04 01 01 89 C3 F8 "
                        "00 00 01 BB 00 12 80 C4 E1 08 E1 7F B9 E0 E8 B8 C0 20 BD E0 3A BF E0 02");
}

// A PES header with no time stamps is 9 bytes, a PTS adds 5, a DTS 5 more, and the P-STD extension
// 3. For example, 2048 - 14 - (9 + 5 + 3) = 2017.
TEST(PesHeader, SizesAndCapacities) {
    // capacity = 2048 - 14 - PES header - private bytes after it
    struct Case {
        const char* what;
        int flags;
        uint16_t pstd;
        int privateBytes;
        int capacity;
    } cases[] = {
        {"video, no PTS", 0, 0, 0, 2025},
        {"video, PTS", 2, 0, 0, 2020},
        {"video, PTS and DTS", 3, 0, 0, 2015},
        {"first video, PTS", 2, kPStdVideo, 0, 2017},
        {"first video, PTS and DTS", 3, kPStdVideo, 0, 2012},
        {"AC-3", 2, 0, 4, 2016},
        {"AC-3 first", 2, kPStdPrivate1, 4, 2013},
        {"MPEG audio", 2, 0, 0, 2020},
        {"MPEG audio first", 2, kPStdMpegAudio, 0, 2017},
    };
    for (const auto& c : cases) {
        TMPEG2_video_pack pes;
        pes.SetPtsDtsFlags(c.flags);
        if (c.pstd) pes.SetPStdBuffer(c.pstd);
        EXPECT_EQ(2048 - 14 - pes.HeaderSize() - c.privateBytes, c.capacity) << c.what;
    }
}

// 07 EC is 2028 = 2048 - 14 - 6, a packet that fills the sector. 0D counts 5 + 5 + 3 header bytes,
// and 60 E8 is a P-STD buffer of 232 units of 1024 bytes.
TEST(PesHeader, FirstVideoPackCarriesPStd) {
    TMPEG2_video_pack pes;
    pes.SetStreamId(0xE0);
    pes.SetOriginal(true);
    pes.SetPtsDtsFlags(3);
    pes.SetPTS(18000);
    pes.SetDTS(14400);
    pes.SetPStdBuffer(kPStdVideo);
    std::vector<uint8_t> out(22);
    ASSERT_EQ(pes.WritePesHeader(out), 22);
    EXPECT_EQ(Hex(out), "00 00 01 E0 07 EC 81 C1 0D 31 00 01 8C A1 11 00 01 70 81 1E 60 E8");
}

// Only the first 60 bytes are searched. A start code beginning at offset 59 is found even though
// it runs past them, while one at 60 is not. A miss yields -1 and type 0.
TEST(PictureHeader, SearchWindow) {
    auto at = [](size_t offset, int tr, int type) {
        std::vector<uint8_t> d(offset, 0xAA);
        // The 10-bit temporal reference fills byte 4 and the top two bits of byte 5, and the
        // coding type sits in bits 5 to 3 of byte 5.
        d.insert(d.end(), {0x00, 0x00, 0x01, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | type << 3), 0, 0});
        return d;
    };
    struct Case {
        std::vector<uint8_t> data;
        int tr;
        int type;
    } cases[] = {
        {at(0, 2, 1), 2, 1},
        {at(20, 1023, 3), 1023, 3},
        {at(59, 5, 2), 5, 2},
        {at(60, 5, 2), -1, 0}, // beyond the first 60 bytes
        {std::vector<uint8_t>(100, 0xAA), -1, 0},
        {{0x00, 0x00, 0x01}, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindTemporalReference(c.data), c.tr);
        EXPECT_EQ(FindPictureCodingType(c.data), c.type);
    }
}

// Opens a video pack without time stamps (2025 free), writes `payload` bytes
// and closes it; returns the sector.
std::vector<uint8_t> closedPack(size_t payload) {
    TGopBuffer buffer(0, 25, 3600, 0);
    TGopStorage v(buffer, nullptr, 0);
    TMPEG2_video_pack pes;
    pes.SetStreamId(0xE0);
    v.OpenPack(pes, 1000);
    std::vector<uint8_t> data(payload, 0x11);
    v.Append(data.data(), data.size());
    v.ClosePack();
    // The storage holds one sector before any pack is opened (see ImageGrowsInSteps), so the pack
    // written here is the second sector.
    auto img = v.Image();
    return std::vector<uint8_t>(img.begin() + 2048, img.begin() + 4096);
}

// PES length is 3 + payload = 2028 - free. Above 13 free bytes a padding packet (6 header bytes)
// closes the sector; 13 or fewer are filled with 0xFF.
TEST(ClosePack, PaddingPacketOrStuffing) {
    struct Case {
        size_t freeBytes;
        bool padding;
    } cases[] = {{14, true}, {13, false}, {1, false}, {0, false}, {2025, true}};
    for (const auto& c : cases) {
        const auto s = closedPack(2025 - c.freeBytes);
        test::PackInfo p;
        EXPECT_EQ(test::ReadPack(s, 1, p), "") << c.freeBytes;
        EXPECT_EQ(p.PesLength, int(2028 - c.freeBytes));
        EXPECT_EQ(p.FreeBytes, c.freeBytes);
        EXPECT_EQ(p.PaddingPacket, c.padding);
        if (c.freeBytes == 14) {
            // 2034 = 2048 - 14, and 00 08 is 14 - 6.
            EXPECT_EQ(Hex(std::span(s).subspan(2034)), "00 00 01 BE 00 08 FF FF FF FF FF FF FF FF");
        }
        if (c.freeBytes == 13) {
            EXPECT_EQ(Hex(std::span(s).subspan(2035)), Hex(std::vector<uint8_t>(13, 0xFF)));
        }
    }
}

TEST(ClosePack, InvariantsRaiseAssertions) {
    TGopBuffer buffer(0, 25, 3600, 0);
    TGopStorage v(buffer, nullptr, 0);
    TMPEG2_video_pack pes;
    v.OpenPack(pes, 0);
    const uint8_t some[3] = {1, 2, 3};
    v.Append(some, 3);
    try {
        v.OpenPack(pes, 0); // the open pack was never closed
        FAIL() << "no assertion";
    } catch (const AssertionError& e) {
        EXPECT_STREQ(e.what(), "Sector boundary problem.");
    }
    std::vector<uint8_t> tooMuch(2026, 0);
    try {
        v.Append(tooMuch.data(), tooMuch.size());
        FAIL() << "no assertion";
    } catch (const AssertionError& e) {
        // FreeBytes 2022 is the 2025 bytes of a pack without time stamps less the 3 already
        // appended.
        EXPECT_EQ(test::WithoutSourceLine(e.what()),
                  "Check failed in GOP buffer pack: packOpen_ && n <= size_t(FreeBytes) (packOpen_ true, n 2026, "
                  "FreeBytes 2022, sector 2) at dvd/mux/GopBuffer.cpp");
    }
}

// The 130 packs follow the initial sector, making 131. Capacity grows ahead of need, and Trim cuts
// the image to exactly the written sectors.
TEST(GopStorage, ImageGrowsInSteps) {
    TGopBuffer buffer(0, 25, 3600, 0);
    TGopStorage v(buffer, nullptr, 0);
    TMPEG2_video_pack pes;
    for (int i = 0; i < 130; ++i) {
        v.OpenPack(pes, 0);
        v.ClosePack();
    }
    EXPECT_EQ(v.SectorCount, 131);
    EXPECT_EQ(v.ImageCapacity() >= 140u * 2048, true);
    v.Trim();
    EXPECT_EQ(v.Image().size(), 131u * 2048);
}

} // namespace
} // namespace kavori
