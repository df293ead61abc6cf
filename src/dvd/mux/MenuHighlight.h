#pragma once
// Fills the highlight information of a menu VOBU's navigation pack from the
// menu page whose subpicture the VOBU carries.
#include <cstdint>

namespace kavori {

class TMenuPage;
class TMPEG2_Nav_Pack;

// hli_s_ptm = startPtm; one BTNI entry per button of the page.
void FillMenuHighlight(TMPEG2_Nav_Pack& nav, const TMenuPage& page, uint32_t startPtm);

} // namespace kavori
