/*
 * Checks one DVD virtual machine command against the disc's tables. It splits the eight command
 * bytes into a group and an operation, then looks up the target the command names: the calling
 * domain's program chains, its title set's chapter table, the disc's title list, or the menus of
 * the manager and of the title sets. Each target that lies outside what exists is reported as an
 * error under "command target". Commands of other groups and operations pass without a check.
 */
#include "check/NavCommands.h"

namespace kavori::check {

namespace {

// Command groups (the top three bits of the first byte) and their operations.
constexpr int kGroupSpecial = 0, kGroupLinkJump = 1;
constexpr uint8_t kJumpFlag = 0x10; // in the first byte: the jump and call half of group 1
constexpr int kGoto = 1;
constexpr int kLinkPgcn = 4, kLinkPttn = 5, kLinkPgn = 6, kLinkCn = 7;
constexpr int kJumpTt = 2, kJumpVtsTt = 3, kJumpVtsPtt = 5, kJumpSs = 6, kCallSs = 8;
// The target domain of JumpSS / CallSS (the top two bits of byte 5).
constexpr int kToVmgMenu = 1, kToVtsMenu = 2, kToVmgPgc = 3; // 0: first play, always there
constexpr int kTitleMenu = 2;

// The same player consequence is attached to every finding of this file.
const char* const kPlayer = "the player ignores the command or stops: the button or the end of playback leads nowhere";

// A menu exists when some program chain of the list has bit 0x80 set in EntryId and its low four
// bits equal the menu number. A null list holds no menu.
bool hasMenu(const std::vector<TPgc>* pgcs, int menu) {
    if (!pgcs) return false;
    for (const TPgc& p : *pgcs)
        if ((p.EntryId & 0x80) && (p.EntryId & 0x0F) == menu) return true;
    return false;
}

// Only the first language unit's program chains are looked at. A missing IFO, or one without menu
// language units, yields null, which hasMenu treats as having no menu.
const std::vector<TPgc>* menusOf(const TIfo* ifo) {
    return ifo && !ifo->Menus.empty() ? &ifo->Menus.front().Pgcs : nullptr;
}

std::string menuName(int menu) {
    switch (menu) {
    case 2: return "title menu";
    case 3: return "root menu";
    case 4: return "subpicture menu";
    case 5: return "audio menu";
    case 6: return "angle menu";
    case 7: return "chapter menu";
    // Numbers without a name are shown as they are, e.g. 8 gives "menu 8".
    default: return "menu " + std::to_string(menu);
    }
}

} // namespace

void CheckNavCommand(const TNavCmd& c, const TNavDomain& d, const TNavDisc& disc, const std::string& where,
                     size_t commandCount, TCheckReport& report) {
    auto bad = [&](const std::string& what) { report.Add(TSeverity::error, "command target", where, what, kPlayer); };
    // Group is the top three bits of byte 0 and op the low four bits of byte 1. For example c[0] =
    // 0x30 and c[1] = 0x06 give group 1 with the jump flag set, which is JumpSS.
    const int group = c[0] >> 5;
    const int op = c[1] & 0x0F;
    // TitleSet counts from 1, so 2 on a disc with three sets picks Sets[1]. Zero, as in first play
    // and the manager menus, or a number past the list, leaves set null, and the checks that need
    // a title set are skipped.
    const TIfo* set = d.TitleSet >= 1 && d.TitleSet <= int(disc.Sets.size()) ? disc.Sets[size_t(d.TitleSet - 1)] : nullptr;
    if (group == kGroupSpecial) {
        // The Goto line is byte 7, counted from 1 within the program chain's commands. Buttons
        // pass commandCount 0, so their Goto lines are not checked.
        if (op == kGoto && commandCount > 0 && (c[7] < 1 || c[7] > commandCount))
            bad("Goto line " + std::to_string(c[7]) + " of " + std::to_string(commandCount) + " commands");
        return;
    }
    if (group != kGroupLinkJump) return;
    // The title number is the low seven bits of byte 5; only the jump operations use it.
    const int title = c[5] & 0x7F;
    if (!(c[0] & kJumpFlag)) {
        // Links within the domain.
        const int pgcn = (c[6] << 8 | c[7]) & 0x7FFF;
        if (op == kLinkPgcn) {
            const size_t count = d.Pgcs ? d.Pgcs->size() : 0;
            if (pgcn < 1 || size_t(pgcn) > count)
                bad("LinkPGCN " + std::to_string(pgcn) + ": the domain has " + std::to_string(count) + " program chains");
        } else if (op == kLinkPttn && d.Kind == TNavDomain::title && set && d.VtsTitle > 0 &&
                   size_t(d.VtsTitle) <= set->Chapters.size()) {
            // This branch is reached only in the title domain, with a known VtsTitle inside the
            // set's chapter table. The chapter is the low ten bits of bytes 6 and 7.
            const int ptt = (c[6] << 8 | c[7]) & 0x3FF;
            const size_t chapters = set->Chapters[size_t(d.VtsTitle - 1)].size();
            if (ptt < 1 || size_t(ptt) > chapters)
                bad("LinkPTTN " + std::to_string(ptt) + ": the title has " + std::to_string(chapters) + " chapters");
        } else if (op == kLinkPgn && d.Pgc) {
            // LinkPGN and LinkCN need the command's own program chain, so button commands, whose
            // Pgc is null, are not checked here.
            const int pgn = c[7] & 0x7F;
            if (pgn < 1 || pgn > d.Pgc->Programs)
                bad("LinkPGN " + std::to_string(pgn) + ": the program chain has " + std::to_string(d.Pgc->Programs) +
                    " programs");
        } else if (op == kLinkCn && d.Pgc) {
            if (c[7] < 1 || c[7] > d.Pgc->Cells)
                bad("LinkCN " + std::to_string(c[7]) + ": the program chain has " + std::to_string(d.Pgc->Cells) +
                    " cells");
        }
        return;
    }
    switch (op) {
    case kJumpTt:
        // JumpTT counts titles across the whole disc, from 1 to the size of disc.Titles.
        if (title < 1 || size_t(title) > disc.Titles.size())
            bad("JumpTT " + std::to_string(title) + ": the disc has " + std::to_string(disc.Titles.size()) + " titles");
        break;
    case kJumpVtsTt:
    case kJumpVtsPtt:
        // Without a title set, as in first play or the manager menus, neither JumpVTS_TT nor
        // JumpVTS_PTT is checked.
        if (set && (title < 1 || size_t(title) > set->Chapters.size())) {
            bad("a jump to title " + std::to_string(title) + " of a title set with " +
                std::to_string(set->Chapters.size()));
        } else if (set && op == kJumpVtsPtt) {
            const int ptt = (c[2] << 8 | c[3]) & 0x3FF;
            // This branch runs only after the title was found within 1..Chapters.size(), so title
            // - 1 names an existing entry. The chapter comes from bytes 2 and 3.
            const size_t chapters = set->Chapters[size_t(title - 1)].size();
            if (ptt < 1 || size_t(ptt) > chapters)
                bad("JumpVTS_PTT to chapter " + std::to_string(ptt) + " of a title with " + std::to_string(chapters));
        }
        break;
    case kJumpSs:
    case kCallSs: {
        const char* name = op == kJumpSs ? "JumpSS" : "CallSS";
        // The domain is the top two bits of byte 5 and the menu the low four bits. For example,
        // 0x83 gives the title set menus and the root menu.
        const int to = c[5] >> 6;
        const int menu = c[5] & 0x0F;
        if (to == kToVmgMenu) {
            // Of the manager's menus only the title menu passes, and only if the manager's menu
            // program chains include a title menu entry.
            if (menu != kTitleMenu || !hasMenu(disc.VmgMenuPgcs, menu))
                bad(std::string(name) + " to the manager's " + menuName(menu) + ", which the disc does not have");
        } else if (to == kToVtsMenu) {
            const TIfo* target = set;
            int number = d.TitleSet;
            // JumpSS names the title set in byte 4. CallSS keeps the calling domain's own title
            // set.
            if (op == kJumpSs) {
                number = c[4];
                target = number >= 1 && number <= int(disc.Sets.size()) ? disc.Sets[size_t(number - 1)] : nullptr;
            }
            if (!target)
                bad(std::string(name) + " to the menus of title set " + std::to_string(number) + ", which does not exist");
            else if (!hasMenu(menusOf(target), menu))
                bad(std::string(name) + " to the " + menuName(menu) + " of title set " + std::to_string(number) +
                    ", which it does not have");
        } else if (to == kToVmgPgc) {
            // The manager's program chain number takes 15 bits from bytes 2 and 3. A missing
            // manager menu list counts as 0 chains.
            const int pgcn = (c[2] << 8 | c[3]) & 0x7FFF;
            const size_t count = disc.VmgMenuPgcs ? disc.VmgMenuPgcs->size() : 0;
            if (pgcn < 1 || size_t(pgcn) > count)
                bad(std::string(name) + " to manager menu program chain " + std::to_string(pgcn) + " of " +
                    std::to_string(count));
        }
        break;
    }
    // Domain 0, first play, and all other operations are accepted unchecked.
    default: break;
    }
}

} // namespace kavori::check
