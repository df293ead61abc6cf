#pragma once
// Chapter (part-of-title) search pointer table of a title set (VTS_PTT_SRPT):
// for each title the program chain and program at which each chapter starts.
#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TVTS_PTT_SRPT_Table : public TIfoPart {
public:
    static constexpr int kTitleCount = 0;
    static constexpr int kLastByte = 4;
    static constexpr int kTitleOffsets = 8;
    static constexpr int kEntrySize = 4;
    static constexpr int kEntryPgc = 0;      // 2 bytes: program chain number
    static constexpr int kEntryProgram = 2;  // 2 bytes: program number

    explicit TVTS_PTT_SRPT_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {});

    // One title of `chapters` chapters: chapter i (from 0) is program i + 1 of PGC 1.
    void Build(int chapters);

protected:
    void UpdateSize() override;
};

} // namespace kavori
