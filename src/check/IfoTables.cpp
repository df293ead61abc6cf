/*
 * Parses an IFO or BUP file held in memory into a TIfo, recording each inconsistency as a finding
 * instead of stopping. ReadIfo checks the magic and sizes of the management table, then passes the
 * addresses it holds to a TReader. The reader turns each address into a bounded view of the same
 * bytes (Table) and trims it to the last byte its header names (Clip). From these views it decodes
 * program chains, menu language units, cell address tables and VOBU maps. Counts above the caps
 * shorten or drop a table, so whatever could be read is kept. ReadDvdTime and TDvdTime decode the
 * BCD times found in chains and cells.
 */
#include "check/IfoTables.h"

#include <cstdio>

#include "check/Bytes.h"
#include "check/DiscSource.h"

namespace kavori::check {

namespace {

// Management table (VMGI_MAT / VTSI_MAT) fields.
constexpr size_t kMatLastSector = 0x0C;
// Offsets into the management table at the start of the file; those passed to Table, Menus, Cells
// and Vobus hold sector numbers counted from the file's first byte.
constexpr size_t kMatIfoLastSector = 0x1C;
constexpr size_t kMatIfoLastByte = 0x80;
constexpr size_t kVmgTitleSets = 0x3E;
constexpr size_t kVmgFirstPlay = 0x84;
constexpr size_t kMatMenuVobs = 0xC0;
constexpr size_t kVmgTitleTable = 0xC4;
constexpr size_t kVmgMenuPgciUt = 0xC8;
constexpr size_t kVmgMenuCellTable = 0xD8;
constexpr size_t kVmgMenuVobuMap = 0xDC;
constexpr size_t kVtsTitleVobs = 0xC4;
constexpr size_t kVtsChapterTable = 0xC8;
constexpr size_t kVtsPgcTable = 0xCC;
constexpr size_t kVtsMenuPgciUt = 0xD0;
constexpr size_t kVtsMenuCellTable = 0xD8;
constexpr size_t kVtsMenuVobuMap = 0xDC;
constexpr size_t kVtsTitleCellTable = 0xE0;
constexpr size_t kVtsTitleVobuMap = 0xE4;
constexpr size_t kMenuVideoAttributes = 0x100;
constexpr size_t kMenuAudioCount = 0x102;
constexpr size_t kMenuAudioAttributes = 0x104;
constexpr size_t kMenuSubpictureCount = 0x154;
constexpr size_t kMenuSubpictureAttributes = 0x156;
// Title-set stream attributes start at 0x200, after the menu attributes that both file kinds
// share.
constexpr size_t kVtsVideoAttributes = 0x200;
constexpr size_t kVtsAudioCount = 0x202;
constexpr size_t kVtsAudioAttributes = 0x204;
constexpr size_t kVtsSubpictureCount = 0x254;
constexpr size_t kVtsSubpictureAttributes = 0x256;
// Per-stream record sizes, used to step through the title set's audio and subpicture lists.
constexpr size_t kAudioAttributeSize = 8, kSubpictureAttributeSize = 6;
// Program chain fields.
constexpr size_t kPgcPrograms = 0x02, kPgcCells = 0x03, kPgcTime = 0x04;
// Offsets inside a program chain, counted from the chain's first byte.
constexpr size_t kPgcAudioControl = 0x0C, kPgcSubpictureControl = 0x1C;
constexpr size_t kPgcNext = 0x9C, kPgcPrev = 0x9E, kPgcGoUp = 0xA0;
// These four hold 16-bit offsets, relative to the chain's start, of its command table, program map
// and two cell tables; 0 means absent.
constexpr size_t kPgcCommands = 0xE4, kPgcProgramMap = 0xE6, kPgcCellPlayback = 0xE8, kPgcCellPosition = 0xEA;
// A chain must have this many bytes in view before any of its fields is read.
constexpr size_t kPgcHeaderSize = 0xEC;
constexpr size_t kCellPlaybackSize = 24, kCellPositionSize = 4;
// Caps the commands read across the pre, post and cell lists together.
constexpr int kMaxCommands = 128;
// The program chain, menu, title, chapter and cell tables start with this header: a 16-bit count
// at 0 and a 32-bit inclusive last-byte offset at 4.
constexpr size_t kTableHeader = 8;
// Multiplied by 4, this caps the entries read from a cell address table.
constexpr int kMaxEntries = 4096;

// The default consequence text passed to Bad.
const char* const kBadTablePlayer = "a player reads garbage there and refuses the disc or hangs";

// Binds one file's bytes to its name and the report, so each decoder can read bounded fields and
// file findings labelled with that file.
class TReader {
public:
    TReader(std::span<const uint8_t> bytes, std::string name, TCheckReport& report)
        : b_(bytes), name_(std::move(name)), report_(report) {}

