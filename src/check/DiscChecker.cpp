/*
 * Checks a DVD-Video folder or image and fills a TCheckResult whose report gathers every finding.
 * Run opens the source, checks file names and sizes, reads the manager IFO and each title set's
 * IFO with its backup, then checks the tables against each other, the file sizes and, for images,
 * the sectors where files lie. It then scans each VOB set (menus before titles) and compares the
 * navigation packs, streams and stamps with the tables; the button commands those scans collect
 * are checked last with the program chains' commands. TChecker's steps share its members and
 * depend on the order Run calls them in.
 */
#include "check/DiscChecker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "check/DiscSource.h"
#include "check/IfoTables.h"
#include "check/NavCommands.h"
#include "check/VobScan.h"

namespace kavori::check {

namespace {

// VOB files above this size get the "vob size" error in checkFiles.
constexpr uint64_t kMaxVobBytes = uint64_t(1) << 30; // 1 GiB
// Cap passed to ReadAll for each IFO and BUP file: 64 MiB (67,108,864 bytes).
constexpr uint64_t kMaxIfoBytes = 64u << 20;
// Title VOB parts are looked up as VTS_nn_1.VOB to VTS_nn_9.VOB.
constexpr int kMaxTitleVobs = 9;
// A link whose offset equals this is treated as no link; kLinkMask keeps the low 30 bits of a link
// field as the sector offset.
constexpr uint32_t kNoLink = 0x3FFFFFFF;
constexpr uint32_t kLinkMask = 0x3FFFFFFF;
// The 90 kHz clock of presentation stamps: ticks in one second.
constexpr double kTicks = 90000;
constexpr double kMaxVideoRate = 9800000;     // bits a second
// 232 KiB in bits (1,900,544): the slack checkPeakRate grants on top of the rate over a window.
constexpr double kVideoBufferBits = 232 * 1024 * 8;

// Player text shared by the table-consistency findings.
const char* const kTablePlayer = "a player reads garbage there and refuses the disc or hangs";

// Part 0 names the IFO, BUP or menu VOB and parts 1 to 9 the title VOBs: vtsName(3, 0, "IFO")
// gives "VTS_03_0.IFO".
std::string vtsName(int vts, int part, const char* ext) {
    char name[16];
    std::snprintf(name, sizeof name, "VTS_%02d_%d.%s", vts, part, ext);
    return name;
}

// An audio stream by its stream or substream id: "AC-3 stream 1".
std::string audioName(int key) {
    // The low three bits give the stream number counted from 1, and the ranges are tested from the
    // top: 0xC2 gives "MPEG audio stream 3", 0x89 "DTS stream 2", and any key below 0x88 is named
    // AC-3.
    const int n = (key & 7) + 1;
    if (key >= 0xC0) return "MPEG audio stream " + std::to_string(n);
    if (key >= 0xA0) return "LPCM stream " + std::to_string(n);
    if (key >= 0x88) return "DTS stream " + std::to_string(n);
    return "AC-3 stream " + std::to_string(n);
}

// 90 ticks make a millisecond, rounded to the nearest: 4,500 ticks give "50 ms".
std::string ms(double ticks) { return std::to_string(int64_t(std::llround(ticks / 90))) + " ms"; }

std::string clock(double ticks) {
    char text[32];
    // Negative times clamp to 0; 5,400,000 ticks are 60 s and print as "0:01:00.00".
    const double s = std::max(0.0, ticks / kTicks);
    std::snprintf(text, sizeof text, "%d:%02d:%05.2f", int(s / 3600), int(std::fmod(s, 3600) / 60), std::fmod(s, 60));
    return text;
}

// Rounds up, so a partial last sector counts: 2,049 bytes give 2 sectors; a null file gives 0.
uint64_t sectorsOf(const TDiscFile* f) { return f ? (f->Size + kSector - 1) / kSector : 0; }

// A cell of a VOB set and the words that name it.
struct TCellPlace {
    // Sectors relative to the start of the VOB set, both ends included, as the lookups in scanSet
    // and places test them.
    uint32_t First = 0, Last = 0;
    std::string Name; // "title 1, cell 2"
};

// Holds the state of one check; Run is called once. sets_ must be filled before the table checks,
// and the scans fill the button lists that checkCommands reads.
class TChecker {
public:
    TChecker(const std::filesystem::path& path, const TCheckOptions& options, TCheckResult& result)
        : path_(path), options_(options), result_(result), report_(result.Report) {}

    void Run();

private:
    // One VTS_nn set. The file pointers point into the source's file list and are null when the
    // file is absent; TitleVobs holds only the parts found, in part order.
    struct TTitleSet {
        int Number = 0;
        TIfo Ifo;
        const TDiscFile* IfoFile = nullptr;
        const TDiscFile* MenuVob = nullptr;
        std::vector<const TDiscFile*> TitleVobs;
    };

    void add(TSeverity s, const std::string& kind, const std::string& where, const std::string& what,
             const std::string& player) {
        report_.Add(s, kind, where, what, player);
    }
    std::optional<TIfo> readIfoPair(const std::string& ifoName, const std::string& bupName, bool vmg);
    void checkFiles();
    void checkVmgTables();
    void checkTitleSetTables(TTitleSet& vts);
    void checkPgc(const TPgc& pgc, const std::vector<TCellAddress>& cells, bool title);
    void checkImagePlaces();
    void checkLanguages(const TTitleSet& vts);
    void checkCommands();
    void scanSets();
    TVobSetScan scanSet(const std::string& name, const std::vector<const TDiscFile*>& files,
                        const std::vector<TCellPlace>& places, bool menu, const TIfo& ifo);
    void checkNavLinks(const TVobSetScan& scan, const std::function<std::string(uint32_t)>& where);
    void checkCellsAgainstNav(const TVobSetScan& scan, const std::vector<TCellAddress>& cadt,
                              const std::vector<const TPgc*>& pgcs, const std::vector<uint32_t>& admap,
                              bool haveAdmap, const std::string& setName, const std::function<std::string(uint32_t)>& where,
                              bool titles);
    void checkStreams(const TTitleSet& vts, const TVobSetScan& scan, const std::string& setName);
    void checkVideo(const TVideoAttributes& declared, const TVobSetScan& scan, const std::string& setName);
    void checkStartStamps(const TTitleSet& vts, const TVobSetScan& scan);
    void checkPeakRate(const TVobSetScan& scan, const std::function<std::string(uint32_t)>& where);
    std::vector<TCellPlace> places(const std::vector<TPgc>& pgcs, const std::vector<TCellAddress>& cadt,
                                   const std::string& kind, const TIfo* vts);
    // Reports VOB bytes read so far against totalBytes_, which scanSets sums before the first
    // scan.
    void progress() {
        if (options_.OnProgress) options_.OnProgress(bytesRead_.load(), totalBytes_);
    }

