#pragma once
// A whole IFO file: the management table (VMGI_MAT or VTSI_MAT) in sector 0,
// then every table on sectors of its own. Tables built standalone are copied
// into the image by BuildTitleSet / BuildManager; afterwards the file's own
// parts view the placed copies.
#include <memory>
#include <string>
#include <vector>

#include "dvd/ifo/Cell_Address_Table.h"
#include "dvd/ifo/IFOVideoAttributes.h"
#include "dvd/ifo/IfoPart.h"
#include "dvd/ifo/Menu_Program_Chain_Table.h"
#include "dvd/ifo/PGC_Table.h"
#include "dvd/ifo/Time_Map.h"
#include "dvd/ifo/Title_Program_Chain_Table.h"
#include "dvd/ifo/VMG_PTL_MAIT_Table.h"
#include "dvd/ifo/VMG_PTT_SRPT_Table.h"
#include "dvd/ifo/VMG_TXTDT_MG_Table.h"
#include "dvd/ifo/VMG_VTS_ATRT_Table.h"
#include "dvd/ifo/VOBU_Address_Map.h"
#include "dvd/ifo/VTS_PTT_SRPT_Table.h"

namespace kavori {

// Fields of both management tables.
namespace mat {
inline constexpr int kIdentifier = 0;       // 12 characters
inline constexpr int kLastSector = 12;      // last sector of the whole set (IFO, VOBs, BUP)
inline constexpr int kIfoLastSector = 28;   // last sector of the IFO
inline constexpr int kVersion = 33;
inline constexpr int kCategory = 34;        // 4 bytes
inline constexpr int kMatLastByte = 128;
inline constexpr int kMenuAttributes = 256;
inline constexpr uint8_t kVersion11 = 0x11;

// Video manager (VMGI_MAT).
inline constexpr int kVmgRegionByte = 35;
inline constexpr int kVmgVolumes = 38;
inline constexpr int kVmgVolumeNumber = 40;
inline constexpr int kVmgDiscSide = 42;
inline constexpr int kVmgTitleSets = 62;
inline constexpr int kVmgProvider = 64;     // 32 bytes
inline constexpr int kVmgFirstPlayPgc = 132;
inline constexpr int kVmgMenuVobs = 192;
inline constexpr int kVmgTitleSearch = 196;
inline constexpr int kVmgMenuPgci = 200;
inline constexpr int kVmgParental = 204;
inline constexpr int kVmgTitleSetAttributes = 208;
inline constexpr int kVmgTextData = 212;
inline constexpr int kVmgMenuCells = 216;
inline constexpr int kVmgMenuVobuMap = 220;
inline constexpr int kVmgFirstPlayPgcAt = 1024;

// Title set (VTSI_MAT).
inline constexpr int kVtsMenuVobs = 192;
inline constexpr int kVtsTitleVobs = 196;
inline constexpr int kVtsChapters = 200;
inline constexpr int kVtsPgci = 204;
inline constexpr int kVtsMenuPgci = 208;
inline constexpr int kVtsTimeMap = 212;
inline constexpr int kVtsMenuCells = 216;
inline constexpr int kVtsMenuVobuMap = 220;
inline constexpr int kVtsCells = 224;
inline constexpr int kVtsVobuMap = 228;
inline constexpr int kVtsTitleAttributes = 512;
} // namespace mat

class TIfo : public TIfoPart {
public:
    TIfo();
    ~TIfo() override;

    // Passes the frame-rate class on to every part.
    void SetFrameRate(int rate) override;

    // Lays out a title set: "DVDVIDEO-VTS", then the given tables in this order
    // on sectors of their own (a null table gets no sector, its field stays 0).
    void BuildTitleSet(TVTS_PTT_SRPT_Table* pttTable, TTitle_Program_Chain_Table* pgcTable,
                       TVOBU_Address_Map* vobuMap, TCell_Address_Table* cellTable, TVOBU_Address_Map* menuVobuMap,
                       TCell_Address_Table* menuCellTable, TTime_Map* timeMap,
                       TMenu_Program_Chain_Table* menuPgciTable);
    // Lays out the video manager: "DVDVIDEO-VMG", then the given tables.
    void BuildManager(TVMG_PTT_SRPT_Table* titleTable, TVMG_VTS_ATRT_Table* attributeTable,
                      TMenu_Program_Chain_Table* menuPgciTable, TVOBU_Address_Map* menuVobuMap,
                      TCell_Address_Table* menuCellTable);