    // Findings go to the "table" category, and where is appended to the file name; an empty where
    // labels the whole file.
    void Bad(const std::string& where, const std::string& what, const std::string& player = kBadTablePlayer,
             TSeverity severity = TSeverity::error) {
        report_.Add(severity, "table", name_ + (where.empty() ? "" : " " + where), what, player);
    }

    // A table at `sector` (0: none). Returns its bytes, clipped to its last
    // byte; an empty view (with a finding) when it does not fit the file.
    TBytes Table(uint32_t sector, const std::string& what) {
        // Sector 0 marks an absent table and produces no finding here; each caller decides whether
        // absence is an error.
        if (sector == 0) return TBytes();
        // Sector addresses count 2048-byte sectors from the IFO's own start, so sector 3 is byte
        // 6144.
        const uint64_t at = uint64_t(sector) * kSector;
        // Only the header must fit; the view runs to the file's end until Clip trims it.
        if (!b_.Fits(at, kTableHeader)) {
            Bad(what, "the table's address (sector " + std::to_string(sector) + ") lies past the end of the file (" +
                          std::to_string(b_.Size()) + " bytes)");
            return TBytes();
        }
        return b_.Sub(at);
    }
    // The last byte a table's header names, checked against the file.
    TBytes Clip(const TBytes& t, uint32_t lastByte, const std::string& what) {
        // The last byte is inclusive, so a value of 99 means 100 bytes.
        if (uint64_t(lastByte) + 1 > t.Size()) {
            Bad(what, "the table claims " + std::to_string(uint64_t(lastByte) + 1) + " bytes; the file holds only " +
                          std::to_string(t.Size()) + " from its start");
            // Returning the unclipped view lets parsing continue on whatever bytes remain.
            return t;
        }
        return t.Sub(0, uint64_t(lastByte) + 1);
    }

