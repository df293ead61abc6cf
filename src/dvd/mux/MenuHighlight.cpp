/*
 * Copies a menu page's button count, colour table and each button's rectangle, neighbours and
 * command into the navigation pack's highlight fields, capping the buttons at the pack's table
 * size.
 */
#include "dvd/mux/MenuHighlight.h"

#include <algorithm>

#include "dvd/mux/Mpeg2NavPack.h"
#include "dvd/subpicture/MenuPage.h"

namespace kavori {

void FillMenuHighlight(TMPEG2_Nav_Pack& nav, const TMenuPage& page, uint32_t startPtm) {
    const int count = std::min(page.ButtonCount(), kMaxButtons);
    // The fixed-extent span requires ButtonColours to hold exactly 24 bytes.
    nav.SetHighlight(startPtm, count, std::span<const uint8_t, 24>(page.ButtonColours()));
    for (int i = 0; i < count; ++i) {
        const TMenuButton& b = page.Button(i);
        TNavButton n;
        n.ColourGroup = b.ColourGroup;
        n.AutoAction = b.AutoAction;
        n.XStart = b.XStart;
        n.XEnd = b.XEnd;
        n.YStart = b.YStart;
        n.YEnd = b.YEnd;
        n.Up = page.UpNumber(i);
        n.Down = page.DownNumber(i);
        n.Left = page.LeftNumber(i);
        n.Right = page.RightNumber(i);
        n.Command = b.Command;
        nav.SetButton(i, n);
    }
}

} // namespace kavori
