#pragma once
// The disc's playback program: which commands go into the first-play chain,
// the manager menu's chains, every title chain, the title-set root menu and
// the menu buttons, for n titles.
//
// Manager menu chains: PGC 1 is the menu (highlights the button after the
// title last played), PGC 1 + m plays title m, PGC n + 2 continues with the
// next title when GPRM1 >= 1 and shows the menu otherwise, PGC n + 3 goes on
// with the title after the one in GPRM0 (title 1 after the last).
// Registers: GPRM0 the title last started, GPRM1 continuous play, GPRM2 the
// third switch, GPRM3 1 while a title plays, GPRM15 scratch.
#include <vector>

#include "dvd/ifo/IfoParametersContext.h"
#include "dvd/ifo/NavCommand.h"

namespace kavori {

using TNavCommands = std::vector<TNavCommand>;

TNavCommands FirstPlayPreCommands(const TIfoParametersContext& params);
// Number of program chains in the manager menu's language unit.
inline int ManagerMenuPgcCount(int titles) { return titles + 3; }
// Pre-commands of manager menu PGC `pgc` (1-based) for `titles` titles.
TNavCommands ManagerMenuPreCommands(int pgc, int titles);
TNavCommands TitlePreCommands();
TNavCommands TitlePostCommands(int titles, const TIfoParametersContext& params);
TNavCommands TitleSetRootMenuPreCommands();
// Command of menu button i (from 0): plays title i + 1.
TNavCommand MenuButtonCommand(int button);

} // namespace kavori