    // Decodes one chain at offset within table. When the chain does not fit, the returned TPgc
    // keeps only its number, entry id and label, with zero programs and cells.
    TPgc Pgc(const TBytes& table, uint64_t offset, const std::string& where, int number, uint8_t entry) {
        TPgc pgc;
        pgc.Number = number;
        pgc.EntryId = entry;
        pgc.Where = name_ + " " + where;
        if (!table.Fits(offset, kPgcHeaderSize)) {
            Bad(where, "the program chain's address (byte " + std::to_string(offset) + ") lies outside its table");
            return pgc;
        }
        TBytes p = table.Sub(offset);
        pgc.Programs = p.U8(kPgcPrograms);
        pgc.Cells = p.U8(kPgcCells);
        // The playback time is four BCD bytes at offset 4.
        pgc.Time = ReadDvdTime(p.Data() + kPgcTime);
        for (int i = 0; i < 8; ++i) pgc.AudioControl[i] = p.U16(kPgcAudioControl + 2 * i);
        for (int i = 0; i < 32; ++i) pgc.SubpictureControl[i] = p.U32(kPgcSubpictureControl + 4 * i);
        pgc.Next = p.U16(kPgcNext);
        pgc.Prev = p.U16(kPgcPrev);
        pgc.GoUp = p.U16(kPgcGoUp);
        // An offset of zero means the chain has no commands.
        if (const uint16_t c = p.U16(kPgcCommands)) {
            if (!p.Fits(c, 8)) {
                Bad(where, "the command table's offset " + std::to_string(c) + " lies outside the program chain's table");
            } else {
                // The command header is 8 bytes, and its first six hold the pre, post and cell
                // command counts.
                const int pre = p.U16(c), post = p.U16(c + 2), cell = p.U16(c + 4);
                if (pre + post + cell > kMaxCommands)
                    Bad(where, "the command table counts " + std::to_string(pre + post + cell) + " commands; at most 128");
                // index is shared by all three lists, so they are read back to back. With 2 pre, 1
                // post and 3 cell commands, the post command is at c+24 and the cell commands run
                // from c+32 to c+48.
                int index = 0;
                auto take = [&](int count, std::vector<TNavCmd>& into) {
                    // Reading stops at 128 commands in total, even when the counts claim more.
                    for (int i = 0; i < count && index < kMaxCommands; ++i, ++index) {
                        const uint64_t at = c + 8 + uint64_t(index) * 8;
                        if (!p.Fits(at, 8)) {
                            Bad(where, "the command table runs past the end of the file");
                            return;
                        }
                        TNavCmd cmd;
                        for (int k = 0; k < 8; ++k) cmd[k] = p.U8(at + k);
                        into.push_back(cmd);
                    }
                };
                take(pre, pgc.Pre);
                take(post, pgc.Post);
                take(cell, pgc.CellCommands);
            }
        }
        // A chain with neither programs nor cells has no map or cell tables to read, so their
        // offsets are not checked.
        if (pgc.Cells > 0 || pgc.Programs > 0) {
            const uint16_t mapAt = p.U16(kPgcProgramMap), playAt = p.U16(kPgcCellPlayback),
                           posAt = p.U16(kPgcCellPosition);
            // mapAt 0 is treated as missing, because that offset would be the chain header itself.
            if (!p.Fits(mapAt, pgc.Programs) || mapAt == 0) {
                Bad(where, "the program map lies outside the table");
            } else {
                for (int i = 0; i < pgc.Programs; ++i) pgc.ProgramMap.push_back(p.U8(mapAt + i));
            }
            // Both cell tables must hold Cells entries. If either is missing or short, neither is
            // read and CellList stays empty.
            if (!p.Fits(playAt, uint64_t(pgc.Cells) * kCellPlaybackSize) || playAt == 0 ||
                !p.Fits(posAt, uint64_t(pgc.Cells) * kCellPositionSize) || posAt == 0) {
                Bad(where, "the cell tables lie outside the table");
            } else {
                for (int i = 0; i < pgc.Cells; ++i) {
                    // Entry i of the playback table pairs with entry i of the position table; cell
                    // 3 reads bytes playAt+48 and posAt+8.
                    TBytes c = p.Sub(playAt + uint64_t(i) * kCellPlaybackSize, kCellPlaybackSize);
                    TCellPlayback cell;
                    cell.Category = c.U8(0);
                    cell.CellCommand = c.U8(3);
                    cell.Time = ReadDvdTime(c.Data() + 4);
                    cell.First = c.U32(8);
                    cell.FirstIlvuEnd = c.U32(12);
                    cell.LastVobuStart = c.U32(16);
                    cell.Last = c.U32(20);
                    TBytes q = p.Sub(posAt + uint64_t(i) * kCellPositionSize, kCellPositionSize);
                    cell.VobId = q.U16(0);
                    cell.CellId = q.U8(3);
                    pgc.CellList.push_back(cell);
                }
            }
        }
        return pgc;
    }

    // A program chain table (VTS_PGCIT, or one language unit of a menu table).
    std::vector<TPgc> PgcTable(const TBytes& t, const std::string& what) {
        std::vector<TPgc> pgcs;
        // The count comes from the unclipped header, before Clip runs.
        const int count = t.U16(0);
        TBytes table = Clip(t, t.U32(4), what);
        // More than 999 chains abandons the whole table after one finding.
        if (count > 999) {
            Bad(what, "the table counts " + std::to_string(count) + " program chains");
            return pgcs;
        }
        for (int i = 0; i < count; ++i) {
            // Search pointers are 8 bytes each after the header. The first byte becomes EntryId,
            // and the 32-bit value at +4 is the chain's offset in the table.
            const uint64_t srp = kTableHeader + uint64_t(i) * 8;
            if (!table.Fits(srp, 8)) {
                Bad(what, "the program chain list runs past the table's end");
                break;
            }
            // Chains are numbered from 1 in table order.
            pgcs.push_back(Pgc(table, table.U32(srp + 4), what + " PGC " + std::to_string(i + 1), i + 1, table.U8(srp)));
        }
        return pgcs;
    }

