/*
 * Holds one IFO image, manager or title set, together with a view object for each table it can
 * contain. Layout copies tables built elsewhere into the image, each on its own sector, writes
 * each start sector into its header field and then points the matching child view at that offset.
 * BuildTitleSet and BuildManager choose the identifier, the tables and their order, and SaveToFile
 * writes the image out. SetFrameRate passes one rate to the image and every child.
 */
#include "dvd/ifo/Ifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/Error.h"
#include "support/LogEvent.h"

namespace kavori {

// Every part is created empty with this image as its owner; none is placed until a build call runs
// Layout.
TIfo::TIfo()
    : TIfoPart(nullptr),
      firstPlayPgc_(std::make_unique<TPGC_Table>(this)),
      titleSearch_(std::make_unique<TVMG_PTT_SRPT_Table>(this)),
      vmgMenuPgci_(std::make_unique<TMenu_Program_Chain_Table>(this)),
      parental_(std::make_unique<TVMG_PTL_MAIT_Table>(this)),
      titleSetAttributes_(std::make_unique<TVMG_VTS_ATRT_Table>(this)),
      textData_(std::make_unique<TVMG_TXTDT_MG_Table>(this)),
      vmgMenuCells_(std::make_unique<TCell_Address_Table>(this)),
      vmgMenuVobuMap_(std::make_unique<TVOBU_Address_Map>(this)),
      menuAttributes_(std::make_unique<TIFOVideoAttributes>(this)),
      chapters_(std::make_unique<TVTS_PTT_SRPT_Table>(this)),
      titlePgci_(std::make_unique<TTitle_Program_Chain_Table>(this)),
      vtsMenuPgci_(std::make_unique<TMenu_Program_Chain_Table>(this)),
      timeMap_(std::make_unique<TTime_Map>(this)),
      vtsMenuCells_(std::make_unique<TCell_Address_Table>(this)),
      vtsMenuVobuMap_(std::make_unique<TVOBU_Address_Map>(this)),
      titleCells_(std::make_unique<TCell_Address_Table>(this)),
      titleVobuMap_(std::make_unique<TVOBU_Address_Map>(this)),
      titleAttributes_(std::make_unique<TIFOVideoAttributes>(this)) {}

TIfo::~TIfo() = default;

// SetFrameRate and Layout reach the parts only through this list, so a part member left out of it
// is neither reset nor given the frame rate.
std::vector<TIfoPart*> TIfo::AllParts() const {
    return {firstPlayPgc_.get(),       titleSearch_.get(),    vmgMenuPgci_.get(),  parental_.get(),
            titleSetAttributes_.get(), textData_.get(),       vmgMenuCells_.get(), vmgMenuVobuMap_.get(),
            menuAttributes_.get(),     chapters_.get(),       titlePgci_.get(),    vtsMenuPgci_.get(),
            timeMap_.get(),            vtsMenuCells_.get(),   vtsMenuVobuMap_.get(), titleCells_.get(),
            titleVobuMap_.get(),       titleAttributes_.get()};
}

void TIfo::SetFrameRate(int rate) {
    TIfoPart::SetFrameRate(rate);
    for (TIfoPart* part : AllParts()) part->SetFrameRate(rate);
}

// An image shorter than the 12-byte identifier is never taken for a manager.
bool TIfo::IsManager() const {
    return GetSize() >= 12 && std::memcmp(GetData(), "DVDVIDEO-VMG", 12) == 0;
}

void TIfo::Layout(const char* identifier, const std::vector<TPlacement>& placements) {
    // Every child is pointed back at offset 0 before the image is emptied and regrown; only the
    // placed ones get a real offset again at the end.
    for (TIfoPart* part : AllParts()) part->ViewOwnerAt(0);
    Resize(0);
    // The first sector is the header, so table sectors start at 1.
    Resize(kIfoSectorSize);
    Fields().putBytes(mat::kIdentifier, {reinterpret_cast<const uint8_t*>(identifier), 12});

    // Sector of every given table, in order, each starting on a sector of its own.
    int cursor = kIfoSectorSize;
    // A table that rounds up to one sector and then one that rounds up to two get sectors 1 and 2,
    // and the cursor ends at four sectors; a null or empty table gets 0 and takes no space.
    std::vector<int> sectors;
    for (const auto& p : placements) {
        const bool given = p.table != nullptr && p.table->GetSize() > 0;
        sectors.push_back(given ? cursor / kIfoSectorSize : 0);
        if (given) cursor += RoundUpToSector(p.table->GetSize());
    }
    Resize(cursor);
    // The field holds the index of the last sector, so four sectors store 3.
    Fields().put32(mat::kIfoLastSector, uint32_t(cursor / kIfoSectorSize - 1));
    Fields().put8(mat::kVersion, mat::kVersion11);

    for (size_t i = 0; i < placements.size(); ++i) {
        const int sector = sectors[i];
        Fields().put32(placements[i].sectorField, uint32_t(sector));
        // The start-sector field is written even for an absent table, holding 0; only the copy is
        // skipped.
        if (sector <= 0 || sector * kIfoSectorSize >= GetSize()) continue;
        Fields().putBytes(sector * kIfoSectorSize, placements[i].table->Bytes());
    }
    // Views are set in a separate pass, once the image has its final size and all its contents.
    for (size_t i = 0; i < placements.size(); ++i)
        if (sectors[i] > 0) placements[i].part->ViewOwnerAt(sectors[i] * kIfoSectorSize);
}

void TIfo::BuildTitleSet(TVTS_PTT_SRPT_Table* pttTable, TTitle_Program_Chain_Table* pgcTable,
                         TVOBU_Address_Map* vobuMap, TCell_Address_Table* cellTable, TVOBU_Address_Map* menuVobuMap,
                         TCell_Address_Table* menuCellTable, TTime_Map* timeMap,
                         TMenu_Program_Chain_Table* menuPgciTable) {
    // The list order fixes the sector order of the tables in the file.
    Layout("DVDVIDEO-VTS", {
                               {pttTable, chapters_.get(), mat::kVtsChapters},
                               {pgcTable, titlePgci_.get(), mat::kVtsPgci},
                               {menuPgciTable, vtsMenuPgci_.get(), mat::kVtsMenuPgci},
                               {timeMap, timeMap_.get(), mat::kVtsTimeMap},
                               {menuCellTable, vtsMenuCells_.get(), mat::kVtsMenuCells},
                               {menuVobuMap, vtsMenuVobuMap_.get(), mat::kVtsMenuVobuMap},
                               {cellTable, titleCells_.get(), mat::kVtsCells},
                               {vobuMap, titleVobuMap_.get(), mat::kVtsVobuMap},
                           });
    // The attribute blocks sit at fixed offsets inside the header sector, so Layout does not place
    // them.
    menuAttributes_->ViewOwnerAt(mat::kMenuAttributes);
    titleAttributes_->ViewOwnerAt(mat::kVtsTitleAttributes);
}

void TIfo::BuildManager(TVMG_PTT_SRPT_Table* titleTable, TVMG_VTS_ATRT_Table* attributeTable,
                        TMenu_Program_Chain_Table* menuPgciTable, TVOBU_Address_Map* menuVobuMap,
                        TCell_Address_Table* menuCellTable) {
    // A manager has no title attribute block, so only the menu attributes get a view.
    Layout("DVDVIDEO-VMG", {
                               {titleTable, titleSearch_.get(), mat::kVmgTitleSearch},
                               {menuPgciTable, vmgMenuPgci_.get(), mat::kVmgMenuPgci},
                               {attributeTable, titleSetAttributes_.get(), mat::kVmgTitleSetAttributes},
                               {menuCellTable, vmgMenuCells_.get(), mat::kVmgMenuCells},
                               {menuVobuMap, vmgMenuVobuMap_.get(), mat::kVmgMenuVobuMap},
                           });
    menuAttributes_->ViewOwnerAt(mat::kMenuAttributes);
}

void TIfo::SaveToFile(const std::string& fileName) {
    // The whole image is built in memory first and then written with POSIX calls, so errno still
    // gives the system's reason when a call fails.
    std::ostringstream image(std::ios::binary);
    SaveToStream(image);
    const std::string bytes = image.str();
    // An existing file is truncated and replaced; new files get mode 0644 before the umask.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw KavoriError(FormatOrRaw("Cannot create file %s", Args(fileName)));
    // Every failure keeps the system's reason; the file is synced so that a
    // write-back failure is told here too.
    int error = 0;
    size_t done = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 counts as ENOSPC, so the loop cannot spin without progress.
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        else done += size_t(n);
    }
    // EINVAL and EROFS from fsync mean the file cannot be synced, so they are not taken as
    // failures.
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    // A close error is kept only when nothing failed earlier, and EINTR from close is ignored.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0)
        throw KavoriError(FormatOrRaw("Cannot write file %s: %s", Args(fileName, std::string(std::strerror(error)))));
    // The name is remembered only after a complete, successful write.
    fileName_ = fileName;
}

} // namespace kavori
