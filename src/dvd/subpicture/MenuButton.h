#pragma once
// One button of a menu page: a line of text, its highlight marker and what
// the navigation pack needs (colour group, highlight rectangle, neighbours,
// the command run when the button is activated).
#include <array>
#include <cstdint>
#include <string>

#include <QFont>
#include <QImage>

namespace kavori {

class TMenuPage;

class TMenuButton {
public:
    static constexpr int kMarkerSize = 16;   // marker image, pixels
    static constexpr int kMarkerSquare = 15; // filled square in its top-left corner

    explicit TMenuButton(TMenuPage* owner) : owner_(owner) {}

    TMenuPage* Owner() const { return owner_; }

    // Font of the text.
    std::string FontName = "Tahoma";
    int FontSize = 18; // points
    bool Bold = true;
    uint32_t FontColour = 0xFFFFFF00; // 0xAARRGGBB: yellow
    QFont Font() const;

    std::string Text; // UTF-8
    // Position of the text's top-left corner as fractions of the frame.
    double XPosition = 0.15;
    double YPosition = 0;

    // Neighbours as 0-based button indices; -1: none (the button itself).
    int Up = -1, Down = -1, Left = -1, Right = -1;
    int ColourGroup = 1;
    bool AutoAction = false;
    std::array<uint8_t, 8> Command{}; // navigation command run on activation

    // Highlight rectangle on the subpicture (set by TMenuPage::DrawSubpicture).
    int XStart = 0, XEnd = 0, YStart = 0, YEnd = 0;

    // 16 x 16 marker: the 15 x 15 top-left square in the marker palette colour
    // (palette index 1), the rest transparent (palette index 0).
    QImage MarkerImage() const;

private:
    TMenuPage* owner_;
};

} // namespace kavori
