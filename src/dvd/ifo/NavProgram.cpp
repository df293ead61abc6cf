#include "dvd/ifo/NavProgram.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

namespace {
constexpr uint8_t kGprmTitle = 0;       // title last started
constexpr uint8_t kGprmContinuous = 1;  // continuous play switch
constexpr uint8_t kGprmFlag2 = 2;       // third switch
constexpr uint8_t kGprmPlaying = 3;     // 1 while a title plays
constexpr uint8_t kGprmScratch = 15;
constexpr uint16_t kButtonStep = 1024;  // SetHL_BTNN takes the button number times 1024
} // namespace

TNavCommands FirstPlayPreCommands(const TIfoParametersContext& params) {
    return {
        CmdSetGprmMode(kGprmTitle, 0),
        CmdSetGprmMode(kGprmContinuous, params.ContinuousPlay ? 1 : 0),
        CmdSetGprmMode(kGprmFlag2, params.Gprm2Flag ? 1 : 0),
        CmdJumpSSVmgmPgc(params.AutoStart ? 2 : 1),
    };
}

TNavCommands ManagerMenuPreCommands(int pgc, int titles) {
    const int n = titles;
    KAVORI_CHECK(n >= 1 && n <= 99 && pgc >= 1 && pgc <= ManagerMenuPgcCount(n), "manager menu commands", "titles", n,
                 "program chain", pgc);
    if (pgc == 1) {
        // Highlight button (GPRM0 mod n) + 1: the one after the title last played.
        return {
            CmdSetGprmFromRegister(kGprmTitle, kGprmScratch, opMove),
            CmdSetGprm(uint16_t(n), kGprmScratch, opModulo),
            CmdSetGprm(1, kGprmScratch, opAdd),
            CmdSetGprm(kButtonStep, kGprmScratch, opMultiply),
            CmdSetHighlightButton(kGprmScratch),
        };
    }
    if (pgc <= n + 1) return {CmdJumpTT(uint8_t(pgc - 1))};
    if (pgc == n + 2)
        return {CmdLinkPgcnIf(uint16_t(n + 3), 1, kGprmContinuous, cmpGreaterOrEqual), CmdLinkPgcn(1)};
    // pgc == n + 3: after title m the chain that plays title m + 1; after the last, title 1.
    TNavCommands cmds;
    for (int m = 1; m <= n - 1; ++m) cmds.push_back(CmdLinkPgcnIf(uint16_t(m + 2), uint16_t(m), kGprmTitle, cmpEqual));
    cmds.push_back(CmdLinkPgcn(2));
    return cmds;
}

TNavCommands TitlePreCommands() {
    return {CmdSetGprm(1, kGprmPlaying, opMove), CmdSetGprmFromRegister(kRegisterSprm4, kGprmTitle, opMove)};
}

TNavCommands TitlePostCommands(int titles, const TIfoParametersContext& params) {
    const int target = params.ContinuousPlay ? titles + 3 : titles + 2;
    return {CmdSetGprm(0, kGprmPlaying, opMove), CmdCallSSVmgmPgc(uint16_t(target), 1)};
}

TNavCommands TitleSetRootMenuPreCommands() { return {CmdJumpSSVmgmPgc(1)}; }

TNavCommand MenuButtonCommand(int button) { return CmdJumpSSVmgmPgc(uint16_t(button + 2)); }

} // namespace kavori
