#pragma once
// The disc's title menu: one page listing the titles, encoded by the still
// encoder into VIDEO_TS.VOB with its highlight subpicture.
#include <memory>
#include <string>
#include <vector>

namespace kavori {

class TMenuPage;
class TVobuCollection;

// Encodes `page` as a 10-frame still into `fileName` (an existing file is
// deleted first, the folder created) and returns the collection of the menu
// VOB. Throws KavoriError when the encoder or the output fails.
std::unique_ptr<TVobuCollection> EncodeMenu(TMenuPage& page, const std::string& fileName, bool wide);

// Builds the page for the titles (PAL or NTSC), with the background picture
// when `backgroundPath` names a readable file, one button per title whose
// command plays that title, and encodes it (wide = false).
std::unique_ptr<TVobuCollection> BuildTitleMenu(TMenuPage& page, const std::vector<std::string>& titles, bool pal,
                                                const std::string& backgroundPath, const std::string& fileName);

} // namespace kavori
