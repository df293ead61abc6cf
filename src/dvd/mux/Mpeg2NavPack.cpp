/*
 * Holds the PCI and DSI payloads as two zeroed byte arrays. Each setter writes one field at its
 * fixed offset through ByteWriter, and WriteNavPackets wraps both arrays in private-stream-2
 * packets. Indexed setters silently ignore indices outside their table, and a later call simply
 * overwrites an earlier one.
 */
#include "dvd/mux/Mpeg2NavPack.h"

#include "dvd/mux/TimeCode.h"
#include "support/ByteWriter.h"

namespace kavori {

void TMPEG2_Nav_Pack::ClearNavPack() {
    pci_.fill(0);
    dsi_.fill(0);
}

void TMPEG2_Nav_Pack::SetStartSector(uint32_t lbn) {
    ByteWriter(pci_).put32(pci::nv_pck_lbn, lbn);
    ByteWriter(dsi_).put32(dsi::nv_pck_lbn, lbn);
}

void TMPEG2_Nav_Pack::SetUopCtl(uint32_t mask) { ByteWriter(pci_).put32(pci::vobu_uop_ctl, mask); }
void TMPEG2_Nav_Pack::SetVobuStartPtm(uint32_t v) { ByteWriter(pci_).put32(pci::vobu_s_ptm, v); }
void TMPEG2_Nav_Pack::SetVobuEndPtm(uint32_t v) { ByteWriter(pci_).put32(pci::vobu_e_ptm, v); }
void TMPEG2_Nav_Pack::SetVobuSeEndPtm(uint32_t v) { ByteWriter(pci_).put32(pci::vobu_se_e_ptm, v); }

void TMPEG2_Nav_Pack::SetCellElapsed(int64_t frames) {
    // The time code uses frameRate_, which SetNavFrameRate limits to 25 or 30.
    const uint32_t tc = FramesToTimeCode(frames, frameRate_);
    ByteWriter(pci_).put32(pci::e_eltm, tc);
    ByteWriter(dsi_).put32(dsi::c_eltm, tc);
}

void TMPEG2_Nav_Pack::SetNavScr(uint32_t scrBase) { ByteWriter(dsi_).put32(dsi::nv_pck_scr, scrBase); }
void TMPEG2_Nav_Pack::SetVobuEa(uint32_t v) { ByteWriter(dsi_).put32(dsi::vobu_ea, v); }

void TMPEG2_Nav_Pack::SetRefEa(int n, uint32_t v) {
    static constexpr size_t offs[3] = {dsi::vobu_1stref_ea, dsi::vobu_2ndref_ea, dsi::vobu_3rdref_ea};
    if (n >= 1 && n <= 3) ByteWriter(dsi_).put32(offs[n - 1], v);
}

void TMPEG2_Nav_Pack::SetVobIdn(uint16_t v) { ByteWriter(dsi_).put16(dsi::vobu_vob_idn, v); }
void TMPEG2_Nav_Pack::SetCellIdn(uint8_t v) { ByteWriter(dsi_).put8(dsi::vobu_c_idn, v); }
void TMPEG2_Nav_Pack::SetVobVideoStartPtm(uint32_t v) { ByteWriter(dsi_).put32(dsi::vob_v_s_s_ptm, v); }
void TMPEG2_Nav_Pack::SetVobVideoEndPtm(uint32_t v) { ByteWriter(dsi_).put32(dsi::vob_v_e_e_ptm, v); }

void TMPEG2_Nav_Pack::SetNextVobu(uint32_t v) {
    ByteWriter w(dsi_);
    w.put32(dsi::next_vobu, v);
    // Only the no-VOBU value is replaced for next_video; a real address goes into both fields
    // unchanged.
    w.put32(dsi::next_video, v == kNoVobu ? kNoVideoPointer : v);
}

void TMPEG2_Nav_Pack::SetPrevVobu(uint32_t v) {
    ByteWriter w(dsi_);
    w.put32(dsi::prev_vobu, v);
    w.put32(dsi::prev_video, v == kNoVobu ? kNoVideoPointer : v);
}

void TMPEG2_Nav_Pack::SetFwda(int i, uint32_t v) {
    // Entries are 4 bytes: index 18 ends at byte 314, exactly where next_vobu begins.
    if (i >= 0 && i < kSearchIntervals) ByteWriter(dsi_).put32(dsi::fwda + 4 * size_t(i), v);
}

void TMPEG2_Nav_Pack::SetBwda(int i, uint32_t v) {
    if (i >= 0 && i < kSearchIntervals) ByteWriter(dsi_).put32(dsi::bwda + 4 * size_t(i), v);
}

void TMPEG2_Nav_Pack::SetAudioSync(int i, uint16_t v) {
    if (i >= 0 && i < kMaxAudioSync) ByteWriter(dsi_).put16(dsi::a_synca + 2 * size_t(i), v);
}

void TMPEG2_Nav_Pack::SetSubpictureSync(int i, uint32_t v) {
    if (i >= 0 && i < kMaxSubpictureSync) ByteWriter(dsi_).put32(dsi::sp_synca + 4 * size_t(i), v);
}

void TMPEG2_Nav_Pack::SetHighlight(uint32_t startPtm, int buttonCount, std::span<const uint8_t, 24> colourTable) {
    ByteWriter w(pci_);
    w.put16(pci::hli_ss, 0x0001);
    w.put32(pci::hli_s_ptm, startPtm);
    w.put32(pci::hli_e_ptm, 0xFFFFFFFF);
    w.put32(pci::btn_se_e_ptm, 0xFFFFFFFF);
    w.put16(pci::btn_md, 0x1000); // one button group, display type 0
    w.put8(pci::btn_ofn, 0);
    w.put8(pci::btn_ns, uint8_t(buttonCount));
    w.put8(pci::nsl_btn_ns, uint8_t(buttonCount));
    w.put8(pci::fosl_btnn, 0);
    w.put8(pci::foac_btnn, 0);
    // The 24-byte colour table fills bytes 118 to 141, ending where the button table at 142
    // begins.
    w.putBytes(pci::btn_colit, colourTable);
}

void TMPEG2_Nav_Pack::SetButton(int index, const TNavButton& b) {
    if (index < 0 || index >= kMaxButtons) return;
    ByteWriter w(pci_);
    // Each entry is 18 bytes: two 24-bit words, four neighbour bytes and the 8-byte command. 36
    // entries end at byte 790 of the 979-byte PCI.
    const size_t at = pci::btni + pci::btni_size * size_t(index);
    // Colour group in bits 22-23, X start in bits 12-21, X end in bits 0-9; bits 10-11 stay zero.
    w.put24(at, uint32_t(b.ColourGroup & 3) << 22 | uint32_t(b.XStart & 0x3FF) << 12 | uint32_t(b.XEnd & 0x3FF));
    w.put24(at + 3, uint32_t(b.AutoAction ? 1 : 0) << 22 | uint32_t(b.YStart & 0x3FF) << 12 |
                        uint32_t(b.YEnd & 0x3FF));
    w.put8(at + 6, uint8_t(b.Up & 0x3F));
    w.put8(at + 7, uint8_t(b.Down & 0x3F));
    w.put8(at + 8, uint8_t(b.Left & 0x3F));
    w.put8(at + 9, uint8_t(b.Right & 0x3F));
    w.putBytes(at + 10, b.Command);
}

int TMPEG2_Nav_Pack::WriteNavPackets(std::span<uint8_t> dest) const {
    ByteWriter w(dest);
    // dest starts at sector byte 38, so the DSI packet lies 986 bytes in: 7 PCI packet header
    // bytes plus 979 PCI bytes.
    const size_t dsiPacket = kDsiPacketOffset - kPciPacketOffset;
    w.put32(0, 0x000001BF);
    // The length counts the substream byte plus the payload: 980 here, 1018 for the DSI.
    w.put16(4, uint16_t(kPciSize + 1));
    w.put8(6, 0x00);
    w.putBytes(7, pci_);
    w.put32(dsiPacket, 0x000001BF);
    w.put16(dsiPacket + 4, uint16_t(kDsiSize + 1));
    w.put8(dsiPacket + 6, 0x01);
    w.putBytes(dsiPacket + 7, dsi_);
    // The DSI ends at 986 + 7 + 1017 = 2010, which with the caller's 38 bytes fills the 2048-byte
    // sector.
    return kNavPacketsSize;
}

} // namespace kavori