    std::filesystem::path path_;
    const TCheckOptions& options_;
    TCheckResult& result_;
    TCheckReport& report_;
    std::unique_ptr<TDiscSource> source_;
    TIfo vmg_;
    const TDiscFile* vmgFile_ = nullptr;
    std::vector<TTitleSet> sets_;
    // Button commands met while scanning VIDEO_TS.VOB, checked in checkCommands.
    std::vector<TButtonCommand> vmgButtons_;
    // Button commands of each title set's menu VOB, keyed by the title set number.
    std::map<int, std::vector<TButtonCommand>> vtsButtons_;
    // The scan context gets a pointer to this counter; its final value becomes result_.BytesRead.
    std::atomic<uint64_t> bytesRead_{0};
    uint64_t totalBytes_ = 0;
};

// Returns the tables to use: the IFO's when it exists, else the backup's; the backup also wins
// when the IFO does not parse but the backup does. Returns nullopt only when both files are
// missing.
std::optional<TIfo> TChecker::readIfoPair(const std::string& ifoName, const std::string& bupName, bool vmg) {
    const TDiscFile* ifo = source_->Find(ifoName);
    const TDiscFile* bup = source_->Find(bupName);
    if (!ifo && !bup) {
        add(TSeverity::error, "missing ifo", ifoName, "the file and its backup " + bupName + " are missing",
            "a player cannot play this part of the disc");
        return std::nullopt;
    }
    std::vector<uint8_t> ifoBytes, bupBytes;
    if (ifo) ifoBytes = source_->ReadAll(*ifo, kMaxIfoBytes);
    if (bup) bupBytes = source_->ReadAll(*bup, kMaxIfoBytes);
    // A missing backup is only a warning; the IFO alone is still used.
    if (!bup)
        add(TSeverity::warning, "missing bup", bupName, "the backup of " + ifoName + " is missing",
            "a player that cannot read the IFO (a scratch) has nothing to fall back on; some players refuse the disc");
    // With the IFO missing, the backup is parsed straight into the report, so its findings keep
    // their severity.
    if (!ifo) {
        add(TSeverity::error, "missing ifo", ifoName, "the file is missing; only its backup is there",
            "players that do not fall back on the backup refuse the disc");
        return ReadIfo(bupBytes, bupName, vmg, report_);
    }
    TIfo parsed = ReadIfo(ifoBytes, ifoName, vmg, report_);
    // Byte-identical files need no second parse.
    if (bup && bupBytes != ifoBytes) {
        // at ends at the first differing byte, or at the shorter length when one file is a prefix
        // of the other.
        size_t at = 0;
        while (at < ifoBytes.size() && at < bupBytes.size() && ifoBytes[at] == bupBytes[at]) ++at;
        add(TSeverity::warning, "bup differs", bupName,
            "the backup differs from " + ifoName + " from byte " + std::to_string(at) + " (" +
                std::to_string(bupBytes.size()) + " and " + std::to_string(ifoBytes.size()) + " bytes)",
            "a player that falls back on the backup plays another disc than the one that reads the IFO");
        // The backup is parsed into a scratch report so its findings can be re-added under kind
        // "bup table", errors lowered to warnings, since the IFO is what players read first.
        TCheckReport scratch;
        const TIfo backup = ReadIfo(bupBytes, bupName, vmg, scratch);
        for (const TFinding& f : scratch.Findings())
            add(f.Severity == TSeverity::error ? TSeverity::warning : f.Severity, "bup table", f.Where, f.What,
                "the backup cannot stand in for the IFO");
        // A readable IFO is kept even though the backup differs.
        if (!parsed.Readable && backup.Readable) return backup;
    }
    return parsed;
}

void TChecker::checkFiles() {
    for (const auto& [name, file] : source_->Files()) {
        // The suffix test is case-sensitive: a file ending in ".vob" counts as neither a VOB nor a
        // table.
        const bool vob = name.size() > 4 && name.compare(name.size() - 4, 4, ".VOB") == 0;
        if (vob && file.Size > kMaxVobBytes)
            add(TSeverity::error, "vob size", name,
                "the file has " + std::to_string(file.Size) + " bytes, more than 1 GiB (1,073,741,824)",
                "players read at most 1 GiB of a VOB file: they stop or skip at that point");
        const bool table = name.size() > 4 && (name.compare(name.size() - 4, 4, ".IFO") == 0 ||
                                                name.compare(name.size() - 4, 4, ".BUP") == 0);
        // Only VOB, IFO and BUP files must be whole sectors; other files may have any size.
        if ((vob || table) && file.Size % kSector != 0)
            add(TSeverity::error, "partial sector", name,
                "the file's size (" + std::to_string(file.Size) + " bytes) is not a whole number of 2048-byte sectors",
                "the file is cut short; a player stops at its end");
        bool known = name == "VIDEO_TS.IFO" || name == "VIDEO_TS.BUP" || name == "VIDEO_TS.VOB";
        // Any 12-character name shaped VTS_dd_d counts as known, e.g. VTS_01_1.VOB or
        // VTS_01_0.BUP; only the prefix, digits and underscore are tested.
        if (name.size() == 12 && name.compare(0, 4, "VTS_") == 0 && std::isdigit((unsigned char)name[4]) &&
            std::isdigit((unsigned char)name[5]) && name[6] == '_' && std::isdigit((unsigned char)name[7]))
            known = true;
        if (!known) {
            // A longer VTS_ name ending in .VOB, such as the 13-character VTS_01_10.VOB, is taken
            // for a tenth or later title part.
            if (name.size() > 12 && name.compare(0, 4, "VTS_") == 0 && vob)
                add(TSeverity::error, "too many vobs", name,
                    "a title set has at most 9 title VOB files (VTS_nn_1.VOB to VTS_nn_9.VOB)",
                    "players do not read this file");
            else
                add(TSeverity::note, "stray file", name, "the file is no DVD-Video file", "players ignore it");
        }
    }
}

// Checks one program chain against itself and against the address table `cells`; `title` adds the
// checks that only title chains need: at least one cell and a total time matching the cells.
void TChecker::checkPgc(const TPgc& pgc, const std::vector<TCellAddress>& cells, bool title) {
    const std::string& w = pgc.Where;
    if (pgc.Programs > pgc.Cells)
        add(TSeverity::error, "counts", w,
            std::to_string(pgc.Programs) + " programs but only " + std::to_string(pgc.Cells) + " cells", kTablePlayer);
    if (title && pgc.Cells == 0) add(TSeverity::error, "counts", w, "a title's program chain without cells", kTablePlayer);
    for (size_t i = 0; i < pgc.ProgramMap.size(); ++i) {
        const int cell = pgc.ProgramMap[i];
        const int before = i ? pgc.ProgramMap[i - 1] : 0;
        // Program starts must begin at cell 1 and rise strictly within 1..Cells; a map 1, 3, 3
        // fails at program 3. The loop stops at the first bad entry, so one finding is made per
        // chain.
        if (cell < 1 || cell > pgc.Cells || cell <= before || (i == 0 && cell != 1)) {
            add(TSeverity::error, "counts", w,
                "program " + std::to_string(i + 1) + " starts at cell " + std::to_string(cell) + " of " +
                    std::to_string(pgc.Cells),
                "chapter jumps go to the wrong place or the player stops");
            break;
        }
    }
    int64_t sum = 0;
    for (size_t i = 0; i < pgc.CellList.size(); ++i) {
        const TCellPlayback& c = pgc.CellList[i];
        const std::string cw = w + " cell " + std::to_string(i + 1);
        // A rate of 0 passes only with a zero time.
        if (!c.Time.Valid || (c.Time.Rate == 0 && c.Time.Ticks() > 0))
            add(TSeverity::warning, "time code", cw, "the cell's playback time " + c.Time.Text() + " is no valid time",
                "players show a wrong time");
        sum += c.Time.Ticks();
        // The cell's sectors as the cell address table has them.
        bool found = false;
        // A cell may have several address entries; their lowest start and highest end must equal
        // the playback entry's First and Last.
        uint32_t first = UINT32_MAX, last = 0;
        for (const TCellAddress& a : cells)
            if (a.VobId == c.VobId && a.CellId == c.CellId) {
                found = true;
                first = std::min(first, a.Start);
                last = std::max(last, a.Last);
            }
        if (!found) {
            add(TSeverity::error, "cell address", cw,
                "VOB " + std::to_string(c.VobId) + " cell " + std::to_string(c.CellId) +
                    " is not in the cell address table",
                "a player cannot find the cell and stops");
        } else if (first != c.First || last != c.Last) {
            add(TSeverity::error, "cell address", cw,
                "the cell spans sectors " + std::to_string(c.First) + " to " + std::to_string(c.Last) +
                    "; the cell address table says " + std::to_string(first) + " to " + std::to_string(last),
                "players that use one table or the other play different sectors");
        }
        // The last VOBU must start inside the cell: First <= LastVobuStart <= Last.
        if (c.First > c.LastVobuStart || c.LastVobuStart > c.Last)
            add(TSeverity::error, "cell address", cw,
                "the cell's first sector " + std::to_string(c.First) + ", last VOBU " +
                    std::to_string(c.LastVobuStart) + " and last sector " + std::to_string(c.Last) + " are out of order",
                "a player cannot play the cell");
    }
    if (title && !pgc.CellList.empty()) {
        // One frame in ticks: 3,003 at rate 30 (29.97 fps), else 3,600 (25 fps). Each cell time
        // may round by up to a frame, so the sum may differ by a frame per cell: four cells at 25
        // fps allow 14,400 ticks.
        const int frame = pgc.Time.Rate == 30 ? 3003 : 3600;
        const int64_t diff = std::llabs(sum - pgc.Time.Ticks());
        if (diff > int64_t(frame) * int64_t(pgc.CellList.size()))
            add(TSeverity::warning, "pgc time", w,
                "the program chain's time " + pgc.Time.Text() + " is not the sum of its cells' times (" + clock(sum) + ")",
                "players show a wrong length and time");
    }
}

void TChecker::checkVmgTables() {
    // First play is checked with an empty address table, so any cell it lists is reported as
    // missing from it.
    if (vmg_.FirstPlay) checkPgc(*vmg_.FirstPlay, {}, false);
    for (const TMenuLanguageUnit& lu : vmg_.Menus)
        for (const TPgc& pgc : lu.Pgcs) checkPgc(pgc, vmg_.MenuCells, false);
    const TDiscFile* menu = source_->Find("VIDEO_TS.VOB");
    // The IFO fills sectors 0 to IfoLastSector, so the menu VOB must start right after:
    // IfoLastSector 15 means sector 16.
    const uint64_t ifoSectors = uint64_t(vmg_.IfoLastSector) + 1;
    // A declared menu start of 0 is not compared.
    if (menu && vmg_.MenuVobs != 0 && vmg_.MenuVobs != ifoSectors)
        add(TSeverity::error, "set layout", "VIDEO_TS.IFO",
            "the menu VOB is said to start at sector " + std::to_string(vmg_.MenuVobs) + "; it follows the IFO at " +
                std::to_string(ifoSectors),
            "a player reads the menu from the wrong sectors");
    // Menu cells without the menu VOB make the menu unplayable.
    if (!menu && !vmg_.MenuCells.empty())
        add(TSeverity::error, "missing vob", "VIDEO_TS.VOB", "the IFO has menu cells but there is no VIDEO_TS.VOB",
            "the menu cannot be shown");
    // IFO, then menu VOB, then the backup, which is as large as the IFO: a 16-sector IFO and a
    // 100-sector menu give 132 sectors, so LastSector should be 131.
    const uint64_t setSectors = ifoSectors * 2 + sectorsOf(menu);
    if (uint64_t(vmg_.LastSector) + 1 != setSectors)
        add(TSeverity::note, "set layout", "VIDEO_TS.IFO",
            "the manager's last sector is " + std::to_string(vmg_.LastSector) + "; its files end at sector " +
                std::to_string(setSectors - 1),
            "the image must leave that room before the first title set (genisoimage -dvd-video does)");
    for (size_t t = 0; t < vmg_.Titles.size(); ++t) {
        const TTitleEntry& e = vmg_.Titles[t];
        const std::string w = "VIDEO_TS.IFO title " + std::to_string(t + 1);
        // TitleSet is 1-based and indexes sets_, which Run fills with one entry for every set
        // number.
        if (e.TitleSet < 1 || e.TitleSet > int(sets_.size())) {
            add(TSeverity::error, "counts", w, "the title is in title set " + std::to_string(e.TitleSet) + " of " +
                                                   std::to_string(sets_.size()),
                "a player cannot play the title");
            continue;
        }
        const TIfo& vts = sets_[size_t(e.TitleSet - 1)].Ifo;
        // Entries pointing at an unreadable set are not compared any further.
        if (!vts.Readable) continue;
        if (e.VtsTitle < 1 || e.VtsTitle > int(vts.Chapters.size())) {
            add(TSeverity::error, "counts", w,
                "the title is title " + std::to_string(e.VtsTitle) + " of its title set, which has " +
                    std::to_string(vts.Chapters.size()),
                "a player cannot play the title");
            continue;
        }
        // Chapters holds one list per title of the set; VtsTitle is 1-based.
        const size_t chapters = vts.Chapters[size_t(e.VtsTitle - 1)].size();
        if (size_t(e.Chapters) != chapters)
            add(TSeverity::error, "counts", w,
                "the title table counts " + std::to_string(e.Chapters) + " chapters, the title set " +
                    std::to_string(chapters),
                "chapter jumps and the chapter display go wrong");
        // Angle counts outside 1..9 are errors.
        if (e.Angles < 1 || e.Angles > 9)
            add(TSeverity::error, "counts", w, std::to_string(e.Angles) + " angles; 1 to 9 are allowed", kTablePlayer);
    }
}

// Checks a readable title set's chains and chapter table, then its declared sector layout against
// the sizes of the files found.
void TChecker::checkTitleSetTables(TTitleSet& vts) {
    const TIfo& ifo = vts.Ifo;
    const std::string& n = ifo.Name;
    for (const TMenuLanguageUnit& lu : ifo.Menus)
        for (const TPgc& pgc : lu.Pgcs) checkPgc(pgc, ifo.MenuCells, false);
    for (const TPgc& pgc : ifo.TitlePgcs) checkPgc(pgc, ifo.TitleCells, true);
    for (size_t t = 0; t < ifo.Chapters.size(); ++t) {
        bool entry = false;
        for (const TPgc& pgc : ifo.TitlePgcs)
            if ((pgc.EntryId & 0x80) && (pgc.EntryId & 0x7F) == int(t + 1)) entry = true;
        if (!entry)
            add(TSeverity::error, "counts", n + " title " + std::to_string(t + 1),
                "no program chain is the entry of this title", "a player cannot start the title");
        for (size_t c = 0; c < ifo.Chapters[t].size(); ++c) {
            const TChapterEntry& ch = ifo.Chapters[t][c];
            const std::string w = n + " title " + std::to_string(t + 1) + " chapter " + std::to_string(c + 1);
            // Pgc and Program are 1-based; the program is only checked when the chain exists.
            if (ch.Pgc < 1 || ch.Pgc > ifo.TitlePgcs.size()) {
                add(TSeverity::error, "counts", w,
                    "the chapter is in program chain " + std::to_string(ch.Pgc) + " of " +
                        std::to_string(ifo.TitlePgcs.size()),
                    "a jump to the chapter fails");
            } else if (ch.Program < 1 || ch.Program > ifo.TitlePgcs[ch.Pgc - 1].Programs) {
                add(TSeverity::error, "counts", w,
                    "the chapter is program " + std::to_string(ch.Program) + " of a program chain with " +
                        std::to_string(ifo.TitlePgcs[ch.Pgc - 1].Programs),
                    "a jump to the chapter fails");
            }
        }
    }
    // The files of the set where the IFO says they are.
    const uint64_t ifoSectors = uint64_t(ifo.IfoLastSector) + 1;
    // Sizes come from the files found, so a missing part makes the title VOB total smaller and the
    // "vob cut" tests below fire.
    const uint64_t menuSectors = sectorsOf(vts.MenuVob);
    uint64_t titleSectors = 0;
    for (const TDiscFile* f : vts.TitleVobs) titleSectors += sectorsOf(f);
    // Unlike the manager check, a declared start of 0 is compared whenever the menu VOB exists.
    if (vts.MenuVob && ifo.MenuVobs != ifoSectors)
        add(TSeverity::error, "set layout", n,
            "the menu VOB is said to start at sector " + std::to_string(ifo.MenuVobs) + "; it follows the IFO at " +
                std::to_string(ifoSectors),
            "a player reads the menu from the wrong sectors");
    // Title VOBs follow the IFO and the menu VOB; with no menu VOB menuSectors is 0 and they must
    // start right after the IFO.
    if (ifo.TitleVobs != ifoSectors + menuSectors)
        add(TSeverity::error, "set layout", n,
            "the title VOBs are said to start at sector " + std::to_string(ifo.TitleVobs) + "; they follow at " +
                std::to_string(ifoSectors + menuSectors),
            "a player reads the titles from the wrong sectors");
    // Same layout as the manager, plus the title VOBs, with the backup IFO last.
    const uint64_t setSectors = ifoSectors * 2 + menuSectors + titleSectors;
    // A larger declared span means data is missing (error); a smaller one only misplaces addresses
    // (warning).
    if (uint64_t(ifo.LastSector) + 1 > setSectors)
        add(TSeverity::error, "vob cut", n,
            "the title set should span " + std::to_string(uint64_t(ifo.LastSector) + 1) + " sectors; its files hold " +
                std::to_string(setSectors) + ": a VOB file is cut short",
            "a player stops or freezes where the data ends");
    else if (uint64_t(ifo.LastSector) + 1 < setSectors)
        add(TSeverity::warning, "set layout", n,
            "the title set should span " + std::to_string(uint64_t(ifo.LastSector) + 1) + " sectors; its files hold " +
                std::to_string(setSectors),
            "players that address the disc by these sectors read the wrong place");
    uint32_t lastCell = 0;
    for (const TCellAddress& c : ifo.TitleCells) lastCell = std::max(lastCell, c.Last);
    // Title cell sectors count from the start of the title VOBs, so their highest Last must be
    // below the total: 1,000 sectors of title VOBs allow cells up to sector 999.
    if (!ifo.TitleCells.empty() && uint64_t(lastCell) >= titleSectors)
        add(TSeverity::error, "vob cut", n,
            "the cells reach sector " + std::to_string(lastCell) + " of the title VOBs, which hold " +
                std::to_string(titleSectors) + " sectors",
            "a player stops or freezes where the data ends");
    uint32_t lastMenuCell = 0;
    for (const TCellAddress& c : ifo.MenuCells) lastMenuCell = std::max(lastMenuCell, c.Last);
    // Menu cells count from the start of the menu VOB in the same way.
    if (!ifo.MenuCells.empty() && uint64_t(lastMenuCell) >= menuSectors)
        add(TSeverity::error, "vob cut", n,
            "the menu cells reach sector " + std::to_string(lastMenuCell) + " of the menu VOB, which holds " +
                std::to_string(menuSectors) + " sectors",
            "the menu stops or freezes where the data ends");
}

// Only for images: compares where files lie in the image with where the tables place them,
// relative to VIDEO_TS.IFO for title sets and to each set's IFO for its VOBs.
void TChecker::checkImagePlaces() {
    if (!source_->IsImage() || !vmgFile_) return;
    const uint64_t base = vmgFile_->ImageSector;
    for (size_t t = 0; t < vmg_.Titles.size(); ++t) {
        const TTitleEntry& e = vmg_.Titles[t];
        if (e.TitleSet < 1 || e.TitleSet > int(sets_.size())) continue;
        const TTitleSet& vts = sets_[size_t(e.TitleSet - 1)];
        if (!vts.IfoFile) continue;
        // TitleSetSector is an offset from VIDEO_TS.IFO's image sector.
        if (vts.IfoFile->ImageSector != base + e.TitleSetSector)
            add(TSeverity::error, "image layout", "VIDEO_TS.IFO title " + std::to_string(t + 1),
                "the title set is said to start " + std::to_string(e.TitleSetSector) +
                    " sectors after VIDEO_TS.IFO; its IFO lies " + std::to_string(vts.IfoFile->ImageSector - base) +
                    " sectors after it",
                "players that address titles by sector play the wrong data or nothing");
    }
    for (const TTitleSet& vts : sets_) {
        if (!vts.IfoFile) continue;
        const uint64_t at = vts.IfoFile->ImageSector;
        if (vts.MenuVob && vts.MenuVob->ImageSector != at + vts.Ifo.MenuVobs)
            add(TSeverity::error, "image layout", vts.MenuVob->Name,
                "the file lies at sector " + std::to_string(vts.MenuVob->ImageSector) + "; its IFO says " +
                    std::to_string(at + vts.Ifo.MenuVobs),
                "players that address the menu by sector show the wrong data");
        // The first title VOB must sit TitleVobs sectors after the set's IFO.
        uint64_t expect = at + vts.Ifo.TitleVobs;
        for (const TDiscFile* f : vts.TitleVobs) {
            if (f->ImageSector != expect)
                add(TSeverity::error, "image layout", f->Name,
                    "the file lies at sector " + std::to_string(f->ImageSector) + "; the title VOBs need it at " +
                        std::to_string(expect),
                    "players address the titles by sector and play the wrong data");
            // The next part is expected where this one actually ends, so one misplaced file is
            // reported once instead of every file after it.
            expect = f->ImageSector + sectorsOf(f);
        }
    }
}

void TChecker::checkLanguages(const TTitleSet& vts) {
    // Accepts exactly two lower-case letters: "en" passes, "EN" or "eng" gets a note.
    auto valid = [](const std::string& l) {
        return l.size() == 2 && std::islower((unsigned char)l[0]) && std::islower((unsigned char)l[1]);
    };
    const char* const player = "players show it as unknown and cannot choose it by the preferred language";
    for (size_t i = 0; i < vts.Ifo.Audio.size(); ++i) {
        const TAudioAttributes& a = vts.Ifo.Audio[i];
        if (!a.HasLanguage || !valid(a.Language))
            add(TSeverity::note, "language", vts.Ifo.Name + " audio stream " + std::to_string(i + 1),
                a.HasLanguage ? "the language code \"" + a.Language + "\" is no two-letter code"
                              : "the stream is declared without a language",
                player);
    }
    for (size_t i = 0; i < vts.Ifo.Subpictures.size(); ++i) {
        const TSubpictureAttributes& s = vts.Ifo.Subpictures[i];
        if (!s.HasLanguage || !valid(s.Language))
            add(TSeverity::note, "language", vts.Ifo.Name + " subpicture stream " + std::to_string(i + 1),
                s.HasLanguage ? "the language code \"" + s.Language + "\" is no two-letter code"
                              : "the stream is declared without a language",
                player);
    }
}

// Builds the labels that name sectors in a scan: each chain's cells, named after the title whose
// first chapter uses the chain or else "KIND PGC n", then every address-table cell whose start
// lies in none of those ranges.
std::vector<TCellPlace> TChecker::places(const std::vector<TPgc>& pgcs, const std::vector<TCellAddress>& cadt,
                                         const std::string& kind, const TIfo* vts) {
    std::vector<TCellPlace> result;
    for (const TPgc& pgc : pgcs) {
        std::string owner = kind + " PGC " + std::to_string(pgc.Number);
        // When several titles start in the same chain, the last one in the table names it.
        if (vts)
            for (size_t t = 0; t < vts->Chapters.size(); ++t)
                if (!vts->Chapters[t].empty() && vts->Chapters[t][0].Pgc == pgc.Number)
                    owner = "title " + std::to_string(t + 1);
        for (size_t c = 0; c < pgc.CellList.size(); ++c)
            result.push_back({pgc.CellList[c].First, pgc.CellList[c].Last, owner + ", cell " + std::to_string(c + 1)});
    }
    for (const TCellAddress& a : cadt) {
        bool known = false;
        // An address entry is only added when its start falls inside no range already listed.
        for (const TCellPlace& p : result) known |= p.First <= a.Start && a.Start <= p.Last;
        if (!known)
            result.push_back({a.Start, a.Last, "VOB " + std::to_string(a.VobId) + " cell " + std::to_string(a.CellId)});
    }
    return result;
}

// Scans one VOB set and runs the checks that need its navigation packs; the returned scan also
// feeds stream, button and start-stamp checks in scanSets.
TVobSetScan TChecker::scanSet(const std::string& name, const std::vector<const TDiscFile*>& files,
                              const std::vector<TCellPlace>& cellPlaces, bool menu, const TIfo& ifo) {
    TVobSetFiles set;
    set.Name = name;
    set.Files = files;
    // FirstSector holds each file's first sector within the set.
    uint64_t first = 0;
    for (const TDiscFile* f : files) {
        set.FirstSector.push_back(first);
        // Whole sectors only; a partial last sector is already an error from checkFiles.
        first += f->Size / kSector;
    }
    // Turns a set sector into the file and its sector in that file, plus the first cell label
    // covering it. With files of 500 and 300 sectors, set sector 620 reads "second file sector
    // 120". Copies of set and cellPlaces are captured so the function stays valid inside the scan
    // context.
    auto where = [set, cellPlaces](uint32_t sector) {
        size_t f = 0;
        while (f + 1 < set.FirstSector.size() && set.FirstSector[f + 1] <= sector) ++f;
        std::string text = (set.Files.empty() ? set.Name : set.Files[f]->Name) + " sector " +
                           std::to_string(sector - (set.FirstSector.empty() ? 0 : set.FirstSector[f]));
        for (const TCellPlace& p : cellPlaces)
            if (p.First <= sector && sector <= p.Last) return text + " (" + p.Name + ")";
        return text;
    };
    TScanContext context;
    context.Where = where;
    // Cell starts of the domain being scanned, from its address table.
    for (const TCellAddress& c : menu ? ifo.MenuCells : ifo.TitleCells) context.CellStarts.insert(c.Start);
    context.BytesRead = &bytesRead_;
    context.Cancel = options_.Cancel;
    // The scan calls back through progress() to report bytes read.
    context.OnProgress = [this] { progress(); };
    TVobSetScan scan = ScanVobSet(*source_, set, context, report_);
    // A cancelled scan gets no further checks; scanSets stops on it.
    if (scan.Cancelled) return scan;
    checkNavLinks(scan, where);
    // Menu scans check the chains of every language unit; title scans the title chains.
    std::vector<const TPgc*> pgcs;
    if (menu) {
        for (const TMenuLanguageUnit& lu : ifo.Menus)
            for (const TPgc& p : lu.Pgcs) pgcs.push_back(&p);
    } else {
        for (const TPgc& p : ifo.TitlePgcs) pgcs.push_back(&p);
    }
    checkCellsAgainstNav(scan, menu ? ifo.MenuCells : ifo.TitleCells, pgcs, menu ? ifo.MenuVobus : ifo.TitleVobus,
                         menu ? ifo.HasMenuVobus : ifo.HasTitleVobus, name, where, !menu);
    // The video peak rate is checked for title VOB sets only.
    if (!menu) checkPeakRate(scan, where);
    return scan;
}

// Checks each VOBU's navigation pack: its stated own address and end, and every link it holds,
// must land where the scan found navigation packs.
void TChecker::checkNavLinks(const TVobSetScan& scan, const std::function<std::string(uint32_t)>& where) {
    const std::vector<TVobu>& v = scan.Vobus;
    // lower_bound needs Vobus in ascending sector order. A negative target, a backward link
    // reaching before sector 0, never counts as a pack.
    auto isNav = [&](int64_t sector) {
        if (sector < 0) return false;
        auto it = std::lower_bound(v.begin(), v.end(), uint32_t(sector),
                                   [](const TVobu& a, uint32_t s) { return a.Sector < s; });
        return it != v.end() && it->Sector == uint32_t(sector);
    };
    const char* const linkPlayer = "a player that follows the link lands inside a VOBU: the picture breaks up or stops";
    for (size_t i = 0; i < v.size(); ++i) {
        const TVobu& u = v[i];
        const std::string w = where(u.Sector);
        // Both the PCI and DSI addresses must equal the pack's sector within the set.
        if (u.PciLbn != u.Sector || u.DsiLbn != u.Sector)
            add(TSeverity::error, "nav address", w,
                "the navigation pack says it lies at sector " + std::to_string(u.DsiLbn),
                "a player computes its jumps from that address and lands in the wrong place");
        // After the last VOBU the next start is the set's sector count, so it must end on the
        // set's last sector.
        const uint64_t nextStart = i + 1 < v.size() ? v[i + 1].Sector : scan.Sectors;
        // VobuEa is the last sector relative to the VOBU's start: a VOBU at 100 with VobuEa 49
        // must be followed by a pack at 150.
        if (uint64_t(u.Sector) + u.VobuEa + 1 != nextStart)
            add(TSeverity::error, "vobu end", w,
                "the VOBU is said to end at sector " + std::to_string(uint64_t(u.Sector) + u.VobuEa) +
                    "; the next navigation pack is at " + std::to_string(nextStart),
                "a player reads too much or too little of it");
        // A VOBU is last in its cell when no VOBU follows or the next has another cell or VOB id.
        const bool lastInCell = i + 1 >= v.size() || v[i + 1].CellId != u.CellId || v[i + 1].VobId != u.VobId;
        // "No link" is only allowed on the last VOBU of a cell; otherwise the forward offset is
        // added to this sector.
        if (u.Next == kNoLink) {
            if (!lastInCell)
                add(TSeverity::error, "nav link", w, "the next-VOBU link says the cell ends here; it goes on",
                    "a player skips the rest of the cell");
        } else if (!isNav(int64_t(u.Sector) + (u.Next & kLinkMask))) {
            add(TSeverity::error, "nav link", w,
                "the next-VOBU link points at sector " + std::to_string(uint64_t(u.Sector) + (u.Next & kLinkMask)) +
                    ", no navigation pack",
                linkPlayer);
        }
        // The previous link's offset is subtracted from this sector.
        if (u.Prev != kNoLink && !isNav(int64_t(u.Sector) - int64_t(u.Prev & kLinkMask)))
            add(TSeverity::error, "nav link", w,
                "the previous-VOBU link points at sector " +
                    std::to_string(int64_t(u.Sector) - int64_t(u.Prev & kLinkMask)) + ", no navigation pack",
                linkPlayer);
        // 19 search links each way; offsets of 0 and the no-link value are skipped.
        for (int k = 0; k < 19; ++k) {
            const uint32_t f = u.Forward[k], b = u.Backward[k];
            if ((f & kLinkMask) != kNoLink && (f & kLinkMask) != 0 && !isNav(int64_t(u.Sector) + (f & kLinkMask)))
                add(TSeverity::error, "nav search", w,
                    "the forward search link " + std::to_string(k + 1) + " points at sector " +
                        std::to_string(uint64_t(u.Sector) + (f & kLinkMask)) + ", no navigation pack",
                    "fast forward lands inside a VOBU: the picture breaks up or the player stops");
            if ((b & kLinkMask) != kNoLink && (b & kLinkMask) != 0 &&
                !isNav(int64_t(u.Sector) - int64_t(b & kLinkMask)))
                add(TSeverity::error, "nav search", w,
                    "the backward search link " + std::to_string(k + 1) + " points at sector " +
                        std::to_string(int64_t(u.Sector) - int64_t(b & kLinkMask)) + ", no navigation pack",
                    "fast rewind lands inside a VOBU: the picture breaks up or the player stops");
        }
        // The next video link counts forward and the previous one backward; 0 and no-link are
        // skipped.
        for (uint32_t link : {u.NextVideo, u.PrevVideo}) {
            const uint32_t off = link & kLinkMask;
            if (off == kNoLink || off == 0) continue;
            const int64_t target = link == u.NextVideo ? int64_t(u.Sector) + off : int64_t(u.Sector) - int64_t(off);
            if (!isNav(target))
                add(TSeverity::error, "nav search", w,
                    "the video VOBU link points at sector " + std::to_string(target) + ", no navigation pack",
                    linkPlayer);
        }
    }
}

// Compares the cell address table, the chains' cell entries and the VOBU address map with the
// navigation packs the scan found.
void TChecker::checkCellsAgainstNav(const TVobSetScan& scan, const std::vector<TCellAddress>& cadt,
                                    const std::vector<const TPgc*>& pgcs, const std::vector<uint32_t>& admap,
                                    bool haveAdmap, const std::string& setName,
                                    const std::function<std::string(uint32_t)>& where, bool titles) {
    const std::vector<TVobu>& v = scan.Vobus;
    auto find = [&](uint32_t sector) {
        return std::lower_bound(v.begin(), v.end(), sector, [](const TVobu& a, uint32_t s) { return a.Sector < s; });
    };
    auto isNav = [&](uint32_t sector) {
        auto it = find(sector);
        return it != v.end() && it->Sector == sector;
    };
    // A sector ends a VOBU when the next sector holds a pack or it is the set's last sector.
    auto endsVobu = [&](uint32_t sector) {
        auto it = find(sector + 1);
        return (it != v.end() && it->Sector == sector + 1) || uint64_t(sector) + 1 == scan.Sectors;
    };
    // Sectors with no pack at all make every other test here fail; one finding says so.
    if (v.empty() && scan.Sectors > 0)
        add(TSeverity::error, "no nav", setName, "the VOB set has no navigation pack", "a player cannot play it");
    for (const TCellAddress& c : cadt) {
        // Cells past the data are skipped since checkTitleSetTables reports them as cut.
        if (c.Start >= scan.Sectors) continue; // reported as cut
        if (!isNav(c.Start)) {
            add(TSeverity::error, "cell start", where(c.Start),
                "cell " + std::to_string(c.CellId) + " of VOB " + std::to_string(c.VobId) +
                    " does not start with a navigation pack",
                "a player jumping to the cell shows broken pictures or stops");
            continue;
        }
        // The end is only tested when it lies inside the data.
        if (c.Last < scan.Sectors && !endsVobu(c.Last))
            add(TSeverity::error, "cell end", where(c.Last),
                "cell " + std::to_string(c.CellId) + " of VOB " + std::to_string(c.VobId) +
                    " ends inside a VOBU (sector " + std::to_string(c.Last) + ")",
                "a player cuts the VOBU short at the cell's end");
        // Only the first pack in the cell with other ids is reported, one finding a cell.
        for (auto it = find(c.Start); it != v.end() && it->Sector <= c.Last; ++it)
            if (it->VobId != c.VobId || it->CellId != c.CellId) {
                add(TSeverity::error, "cell ids", where(it->Sector),
                    "the navigation pack says VOB " + std::to_string(it->VobId) + " cell " + std::to_string(it->CellId) +
                        "; the cell address table has VOB " + std::to_string(c.VobId) + " cell " +
                        std::to_string(c.CellId) + " here",
                    "a player loses its place in the cell: time display, chapter and angle changes go wrong");
                break;
            }
    }
    for (const TPgc* pgc : pgcs) {
        for (size_t i = 0; i < pgc->CellList.size(); ++i) {
            const TCellPlayback& c = pgc->CellList[i];
            const std::string cw = pgc->Where + " cell " + std::to_string(i + 1);
            // Cells reaching past the data are skipped for the same reason.
            if (c.Last >= scan.Sectors) continue;
            if (!isNav(c.LastVobuStart))
                add(TSeverity::error, "cell last vobu", cw,
                    "the cell's last VOBU is said to start at sector " + std::to_string(c.LastVobuStart) +
                        ", no navigation pack",
                    "a player that jumps to the cell's end lands inside a VOBU");
            if (!titles) continue;
            // Sums each VOBU's presentation span (EndPtm minus StartPtm) over the cell's range.
            double navTicks = 0;
            for (auto it = find(c.First); it != v.end() && it->Sector <= c.Last; ++it)
                navTicks += double(it->EndPtm) - double(it->StartPtm);
            // Two frames of slack: 7,200 ticks at 25 fps, 6,006 at 29.97.
            const double frame = c.Time.Rate == 30 ? 3003 : 3600;
            if (std::fabs(navTicks - double(c.Time.Ticks())) > 2 * frame)
                add(TSeverity::warning, "cell time", cw,
                    "the IFO gives the cell " + c.Time.Text() + "; its navigation packs cover " + clock(navTicks),
                    "players show a wrong time and length, and time search lands in the wrong place");
        }
    }
    if (haveAdmap) {
        // Every map entry without a pack is counted, but only the first gets a finding.
        size_t bad = 0;
        for (uint32_t a : admap)
            if (!isNav(a)) {
                if (bad++ == 0)
                    add(TSeverity::error, "vobu map", setName,
                        "the VOBU address map names sector " + std::to_string(a) + ", no navigation pack",
                        "time search and resume land inside a VOBU");
            }
        // A count mismatch is reported on its own, even when every entry lands on a pack.
        if (admap.size() != v.size())
            add(TSeverity::warning, "vobu map", setName,
                "the VOBU address map lists " + std::to_string(admap.size()) + " VOBUs; the VOB set has " +
                    std::to_string(v.size()),
                "time search and resume skip VOBUs or land wrongly");
    }
}

// Checks each video format the scan saw against DVD limits and the IFO's declared attributes; a
// PAL sequence is compared with PAL sizes, an NTSC one with NTSC sizes.
void TChecker::checkVideo(const TVideoAttributes& d, const TVobSetScan& scan, const std::string& setName) {
    for (const TVideoSeen& s : scan.Video) {
        const std::string what = std::to_string(s.Width) + "x" + std::to_string(s.Height);
        // A negative profile/level code marks MPEG-1; the IFO's Mpeg code is 0 for MPEG-1 and 1
        // for MPEG-2, as the messages state.
        if (s.ProfileLevel < 0) {
            if (d.Mpeg != 0)
                add(TSeverity::error, "video format", setName, "MPEG-1 video where the IFO declares MPEG-2",
                    "a player decodes it wrongly or not at all");
        } else if (s.ProfileLevel != 0x48) {
            add(TSeverity::error, "video format", setName,
                "the video's profile and level code is " + std::to_string(s.ProfileLevel) +
                    ", not main profile at main level (72)",
                "a DVD player's decoder handles main profile at main level only");
        } else if (d.Mpeg != 1) {
            add(TSeverity::error, "video format", setName, "MPEG-2 video where the IFO declares MPEG-1",
                "a player decodes it wrongly or not at all");
        }
        // Frame rate code 3 is 25 fps (PAL), 4 is 29.97 fps (NTSC); any other code skips the rest
        // of the checks for this entry.
        const bool pal = s.FrameRateCode == 3, ntsc = s.FrameRateCode == 4;
        if (!pal && !ntsc) {
            add(TSeverity::error, "video format", setName,
                "frame rate code " + std::to_string(s.FrameRateCode) + ": a DVD has 25 or 29.97 frames a second",
                "a player cannot show it on a TV");
            continue;
        }
        // Full and half heights for the standard: 576 and 288 for PAL, 480 and 240 for NTSC.
        const int full = pal ? 576 : 480, half = pal ? 288 : 240;
        int size = -1;
        // Size codes follow the IFO's: 0 for 720 and 1 for 704 wide at full height, 2 for 352 at
        // full, 3 for 352 at half; 352x288 at 25 fps is code 3.
        if (s.Width == 720 && s.Height == full) size = 0;
        else if (s.Width == 704 && s.Height == full) size = 1;
        else if (s.Width == 352 && s.Height == full) size = 2;
        else if (s.Width == 352 && s.Height == half) size = 3;
        if (size < 0) {
            add(TSeverity::error, "video format", setName,
                "picture size " + what + " at " + (pal ? "25" : "29.97") + " frames a second is no DVD size",
                "a player refuses or shows it wrongly");
        } else if (size != d.PictureSize) {
            add(TSeverity::warning, "video attributes", setName,
                "picture size " + what + "; the IFO declares size code " + std::to_string(d.PictureSize),
                "some players scale the picture wrongly");
        }
        // Standard 1 means PAL and 0 NTSC.
        if (d.Standard != (pal ? 1 : 0))
            add(TSeverity::error, "video attributes", setName,
                std::string("the video is ") + (pal ? "PAL (25" : "NTSC (29.97") + " frames a second); the IFO declares " +
                    (d.Standard == 1 ? "PAL" : "NTSC"),
                "a player sends the wrong TV standard: no picture or a rolling one");
        // Sequence aspect code 2 (4:3) maps to IFO code 0 and 3 (16:9) to IFO code 3; others are
        // errors.
        const int aspect = s.AspectCode == 2 ? 0 : s.AspectCode == 3 ? 3 : -1;
        if (aspect < 0)
            add(TSeverity::error, "video format", setName,
                "aspect ratio code " + std::to_string(s.AspectCode) + ": a DVD has 4:3 (2) or 16:9 (3)",
                "a player shows the picture with the wrong shape");
        else if (aspect != d.Aspect)
            add(TSeverity::warning, "video attributes", setName,
                std::string("the video is ") + (aspect ? "16:9" : "4:3") + "; the IFO declares " +
                    (d.Aspect == 3 ? "16:9" : "4:3"),
                "a player shows the picture stretched or squeezed");
        // 16:9 is only allowed at widths 720 and 704.
        if (aspect == 3 && s.Width == 352)
            add(TSeverity::error, "video format", setName, "16:9 with a 352-wide picture",
                "a DVD allows 16:9 only at 720 and 704 wide");
        // A rate above 9,800,000 bit/s in the sequence header is only a warning.
        if (s.BitRate > kMaxVideoRate)
            add(TSeverity::warning, "video rate", setName,
                "the sequence header declares " + std::to_string(s.BitRate) + " bit/s, more than 9,800,000",
                "a player's decoder is built for 9.8 Mbit/s at most");
    }
}

// Matches the audio and subpicture streams the IFO declares with those the title VOBs hold, in
// both directions. Stream numbers in the VOBs come from the first title chain's control words when
// it marks a stream available, else from the declaration's index.
void TChecker::checkStreams(const TTitleSet& vts, const TVobSetScan& scan, const std::string& setName) {
    const TIfo& ifo = vts.Ifo;
    checkVideo(ifo.Video, scan, setName);
    // Only the first title chain's control words are used for the whole set.
    const TPgc* pgc = ifo.TitlePgcs.empty() ? nullptr : &ifo.TitlePgcs.front();
    std::set<int> declared;
    for (size_t i = 0; i < ifo.Audio.size(); ++i) {
        const TAudioAttributes& a = ifo.Audio[i];
        int number = int(i);
        // With bit 0x8000 set, bits 8 to 10 give the stream number in the VOBs: 0x8200 gives
        // number 2.
        if (pgc && (pgc->AudioControl[i] & 0x8000)) number = pgc->AudioControl[i] >> 8 & 7;
        int base = -1;
        const char* format = "";
        switch (a.Format) {
        case 0: base = 0x80, format = "AC-3"; break;
        case 2:
        case 3: base = 0xC0, format = "MPEG audio"; break;
        case 4: base = 0xA0, format = "LPCM"; break;
        case 6: base = 0x88, format = "DTS"; break;
        default: break;
        }
        const std::string w = setName + " audio stream " + std::to_string(i + 1);
        if (base < 0) {
            add(TSeverity::error, "audio format", w, "the IFO declares audio format code " + std::to_string(a.Format),
                "a DVD player knows AC-3, MPEG audio, LPCM and DTS only");
            continue;
        }
        // The id the VOBs should carry: AC-3 number 1 is 0x81, LPCM number 0 is 0xA0.
        const int key = base + number;
        declared.insert(key);
        auto it = scan.Audio.find(key);
        if (it == scan.Audio.end()) {
            // A stream with the same number in another format is a format mismatch; it is marked
            // declared so it is not reported again as undeclared. With several such streams the
            // last key in the map is taken.
            int other = -1;
            for (const auto& [k, seen] : scan.Audio)
                if ((k & 7) == number) other = k;
            if (other >= 0) {
                declared.insert(other);
                add(TSeverity::error, "audio format", w,
                    std::string("the IFO declares ") + format + "; the stream in the VOBs is another format",
                    "a player decodes the stream with the wrong decoder: noise or silence");
            } else {
                add(TSeverity::warning, "audio missing", w,
                    std::string("the IFO declares a ") + format + " stream that the VOBs do not hold",
                    "a player that picks it plays no sound");
            }
            continue;
        }
        const TAudioSeen& seen = it->second;
        // A sample rate of 0 passes; 96 kHz passes for LPCM only.
        const bool rateOk = seen.SampleRate == 0 || seen.SampleRate == 48000 || (base == 0xA0 && seen.SampleRate == 96000);
        if (!rateOk)
            add(TSeverity::error, "audio rate", w, "the stream is sampled at " + std::to_string(seen.SampleRate) + " Hz",
                "a DVD player plays 48 kHz (LPCM also 96 kHz) only: no sound");
    }
    // Any audio id seen in the VOBs and not matched above is undeclared.
    for (const auto& [key, seen] : scan.Audio)
        if (!declared.count(key))
            add(TSeverity::warning, "audio undeclared", setName,
                "the VOBs hold " + audioName(key) + ", which the IFO does not declare",
                "a player cannot choose it");
    std::set<int> declaredSub;
    for (size_t i = 0; i < ifo.Subpictures.size(); ++i) {
        // An available control word yields four stream numbers, 5 bits each at shifts 24, 16, 8
        // and 0; all four count as declared. Without one, the declaration's index is the number.
        if (pgc && (pgc->SubpictureControl[i] & 0x80000000)) {
            const uint32_t c = pgc->SubpictureControl[i];
            for (int shift : {24, 16, 8, 0}) declaredSub.insert(int(c >> shift & 0x1F));
        } else {
            declaredSub.insert(int(i));
        }
    }
    // Subpicture numbers are shown counted from 1.
    for (int s : scan.Subpictures)
        if (!declaredSub.count(s))
            add(TSeverity::warning, "subpicture undeclared", setName,
                "the VOBs hold subpicture stream " + std::to_string(s + 1) + ", which the IFO does not declare",
                "a player cannot choose it");
}

// For each title, compares the first video and audio stamps at the start of the first cell of the
// chain holding its first chapter; titles without those stamps are skipped.
void TChecker::checkStartStamps(const TTitleSet& vts, const TVobSetScan& scan) {
    for (size_t t = 0; t < vts.Ifo.Chapters.size(); ++t) {
        if (vts.Ifo.Chapters[t].empty()) continue;
        const int pgcNumber = vts.Ifo.Chapters[t][0].Pgc;
        if (pgcNumber < 1 || pgcNumber > int(vts.Ifo.TitlePgcs.size())) continue;
        const TPgc& pgc = vts.Ifo.TitlePgcs[size_t(pgcNumber - 1)];
        if (pgc.CellList.empty()) continue;
        auto it = scan.CellStamps.find(pgc.CellList.front().First);
        // Video < 0 means no video stamp was found there.
        if (it == scan.CellStamps.end() || it->second.Video < 0 || it->second.Audio.empty()) continue;
        const int64_t video = it->second.Video;
        // Uses the audio entry with the lowest key in the map.
        const int64_t audio = it->second.Audio.begin()->second;
        // One frame in ticks decides: at 25 fps audio 3,700 ticks after the video is warned as "41
        // ms after".
        const double frame = vts.Ifo.Video.Standard == 1 ? 3600 : 3003;
        if (std::fabs(double(audio - video)) > frame)
            add(TSeverity::warning, "start sync", vts.Ifo.Name + " title " + std::to_string(t + 1),
                "the first sound starts " + ms(double(std::llabs(audio - video))) +
                    (audio > video ? " after" : " before") + " the first picture (more than a frame)",
                "players that start both together play the sound out of step");
    }
}

// Slides a window over consecutive VOBUs covering at least a second of presentation time and warns
// once, for the highest-rate window whose video bits exceed 9.8 Mbit/s over its length plus the
// buffer slack, naming its first VOBU.
void TChecker::checkPeakRate(const TVobSetScan& scan, const std::function<std::string(uint32_t)>& where) {
    const std::vector<TVobu>& v = scan.Vobus;
    double bits = 0, ticks = 0, worstRate = 0;
    uint32_t worstAt = 0;
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        bits += double(v[i].VideoBytes) * 8;
        // Negative spans count as 0, so stamps going back cannot shrink the window.
        ticks += std::max(0.0, double(v[i].EndPtm) - double(v[i].StartPtm));
        // Drops VOBUs from the front while the rest still covers a second, so the window is the
        // shortest run of at least a second ending at VOBU i.
        while (start < i && ticks - std::max(0.0, double(v[start].EndPtm) - double(v[start].StartPtm)) >= kTicks) {
            bits -= double(v[start].VideoBytes) * 8;
            ticks -= std::max(0.0, double(v[start].EndPtm) - double(v[start].StartPtm));
            ++start;
        }
        // Windows under a second, at the set's start or in sets shorter than a second, are not
        // judged.
        if (ticks >= kTicks) {
            // A window of exactly one second allows 9,800,000 + 1,900,544 = 11,700,544 bits.
            const double allowed = kMaxVideoRate * ticks / kTicks + kVideoBufferBits;
            const double rate = bits / (ticks / kTicks);
            if (bits > allowed && rate > worstRate) {
                worstRate = rate;
                worstAt = v[start].Sector;
            }
        }
    }
    if (worstRate > 0)
        add(TSeverity::warning, "video peak rate", where(worstAt),
            "the video runs at " + std::to_string(int64_t(worstRate / 1000)) +
                " kbit/s over a second, more than 9,800 kbit/s and the decoder buffer can absorb",
            "a player's drive and decoder fall behind: the picture stutters");
}

// Checks every navigation command against the disc's structure: pre, post and cell commands of
// each chain in every domain, then the button commands the menu scans collected, so it runs after
// scanSets.
void TChecker::checkCommands() {
    TNavDisc disc;
    disc.Titles = vmg_.Titles;
    // Only the first language unit's menu chains are given as the manager menu chains.
    if (!vmg_.Menus.empty()) disc.VmgMenuPgcs = &vmg_.Menus.front().Pgcs;
    for (const TTitleSet& s : sets_) disc.Sets.push_back(&s.Ifo);
    auto pgcCommands = [&](const TPgc& pgc, TNavDomain domain) {
        domain.Pgc = &pgc;
        // Each command of a chain is checked with the chain's total command count.
        const size_t total = pgc.Pre.size() + pgc.Post.size() + pgc.CellCommands.size();
        for (size_t i = 0; i < pgc.Pre.size(); ++i)
            CheckNavCommand(pgc.Pre[i], domain, disc, pgc.Where + " pre-command " + std::to_string(i + 1), total,
                            report_);
        for (size_t i = 0; i < pgc.Post.size(); ++i)
            CheckNavCommand(pgc.Post[i], domain, disc, pgc.Where + " post-command " + std::to_string(i + 1), total,
                            report_);
        for (size_t i = 0; i < pgc.CellCommands.size(); ++i)
            CheckNavCommand(pgc.CellCommands[i], domain, disc, pgc.Where + " cell command " + std::to_string(i + 1),
                            total, report_);
    };
    if (vmg_.FirstPlay) pgcCommands(*vmg_.FirstPlay, {TNavDomain::firstPlay, 0, 0, nullptr, nullptr});
    for (const TMenuLanguageUnit& lu : vmg_.Menus)
        for (const TPgc& p : lu.Pgcs) pgcCommands(p, {TNavDomain::vmgMenu, 0, 0, &lu.Pgcs, nullptr});
    // Button commands pass 0 as the command count.
    for (const TButtonCommand& b : vmgButtons_)
        CheckNavCommand(b.Command,
                        {TNavDomain::vmgMenu, 0, 0, vmg_.Menus.empty() ? nullptr : &vmg_.Menus.front().Pgcs, nullptr},
                        disc, "VIDEO_TS.VOB sector " + std::to_string(b.Sector) + " button " + std::to_string(b.Button),
                        0, report_);
    for (const TTitleSet& s : sets_) {
        for (const TMenuLanguageUnit& lu : s.Ifo.Menus)
            for (const TPgc& p : lu.Pgcs) pgcCommands(p, {TNavDomain::vtsMenu, s.Number, 0, &lu.Pgcs, nullptr});
        for (const TPgc& p : s.Ifo.TitlePgcs) {
            int title = 0;
            // A title chain belongs to the first title with a chapter in it, or to title 0 when
            // none has one.
            for (size_t t = 0; t < s.Ifo.Chapters.size(); ++t)
                for (const TChapterEntry& c : s.Ifo.Chapters[t])
                    if (c.Pgc == p.Number && !title) title = int(t + 1);
            pgcCommands(p, {TNavDomain::title, s.Number, title, &s.Ifo.TitlePgcs, nullptr});
        }
        auto it = vtsButtons_.find(s.Number);
        if (it != vtsButtons_.end())
            for (const TButtonCommand& b : it->second)
                CheckNavCommand(b.Command,
                                {TNavDomain::vtsMenu, s.Number, 0, s.Ifo.Menus.empty() ? nullptr : &s.Ifo.Menus.front().Pgcs,
                                 nullptr},
                                disc,
                                vtsName(s.Number, 0, "VOB") + " sector " + std::to_string(b.Sector) + " button " +
                                    std::to_string(b.Button),
                                0, report_);
    }
}

// Scans the manager menu VOB, then each readable set's menu VOB and title VOBs in turn; the first
// cancelled scan marks the result and ends all scanning.
void TChecker::scanSets() {
    // The progress total covers every VOB file found, including those of unreadable sets.
    for (const auto& [name, f] : source_->Files())
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".VOB") == 0) totalBytes_ += f.Size;
    if (const TDiscFile* menu = source_->Find("VIDEO_TS.VOB")) {
        // Menu chains of all language units are joined so places can label every menu cell.
        std::vector<TPgc> all;
        for (const TMenuLanguageUnit& lu : vmg_.Menus) all.insert(all.end(), lu.Pgcs.begin(), lu.Pgcs.end());
        TVobSetScan scan = scanSet("VIDEO_TS.VOB", {menu}, places(all, vmg_.MenuCells, "menu", nullptr), true, vmg_);
        // Marks the result cancelled and returns at once; later sets are not scanned and Run then
        // skips checkCommands.
        if (scan.Cancelled) return void(result_.Cancelled = true);
        vmgButtons_ = scan.Buttons;
        checkVideo(vmg_.MenuVideo, scan, "VIDEO_TS.VOB");
    }
    for (TTitleSet& s : sets_) {
        if (!s.Ifo.Readable) continue;
        if (s.MenuVob) {
            std::vector<TPgc> all;
            for (const TMenuLanguageUnit& lu : s.Ifo.Menus) all.insert(all.end(), lu.Pgcs.begin(), lu.Pgcs.end());
            TVobSetScan scan =
                scanSet(s.MenuVob->Name, {s.MenuVob}, places(all, s.Ifo.MenuCells, "menu", nullptr), true, s.Ifo);
            if (scan.Cancelled) return void(result_.Cancelled = true);
            // Buttons are kept per set number for checkCommands.
            vtsButtons_[s.Number] = scan.Buttons;
            checkVideo(s.Ifo.MenuVideo, scan, s.MenuVob->Name);
        }
        if (!s.TitleVobs.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "VTS_%02d titles", s.Number);
            TVobSetScan scan =
                scanSet(name, s.TitleVobs, places(s.Ifo.TitlePgcs, s.Ifo.TitleCells, "title", &s.Ifo), false, s.Ifo);
            if (scan.Cancelled) return void(result_.Cancelled = true);
            // Stream and start-stamp checks need the title scan and run only when it was not
            // cancelled.
            checkStreams(s, scan, name);
            checkStartStamps(s, scan);
        } else if (!s.Ifo.TitleCells.empty()) {
            // A set without title VOBs is only reported when it has title cells.
            add(TSeverity::error, "missing vob", vtsName(s.Number, 1, "VOB"), "the title set has no title VOB files",
                "a player cannot play its titles");
        }
    }
}

