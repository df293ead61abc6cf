#pragma once
// Builders of the 8-byte DVD-Video navigation commands (virtual machine
// instructions, most significant byte first) that the disc's playback program
// is made of: pre- and post-commands of program chains and button commands.
//
// Registers: 0..15 are general parameters (GPRM); 0x80 + n is system parameter
// n (SPRM), e.g. 0x84 = SPRM4, the current title number.
#include <array>
#include <cstdint>

namespace kavori {

using TNavCommand = std::array<uint8_t, 8>;

// Compare codes (upper nibble of byte 1).
enum TNavCompare : uint8_t {
    cmpNone = 0,
    cmpEqual = 2,
    cmpGreaterOrEqual = 4,
};

// Set operations (low nibble of byte 0 of a set command).
enum TNavSetOp : uint8_t {
    opMove = 1,
    opAdd = 3,
    opMultiply = 5,
    opModulo = 7,
};

inline constexpr uint8_t kRegisterSprm4 = 0x84;  // current title number

// GPRM[gprm] op= immediate value.
TNavCommand CmdSetGprm(uint16_t value, uint8_t gprm, TNavSetOp op);
// GPRM[gprm] op= register source.
TNavCommand CmdSetGprmFromRegister(uint8_t source, uint8_t gprm, TNavSetOp op);
// SetGPRMMD: register mode (or counter mode) and immediate value.
TNavCommand CmdSetGprmMode(uint8_t gprm, uint16_t value, bool counter = false, TNavCompare cmp = cmpNone,
                           uint8_t r1 = 0, uint8_t r2 = 0);
// CallSS to a video manager menu program chain by number, resuming at resumeCell.
TNavCommand CmdCallSSVmgmPgc(uint16_t pgc, uint8_t resumeCell, TNavCompare cmp = cmpNone, uint8_t r1 = 0,
                             uint8_t r2 = 0);
// JumpSS to a video manager menu program chain by number.
TNavCommand CmdJumpSSVmgmPgc(uint16_t pgc, TNavCompare cmp = cmpNone, uint8_t r1 = 0, uint8_t r2 = 0);
// JumpTT to a title.
TNavCommand CmdJumpTT(uint8_t title, TNavCompare cmp = cmpNone, uint8_t r1 = 0, uint8_t r2 = 0);
// LinkPGCN, with an optional register-register compare.
TNavCommand CmdLinkPgcn(uint16_t pgc, TNavCompare cmp = cmpNone, uint8_t r1 = 0, uint8_t r2 = 0);
// if (GPRM[gprm] cmp value) LinkPGCN pgc.
TNavCommand CmdLinkPgcnIf(uint16_t pgc, uint16_t value, uint8_t gprm, TNavCompare cmp);
// SetHL_BTNN from a register (the button number is the value div 1024).
TNavCommand CmdSetHighlightButton(uint8_t gprm, TNavCompare cmp = cmpNone, uint8_t r1 = 0, uint8_t r2 = 0);

// First pre-command of a program chain before the writer sets its own: JumpTT 1.
inline constexpr TNavCommand kDefaultPgcCommand{0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

} // namespace kavori
