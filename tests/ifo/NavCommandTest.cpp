/*
 * Checks the 8-byte encodings of navigation commands against literal bytes. It also checks the
 * command lists that the program builders produce for first play, titles and the manager menu
 * chains, for given TIfoParametersContext switches and title counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dvd/ifo/NavProgram.h"
#include "ifo/TitleFixture.h"
#include "support/Error.h"

using namespace kavori;
using kavori::test::BytesEqual;

namespace {

// A command built by a helper, the 8 bytes it must equal, and a name for failure messages.
struct CommandCase {
    const char* name;
    TNavCommand command;
    TNavCommand expected;
};

TEST(NavCommand, Encodings) {
    // Helpers take the value or target first and the register next: CmdSetGprm(1024, 15, ...) is
    // GPRM15 *= 1024, and CmdLinkPgcnIf(5, 3, 0, ...) links PGC 5 when GPRM0 == 3. The counter
    // flag sets 0x80 in the register byte (0x82 for GPRM2). kDefaultPgcCommand encodes like JumpTT
    // 1, and MenuButtonCommand(0) like JumpSS VMGM PGC 2.
    const CommandCase cases[] = {
        {"GPRM15 *= 1024", CmdSetGprm(1024, 15, opMultiply), {0x75, 0x00, 0x00, 0x0F, 0x04, 0x00, 0x00, 0x00}},
        {"if GPRM0 == 3 LinkPGCN 5", CmdLinkPgcnIf(5, 3, 0, cmpEqual), {0x20, 0xA4, 0x00, 0x00, 0x00, 0x03, 0x00, 0x05}},
        {"CallSS VMGM PGC 7 cell 1", CmdCallSSVmgmPgc(7, 1), {0x30, 0x08, 0x00, 0x07, 0x01, 0xC0, 0x00, 0x00}},
        {"default first command", kDefaultPgcCommand, {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {"JumpTT 1", CmdJumpTT(1), {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {"JumpSS VMGM PGC 2", CmdJumpSSVmgmPgc(2), {0x30, 0x06, 0x00, 0x02, 0x00, 0xC0, 0x00, 0x00}},
        {"GPRM0 = SPRM4", CmdSetGprmFromRegister(0x84, 0, opMove), {0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00}},
        {"GPRM3 = 1", CmdSetGprm(1, 3, opMove), {0x71, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00}},
        {"GPRM1 = 1 register mode", CmdSetGprmMode(1, 1), {0x53, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}},
        {"GPRM2 counter", CmdSetGprmMode(2, 0x1234, true), {0x53, 0x00, 0x12, 0x34, 0x00, 0x82, 0x00, 0x00}},
        {"LinkPGCN 1", CmdLinkPgcn(1), {0x20, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"if GPRM1 >= 1 LinkPGCN 4", CmdLinkPgcnIf(4, 1, 1, cmpGreaterOrEqual),
         {0x20, 0xC4, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04}},
        {"SetHL_BTNN GPRM15", CmdSetHighlightButton(15), {0x46, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00}},
        {"button 0", MenuButtonCommand(0), {0x30, 0x06, 0x00, 0x02, 0x00, 0xC0, 0x00, 0x00}},
    };
    for (const auto& c : cases) EXPECT_TRUE(BytesEqual(c.command, c.expected)) << c.name;
}

TEST(NavProgram, FirstPlayFollowsTheSwitches) {
    const TIfoParametersContext defaults;
    EXPECT_EQ(FirstPlayPreCommands(defaults),
              (TNavCommands{CmdSetGprmMode(0, 0), CmdSetGprmMode(1, 1), CmdSetGprmMode(2, 1), CmdJumpSSVmgmPgc(2)}));
    TIfoParametersContext off;
    // All three switches go off together, so the test shows only their joint effect: GPRM1 and
    // GPRM2 get mode 0, and first play jumps to PGC 1 instead of 2.
    off.AutoStart = false;
    off.ContinuousPlay = false;
    off.Gprm2Flag = false;
    EXPECT_EQ(FirstPlayPreCommands(off),
              (TNavCommands{CmdSetGprmMode(0, 0), CmdSetGprmMode(1, 0), CmdSetGprmMode(2, 0), CmdJumpSSVmgmPgc(1)}));

    // The value comes first, so this sets GPRM3 to 0. With 3 the call goes to PGC 6, the last of
    // ManagerMenuPgcCount(3), by default and to PGC 5 with the switches off.
    EXPECT_EQ(TitlePostCommands(3, defaults), (TNavCommands{CmdSetGprm(0, 3, opMove), CmdCallSSVmgmPgc(6, 1)}));
    EXPECT_EQ(TitlePostCommands(3, off), (TNavCommands{CmdSetGprm(0, 3, opMove), CmdCallSSVmgmPgc(5, 1)}));
    // GPRM3 = 1, then GPRM0 = SPRM4.
    EXPECT_EQ(TitlePreCommands(), (TNavCommands{CmdSetGprm(1, 3, opMove), CmdSetGprmFromRegister(0x84, 0, opMove)}));
    EXPECT_EQ(TitleSetRootMenuPreCommands(), (TNavCommands{CmdJumpSSVmgmPgc(1)}));
}

TEST(NavProgram, ManagerMenuChains) {
    // Three titles: menu, three title jumps, the decision chain and the next-title chain.
    ASSERT_EQ(ManagerMenuPgcCount(3), 6);
    // Worked: GPRM0 = 4 gives 4 mod 3 = 1, plus 1 = 2, times 1024 = 2048, which highlights button
    // 2.
    EXPECT_EQ(ManagerMenuPreCommands(1, 3),
              (TNavCommands{CmdSetGprmFromRegister(0, 15, opMove), CmdSetGprm(3, 15, opModulo),
                            CmdSetGprm(1, 15, opAdd), CmdSetGprm(1024, 15, opMultiply), CmdSetHighlightButton(15)}));
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(ManagerMenuPreCommands(1 + m, 3), (TNavCommands{CmdJumpTT(uint8_t(m))}));
    // PGC 5 goes to PGC 6 if GPRM1 >= 1, and otherwise back to menu PGC 1.
    EXPECT_EQ(ManagerMenuPreCommands(5, 3),
              (TNavCommands{CmdLinkPgcnIf(6, 1, 1, cmpGreaterOrEqual), CmdLinkPgcn(1)}));
    // PGC 6 follows GPRM0: 1 links PGC 3 (title 2), 2 links PGC 4 (title 3), and anything else
    // links PGC 2 (title 1).
    EXPECT_EQ(ManagerMenuPreCommands(6, 3),
              (TNavCommands{CmdLinkPgcnIf(3, 1, 0, cmpEqual), CmdLinkPgcnIf(4, 2, 0, cmpEqual), CmdLinkPgcn(2)}));

    // One title: GPRM15 mod 1 highlights button 1; the next-title chain only loops to title 1.
    EXPECT_EQ(ManagerMenuPreCommands(1, 1)[1], CmdSetGprm(1, 15, opModulo));
    EXPECT_EQ(ManagerMenuPreCommands(4, 1), (TNavCommands{CmdLinkPgcn(2)}));
    // One title gives only 4 chains, so PGC 5 is out of range.
    EXPECT_THROW(ManagerMenuPreCommands(5, 1), AssertionError);
}

} // namespace