    std::vector<TMenuLanguageUnit> Menus(uint32_t sector) {
        std::vector<TMenuLanguageUnit> units;
        TBytes t = Table(sector, "menu table");
        // An absent menu table, or one that does not fit, yields no units.
        if (t.Size() == 0) return units;
        const int count = t.U16(0);
        TBytes table = Clip(t, t.U32(4), "menu table");
        if (count > 99) {
            Bad("menu table", "the table counts " + std::to_string(count) + " language units");
            return units;
        }
        for (int i = 0; i < count; ++i) {
            // Each language unit pointer is 8 bytes: a two-letter code at 0 and the unit's offset
            // within the menu table at +4.
            const uint64_t lu = kTableHeader + uint64_t(i) * 8;
            TMenuLanguageUnit unit;
            const uint16_t code = table.U16(lu);
            // A zero code leaves Language empty, which shows as "--" in finding labels.
            if (code) unit.Language = {char(code >> 8), char(code & 0xFF)};
            const uint32_t at = table.U32(lu + 4);
            if (!table.Fits(at, kTableHeader)) {
                Bad("menu table", "language unit " + std::to_string(i + 1) + " lies outside the table");
                // A unit that does not fit is dropped. The result can then hold fewer units than
                // the count, and positions need not match the pointer numbers.
                continue;
            }
            // Each unit is itself a program chain table, and its chain offsets are relative to the
            // unit's start.
            unit.Pgcs = PgcTable(table.Sub(at), "menu (" + (unit.Language.empty() ? "--" : unit.Language) + ")");
            units.push_back(std::move(unit));
        }
        return units;
    }

    std::vector<TCellAddress> Cells(uint32_t sector, const std::string& what) {
        std::vector<TCellAddress> cells;
        TBytes t = Table(sector, what);
        if (t.Size() == 0) return cells;
        TBytes table = Clip(t, t.U32(4), what);
        // The entry count comes from the clipped size, not from a count field. A last byte of 43
        // gives 44 bytes and (44 - 8) / 12 = 3 entries.
        const uint64_t count = table.Size() > kTableHeader ? (table.Size() - kTableHeader) / 12 : 0;
        for (uint64_t i = 0; i < count && i < kMaxEntries * 4; ++i) {
            TBytes c = table.Sub(kTableHeader + i * 12, 12);
            // Each 12-byte entry holds the VOB id, the cell id at 2, and the start and last
            // sectors at 4 and 8.
            cells.push_back({c.U16(0), c.U8(2), c.U32(4), c.U32(8)});
        }
        return cells;
    }

    std::vector<uint32_t> Vobus(uint32_t sector, const std::string& what, bool& present) {
        std::vector<uint32_t> vobus;
        TBytes t = Table(sector, what);
        // present tells the caller whether the map exists, separately from whether it has any
        // entries.
        present = t.Size() > 0;
        if (!present) return vobus;
        // Unlike the other tables, a VOBU map keeps its last byte at offset 0 and has a 4-byte
        // header.
        TBytes table = Clip(t, t.U32(0), what);
        // A last byte of 19 gives 20 bytes and (20 - 4) / 4 = 4 addresses.
        const uint64_t count = table.Size() > 4 ? (table.Size() - 4) / 4 : 0;
        // Both the reservation and the loop are capped at 4194304 entries.
        vobus.reserve(size_t(std::min<uint64_t>(count, 1 << 22)));
        for (uint64_t i = 0; i < count && i < (1u << 22); ++i) vobus.push_back(table.U32(4 + i * 4));
        return vobus;
    }

