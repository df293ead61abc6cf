#pragma once
// The DVD-Video information files (VIDEO_TS.IFO, VTS_nn_0.IFO and their BUP
// copies) as a player reads them: the management table and every table it
// addresses, each field read on its own and checked against the file's size.
// What does not fit is a finding; what could be read is kept.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/CheckReport.h"

namespace kavori::check {

// A playback time (BCD hours, minutes, seconds, frames and the frame rate).
struct TDvdTime {
    int Hours = 0, Minutes = 0, Seconds = 0, Frames = 0;
    int Rate = 0;       // 25 or 30 (29.97); 0 for an unknown rate code
    bool Valid = true;  // every digit a BCD digit
    // The time in 90 kHz ticks (29.97 counts 3003 ticks a frame).
    int64_t Ticks() const;
    std::string Text() const;
};
TDvdTime ReadDvdTime(const uint8_t* bytes);

struct TVideoAttributes {
    int Mpeg = 0;        // 0 MPEG-1, 1 MPEG-2
    int Standard = 0;    // 0 NTSC (525/60), 1 PAL (625/50)
    int Aspect = 0;      // 0 4:3, 3 16:9
    int PictureSize = 0; // 0 720, 1 704, 2 352 (full height), 3 352 (half height)
};

struct TAudioAttributes {
    int Format = 0; // 0 AC-3, 2 MPEG-1, 3 MPEG-2 extended, 4 LPCM, 6 DTS
    bool HasLanguage = false;
    std::string Language; // two letters when there is one
    int SampleRate = 0;   // code: 0 48 kHz, 1 96 kHz
    int Channels = 0;
};

struct TSubpictureAttributes {
    bool HasLanguage = false;
    std::string Language;
};

using TNavCmd = std::array<uint8_t, 8>;

struct TCellPlayback {
    uint8_t Category = 0; // first byte: block mode and type, seamless, interleaved, STC discontinuity
    TDvdTime Time;
    uint32_t First = 0, FirstIlvuEnd = 0, LastVobuStart = 0, Last = 0;
    uint16_t VobId = 0;
    uint8_t CellId = 0;
    uint8_t CellCommand = 0;
};

struct TPgc {
    int Number = 0;       // 1-based in its table
    uint8_t EntryId = 0;  // the search pointer's first byte
    std::string Where;    // "VTS_01_0.IFO title PGC 1"
    int Programs = 0, Cells = 0;
    TDvdTime Time;
    std::array<uint16_t, 8> AudioControl{};
    std::array<uint32_t, 32> SubpictureControl{};
    uint16_t Next = 0, Prev = 0, GoUp = 0;
    std::vector<uint8_t> ProgramMap; // each program's first cell
    std::vector<TCellPlayback> CellList;
    std::vector<TNavCmd> Pre, Post, CellCommands;
};

struct TMenuLanguageUnit {
    std::string Language;
    std::vector<TPgc> Pgcs;
};

struct TCellAddress {
    uint16_t VobId = 0;
    uint8_t CellId = 0;
    uint32_t Start = 0, Last = 0;
};

struct TTitleEntry {
    int Angles = 0, Chapters = 0, TitleSet = 0, VtsTitle = 0;
    uint32_t TitleSetSector = 0;
};

struct TChapterEntry {
    uint16_t Pgc = 0, Program = 0;
};

struct TIfo {
    std::string Name;  // the file's name
    bool Vmg = false;  // VIDEO_TS.IFO
    bool Readable = false; // the management table was found
    uint32_t LastSector = 0, IfoLastSector = 0, MenuVobs = 0, TitleVobs = 0;
    int TitleSetCount = 0; // VMG
    std::optional<TPgc> FirstPlay; // VMG
    std::vector<TTitleEntry> Titles; // VMG: the title search pointers
    std::vector<std::vector<TChapterEntry>> Chapters; // VTS: per title, its chapters
    std::vector<TPgc> TitlePgcs; // VTS
    std::vector<TMenuLanguageUnit> Menus;
    std::vector<TCellAddress> MenuCells, TitleCells;
    std::vector<uint32_t> MenuVobus, TitleVobus; // VOBU address maps
    bool HasMenuVobus = false, HasTitleVobus = false;
    TVideoAttributes MenuVideo, Video;
    std::vector<TAudioAttributes> MenuAudio, Audio;
    std::vector<TSubpictureAttributes> MenuSubpictures, Subpictures;
};

// Reads an IFO (or BUP) file. Every table address and count is checked
// against the file; findings name `name`.
TIfo ReadIfo(std::span<const uint8_t> bytes, const std::string& name, bool vmg, TCheckReport& report);

} // namespace kavori::check
