#pragma once
// Title search pointer table of the video manager (TT_SRPT): for each title its
// playback type, angles, chapters, title set and start sector.
#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TVMG_PTT_SRPT_Table : public TIfoPart {
public:
    static constexpr int kTitleCount = 0;
    static constexpr int kLastByte = 4;
    static constexpr int kHeaderSize = 8;
    static constexpr int kEntrySize = 12;
    // Offsets within an entry.
    static constexpr int kPlaybackType = 0;
    static constexpr int kAngles = 1;
    static constexpr int kChapters = 2;
    static constexpr int kParentalMask = 4;
    static constexpr int kTitleSet = 6;
    static constexpr int kTitleInSet = 7;
    static constexpr int kStartSector = 8;

    // Playback type of a one-sequential-PGC title with chapter search, title
    // play and jump/link/call commands in pre/post and button commands.
    static constexpr uint8_t kPlaybackTypeDefault = 0x3C;

    explicit TVMG_PTT_SRPT_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // n titles, each with 1 angle, 1 chapter, title set i + 1, title 1 of its set.
    void Build(int titles);
    int Titles() const { return GetSize() ? GetWord(kTitleCount) : 0; }
    void SetTitle(int i, uint8_t playbackType, uint16_t chapters, uint32_t startSector);
    uint32_t StartSector(int i) const { return GetDWord(kHeaderSize + i * kEntrySize + kStartSector); }

protected:
    void UpdateSize() override;
};

} // namespace kavori