    void Attributes(TIfo& ifo) {
        // The first byte packs the MPEG version (top two bits), the standard (bits 5-4) and the
        // aspect (bits 3-2); picture size is bits 3-2 of the second byte.
        auto video = [&](size_t at) {
            TVideoAttributes v;
            const uint8_t a = b_.U8(at), c = b_.U8(at + 1);
            v.Mpeg = a >> 6;
            v.Standard = a >> 4 & 3;
            v.Aspect = a >> 2 & 3;
            v.PictureSize = c >> 2 & 3;
            return v;
        };
        // The format is the top three bits, and a field of 1 in bits 3-2 marks a language code at
        // +2. The second byte holds the sample-rate code in bits 5-4 and channels minus one in its
        // low three bits, so 5 reads as 6 channels.
        auto audio = [&](size_t at) {
            TAudioAttributes a;
            const uint8_t x = b_.U8(at), y = b_.U8(at + 1);
            a.Format = x >> 5;
            a.HasLanguage = (x >> 2 & 3) == 1;
            const uint16_t code = b_.U16(at + 2);
            if (code) a.Language = {char(code >> 8), char(code & 0xFF)};
            a.SampleRate = y >> 4 & 3;
            a.Channels = (y & 7) + 1;
            return a;
        };
        auto subpicture = [&](size_t at) {
            TSubpictureAttributes s;
            // Only the low two bits of the first byte are used; a value of 1 marks the language at
            // +2 as present.
            s.HasLanguage = (b_.U8(at) & 3) == 1;
            const uint16_t code = b_.U16(at + 2);
            if (code) s.Language = {char(code >> 8), char(code & 0xFF)};
            return s;
        };
        ifo.MenuVideo = video(kMenuVideoAttributes);
        const int menuAudio = b_.U16(kMenuAudioCount);
        // A count above the limit is reported, and only the first record is read.
        if (menuAudio > 1) Bad("", "the menus declare " + std::to_string(menuAudio) + " audio streams; at most 1");
        for (int i = 0; i < std::min(menuAudio, 1); ++i) ifo.MenuAudio.push_back(audio(kMenuAudioAttributes));
        const int menuSub = b_.U16(kMenuSubpictureCount);
        if (menuSub > 1) Bad("", "the menus declare " + std::to_string(menuSub) + " subpicture streams; at most 1");
        for (int i = 0; i < std::min(menuSub, 1); ++i) ifo.MenuSubpictures.push_back(subpicture(kMenuSubpictureAttributes));
        // For VIDEO_TS.IFO nothing past the menu attributes is read.
        if (ifo.Vmg) return;
        ifo.Video = video(kVtsVideoAttributes);
        const int audioCount = b_.U16(kVtsAudioCount);
        if (audioCount > 8) Bad("", "the title set declares " + std::to_string(audioCount) + " audio streams; at most 8");
        // Records are read at fixed strides, so audio stream 3 starts at 0x204 + 2 × 8 = 0x214.
        for (int i = 0; i < std::min(audioCount, 8); ++i)
            ifo.Audio.push_back(audio(kVtsAudioAttributes + size_t(i) * kAudioAttributeSize));
        const int subCount = b_.U16(kVtsSubpictureCount);
        if (subCount > 32)
            Bad("", "the title set declares " + std::to_string(subCount) + " subpicture streams; at most 32");
        for (int i = 0; i < std::min(subCount, 32); ++i)
            ifo.Subpictures.push_back(subpicture(kVtsSubpictureAttributes + size_t(i) * kSubpictureAttributeSize));
    }

