/*
 * Reads and writes one program chain image through fixed offsets. Build lays out the fixed
 * 236-byte part, then the optional command table, program map, cell playback and cell position
 * tables, storing offset 0 for any part that is absent. The setters find their entry through these
 * stored offsets and check indexes against the stored counts, so Build must come first.
 * DerivedSize recomputes the image size from the stored counts and offsets, and UpdateSize writes
 * that size, with a fallback. PaletteToYCrCb converts palette colours.
 */
#include "dvd/ifo/PGC_Table.h"

#include <algorithm>
#include <cmath>

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

// The alpha byte is ignored. The three Y weights add up to 1.0, so white (0xFFFFFFFF) gives Y 255
// and Cr and Cb 128, packed as 0x00FF8080.
uint32_t PaletteToYCrCb(uint32_t argb) {
    const double r = (argb >> 16) & 0xFF;
    const double g = (argb >> 8) & 0xFF;
    const double b = argb & 0xFF;
    const double y = 0.2989 * r + 0.5866 * g + 0.1145 * b;
    const double cr = (r - y) * 0.7132 + 128;
    const double cb = (b - y) * 0.5647 + 128;
    // nearbyint rounds ties to even in the default rounding mode.
    auto byte = [](double v) { return uint32_t(std::nearbyint(std::clamp(v, 0.0, 255.0))); };
    return byte(y) << 16 | byte(cr) << 8 | byte(cb);
}

TPGC_Table::TPGC_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

// An image too short to hold the count byte reports 0 programs.
int TPGC_Table::Programs() const { return GetSize() > kProgramCount ? GetByte(kProgramCount) : 0; }
int TPGC_Table::Cells() const { return GetSize() > kCellCount ? GetByte(kCellCount) : 0; }

int TPGC_Table::PreCommands() const {
    // An empty image, or a command table offset of 0, means there is no command table, so the
    // count is 0.
    int off = GetSize() ? GetWord(kCommandTableOffset) : 0;
    return off ? GetWord(off + kCmdPreCount) : 0;
}
int TPGC_Table::PostCommands() const {
    int off = GetSize() ? GetWord(kCommandTableOffset) : 0;
    return off ? GetWord(off + kCmdPostCount) : 0;
}
int TPGC_Table::CellCommands() const {
    int off = GetSize() ? GetWord(kCommandTableOffset) : 0;
    return off ? GetWord(off + kCmdCellCount) : 0;
}

int TPGC_Table::DerivedSize() const {
    // An image shorter than the fixed part is reported as kFixedSize if it has any bytes, and as 0
    // if it has none.
    if (Capacity() < kFixedSize) return Capacity() > 0 ? kFixedSize : 0;
    int size = kFixedSize;
    const int programs = GetByte(kProgramCount);
    const int cells = GetByte(kCellCount);
    if (GetWord(kCellPositionOffset)) size += cells * kCellPositionSize;
    if (GetWord(kCellPlaybackOffset)) size += cells * kCellPlaybackSize;
    // The program map takes one byte per program, padded to an even length, so 3 programs take 4
    // bytes.
    if (GetWord(kProgramMapOffset)) size += programs + (programs & 1);
    if (int off = GetWord(kCommandTableOffset)) {
        // For example, 2 pre-commands and 1 post-command add 3 * 8 + 8 = 32 bytes.
        int commands = GetWord(off + kCmdPreCount) + GetWord(off + kCmdPostCount) + GetWord(off + kCmdCellCount);
        size += commands * kCommandSize + kCmdHeaderSize;
    }
    return size;
}

void TPGC_Table::UpdateSize() {
    try {
        SetSizeField(DerivedSize());
    } catch (const AssertionError&) {
        // This branch runs when reading at the stored offsets raises AssertionError.
        SetSizeField(std::min(Capacity(), int(kFixedSize)));  // offsets point outside the viewed bytes
    }
}

