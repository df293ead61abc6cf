#pragma once
// One pass over a VOB set (the menu VOB of the manager or a title set, or a
// title set's VTS_nn_1.VOB ... VTS_nn_9.VOB read as one run of sectors), the
// way a player's demultiplexer meets it: pack headers, the navigation packs,
// PES headers, and the MPEG-2 video headers (sequence, group of pictures,
// picture, picture coding extension). No picture is decoded. The pass checks
// what can be seen in stream order (packs, groups of pictures, the streams'
// formats, the decoder buffers) and keeps each navigation pack's fields for
// the checks against the IFO that follow.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "check/CheckReport.h"
#include "check/DiscSource.h"

namespace kavori::check {

// One VOBU as its navigation pack describes it.
struct TVobu {
    uint32_t Sector = 0;               // relative to the VOB set's first sector
    uint32_t PciLbn = 0, DsiLbn = 0;   // the sector the pack says it lies at
    uint32_t VobuEa = 0;               // last sector, relative
    uint16_t VobId = 0;
    uint8_t CellId = 0;
    uint32_t StartPtm = 0, EndPtm = 0;
    uint32_t Next = 0, Prev = 0, NextVideo = 0, PrevVideo = 0;
    std::array<uint32_t, 19> Forward{}, Backward{};
    int64_t VideoBytes = 0;            // video elementary-stream bytes in the VOBU
    bool HasVideo = false;             // a picture starts in the VOBU
    int FirstPictureType = 0;          // 1 I, 2 P, 3 B; 0 none
};

// A menu button's command and where it was met.
struct TButtonCommand {
    uint32_t Sector = 0;
    int Button = 0;
    std::array<uint8_t, 8> Command{};
};

// The first time stamps met after a cell's first sector.
struct TCellStamps {
    int64_t Video = -1;                // 90 kHz
    std::map<int, int64_t> Audio;      // by stream key (0x80.., 0xA0.., 0xC0..)
};

// What the video headers said (the distinct values met).
struct TVideoSeen {
    int Width = 0, Height = 0, AspectCode = 0, FrameRateCode = 0;
    int ProfileLevel = -1;   // the sequence extension's profile_and_level_indication; -1 MPEG-1
    int64_t BitRate = 0;     // bits a second, from the sequence header
    bool operator<(const TVideoSeen& o) const {
        return std::tie(Width, Height, AspectCode, FrameRateCode, ProfileLevel, BitRate) <
               std::tie(o.Width, o.Height, o.AspectCode, o.FrameRateCode, o.ProfileLevel, o.BitRate);
    }
};

struct TAudioSeen {
    int Key = 0;           // 0x80+n AC-3, 0x88+n DTS, 0xA0+n LPCM, 0xC0+n MPEG
    int SampleRate = 0;    // from the first frame header, 0 when not read
    int64_t Bytes = 0;
};

struct TVobSetScan {
    uint64_t Sectors = 0;
    std::vector<TVobu> Vobus;
    std::vector<TButtonCommand> Buttons;
    std::map<uint32_t, TCellStamps> CellStamps; // by the cell's first sector
    std::set<TVideoSeen> Video;
    std::map<int, TAudioSeen> Audio;
    std::set<int> Subpictures; // stream numbers 0..31
    bool Cancelled = false;
};

// The files of one VOB set and where each begins in the set's sectors.
struct TVobSetFiles {
    std::string Name;                       // "VTS_01 title VOBs"
    std::vector<const TDiscFile*> Files;
    std::vector<uint64_t> FirstSector;      // per file
};

struct TScanContext {
    // Names a sector of the set for the report: file, sector, title and cell.
    std::function<std::string(uint32_t sector)> Where;
    // The first sectors of the set's cells (groups of pictures must be closed there).
    std::set<uint32_t> CellStarts;
    // Progress: bytes read so far are added; the check stops when Cancel is set.
    std::atomic<uint64_t>* BytesRead = nullptr;
    const std::atomic<bool>* Cancel = nullptr;
    std::function<void()> OnProgress;
};

// Reads the set through `source` and checks it.
TVobSetScan ScanVobSet(TDiscSource& source, const TVobSetFiles& files, const TScanContext& context,
                       TCheckReport& report);

} // namespace kavori::check
