#pragma once
// The subtitle drawing canvas: a 32-bit picture (QImage, Format_ARGB32) with
// text measurement and aliased text drawing with a pixel outline. Private to
// this library; the subpicture builder only sees its pixels.
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "dvd/subpicture/Spu.h"

namespace kavori {

struct TSubtitleFont;

// One line of text with the styles of each of its UTF-16 units (TTextStyle
// bits: bold, italic, underline), added to those of the canvas font.
struct TStyledText {
    QString Text;
    std::vector<uint8_t> Styles; // as many as Text has units

    TStyledText() = default;
    explicit TStyledText(const QString& text, uint8_t style = 0)
        : Text(text), Styles(size_t(text.size()), style) {}
    void Append(const QString& text, uint8_t style);
    TStyledText Mid(int start, int length = -1) const;
};

class TSubCanvas {
public:
    // True when a QGuiApplication exists (fonts and text drawing need one).
    static bool CanDrawText();

    void SetSize(int width, int height);
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    void Fill(uint32_t argb);
    void FillRect(int x1, int y1, int x2, int y2, uint32_t argb); // [x1, x2) x [y1, y2), clipped

    void SetFont(const TSubtitleFont& font);
    // Text is drawn `scale` times as wide as the font makes it (heights stay):
    // pictures whose pixels are shown wider than high keep round letters round.
    void SetHorizontalScale(double scale);
    double HorizontalScale() const { return scale_; }
    // Widths in canvas pixels, the horizontal scale applied.
    int TextWidth(const QString& text) const { return TextWidth(TStyledText(text)); }
    int TextWidth(const TStyledText& text) const;
    int TextHeight() const; // of the canvas font

    // Draws one line of text at (x, y) in textArgb without anti-aliasing, with
    // an outline of `outlineWidth` pixels in outlineArgb next to every edge of
    // the text (left, right, above, below), through a temporary image blended
    // onto the canvas.
    void DrawOutlinedText(const QString& text, int x, int y, uint32_t textArgb, uint32_t outlineArgb,
                          int outlineWidth) {
        DrawOutlinedText(TStyledText(text), x, y, textArgb, outlineArgb, outlineWidth);
    }
    void DrawOutlinedText(const TStyledText& text, int x, int y, uint32_t textArgb, uint32_t outlineArgb,
                          int outlineWidth);

    TPixelView Pixels() const;
    const QImage& Image() const { return image_; }

private:
    QFont styledFont(uint8_t style) const;

    QImage image_;
    QFont font_;
    double scale_ = 1.0;
};

// Paints the outline passes on a 32-bit picture: k pixels of `outline` beside
// every edge of pixels of colour `text` (right of, left of, below and above).
void PaintOutline(QImage& image, uint32_t text, uint32_t outline, int k);

} // namespace kavori