    const TBytes& Bytes() const { return b_; }

private:
    TBytes b_;
    std::string name_;
    TCheckReport& report_;
};

// Decodes one packed BCD byte, so 0x59 gives 59. A nibble above 9 clears valid but still yields a
// number: 0x5A gives 60.
int bcd(uint8_t v, bool& valid) {
    if ((v >> 4) > 9 || (v & 15) > 9) valid = false;
    return (v >> 4) * 10 + (v & 15);
}

} // namespace

TDvdTime ReadDvdTime(const uint8_t* b) {
    TDvdTime t;
    // Valid starts true, and any bad digit in the four bytes clears it.
    t.Hours = bcd(b[0], t.Valid);
    t.Minutes = bcd(b[1], t.Valid);
    t.Seconds = bcd(b[2], t.Valid);
    // The top two bits of the frame byte are the rate code, so they are masked off before the
    // frames are decoded.
    t.Frames = bcd(b[3] & 0x3F, t.Valid);
    const int code = b[3] >> 6;
    // Code 1 maps to 25 and code 3 to 30; codes 0 and 2 give Rate 0.
    t.Rate = code == 1 ? 25 : code == 3 ? 30 : 0;
    return t;
}

int64_t TDvdTime::Ticks() const {
    const int64_t seconds = int64_t(Hours) * 3600 + Minutes * 60 + Seconds;
    // One second is 90000 ticks. A frame is 3003 ticks at rate 30 and 3600 otherwise, including
    // Rate 0. Example: 1:23:45 plus 12 frames at 30 gives 5025 × 90000 + 12 × 3003 = 452286036.
    return seconds * 90000 + int64_t(Frames) * (Rate == 30 ? 3003 : 3600);
}

std::string TDvdTime::Text() const {
    char text[32];
    // Frames follow a dot, not a colon, as in 1:23:45.12.
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%02d", Hours, Minutes, Seconds, Frames);
    return text;
}

TIfo ReadIfo(std::span<const uint8_t> bytes, const std::string& name, bool vmg, TCheckReport& report) {
    TIfo ifo;
    ifo.Name = name;
    ifo.Vmg = vmg;
    TReader r(bytes, name, report);
    const TBytes& b = r.Bytes();
    const char* magic = vmg ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
    // The magic is compared over 12 bytes, and at least one full sector is required. Every fixed
    // management-table offset read below lies within that first sector.
    if (b.Size() < kSector || std::string(reinterpret_cast<const char*>(b.Data()), 12) != magic) {
        r.Bad("", std::string("the file does not start with ") + magic + (b.Size() < kSector ? " (it is cut short)" : ""));
        return ifo;
    }
    // Readable is set only once the magic matches; a TIfo that fails the check keeps every other
    // field at its default.
    ifo.Readable = true;
    ifo.LastSector = b.U32(kMatLastSector);
    ifo.IfoLastSector = b.U32(kMatIfoLastSector);
    // The IFO's last sector is inclusive, so IfoLastSector 2 expects 3 × 2048 = 6144 bytes.
    const uint64_t expectBytes = (uint64_t(ifo.IfoLastSector) + 1) * kSector;
    // A file shorter than its table says is an error; a longer one is only a warning.
    if (expectBytes != b.Size())
        r.Bad("", "the file has " + std::to_string(b.Size()) + " bytes; its table says " + std::to_string(expectBytes),
              expectBytes > b.Size() ? kBadTablePlayer : "players read only the sectors the table names",
              expectBytes > b.Size() ? TSeverity::error : TSeverity::warning);
    if (uint64_t(b.U32(kMatIfoLastByte)) + 1 > b.Size())
        r.Bad("", "the management table claims to end at byte " + std::to_string(b.U32(kMatIfoLastByte)) +
                      ", past the end of the file");
    ifo.MenuVobs = b.U32(kMatMenuVobs);
    r.Attributes(ifo);
    if (vmg) {
        ifo.TitleSetCount = b.U16(kVmgTitleSets);
        if (ifo.TitleSetCount < 1 || ifo.TitleSetCount > 99)
            r.Bad("", "the disc counts " + std::to_string(ifo.TitleSetCount) + " title sets; 1 to 99 are allowed");
        // The first-play address is a byte offset in the file, not a sector, and 0 means there is
        // none.
        if (const uint32_t fp = b.U32(kVmgFirstPlay)) {
            if (!b.Fits(fp, kPgcHeaderSize)) r.Bad("first play", "the first-play program chain lies outside the file");
            else ifo.FirstPlay = r.Pgc(b, fp, "first play", 1, 0);
        }
        TBytes tt = r.Table(b.U32(kVmgTitleTable), "title table");
        if (tt.Size() == 0) {
            r.Bad("title table", "the disc has no title table");
        } else {
            // The title count comes from the unclipped header, and reading is capped at 99
            // entries.
            const int count = tt.U16(0);
            TBytes table = r.Clip(tt, tt.U32(4), "title table");
            if (count < 1 || count > 99) r.Bad("title table", "the table counts " + std::to_string(count) + " titles");
            for (int i = 0; i < std::min(count, 99); ++i) {
                // Title entries are 12 bytes. Byte 0 is skipped; then come angles at 1, chapters
                // at 2, the title set and its title number at 6 and 7, and the title set's sector
                // at 8.
                TBytes e = table.Sub(kTableHeader + uint64_t(i) * 12, 12);
                // Sub clips at the table's end, so a short entry marks where the list runs out.
                if (e.Size() < 12) {
                    r.Bad("title table", "title " + std::to_string(i + 1) + " lies past the table's end");
                    break;
                }
                ifo.Titles.push_back({e.U8(1), e.U16(2), e.U8(6), e.U8(7), e.U32(8)});
            }
        }
        // Menus, menu cells and the menu VOBU map are read the same way for both file kinds, only
        // from different management-table offsets.
        ifo.Menus = r.Menus(b.U32(kVmgMenuPgciUt));
        ifo.MenuCells = r.Cells(b.U32(kVmgMenuCellTable), "menu cell table");
        ifo.MenuVobus = r.Vobus(b.U32(kVmgMenuVobuMap), "menu VOBU map", ifo.HasMenuVobus);
        return ifo;
    }
    ifo.TitleVobs = b.U32(kVtsTitleVobs);
    TBytes ptt = r.Table(b.U32(kVtsChapterTable), "chapter table");
    if (ptt.Size() == 0) {
        r.Bad("chapter table", "the title set has no chapter table");
    } else {
        const int count = ptt.U16(0);
        TBytes table = r.Clip(ptt, ptt.U32(4), "chapter table");
        if (count < 1 || count > 99) r.Bad("chapter table", "the table counts " + std::to_string(count) + " titles");
        for (int i = 0; i < std::min(count, 99); ++i) {
            // Each title's chapters start at a 32-bit offset after the header and end at the next
            // title's offset, or at the table's end for the last title. With count 2 and offsets
            // 16 and 28, title 1 reads three 4-byte chapters.
            const uint32_t start = table.U32(kTableHeader + uint64_t(i) * 4);
            const uint32_t end = i + 1 < count ? table.U32(kTableHeader + uint64_t(i + 1) * 4) : uint32_t(table.Size());
            std::vector<TChapterEntry> chapters;
            // An offset inside the header, out of order or past the end is reported and gives that
            // title no chapters.
            if (start < kTableHeader || end < start || end > table.Size()) {
                r.Bad("chapter table", "the chapters of title " + std::to_string(i + 1) + " lie outside the table");
            } else {
                for (uint32_t at = start; at + 4 <= end && chapters.size() < 999; at += 4)
                    chapters.push_back({table.U16(at), table.U16(at + 2)});
            }
            // An empty list is still pushed, so Chapters[i] always belongs to title i + 1.
            ifo.Chapters.push_back(std::move(chapters));
        }
    }
    TBytes pgcit = r.Table(b.U32(kVtsPgcTable), "title PGC table");
    if (pgcit.Size() == 0) r.Bad("title PGC table", "the title set has no program chain table");
    else ifo.TitlePgcs = r.PgcTable(pgcit, "title");
    ifo.Menus = r.Menus(b.U32(kVtsMenuPgciUt));
    ifo.MenuCells = r.Cells(b.U32(kVtsMenuCellTable), "menu cell table");
    ifo.MenuVobus = r.Vobus(b.U32(kVtsMenuVobuMap), "menu VOBU map", ifo.HasMenuVobus);
    ifo.TitleCells = r.Cells(b.U32(kVtsTitleCellTable), "title cell table");
    ifo.TitleVobus = r.Vobus(b.U32(kVtsTitleVobuMap), "title VOBU map", ifo.HasTitleVobus);
    // A missing title cell table, or one with no whole entries, is reported after the read.
    if (ifo.TitleCells.empty()) r.Bad("title cell table", "the title set has no cell address table");
    return ifo;
}

} // namespace kavori::check
