#pragma once
// The navigation pack of a VOBU: presentation control information (PCI) and
// data search information (DSI), each in a private-stream-2 packet, after the
// pack and system headers.
//
// Sector layout:
//   0     14   pack header
//   14    24   system header
//   38    7    00 00 01 BF 03 D4 00   (PCI packet, substream 0)
//   45    979  PCI
//   1024  7    00 00 01 BF 03 FA 01   (DSI packet, substream 1)
//   1031  1017 DSI
#include <array>
#include <cstdint>
#include <span>

namespace kavori {

constexpr int kPciSize = 979;
constexpr int kDsiSize = 1017;
constexpr int kNavPacketsSize = 2010;
constexpr int kSearchIntervals = 19;
constexpr int kMaxButtons = 36;
constexpr int kMaxAudioSync = 8;
constexpr int kMaxSubpictureSync = 32;

// Search-pointer values.
constexpr uint32_t kNoVobu = 0x3FFFFFFF;        // no VOBU in that direction
constexpr uint32_t kVobuInCell = 0x7FFFFFFF;    // a VOBU of the cell exists beyond the search window
constexpr uint32_t kVobuPointerFlag = 0x80000000;
constexpr uint32_t kNotAdjacentFlag = 0x40000000;
constexpr uint32_t kNoVideoPointer = 0xBFFFFFFF; // next_video / prev_video in place of 0x3FFFFFFF

// PCI field offsets.
namespace pci {
constexpr size_t nv_pck_lbn = 0;
constexpr size_t vobu_uop_ctl = 8;
constexpr size_t vobu_s_ptm = 12;
constexpr size_t vobu_e_ptm = 16;
constexpr size_t vobu_se_e_ptm = 20;
constexpr size_t e_eltm = 24;
constexpr size_t hli_ss = 96;
constexpr size_t hli_s_ptm = 98;
constexpr size_t hli_e_ptm = 102;
constexpr size_t btn_se_e_ptm = 106;
constexpr size_t btn_md = 110;
constexpr size_t btn_ofn = 112;
constexpr size_t btn_ns = 113;
constexpr size_t nsl_btn_ns = 114;
constexpr size_t fosl_btnn = 116;
constexpr size_t foac_btnn = 117;
constexpr size_t btn_colit = 118;
constexpr size_t btni = 142;
constexpr size_t btni_size = 18;
} // namespace pci

// DSI field offsets.
namespace dsi {
constexpr size_t nv_pck_scr = 0;
constexpr size_t nv_pck_lbn = 4;
constexpr size_t vobu_ea = 8;
constexpr size_t vobu_1stref_ea = 12;
constexpr size_t vobu_2ndref_ea = 16;
constexpr size_t vobu_3rdref_ea = 20;
constexpr size_t vobu_vob_idn = 24;
constexpr size_t vobu_c_idn = 27;
constexpr size_t c_eltm = 28;
constexpr size_t vob_v_s_s_ptm = 44;
constexpr size_t vob_v_e_e_ptm = 48;
constexpr size_t next_video = 234;
constexpr size_t fwda = 238;
constexpr size_t next_vobu = 314;
constexpr size_t prev_vobu = 318;
constexpr size_t bwda = 322;
constexpr size_t prev_video = 398;
constexpr size_t a_synca = 402;
constexpr size_t sp_synca = 418;
} // namespace dsi

// Sector offsets of the two packets.
constexpr size_t kPciPacketOffset = 38;
constexpr size_t kPciOffset = 45;
constexpr size_t kDsiPacketOffset = 1024;
constexpr size_t kDsiOffset = 1031;

// One button of a menu page, for the highlight information.
struct TNavButton {
    int ColourGroup = 1;
    bool AutoAction = false;
    int XStart = 0, XEnd = 0, YStart = 0, YEnd = 0;
    int Up = 1, Down = 1, Left = 1, Right = 1; // 1-based button numbers
    std::array<uint8_t, 8> Command{};
};

class TMPEG2_Nav_Pack {
public:
    TMPEG2_Nav_Pack() { ClearNavPack(); }

    void ClearNavPack();
    void SetNavFrameRate(int rate) { frameRate_ = rate < 26 ? 25 : 30; }
    int NavFrameRate() const { return frameRate_; }

    // --- PCI and DSI general information ---
    void SetStartSector(uint32_t lbn); // PCI and DSI nv_pck_lbn
    void SetUopCtl(uint32_t mask);
    void SetVobuStartPtm(uint32_t v);
    void SetVobuEndPtm(uint32_t v);
    void SetVobuSeEndPtm(uint32_t v);
    // PCI e_eltm and DSI c_eltm from one frame count.
    void SetCellElapsed(int64_t frames);
    void SetNavScr(uint32_t scrBase);
    void SetVobuEa(uint32_t v);
    // n = 1, 2, 3
    void SetRefEa(int n, uint32_t v);
    void SetVobIdn(uint16_t v);
    void SetCellIdn(uint8_t v);
    void SetVobVideoStartPtm(uint32_t v);
    void SetVobVideoEndPtm(uint32_t v);

    // --- search information ---
    void SetNextVobu(uint32_t v); // next_vobu as is, next_video with 0x3FFFFFFF as 0xBFFFFFFF
    void SetPrevVobu(uint32_t v); // prev_vobu as is, prev_video likewise
    void SetFwda(int i, uint32_t v); // i = 0 (120 s) .. 18 (0.5 s)
    void SetBwda(int i, uint32_t v); // i = 0 (0.5 s) .. 18 (120 s)
    void SetAudioSync(int i, uint16_t v);
    void SetSubpictureSync(int i, uint32_t v);

    // --- highlight information (menu VOBUs) ---
    void SetHighlight(uint32_t startPtm, int buttonCount, std::span<const uint8_t, 24> colourTable);
    void SetButton(int index, const TNavButton& button);

    // Writes both packets (2010 bytes) after the caller's 38 header bytes.
    int WriteNavPackets(std::span<uint8_t> dest) const;

    std::span<const uint8_t> Pci() const { return pci_; }
    std::span<const uint8_t> Dsi() const { return dsi_; }

private:
    std::array<uint8_t, kPciSize> pci_{};
    std::array<uint8_t, kDsiSize> dsi_{};
    int frameRate_ = 25;
};

} // namespace kavori
