/*
 * Builds and edits the title search pointer table: an 8-byte header with the title count and last
 * byte, then one 12-byte entry per title. Build writes default entries, and SetTitle later fills
 * in a title's playback type, chapters and start sector.
 */
#include "dvd/ifo/VMG_PTT_SRPT_Table.h"

#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

TVMG_PTT_SRPT_Table::TVMG_PTT_SRPT_Table(TIfo* owner, std::span<uint8_t> view) : TIfoPart(owner) { SetData(view); }

void TVMG_PTT_SRPT_Table::Build(int titles) {
    KAVORI_CHECK(titles >= 1 && titles <= 99, "title search pointer table (TT_SRPT)", "titles", titles);
    // With 3 titles: 8 + 36 = 44 bytes, so the last byte is 43.
    const int size = kHeaderSize + titles * kEntrySize;
    Resize(0);
    Resize(size);
    Fields().put16(kTitleCount, uint16_t(titles));
    Fields().put32(kLastByte, uint32_t(size - 1));
    for (int i = 0; i < titles; ++i) {
        const int e = kHeaderSize + i * kEntrySize;
        Fields().put8(e + kAngles, 1);
        Fields().put16(e + kChapters, 1);
        Fields().put8(e + kTitleSet, uint8_t(i + 1));
        Fields().put8(e + kTitleInSet, 1);
    }
}

// Only the playback type, chapter count and start sector change; angles, title set and
// title-in-set keep what Build wrote.
void TVMG_PTT_SRPT_Table::SetTitle(int i, uint8_t playbackType, uint16_t chapters, uint32_t startSector) {
    KAVORI_CHECK(i >= 0 && i < Titles(), "title search pointer table (TT_SRPT)", "title", i, "titles", Titles());
    const int e = kHeaderSize + i * kEntrySize;
    Fields().put8(e + kPlaybackType, playbackType);
    Fields().put16(e + kChapters, chapters);
    Fields().put32(e + kStartSector, startSector);
}

void TVMG_PTT_SRPT_Table::UpdateSize() {
    if (Capacity() < kHeaderSize) return;
    // The last byte that the stored title count allows; 3 titles give 3 * 12 + 8 - 1 = 43.
    const uint32_t fullLast = uint32_t(GetWord(kTitleCount)) * kEntrySize + kHeaderSize - 1;
    if (GetDWord(kLastByte) > fullLast) Fields().put32(kLastByte, fullLast);
    // The size comes from the last-byte field after any lowering, rounded up to whole sectors.
    SetSizeField(RoundUpToSector(int(GetDWord(kLastByte)) + 1));
}

} // namespace kavori