void TPGC_Table::Build(int programs, int cells, int preCommands, int postCommands, int cellCommands) {
    // Program counts and cell counts are each stored in one byte, and a program needs at least one
    // cell.
    KAVORI_CHECK(programs >= 0 && programs <= cells && cells <= 255, "program chain (PGC)", "programs", programs,
                 "cells", cells);
    // The three command counts together may not exceed 255.
    KAVORI_CHECK(preCommands >= 0 && postCommands >= 0 && cellCommands >= 0 &&
                     preCommands + postCommands + cellCommands <= 255,
                 "program chain command table (PGC_CMDT)", "pre", preCommands, "post", postCommands, "cell",
                 cellCommands);
    const int commands = preCommands + postCommands + cellCommands;
    // For example, Build(1, 1, 2, 1) puts the command table at 236 (32 bytes), the program map at
    // 268 (2 bytes), cell playback at 270 (24 bytes) and cell position at 294, for a total of 298
    // bytes.
    int pos = kFixedSize;
    int commandOffset = 0, programMapOffset = 0, cellPlaybackOffset = 0, cellPositionOffset = 0;
    if (commands > 0) {
        commandOffset = pos;
        pos += kCmdHeaderSize + commands * kCommandSize;
    }
    if (programs > 0) {
        programMapOffset = pos;
        pos += programs + (programs & 1);
    }
    if (cells > 0) {
        cellPlaybackOffset = pos;
        pos += cells * kCellPlaybackSize;
        cellPositionOffset = pos;
        pos += cells * kCellPositionSize;
    }
    // An owned or empty image is resized to exactly pos bytes. A view keeps its size and must
    // already have room for pos bytes, which are zeroed in place.
    if (OwnsBuffer() || Capacity() == 0) {
        Resize(0);
        Resize(pos);
    } else {
        CheckRange(0, pos);
        std::fill(GetData(), GetData() + pos, uint8_t(0));
    }
    Fields().put8(kProgramCount, uint8_t(programs));
    Fields().put8(kCellCount, uint8_t(cells));
    Fields().put16(kCommandTableOffset, uint16_t(commandOffset));
    Fields().put16(kProgramMapOffset, uint16_t(programMapOffset));
    Fields().put16(kCellPlaybackOffset, uint16_t(cellPlaybackOffset));
    Fields().put16(kCellPositionOffset, uint16_t(cellPositionOffset));
    if (commandOffset) {
        Fields().put16(commandOffset + kCmdPreCount, uint16_t(preCommands));
        Fields().put16(commandOffset + kCmdPostCount, uint16_t(postCommands));
        Fields().put16(commandOffset + kCmdCellCount, uint16_t(cellCommands));
        // The last-byte field is relative to the command table: 3 commands give 8 + 24 - 1 = 31.
        Fields().put16(commandOffset + kCmdLastByte, uint16_t(kCmdHeaderSize + commands * kCommandSize - 1));
        if (preCommands > 0) SetPreCommand(0, kDefaultPgcCommand);
    }
    // The size field records the full laid-out length, pos.
    SetSizeField(pos);
}

void TPGC_Table::SetPaletteColour(int i, uint32_t argb) {
    KAVORI_CHECK(i >= 0 && i < 16, "program chain palette (PGC)", "colour", i);
    // Each palette entry takes 4 bytes.
    Fields().put32(kPalette + 4 * i, PaletteToYCrCb(argb));
}

int TPGC_Table::CommandOffset(int kind, int i) const {
    const int off = GetWord(kCommandTableOffset);
    KAVORI_CHECK(off != 0, "program chain command table (PGC_CMDT)", "kind", kind, "command", i);
    const int pre = GetWord(off + kCmdPreCount);
    const int post = GetWord(off + kCmdPostCount);
    const int cell = GetWord(off + kCmdCellCount);
    const int counts[3] = {pre, post, cell};
    KAVORI_CHECK(kind >= 0 && kind <= 2 && i >= 0 && i < counts[kind], "program chain command table (PGC_CMDT)", "kind",
                 kind, "command", i, "pre", pre, "post", post, "cell", cell);
    // Commands are stored pre, then post, then cell. With 2 pre-commands, post-command 0 has index
    // 2 and sits at off + 8 + 16.
    int index = i;
    if (kind >= 1) index += pre;
    if (kind >= 2) index += post;
    return off + kCmdHeaderSize + index * kCommandSize;
}

void TPGC_Table::SetPreCommand(int i, const TNavCommand& cmd) { Fields().putBytes(CommandOffset(0, i), cmd); }
void TPGC_Table::SetPostCommand(int i, const TNavCommand& cmd) { Fields().putBytes(CommandOffset(1, i), cmd); }
void TPGC_Table::SetCellCommand(int i, const TNavCommand& cmd) { Fields().putBytes(CommandOffset(2, i), cmd); }

void TPGC_Table::SetProgramEntryCell(int program, uint8_t entryCell) {
    const int off = GetWord(kProgramMapOffset);
    KAVORI_CHECK(off != 0 && program >= 1 && program <= Programs(), "program map (PGC)", "offset", off, "program",
                 program, "programs", Programs());
    // The program map holds one byte per program, with program 1 at the map's offset.
    Fields().put8(off + program - 1, entryCell);
}

void TPGC_Table::SetCellPlayback(int i, uint8_t category, uint8_t stillTime, int64_t frames, uint32_t firstSector,
                                 uint32_t lastVobuStartSector, uint32_t lastSector) {
    const int base = GetWord(kCellPlaybackOffset);
    KAVORI_CHECK(base != 0 && i >= 0 && i < Cells(), "cell playback table (C_PBIT)", "cell", i, "cells", Cells());
    const int off = base + i * kCellPlaybackSize;
    Fields().put8(off + kCpCategory, category);
    Fields().put8(off + kCpStillTime, stillTime);
    SetTimeCode(off + kCpPlaybackTime, frames);
    Fields().put32(off + kCpFirstSector, firstSector);
    // The first ILVU end field is always written as 0.
    Fields().put32(off + kCpFirstIlvuEnd, 0);
    Fields().put32(off + kCpLastVobuStart, lastVobuStartSector);
    Fields().put32(off + kCpLastSector, lastSector);
}

void TPGC_Table::SetCellPosition(int i, uint16_t vobId, uint8_t cellId) {
    const int base = GetWord(kCellPositionOffset);
    KAVORI_CHECK(base != 0 && i >= 0 && i < Cells(), "cell position table (C_POSIT)", "cell", i, "cells", Cells());
    const int off = base + i * kCellPositionSize;
    ByteWriter w = Fields();
    w.put16(off + kCposVobId, vobId);
    w.put8(off + kCposReserved, 0);
    w.put8(off + kCposCellId, cellId);
}

} // namespace kavori
