#pragma once
// The title menu page: a list of buttons (one per title) drawn on the menu's
// video frames and, as highlight markers, on its subpicture. The page gives the
// still encoder its frames, builds the forced subpicture unit of the markers
// and supplies the button table of the menu VOBU's navigation pack.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "dvd/subpicture/MenuButton.h"
#include "dvd/subpicture/Palette.h"

namespace kavori {

class TSPUH;

class TMenuPage {
public:
    // Subpicture colour indices (background 0, marker 1, 2, 3) and contrasts
    // (background 0, marker 0, 15, 15).
    static constexpr uint16_t kColourWord = 0x3210;
    static constexpr uint16_t kContrastWord = 0xFF00;
    static constexpr uint8_t kMarkerIndex = 1;

    TMenuPage();
    ~TMenuPage();
    TMenuPage(const TMenuPage&) = delete;
    TMenuPage& operator=(const TMenuPage&) = delete;

    // PAL: 720 x 576, otherwise 720 x 480.
    void SetStandard(bool pal);
    bool Pal() const { return pal_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Loads the background picture; false (background left empty) when it
    // cannot be read.
    bool LoadBackground(const std::string& fileName);
    const QImage& Background() const { return background_; }
    void SetBackground(const QImage& image) { background_ = image; }

    const TPalette& Palette() const { return palette_; }
    // Three groups of selection colour/contrast and action colour/contrast.
    const std::array<uint8_t, 24>& ButtonColours() const { return buttonColours_; }

    // One button per text (UTF-8), in order, then LayoutButtons.
    void AddButtons(const std::vector<std::string>& texts);
    // Neighbours (up/down wrap around, left/right the button itself), vertical
    // positions spread evenly, colour group 1.
    void LayoutButtons();
    int ButtonCount() const { return int(buttons_.size()); }
    TMenuButton& Button(int i) { return *buttons_[size_t(i)]; }
    const TMenuButton& Button(int i) const { return *buttons_[size_t(i)]; }
    // 1-based neighbour numbers for the navigation pack (the button itself when none).
    int UpNumber(int i) const;
    int DownNumber(int i) const;
    int LeftNumber(int i) const;
    int RightNumber(int i) const;

    // Draws one video frame of width x height (the page takes that size):
    // opaque black, the background at (0, 0) unscaled, every button's text.
    void DrawFrame(QImage& canvas, int width, int height);
    // The subpicture canvas: 720 x (height - 4), palette colour 0, every
    // button's marker; computes the highlight rectangles.
    void DrawSubpicture(QImage& canvas);
    // The forced subpicture unit of the markers (time 0, substream 0x20, this page attached).
    std::unique_ptr<TSPUH> BuildMenuSpu();

    // Height in pixels of a text line in the first button's font.
    int TextHeight() const;

private:
    bool pal_ = true;
    int width_ = 720;
    int height_ = 576;
    QImage background_;
    TPalette palette_ = DefaultPalette;
    std::array<uint8_t, 24> buttonColours_;
    std::vector<std::unique_ptr<TMenuButton>> buttons_;
};

} // namespace kavori
