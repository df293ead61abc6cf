#pragma once
// Test helpers for the program-stream writer: synthetic elementary-stream
// packets and a strict reader of the packs and navigation packs we write.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "dvd/mux/Mpeg2NavPack.h"
#include "dvd/mux/PesTools.h"

namespace kavori::test {

inline uint32_t Be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline uint16_t Be16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// A failed check's text without the line number at its end (which moves with
// every edit of the file).
inline std::string WithoutSourceLine(const std::string& text) { return text.substr(0, text.rfind(':')); }

inline std::string Hex(std::span<const uint8_t> b) {
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X ", x);
        s += t;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// An MPEG-2 video packet: for key pictures a sequence header and a GOP header
// first, then the picture header with `tr` and `type`, then filler bytes that
// hold no start code.
inline std::vector<uint8_t> MakeVideoPacket(int tr, int type, size_t size, bool key) {
    std::vector<uint8_t> d;
    if (key) {
        const uint8_t seq[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81};
        const uint8_t gop[] = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
        d.insert(d.end(), std::begin(seq), std::end(seq));
        d.insert(d.end(), std::begin(gop), std::end(gop));
    }
    d.insert(d.end(), {0x00, 0x00, 0x01, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | (type & 7) << 3), 0xFF,
                       0xF8});
    while (d.size() < size) d.push_back(uint8_t(0xA0 + (d.size() % 7)));
    d.resize(size);
    return d;
}

// An AC-3-looking frame of `size` bytes; when the size is that of a 48 kHz
// frame of some bit rate (768 for 192 kbit/s, 1792 for 448 kbit/s), its
// header says so, as a reader that walks the frames needs.
inline std::vector<uint8_t> MakeAudioPacket(size_t size) {
    std::vector<uint8_t> d(size, 0x55);
    if (size >= 2) {
        d[0] = 0x0B;
        d[1] = 0x77;
    }
    const int kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    for (int i = 0; i < 19 && size >= 5; ++i)
        if (size_t(kbps[i]) * 4 == size) d[4] = uint8_t(2 * i); // fscod 0 (48 kHz), frmsizecod
    return d;
}

// An MPEG-1 layer II frame at 48 kHz and 192 kbit/s: 576 bytes, 1152 samples (2160 ticks).
inline std::vector<uint8_t> MakeMpegAudioPacket() {
    std::vector<uint8_t> d(576, 0x55);
    d[0] = 0xFF;
    d[1] = 0xFD; // MPEG-1, layer II, no CRC
    d[2] = 0xA4; // 192 kbit/s, 48 kHz, no padding
    d[3] = 0x04;
    return d;
}

// One pack as read back.
struct PackInfo {
    size_t Sector = 0;
    bool Nav = false;
    uint8_t StreamId = 0;
    uint8_t Substream = 0; // first payload byte of private stream 1
    int PesLength = 0;
    int PtsDtsFlags = 0;
    int64_t Pts = -1;
    int64_t Dts = -1;
    uint16_t PStd = 0;
    int HeaderDataLength = 0;
    size_t PayloadOffset = 0; // within the sector
    size_t PayloadSize = 0;
    size_t FreeBytes = 0;      // bytes after the PES packet
    bool PaddingPacket = false;
    uint64_t ScrBase = 0;
    int ScrExt = 0;
};

inline uint64_t ReadScrBase(std::span<const uint8_t> s, int* ext) {
    const uint64_t b4 = s[4], b5 = s[5], b6 = s[6], b7 = s[7], b8 = s[8], b9 = s[9];
    const uint64_t base = ((b4 >> 3) & 7) << 30 | (b4 & 3) << 28 | b5 << 20 | (b6 >> 3) << 15 | (b6 & 3) << 13 |
                          b7 << 5 | (b8 >> 3);
    if (ext) *ext = int((b8 & 3) << 7 | (b9 >> 1));
    return base;
}

// Reads one sector; returns an error text, empty when the sector is well formed.
inline std::string ReadPack(std::span<const uint8_t> s, size_t sector, PackInfo& p) {
    p = PackInfo{};
    p.Sector = sector;
    if (s.size() != 2048) return "short sector";
    if (Be32(s, 0) != 0x000001BA) return "no pack header";
    if ((s[4] & 0xC4) != 0x44) return "bad SCR markers";
    if (s[13] != 0xF8) return "bad stuffing byte";
    p.ScrBase = ReadScrBase(s, &p.ScrExt);
    if (Be32(s, 14) == 0x000001BB) {
        p.Nav = true;
        if (Be32(s, 38) != 0x000001BF || s[42] != 0x03 || s[43] != 0xD4 || s[44] != 0x00) return "bad PCI packet";
        if (Be32(s, 1024) != 0x000001BF || s[1028] != 0x03 || s[1029] != 0xFA || s[1030] != 0x01)
            return "bad DSI packet";
        return {};
    }
    if ((Be32(s, 14) >> 8) != 1) return "no PES start code";
    p.StreamId = s[17];
    p.PesLength = Be16(s, 18);
    if (s[20] != 0x81) return "bad PES flags byte";
    p.PtsDtsFlags = s[21] >> 6;
    const bool ext = s[21] & 1;
    p.HeaderDataLength = s[22];
    size_t at = 23;
    if (p.PtsDtsFlags == 2) {
        if ((s[at] >> 4) != 2) return "bad PTS prefix";
        p.Pts = DecodeTimeStamp(&s[at]);
        at += 5;
    } else if (p.PtsDtsFlags == 3) {
        if ((s[at] >> 4) != 3 || (s[at + 5] >> 4) != 1) return "bad PTS/DTS prefix";
        p.Pts = DecodeTimeStamp(&s[at]);
        p.Dts = DecodeTimeStamp(&s[at + 5]);
        at += 10;
    }
    if (ext) {
        if (s[at] != 0x1E) return "bad extension byte";
        p.PStd = Be16(s, at + 1);
        at += 3;
    }
    if (at != 23 + size_t(p.HeaderDataLength)) return "header length mismatch";
    const size_t end = 20 + size_t(p.PesLength);
    if (end > 2048) return "PES longer than the sector";
    p.PayloadOffset = at;
    if (p.StreamId == 0xBD) p.Substream = s[at];
    p.PayloadSize = end - at;
    p.FreeBytes = 2048 - end;
    if (p.FreeBytes > 13) {
        if (Be32(s, end) != 0x000001BE) return "missing padding packet";
        if (Be16(s, end + 4) != p.FreeBytes - 6) return "bad padding length";
        for (size_t i = end + 6; i < 2048; ++i)
            if (s[i] != 0xFF) return "padding not 0xFF";
        p.PaddingPacket = true;
    } else {
        for (size_t i = end; i < 2048; ++i)
            if (s[i] != 0xFF) return "stuffing not 0xFF";
    }
    return {};
}

// Navigation pack fields.
struct NavInfo {
    size_t Sector = 0;
    uint32_t PciLbn = 0, DsiLbn = 0;
    uint32_t SPtm = 0, EPtm = 0, SeEPtm = 0, EEltm = 0, CEltm = 0;
    uint32_t NavScr = 0, VobuEa = 0;
    uint32_t RefEa[3] = {};
    uint16_t VobId = 0;
    uint8_t CellId = 0;
    uint32_t VobVSPtm = 0, VobVEPtm = 0;
    uint32_t NextVideo = 0, NextVobu = 0, PrevVobu = 0, PrevVideo = 0;
    uint32_t Fwda[19] = {}, Bwda[19] = {};
    uint16_t ASync[8] = {};
    uint32_t SpSync[32] = {};
    uint16_t HliSs = 0;
    uint8_t AudioBound = 0;
};

inline NavInfo ReadNav(std::span<const uint8_t> s, size_t sector) {
    NavInfo n;
    n.Sector = sector;
    const auto pci = s.subspan(kPciOffset, kPciSize);
    const auto d = s.subspan(kDsiOffset, kDsiSize);
    n.AudioBound = s[14 + 9] >> 2;
    n.PciLbn = Be32(pci, pci::nv_pck_lbn);
    n.SPtm = Be32(pci, pci::vobu_s_ptm);
    n.EPtm = Be32(pci, pci::vobu_e_ptm);
    n.SeEPtm = Be32(pci, pci::vobu_se_e_ptm);
    n.EEltm = Be32(pci, pci::e_eltm);
    n.HliSs = Be16(pci, pci::hli_ss);
    n.NavScr = Be32(d, dsi::nv_pck_scr);
    n.DsiLbn = Be32(d, dsi::nv_pck_lbn);
    n.VobuEa = Be32(d, dsi::vobu_ea);
    n.RefEa[0] = Be32(d, dsi::vobu_1stref_ea);
    n.RefEa[1] = Be32(d, dsi::vobu_2ndref_ea);
    n.RefEa[2] = Be32(d, dsi::vobu_3rdref_ea);
    n.VobId = Be16(d, dsi::vobu_vob_idn);
    n.CellId = d[dsi::vobu_c_idn];
    n.CEltm = Be32(d, dsi::c_eltm);
    n.VobVSPtm = Be32(d, dsi::vob_v_s_s_ptm);
    n.VobVEPtm = Be32(d, dsi::vob_v_e_e_ptm);
    n.NextVideo = Be32(d, dsi::next_video);
    n.NextVobu = Be32(d, dsi::next_vobu);
    n.PrevVobu = Be32(d, dsi::prev_vobu);
    n.PrevVideo = Be32(d, dsi::prev_video);
    for (int i = 0; i < 19; ++i) {
        n.Fwda[i] = Be32(d, dsi::fwda + 4 * size_t(i));
        n.Bwda[i] = Be32(d, dsi::bwda + 4 * size_t(i));
    }
    for (int i = 0; i < 8; ++i) n.ASync[i] = Be16(d, dsi::a_synca + 2 * size_t(i));
    for (int i = 0; i < 32; ++i) n.SpSync[i] = Be32(d, dsi::sp_synca + 4 * size_t(i));
    return n;
}

// Checks the VOBU structure of a whole program stream whose first sector is
// `firstSector`: every sector is a well-formed pack, navigation packs point at
// themselves, vobu_ea ends just before the next VOBU, next/prev pointers and
// search pointers land on navigation packs. Returns the errors found (empty
// when all is well) and fills `navs` and `packs`.
inline std::vector<std::string> CheckProgramStream(std::span<const uint8_t> bytes, uint32_t firstSector,
                                                   std::vector<NavInfo>& navs, std::vector<PackInfo>& packs) {
    std::vector<std::string> errors;
    auto err = [&](size_t sector, const std::string& what) {
        if (errors.size() < 20) errors.push_back("sector " + std::to_string(sector) + ": " + what);
    };
    if (bytes.size() % 2048) err(0, "size not a multiple of 2048");
    const size_t count = bytes.size() / 2048;
    std::vector<bool> isNav(count, false);
    for (size_t i = 0; i < count; ++i) {
        PackInfo p;
        const std::string e = ReadPack(bytes.subspan(i * 2048, 2048), i, p);
        if (!e.empty()) err(i, e);
        packs.push_back(p);
        if (p.Nav) {
            isNav[i] = true;
            navs.push_back(ReadNav(bytes.subspan(i * 2048, 2048), i));
        }
    }
    if (count && !isNav[0]) err(0, "stream does not start with a navigation pack");
    auto landsOnNav = [&](size_t from, uint32_t v, bool forward) {
        if (v == kNoVobu || v == kVobuInCell || v == kNoVideoPointer) return true;
        if (!(v & kVobuPointerFlag)) return false;
        const uint32_t dist = v & 0x3FFFFFFF;
        const int64_t target = forward ? int64_t(from) + dist : int64_t(from) - dist;
        return target >= 0 && size_t(target) < count && isNav[size_t(target)];
    };
    for (size_t k = 0; k < navs.size(); ++k) {
        const NavInfo& n = navs[k];
        const size_t s = n.Sector;
        if (n.PciLbn != firstSector + s || n.DsiLbn != firstSector + s) err(s, "nv_pck_lbn is not the own sector");
        const size_t next = k + 1 < navs.size() ? navs[k + 1].Sector : count;
        if (n.VobuEa != next - s - 1) err(s, "vobu_ea does not end before the next VOBU");
        if (!landsOnNav(s, n.NextVobu, true)) err(s, "next_vobu does not land on a navigation pack");
        if (!landsOnNav(s, n.PrevVobu, false)) err(s, "prev_vobu does not land on a navigation pack");
        if (n.NextVobu != kNoVobu && (n.NextVobu & 0x3FFFFFFF) != next - s) err(s, "next_vobu is not the next VOBU");
        for (int i = 0; i < 19; ++i) {
            if (!landsOnNav(s, n.Fwda[i], true)) err(s, "fwda does not land on a navigation pack");
            if (!landsOnNav(s, n.Bwda[i], false)) err(s, "bwda does not land on a navigation pack");
        }
        for (size_t i = s + 1; i < next && i < count; ++i)
            if (isNav[i]) err(i, "navigation pack inside a VOBU");
    }
    return errors;
}

} // namespace kavori::test
