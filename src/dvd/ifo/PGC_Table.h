#pragma once
// One program chain (PGC): general information, command table, program map,
// cell playback and cell position tables.
#include "dvd/ifo/IfoPart.h"
#include "dvd/ifo/NavCommand.h"

namespace kavori {

class TPGC_Table : public TIfoPart {
public:
    // Offsets of the fixed part.
    static constexpr int kProgramCount = 2;
    static constexpr int kCellCount = 3;
    static constexpr int kPlaybackTime = 4;
    static constexpr int kProhibitedOps = 8;
    static constexpr int kAudioControl = 12;        // 8 x 16 bits
    static constexpr int kSubpictureControl = 28;   // 32 x 32 bits
    static constexpr int kNextPgc = 156;
    static constexpr int kPrevPgc = 158;
    static constexpr int kGoUpPgc = 160;
    static constexpr int kPlaybackMode = 162;
    static constexpr int kStillTime = 163;
    static constexpr int kPalette = 164;            // 16 x (0, Y, Cr, Cb)
    static constexpr int kCommandTableOffset = 228;
    static constexpr int kProgramMapOffset = 230;
    static constexpr int kCellPlaybackOffset = 232;
    static constexpr int kCellPositionOffset = 234;
    static constexpr int kFixedSize = 236;
    // Command table header.
    static constexpr int kCmdPreCount = 0;
    static constexpr int kCmdPostCount = 2;
    static constexpr int kCmdCellCount = 4;
    static constexpr int kCmdLastByte = 6;
    static constexpr int kCmdHeaderSize = 8;
    static constexpr int kCommandSize = 8;
    // Cell playback entry.
    static constexpr int kCellPlaybackSize = 24;
    static constexpr int kCpCategory = 0;
    static constexpr int kCpStillTime = 2;
    static constexpr int kCpPlaybackTime = 4;
    static constexpr int kCpFirstSector = 8;
    static constexpr int kCpFirstIlvuEnd = 12;
    static constexpr int kCpLastVobuStart = 16;
    static constexpr int kCpLastSector = 20;
    static constexpr int kCellPositionSize = 4;
    static constexpr int kCposVobId = 0;     // 2 bytes
    static constexpr int kCposReserved = 2;  // 1 byte, 0
    static constexpr int kCposCellId = 3;    // 1 byte

    // Cell categories (byte 0 of a cell playback entry).
    static constexpr uint8_t kCellStcDiscontinuity = 0x02;
    static constexpr uint8_t kCellSeamlessPlay = 0x08;
    static constexpr uint8_t kCellMenuStill = 0x03;
    static constexpr uint8_t kStillInfinite = 0xFF;

    explicit TPGC_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // Lays out an empty chain: command table at 236 when it has commands, then
    // the program map, cell playback and cell position tables; absent parts get
    // offset 0. An owned image is resized to the exact size; a view must have
    // room for it. The first pre-command defaults to JumpTT 1.
    void Build(int programs, int cells, int preCommands, int postCommands, int cellCommands = 0);

    int Programs() const;
    int Cells() const;
    int PreCommands() const;
    int PostCommands() const;
    int CellCommands() const;

    void SetPlaybackTime(int64_t frames) { SetTimeCode(kPlaybackTime, frames); }
    void SetProhibitedOps(uint32_t mask) { Fields().put32(kProhibitedOps, mask); }
    void SetAudioControl(int i, uint16_t value) { Fields().put16(kAudioControl + 2 * i, value); }
    void SetSubpictureControl(int i, uint32_t value) { Fields().put32(kSubpictureControl + 4 * i, value); }
    // Palette entry i from a 0xAARRGGBB colour, stored as 0, Y, Cr, Cb.
    void SetPaletteColour(int i, uint32_t argb);
    void SetPreCommand(int i, const TNavCommand& cmd);
    void SetPostCommand(int i, const TNavCommand& cmd);
    void SetCellCommand(int i, const TNavCommand& cmd);
    // Program `program` (1-based) starts at cell `entryCell` (1-based).
    void SetProgramEntryCell(int program, uint8_t entryCell);
    // Cell playback entry i (0-based).
    void SetCellPlayback(int i, uint8_t category, uint8_t stillTime, int64_t frames, uint32_t firstSector,
                         uint32_t lastVobuStartSector, uint32_t lastSector);
    // Cell position entry i (0-based).
    void SetCellPosition(int i, uint16_t vobId, uint8_t cellId);

    // The byte offset of a command (kind 0 pre, 1 post, 2 cell).
    int CommandOffset(int kind, int i) const;

protected:
    void UpdateSize() override;

private:
    int DerivedSize() const;
};

// Y, Cr, Cb of a 0xAARRGGBB colour (each rounded to the nearest, ties to even,
// limited to 0..255), packed as 0x00YYCrCb.
uint32_t PaletteToYCrCb(uint32_t argb);

} // namespace kavori