    // Creates or overwrites the file with the whole image and remembers its name.
    // Raises "Cannot create file %s" / "Cannot write file %s".
    void SaveToFile(const std::string& fileName);
    const std::string& FileName() const { return fileName_; }

    int TitleSetNumber() const { return titleSetNumber_; }
    void SetTitleSetNumber(int n) { titleSetNumber_ = n; }
    bool IsManager() const;

    // The parts (views of this image once built; empty when not placed).
    TPGC_Table& FirstPlayPgc() { return *firstPlayPgc_; }
    TVMG_PTT_SRPT_Table& TitleSearchTable() { return *titleSearch_; }
    TMenu_Program_Chain_Table& ManagerMenuPgci() { return *vmgMenuPgci_; }
    TVMG_PTL_MAIT_Table& ParentalTable() { return *parental_; }
    TVMG_VTS_ATRT_Table& TitleSetAttributeTable() { return *titleSetAttributes_; }
    TVMG_TXTDT_MG_Table& TextDataTable() { return *textData_; }
    TCell_Address_Table& ManagerMenuCells() { return *vmgMenuCells_; }
    TVOBU_Address_Map& ManagerMenuVobuMap() { return *vmgMenuVobuMap_; }
    TIFOVideoAttributes& MenuAttributes() { return *menuAttributes_; }
    TVTS_PTT_SRPT_Table& ChapterTable() { return *chapters_; }
    TTitle_Program_Chain_Table& TitlePgci() { return *titlePgci_; }
    TMenu_Program_Chain_Table& TitleSetMenuPgci() { return *vtsMenuPgci_; }
    TTime_Map& TimeMap() { return *timeMap_; }
    TCell_Address_Table& TitleSetMenuCells() { return *vtsMenuCells_; }
    TVOBU_Address_Map& TitleSetMenuVobuMap() { return *vtsMenuVobuMap_; }
    TCell_Address_Table& TitleCells() { return *titleCells_; }
    TVOBU_Address_Map& TitleVobuMap() { return *titleVobuMap_; }
    TIFOVideoAttributes& TitleAttributes() { return *titleAttributes_; }

private:
    struct TPlacement {
        TIfoPart* table;  // the standalone table to copy (may be null)
        TIfoPart* part;   // this file's part that views the copy
        int sectorField;  // management-table field that receives the sector
    };
    void Layout(const char* identifier, const std::vector<TPlacement>& placements);
    std::vector<TIfoPart*> AllParts() const;

    std::unique_ptr<TPGC_Table> firstPlayPgc_;
    std::unique_ptr<TVMG_PTT_SRPT_Table> titleSearch_;
    std::unique_ptr<TMenu_Program_Chain_Table> vmgMenuPgci_;
    std::unique_ptr<TVMG_PTL_MAIT_Table> parental_;
    std::unique_ptr<TVMG_VTS_ATRT_Table> titleSetAttributes_;
    std::unique_ptr<TVMG_TXTDT_MG_Table> textData_;
    std::unique_ptr<TCell_Address_Table> vmgMenuCells_;
    std::unique_ptr<TVOBU_Address_Map> vmgMenuVobuMap_;
    std::unique_ptr<TIFOVideoAttributes> menuAttributes_;
    std::unique_ptr<TVTS_PTT_SRPT_Table> chapters_;
    std::unique_ptr<TTitle_Program_Chain_Table> titlePgci_;
    std::unique_ptr<TMenu_Program_Chain_Table> vtsMenuPgci_;
    std::unique_ptr<TTime_Map> timeMap_;
    std::unique_ptr<TCell_Address_Table> vtsMenuCells_;
    std::unique_ptr<TVOBU_Address_Map> vtsMenuVobuMap_;
    std::unique_ptr<TCell_Address_Table> titleCells_;
    std::unique_ptr<TVOBU_Address_Map> titleVobuMap_;
    std::unique_ptr<TIFOVideoAttributes> titleAttributes_;

    std::string fileName_;
    int titleSetNumber_ = 0;
};

} // namespace kavori
