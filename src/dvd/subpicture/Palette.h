#pragma once
// The 16-colour subpicture palette shared by subtitles, menus, the program
// chain palettes of the IFO files and the colour picker.
#include <array>
#include <cstdint>

namespace kavori {

// 16 colours, each 0xAARRGGBB.
using TPalette = std::array<uint32_t, 16>;

// The default table, written into every title collection and used by the
// subtitle renderer and the menu.
inline constexpr TPalette DefaultPalette = {
    0xFF7F7F7F, 0xFFBFBFBF, 0xFFFFFFFF, 0xFF000000, // grey, light grey, white, black
    0xFF7F0000, 0xFF007F00, 0xFF7F7F00, 0xFF00007F, // dark red, dark green, olive, navy
    0xFF7F007F, 0xFF007F7F, 0xFFFF0000, 0xFF00FF00, // purple, teal, red, green
    0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, // yellow, blue, magenta, cyan
};

} // namespace kavori
