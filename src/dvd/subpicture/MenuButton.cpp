/*
 * Builds a button's Qt font from its font fields and draws its 16 x 16 highlight marker in the
 * owning page's palette, or the default palette when the button has no page.
 */
#include "dvd/subpicture/MenuButton.h"

#include "dvd/subpicture/MenuPage.h"

namespace kavori {

QFont TMenuButton::Font() const {
    QFont f(QString::fromStdString(FontName));
    f.setPointSize(FontSize);
    f.setBold(Bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QImage TMenuButton::MarkerImage() const {
    const TPalette& palette = owner_ ? owner_->Palette() : DefaultPalette;
    QImage img(kMarkerSize, kMarkerSize, QImage::Format_ARGB32);
    // Everything starts as colour 0, and the loop then recolours all but row 15 and column 15.
    img.fill(palette[0]);
    for (int y = 0; y < kMarkerSquare; ++y)
        for (int x = 0; x < kMarkerSquare; ++x) img.setPixel(x, y, palette[TMenuPage::kMarkerIndex]);
    return img;
}

} // namespace kavori
