/*
 * Packs each builder's operands into the 8-byte command array, splitting 16-bit values into a high
 * byte followed by a low byte. Byte 0 holds the command group, or the set code ORed with the
 * operation. Byte 1 holds the compare code in its upper nibble, ORed with the sub-operation in the
 * lower nibble. For example, CmdJumpTT(1) yields {0x30, 0x02, 0, 0, 0, 1, 0, 0}, the same bytes as
 * kDefaultPgcCommand.
 */
#include "dvd/ifo/NavCommand.h"

namespace kavori {

namespace {

// For example, Hi(0x1234) is 0x12 and Lo(0x1234) is 0x34.
constexpr uint8_t Hi(uint16_t v) { return uint8_t(v >> 8); }
constexpr uint8_t Lo(uint16_t v) { return uint8_t(v); }

// Byte 5 of a JumpSS/CallSS command: target domain "video manager menu, PGC by number".
constexpr uint8_t kVmgmPgcDomain = 0xC0;

// Command groups and sub-operations (byte 0 and the low nibble of byte 1).
constexpr uint8_t kGroupLink = 0x20;        // link instructions
constexpr uint8_t kGroupJump = 0x30;        // jump / call instructions
constexpr uint8_t kSetSystemHighlight = 0x46; // SetHL_BTNN, register operand
constexpr uint8_t kSetSystemGprmMode = 0x53;  // SetGPRMMD, immediate operand
constexpr uint8_t kSetRegister = 0x60;      // set GPRM from a register
constexpr uint8_t kSetImmediate = 0x70;     // set GPRM from an immediate value

constexpr uint8_t kLinkPgcn = 0x04;
constexpr uint8_t kCompareImmediate = 0x80;
constexpr uint8_t kJumpTT = 0x02;
constexpr uint8_t kJumpSS = 0x06;
constexpr uint8_t kCallSS = 0x08;

// The enum value is moved into the upper nibble: cmpEqual (2) becomes 0x20 and cmpGreaterOrEqual
// (4) becomes 0x40.
constexpr uint8_t Cmp(TNavCompare cmp) { return uint8_t(cmp << 4); }

} // namespace

TNavCommand CmdSetGprm(uint16_t value, uint8_t gprm, TNavSetOp op) {
    // For example, CmdSetGprm(1024, 15, opMultiply) gives {0x75, 0, 0, 15, 0x04, 0x00, 0, 0}.
    return {uint8_t(kSetImmediate | op), 0, 0, gprm, Hi(value), Lo(value), 0, 0};
}

TNavCommand CmdSetGprmFromRegister(uint8_t source, uint8_t gprm, TNavSetOp op) {
    // The source register goes in byte 5. Copying SPRM4 (0x84) into GPRM0 gives {0x61, 0, 0, 0, 0,
    // 0x84, 0, 0}.
    return {uint8_t(kSetRegister | op), 0, 0, gprm, 0, source, 0, 0};
}

TNavCommand CmdSetGprmMode(uint8_t gprm, uint16_t value, bool counter, TNavCompare cmp, uint8_t r1, uint8_t r2) {
    // Only the low 4 bits of gprm are kept. Counter mode sets bit 7 of the same byte.
    return {kSetSystemGprmMode, Cmp(cmp), Hi(value), Lo(value), 0, uint8_t((gprm & 15) | (counter ? 0x80 : 0)), r1,
            r2};
}

TNavCommand CmdCallSSVmgmPgc(uint16_t pgc, uint8_t resumeCell, TNavCompare cmp, uint8_t r1, uint8_t r2) {
    // Byte 4 is the cell to resume at, byte 5 the target domain, and bytes 6 and 7 the compared
    // registers.
    return {kGroupJump, uint8_t(Cmp(cmp) | kCallSS), Hi(pgc), Lo(pgc), resumeCell, kVmgmPgcDomain, r1, r2};
}

TNavCommand CmdJumpSSVmgmPgc(uint16_t pgc, TNavCompare cmp, uint8_t r1, uint8_t r2) {
    return {kGroupJump, uint8_t(Cmp(cmp) | kJumpSS), Hi(pgc), Lo(pgc), 0, kVmgmPgcDomain, r1, r2};
}

TNavCommand CmdJumpTT(uint8_t title, TNavCompare cmp, uint8_t r1, uint8_t r2) {
    return {kGroupJump, uint8_t(Cmp(cmp) | kJumpTT), 0, 0, 0, title, r1, r2};
}

TNavCommand CmdLinkPgcn(uint16_t pgc, TNavCompare cmp, uint8_t r1, uint8_t r2) {
    // Link commands lay out their operands differently from jump commands: the registers go in
    // bytes 3 and 5, and the chain number in bytes 6 and 7.
    return {kGroupLink, uint8_t(Cmp(cmp) | kLinkPgcn), 0, r1, 0, r2, Hi(pgc), Lo(pgc)};
}

TNavCommand CmdLinkPgcnIf(uint16_t pgc, uint16_t value, uint8_t gprm, TNavCompare cmp) {
    // For example, CmdLinkPgcnIf(5, 1, 1, cmpGreaterOrEqual) gives byte 1 = 0x40 | 0x80 | 0x04 =
    // 0xC4, so the command is {0x20, 0xC4, 0, 1, 0, 1, 0, 5}.
    return {kGroupLink, uint8_t(Cmp(cmp) | kCompareImmediate | kLinkPgcn), 0, gprm, Hi(value), Lo(value), Hi(pgc),
            Lo(pgc)};
}

TNavCommand CmdSetHighlightButton(uint8_t gprm, TNavCompare cmp, uint8_t r1, uint8_t r2) {
    return {kSetSystemHighlight, Cmp(cmp), 0, 0, 0, gprm, r1, r2};
}

} // namespace kavori