// Opens the source, reads the manager and title sets, and runs the steps in the order their shared
// state needs: tables, image places, scans, then commands.
void TChecker::Run() {
    std::string whyNot;
    source_ = TDiscSource::Open(path_, report_, whyNot);
    if (!source_) {
        // Not a disc: the reason is kept and the report is not finished.
        result_.NotDisc = whyNot;
        return;
    }
    result_.IsDisc = true;
    result_.Image = source_->IsImage();
    vmgFile_ = source_->Find("VIDEO_TS.IFO");
    checkFiles();
    std::optional<TIfo> vmg = readIfoPair("VIDEO_TS.IFO", "VIDEO_TS.BUP", true);
    // Without a readable manager table no title set can be located, so the check ends here after
    // closing the report.
    if (!vmg || !vmg->Readable) {
        add(TSeverity::error, "no vmg", "VIDEO_TS.IFO", "the disc's manager table cannot be read",
            "a player refuses the disc");
        report_.Finish();
        return;
    }
    vmg_ = std::move(*vmg);
    // Sets are numbered 1 to TitleSetCount, at most 99 as the names have two digits.
    for (int n = 1; n <= std::min(vmg_.TitleSetCount, 99); ++n) {
        TTitleSet s;
        s.Number = n;
        // The IFO pointer is kept even when the tables came from the backup or could not be read.
        s.IfoFile = source_->Find(vtsName(n, 0, "IFO"));
        std::optional<TIfo> ifo = readIfoPair(vtsName(n, 0, "IFO"), vtsName(n, 0, "BUP"), false);
        if (ifo) s.Ifo = std::move(*ifo);
        s.MenuVob = source_->Find(vtsName(n, 0, "VOB"));
        // After a missing part each later part found is reported: with parts 1 and 3 only,
        // VTS_nn_3.VOB is flagged.
        bool gap = false;
        for (int part = 1; part <= kMaxTitleVobs; ++part) {
            const TDiscFile* f = source_->Find(vtsName(n, part, "VOB"));
            if (!f) {
                gap = true;
                continue;
            }
            if (gap)
                add(TSeverity::error, "vob gap", f->Name, "the title VOB files before it are missing",
                    "a player reads the title VOBs as one run and stops at the gap");
            s.TitleVobs.push_back(f);
        }
        // Every number gets an entry even when its files are missing, so sets_[n - 1] is set n in
        // the later checks.
        sets_.push_back(std::move(s));
    }
    checkVmgTables();
    for (TTitleSet& s : sets_)
        if (s.Ifo.Readable) {
            checkTitleSetTables(s);
            checkLanguages(s);
        }
    checkImagePlaces();
    scanSets();
    // Button lists may be partial after a cancel, so commands are not checked then.
    if (!result_.Cancelled) checkCommands();
    result_.BytesRead = bytesRead_.load();
    report_.AddFigure("read " + std::to_string(result_.BytesRead) + " bytes of VOB files");
    // The figure goes in before Finish; both happen even after a cancel.
    report_.Finish();
}

} // namespace

// Runs one complete check of `path` and returns its result, including the report.
TCheckResult CheckDisc(const std::filesystem::path& path, const TCheckOptions& options) {
    TCheckResult result;
    TChecker checker(path, options, result);
    checker.Run();
    return result;
}

} // namespace kavori::check
