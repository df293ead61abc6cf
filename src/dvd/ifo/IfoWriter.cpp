/*
 * Turns title collections and an optional menu collection into DVD-Video navigation files: one
 * title set IFO and BUP per title, then the VIDEO_TS manager IFO and BUP. WriteDvdStructure
 * validates every title before writing anything, builds and saves each title set, measures that
 * set's VOB files on disk, and only then builds the manager, because the manager's title table
 * needs each set's IFO size and VOB byte count to compute where the set begins on the disc. Each
 * builder fills standalone tables and program chains first, hands them to TIfo for layout, then
 * writes the sector fields derived from the laid-out IFO's last sector. Messages go through the
 * optional OnLogMessage handler.
 */
#include "dvd/ifo/IfoWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dvd/ifo/NavProgram.h"
#include "dvd/mux/VobuCollection.h"
#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

namespace {

constexpr uint32_t kMenuProhibitedOps = 0x00080BC1;  // 527297
constexpr uint32_t kCommandPgcProhibitedOps = 1;
constexpr int kTimeMapUnitSeconds = 4;
constexpr int kMaxCells = 255;                        // cell count is one byte
constexpr int kVtsMatLastByte = 2047;
constexpr int kVmgMatLastByte = 1275;
constexpr uint8_t kVmgRegionMask = 0x40;
constexpr const char* kProviderId = "QEL SOFTWARE";
constexpr const char* kMenuLanguage = "en";

std::string WithDelimiter(const std::string& folder) {
    // An empty folder stays empty, so the file names are relative.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

std::string SetFileName(const std::string& folder, int titleSet, const char* suffix) {
    char name[32];
    // The number is zero-padded: set 3 with "0.IFO" gives "VTS_03_0.IFO".
    std::snprintf(name, sizeof name, "VTS_%.2d_%s", titleSet, suffix);
    return folder + name;
}

// Audio and subpicture control words and the palette of a chain, from a collection.
void FillStreams(TPGC_Table& pgc, const TVobuCollection& c) {
    for (int i = 0; i < kMaxAudioStreams; ++i) pgc.SetAudioControl(i, c.AudioControl(i));
    for (int i = 0; i < kMaxSubpictureStreams; ++i) pgc.SetSubpictureControl(i, c.SubpictureControl(i));
    for (int i = 0; i < kPaletteSize; ++i) pgc.SetPaletteColour(i, c.PaletteColour(i));
}

void SetCommands(TPGC_Table& pgc, const TNavCommands& pre, const TNavCommands& post) {
    for (size_t i = 0; i < pre.size(); ++i) pgc.SetPreCommand(int(i), pre[i]);
    for (size_t i = 0; i < post.size(); ++i) pgc.SetPostCommand(int(i), post[i]);
}

void FillAttributes(TIFOVideoAttributes& block, const TVobuCollection& c) {
    block.SetVideo(c.FrameRate(), c.WideScreen());
    block.SetAudioCount(c.AudioCount());
    for (int i = 0; i < kMaxAudioStreams; ++i) block.SetAudio(i, c.AudioAttributes(i));
    block.SetSubpictureCount(c.SubpictureCount());
    for (int i = 0; i < kMaxSubpictureStreams; ++i) block.SetSubpicture(i, c.SubpictureAttributes(i));
}

// One entry per VOBU, in collection order, for the VOBU address map.
std::vector<uint32_t> VobuStartSectors(const TVobuCollection& c) {
    std::vector<uint32_t> sectors;
    sectors.reserve(c.Vobus().size());
    for (const auto& v : c.Vobus()) sectors.push_back(v.StartSector);
    return sectors;
}

// A title with 300 reached chapters keeps 255 cells; chapters after the end of the video are never
// counted.
int CellCount(const TVobuCollection& c) { return std::min(c.ReachedChapterCount(), kMaxCells); }

// Maps a frame rate to the class a part accepts: 25 gives 25, 29 or 30 gives 30.
int FrameRateClass(int rate) { return rate < 26 ? 25 : 30; }

} // namespace

void TIfoWriter::Log(TSeverity severity, const std::string& format, const TLogArgs& args) const {
    // Without a handler the message is dropped.
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

std::unique_ptr<TIfo> TIfoWriter::BuildTitleSetIfo(const TVobuCollection& title, int titles,
                                                   const TIfoParametersContext& params) {
    const int rate = FrameRateClass(title.FrameRate());
    const int cells = CellCount(title);
    // Fails unless the title reaches at least one chapter; WriteDvdStructure checks this before
    // calling.
    KAVORI_CHECK(cells >= 1, "title set IFO (VTSI)", "cells", cells);

    TVTS_PTT_SRPT_Table chapters;
    chapters.Build(cells);

    // The title's one program chain: chapter i is program i + 1 and cell i + 1.
    TPGC_Table pgc;
    pgc.SetFrameRate(rate);
    pgc.Build(cells, cells, 2, 2);
    pgc.SetPlaybackTime(title.TotalFrames());
    pgc.SetProhibitedOps(0);
    FillStreams(pgc, title);
    SetCommands(pgc, TitlePreCommands(), TitlePostCommands(titles, params));
    for (int i = 0; i < cells; ++i) {
        const TChapter& ch = title.Chapters()[i];
        pgc.SetProgramEntryCell(i + 1, uint8_t(i + 1));
        // Only the first cell is marked as an STC discontinuity; every later cell plays on
        // seamlessly.
        pgc.SetCellPlayback(i, i == 0 ? TPGC_Table::kCellStcDiscontinuity : TPGC_Table::kCellSeamlessPlay, 0,
                            ch.FrameCount, ch.FirstSector, ch.LastVobuStartSector, ch.LastSector);
        pgc.SetCellPosition(i, ch.VobId, ch.CellId);
    }
    TTitle_Program_Chain_Table pgcTable;
    pgcTable.Build({{TTitle_Program_Chain_Table::kEntryPgcTitle1, &pgc}});

    // Root menu of the set: no video, sends the menu key on to the manager menu.
    TPGC_Table rootMenu;
    rootMenu.SetFrameRate(rate);
    rootMenu.Build(0, 0, 1, 0);
    rootMenu.SetProhibitedOps(kMenuProhibitedOps);
    SetCommands(rootMenu, TitleSetRootMenuPreCommands(), {});
    TMenu_Program_Chain_Table menuTable;
    menuTable.Build({{kMenuLanguage,
                      TMenu_Program_Chain_Table::kRootMenuExists,
                      {{TMenu_Program_Chain_Table::kEntryRootMenu, &rootMenu}}}});

    TTime_Map timeMap;
    const auto timeMapInfo = title.BuildTimeMap(kTimeMapUnitSeconds);
    // When the collection yields no time map, BuildTitleSet gets null for it, so the table gets no
    // sector and its field stays 0.
    if (timeMapInfo) timeMap.Build(timeMapInfo->TimeUnit, timeMapInfo->Entries);

    TCell_Address_Table cellTable;
    cellTable.Build(uint16_t(title.MaxVobId()), cells);
    for (int i = 0; i < cells; ++i) {
        const TChapter& ch = title.Chapters()[i];
        cellTable.SetCell(i, ch.VobId, ch.CellId, ch.FirstSector, ch.LastSector);
    }

    TVOBU_Address_Map vobuMap;
    vobuMap.Build(VobuStartSectors(title));

    auto ifo = std::make_unique<TIfo>();
    ifo->SetFrameRate(rate);
    // A null menu VOBU map and menu cell table are passed because the set has no menu video; only
    // the root menu chain is placed.
    ifo->BuildTitleSet(&chapters, &pgcTable, &vobuMap, &cellTable, nullptr, nullptr,
                       timeMapInfo ? &timeMap : nullptr, &menuTable);
    ifo->SetFrameRate(rate);

    // The IFO's last sector as the layout left it; the set's other sector fields are derived from
    // it.
    const uint32_t ifoLast = ifo->GetDWord(mat::kIfoLastSector);
    // IFO sectors, then VOB sectors, then an equal-sized BUP: ifoLast 2 and a title LastSector of
    // 999 give 3 + 999 + 3 = 1005, the IFO on 0 to 2, the VOBs on 3 to 1002 and the BUP on 1003 to
    // 1005.
    ifo->Fields().put32(mat::kLastSector, (ifoLast + 1) + title.LastSector() + (ifoLast + 1));
    ifo->Fields().put32(mat::kMatLastByte, kVtsMatLastByte);
    ifo->Fields().put32(mat::kVtsMenuVobs, 0);
    // Title VOBs start just after the IFO, at sector 3 in that example.
    ifo->Fields().put32(mat::kVtsTitleVobs, ifoLast + 1);
    FillAttributes(ifo->TitleAttributes(), title);
    return ifo;
}

namespace {

// The manager's menu domain: the menu video's VOBU map and cell (when the
// menu has video) and its program chains, PGC 1 showing the menu, the others
// only branching.
struct TManagerMenu {
    // True only when the menu collection has a reached chapter and at least one VOBU.
    bool Video = false;
    TVOBU_Address_Map VobuMap;
    TCell_Address_Table Cells;
    std::vector<std::unique_ptr<TPGC_Table>> Pgcs;
    TMenu_Program_Chain_Table Pgci;
};

void BuildMenuCell(TManagerMenu& m, const TVobuCollection& menu) {
    // The menu video is a single cell made from its first chapter only.
    const TChapter& ch = menu.Chapters()[0];
    m.VobuMap.Build(VobuStartSectors(menu));
    m.Cells.Build(uint16_t(menu.MaxVobId()), 1);
    m.Cells.SetCell(0, ch.VobId, ch.CellId, ch.FirstSector, ch.LastSector);
}

// PGC 1: the menu's still picture, when there is one, with its streams.
void BuildMenuDisplayPgc(TPGC_Table& pgc, const TNavCommands& pre, const TVobuCollection* menu, bool video) {
    // Without video the display chain has no cells and keeps only its commands.
    const int cells = video ? 1 : 0;
    pgc.Build(cells, cells, int(pre.size()), 0);
    pgc.SetProhibitedOps(kMenuProhibitedOps);
    // Streams and palette are copied whenever a menu collection exists, even when it has no video.
    if (menu) FillStreams(pgc, *menu);
    if (!video) return;
    const TChapter& ch = menu->Chapters()[0];
    pgc.SetPlaybackTime(ch.FrameCount);
    pgc.SetProgramEntryCell(1, 1);
    pgc.SetCellPlayback(0, TPGC_Table::kCellMenuStill, TPGC_Table::kStillInfinite, ch.FrameCount, ch.FirstSector,
                        ch.LastVobuStartSector, ch.LastSector);
    pgc.SetCellPosition(0, ch.VobId, ch.CellId);
}

void BuildMenuPgcs(TManagerMenu& m, int titleSets, int rate, const TVobuCollection* menu) {
    // The number of chains depends only on the title set count; chain 1 displays, the rest only
    // branch.
    for (int p = 1; p <= ManagerMenuPgcCount(titleSets); ++p) {
        auto pgc = std::make_unique<TPGC_Table>();
        pgc->SetFrameRate(rate);
        const TNavCommands pre = ManagerMenuPreCommands(p, titleSets);
        if (p == 1) {
            BuildMenuDisplayPgc(*pgc, pre, menu, m.Video);
        } else {
            pgc->Build(0, 0, int(pre.size()), 0);
            pgc->SetProhibitedOps(kCommandPgcProhibitedOps);
        }
        SetCommands(*pgc, pre, {});
        m.Pgcs.push_back(std::move(pgc));
    }
    TMenu_Program_Chain_Table::TLanguageUnit unit{kMenuLanguage, TMenu_Program_Chain_Table::kRootMenuExists, {}};
    for (size_t p = 0; p < m.Pgcs.size(); ++p)
        unit.pgcs.push_back({p == 0 ? TMenu_Program_Chain_Table::kEntryTitleMenu : uint8_t(0), m.Pgcs[p].get()});
    m.Pgci.Build({unit});
}

// The manager's fixed identification fields.
void FillManagerIdentity(TIfo& ifo, int titleSets) {
    ifo.Fields().put16(mat::kVmgTitleSets, uint16_t(titleSets));
    const std::string provider = kProviderId;
    ifo.Fields().putBytes(mat::kVmgProvider, {reinterpret_cast<const uint8_t*>(provider.data()), provider.size()});
    ifo.Fields().put16(mat::kVmgVolumes, 1);
    ifo.Fields().put16(mat::kVmgVolumeNumber, 1);
    ifo.Fields().put8(mat::kVmgDiscSide, 1);
    ifo.Fields().put8(mat::kVmgRegionByte, kVmgRegionMask);
    ifo.Fields().put32(mat::kMatLastByte, kVmgMatLastByte);
    // The first play chain lives inside sector 0 at byte 1024, after the management table.
    ifo.Fields().put32(mat::kVmgFirstPlayPgc, mat::kVmgFirstPlayPgcAt);
}

// Numbers the title sets and enters each one's title with its start sector;
// `start` is the first set's.
void PlaceTitleSets(const std::vector<TIfo*>& titleSets, const std::vector<int64_t>& vobBytes,
                    const std::vector<int>& chapters, int64_t start, TVMG_PTT_SRPT_Table& titleTable) {
    for (size_t i = 0; i < titleSets.size(); ++i) {
        titleSets[i]->SetTitleSetNumber(int(i) + 1);
        titleTable.SetTitle(int(i), TVMG_PTT_SRPT_Table::kPlaybackTypeDefault, uint16_t(chapters[i]),
                            uint32_t(start));
        // GetSize()/1024 counts the set's IFO sectors twice, once for the IFO and once for its
        // BUP; a 3-sector set (6144 bytes) with 1000 VOB sectors moves the next start by 1006.
        start += vobBytes[i] / kIfoSectorSize + titleSets[i]->GetSize() / 1024;
    }
}

void BuildFirstPlayPgc(TIfo& ifo, const TIfoParametersContext& params) {
    TPGC_Table& firstPlay = ifo.FirstPlayPgc();
    // Runs after BuildManager has laid out the image; before that the owner's capacity would be 0
    // and ViewPartAt would leave the chain empty.
    firstPlay.ViewOwnerAt(mat::kVmgFirstPlayPgcAt);
    const TNavCommands commands = FirstPlayPreCommands(params);
    firstPlay.Build(0, 0, int(commands.size()), 0);
    firstPlay.SetPlaybackTime(0);
    SetCommands(firstPlay, commands, {});
}

} // namespace

std::unique_ptr<TIfo> TIfoWriter::BuildManagerIfo(const std::vector<TIfo*>& titleSets,
                                                  const std::vector<int64_t>& vobBytes,
                                                  const std::vector<int>& chapters, const TVobuCollection* menu,
                                                  const TIfoParametersContext& params) {
    // Every vector must hold one entry per title set.
    const int n = int(titleSets.size());
    KAVORI_CHECK(n >= 1 && vobBytes.size() == titleSets.size() && chapters.size() == titleSets.size(),
                 "manager IFO (VMGI)", "title sets", n, "VOB sizes", vobBytes.size(), "chapter counts",
                 chapters.size());
    // Without a menu the first title set's frame-rate class is used.
    const int rate = FrameRateClass(menu ? menu->FrameRate() : titleSets[0]->FrameRate());

    std::vector<std::span<const uint8_t>> mats;
    // The attribute table is built from the management table bytes of each title set image.
    for (TIfo* set : titleSets) mats.push_back(set->Bytes());
    TVMG_VTS_ATRT_Table attributeTable;
    attributeTable.Build(mats);

    TVMG_PTT_SRPT_Table titleTable;
    titleTable.Build(n);

    TManagerMenu m;
    m.Video = menu != nullptr && menu->ReachedChapterCount() > 0 && menu->VobuCount() > 0;
    if (m.Video) BuildMenuCell(m, *menu);
    BuildMenuPgcs(m, n, rate, menu);

    // Start sector of every title set, counting from the first sector of
    // VIDEO_TS.IFO in the disc order IFO, VOBs, BUP of each set.
    const int64_t ifoBytes = RoundUpToSector(attributeTable.GetSize()) + RoundUpToSector(titleTable.GetSize()) +
                             (m.Video ? RoundUpToSector(m.VobuMap.GetSize()) : 0) +
                             (m.Video ? RoundUpToSector(m.Cells.GetSize()) : 0) +
                             RoundUpToSector(m.Pgci.GetSize()) + kIfoSectorSize;
    // LastSector is a last index, so the VOB holds one more sector than that.
    const int64_t menuVobSectors = m.Video ? int64_t(menu->LastSector()) + 1 : 0;
    // ifoBytes/1024 counts the IFO twice (IFO and BUP); in the example above the first title set
    // starts at sector 8, plus the menu VOB's sectors.
    PlaceTitleSets(titleSets, vobBytes, chapters, ifoBytes / 1024 + menuVobSectors, titleTable);

    auto ifo = std::make_unique<TIfo>();
    ifo->SetFrameRate(rate);
    ifo->BuildManager(&titleTable, &attributeTable, &m.Pgci, m.Video ? &m.VobuMap : nullptr,
                      m.Video ? &m.Cells : nullptr);
    ifo->SetFrameRate(rate);
    FillManagerIdentity(*ifo, n);
    BuildFirstPlayPgc(*ifo, params);

    const uint32_t ifoLast = ifo->GetDWord(mat::kIfoLastSector);
    // IFO, menu VOB and BUP in a row: ifoLast 4 and a 100-sector menu VOB give 2*4 + 100 + 1 =
    // 109, the BUP ending on sector 109.
    ifo->Fields().put32(mat::kLastSector, uint32_t(2 * ifoLast + menuVobSectors + 1));
    ifo->Fields().put32(mat::kVmgMenuVobs, m.Video ? ifoLast + 1 : 0);
    // Menu attributes are written whenever a menu collection is given, even without video.
    if (menu) FillAttributes(ifo->MenuAttributes(), *menu);
    return ifo;
}

int64_t TIfoWriter::TitleSetVobBytes(const std::string& folder, int titleSet) {
    namespace fs = std::filesystem;
    const std::string dir = WithDelimiter(folder);
    int64_t total = 0;
    // Set files 0 to 9; a missing 0 is skipped and the first other missing file ends the count, so
    // with 0 and 3 missing only 1 and 2 are added.
    for (int file = 0; file <= 9; ++file) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%d.VOB", file);
        std::error_code ec;
        const auto size = fs::file_size(SetFileName(dir, titleSet, suffix), ec);
        if (ec) {
            if (file == 0) continue;  // the set's menu file is optional
            break;
        }
        total += int64_t(size);
    }
    return total;
}

bool TIfoWriter::WriteDvdStructure(const std::string& folder,
                                   const std::vector<const TVobuCollection*>& titleCollections,
                                   const std::vector<const TVobuCollection*>* menuCollections,
                                   const TIfoParametersContext* params) {
    if (titleCollections.empty()) return false;
    const TIfoParametersContext& p = params ? *params : DefaultIfoParameters();
    const std::string dir = WithDelimiter(folder);
    const int n = int(titleCollections.size());
    // Set numbers are written with two digits in the file names.
    if (n > 99) {
        Log(EVT_ERROR, "A disc holds at most 99 titles, %d given", Args(n));
        return false;
    }
    // Every title is checked before any file is written, so a bad title leaves the folder
    // untouched.
    for (int k = 0; k < n; ++k) {
        const TVobuCollection* title = titleCollections[size_t(k)];
        if (title == nullptr || title->ReachedChapterCount() < 1 || title->VobuCount() < 1) {
            Log(EVT_ERROR, "Title %d has no video", Args(k + 1));
            return false;
        }
        const int chapters = title->Chapters().Count();
        if (title->ReachedChapterCount() < chapters)
            Log(EVT_INFO, "Title %d: %d chapter(s) after the end of the video are left out",
                Args(k + 1, chapters - title->ReachedChapterCount()));
        if (title->ReachedChapterCount() > kMaxCells)
            Log(EVT_WARNING, "Title %d: only the first %d of %d chapters are kept",
                Args(k + 1, kMaxCells, title->ReachedChapterCount()));
    }

    std::vector<std::unique_ptr<TIfo>> sets;
    std::vector<TIfo*> setPointers;
    std::vector<int64_t> vobBytes;
    std::vector<int> chapters;
    for (int k = 1; k <= n; ++k) {
        const TVobuCollection& title = *titleCollections[size_t(k - 1)];
        auto ifo = BuildTitleSetIfo(title, n, p);
        ifo->SaveToFile(SetFileName(dir, k, "0.IFO"));
        ifo->SaveToFile(SetFileName(dir, k, "0.BUP"));
        setPointers.push_back(ifo.get());
        sets.push_back(std::move(ifo));
        // The set's VOB files must already be in the folder: only their sizes are read, after its
        // IFO and BUP are saved.
        vobBytes.push_back(TitleSetVobBytes(dir, k));
        chapters.push_back(CellCount(title));
    }

    // Only the first menu collection is used.
    const TVobuCollection* menu =
        menuCollections && !menuCollections->empty() ? menuCollections->front() : nullptr;
    auto manager = BuildManagerIfo(setPointers, vobBytes, chapters, menu, p);
    manager->SaveToFile(dir + "VIDEO_TS.IFO");
    manager->SaveToFile(dir + "VIDEO_TS.BUP");
    // Gets the folder as given, so the check below can see whether its last component is VIDEO_TS.
    WriteAudioTsFolder(folder);
    return true;
}

void TIfoWriter::WriteAudioTsFolder(const std::string& folder) const {
    std::filesystem::path videoTs(folder);
    // "x/VIDEO_TS/" has an empty filename, so its parent path is used instead.
    if (!videoTs.has_filename()) videoTs = videoTs.parent_path(); // a trailing '/'
    if (videoTs.filename() != "VIDEO_TS") return;
    const std::filesystem::path audioTs = videoTs.parent_path() / "AUDIO_TS";
    std::error_code ec;
    if (std::filesystem::is_directory(audioTs, ec)) return;
    // create_directory returns false without an error code when something that is not a folder is
    // already there; that case gets its own text, and any failure is only a warning.
    if (!std::filesystem::create_directory(audioTs, ec) || ec)
        Log(EVT_WARNING, "Cannot create folder %s: %s",
            Args(audioTs.string(), ec ? ec.message() : std::string("a file of that name is in the way")));
}

} // namespace kavori
