#pragma once
// The jumps of the DVD virtual machine's commands (program chain pre-, post-
// and cell commands, menu buttons): each target (title, chapter, menu,
// program chain, program, cell) must exist on the disc.
#include <string>
#include <vector>

#include "check/CheckReport.h"
#include "check/IfoTables.h"

namespace kavori::check {

// Where a command runs.
struct TNavDomain {
    enum TKind { firstPlay, vmgMenu, vtsMenu, title } Kind = firstPlay;
    int TitleSet = 0;                     // vtsMenu, title
    int VtsTitle = 0;                     // title: the title set's title the program chain plays (0 unknown)
    const std::vector<TPgc>* Pgcs = nullptr; // the domain's program chains (a menu's language unit)
    const TPgc* Pgc = nullptr;            // the program chain the command belongs to (null for a button)
};

// What a command may jump to.
struct TNavDisc {
    std::vector<TTitleEntry> Titles;          // the disc's titles
    const std::vector<TPgc>* VmgMenuPgcs = nullptr;
    std::vector<const TIfo*> Sets;            // title sets 1..n
};

// Checks one command; `where` names it, `commandCount` is the number of
// commands of its program chain (for Goto lines; 0 for a button).
void CheckNavCommand(const TNavCmd& command, const TNavDomain& domain, const TNavDisc& disc, const std::string& where,
                     size_t commandCount, TCheckReport& report);

} // namespace kavori::check
