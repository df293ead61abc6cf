#pragma once
// Text data manager table of the video manager (TXTDT_MG). Never filled or
// placed by the writer.
#include "dvd/ifo/IfoPart.h"

namespace kavori {

class TVMG_TXTDT_MG_Table : public TIfoPart {
public:
    explicit TVMG_TXTDT_MG_Table(TIfo* owner = nullptr, std::span<uint8_t> view = {}) : TIfoPart(owner, view) {}
};

} // namespace kavori
