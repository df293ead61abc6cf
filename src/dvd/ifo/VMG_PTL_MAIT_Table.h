#pragma once
// Parental management information table of the video manager (PTL_MAIT).
// The writer never fills or places it; the class exists so that an IFO read
// back has a part for every table.
#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TVMG_PTL_MAIT_Table : public TIfoPart {
public:
    explicit TVMG_PTL_MAIT_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {}) : TIfoPart(owner, view) {}
};

} // namespace kavori
