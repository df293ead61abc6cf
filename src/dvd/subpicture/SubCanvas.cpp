/*
 * Holds the subtitle picture as a 32-bit ARGB QImage, fills it, and measures and draws styled text
 * lines in the canvas font. TextWidth, TextHeight and DrawOutlinedText all read font_ and scale_,
 * so SetFont and SetHorizontalScale take effect on every later measure or draw. DrawOutlinedText
 * copies the patch of the canvas under the text and sets the aliased glyph pixels in the text
 * colour. It then lets PaintOutline add the outline and blends the patch back. Pixels hands the
 * finished picture out as a view with a stride counted in pixels.
 */
#include "dvd/subpicture/SubCanvas.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "dvd/subpicture/SrtReader.h"
#include "dvd/subpicture/SubFifo.h"

namespace kavori {

namespace {

// Font sizes are points at 96 pixels per inch.
int pointsToPixels(int points) { return std::max(1, (points * 96 + 36) / 72); }

// Reads a scan line as 32-bit pixels, which fits the ARGB32 images this file uses.
uint32_t* row(QImage& image, int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); }

// Lays a line out on one line of unlimited width; runs of another style than
// the canvas font's get their own font.
void layOut(QTextLayout& layout, const TStyledText& text, const QFont& font,
            const std::function<QFont(uint8_t)>& fontOf) {
    layout.setText(text.Text);
    layout.setFont(font);
    QList<QTextLayout::FormatRange> formats;
    // When Styles is shorter than Text, the units past it get no format and keep the base font.
    const qsizetype n = std::min(text.Text.size(), qsizetype(text.Styles.size()));
    // Groups neighbouring units of equal style into one range, e.g. Styles {0,0,2,2,0} gives a
    // single range with start 2 and length 2 in the italic font.
    for (qsizetype i = 0; i < n;) {
        const uint8_t style = text.Styles[size_t(i)];
        qsizetype j = i + 1;
        while (j < n && text.Styles[size_t(j)] == style) ++j;
        // Style 0 needs no range because the layout font already covers it.
        if (style != 0) {
            QTextLayout::FormatRange range;
            range.start = int(i);
            range.length = int(j - i);
            range.format.setFont(fontOf(style));
            formats << range;
        }
        i = j;
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // A huge width plus NoWrap keeps the whole text on this one line, so lineAt(0) measures
        // all of it.
        line.setLineWidth(1e9);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

} // namespace

void TStyledText::Append(const QString& text, uint8_t style) {
    Text += text;
    // Adds one style per UTF-16 unit, keeping Styles as long as Text.
    Styles.insert(Styles.end(), size_t(text.size()), style);
}

TStyledText TStyledText::Mid(int start, int length) const {
    TStyledText result;
    result.Text = Text.mid(start, length);
    // The start is clamped to Styles so the iterators stay in range, and the end is clamped the
    // same way below.
    const size_t first = std::min(size_t(std::max(start, 0)), Styles.size());
    result.Styles.assign(Styles.begin() + ptrdiff_t(first),
                         Styles.begin() + ptrdiff_t(std::min(first + size_t(result.Text.size()), Styles.size())));
    // Pads any shortfall with the last style (0 if none), so the result has one style per unit of
    // its text.
    result.Styles.resize(size_t(result.Text.size()), result.Styles.empty() ? 0 : result.Styles.back());
    return result;
}

bool TSubCanvas::CanDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void TSubCanvas::SetSize(int width, int height) {
    // Keeps the existing image when the size and format already match; otherwise a new image is
    // made, which this method does not fill.
    if (image_.width() == width && image_.height() == height && image_.format() == QImage::Format_ARGB32) return;
    image_ = QImage(width, height, QImage::Format_ARGB32);
}

void TSubCanvas::Fill(uint32_t argb) {
    if (!image_.isNull()) image_.fill(argb);
}

void TSubCanvas::FillRect(int x1, int y1, int x2, int y2, uint32_t argb) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image_.width());
    y2 = std::min(y2, image_.height());
    // Clamping can leave x2 below x1; std::max then makes the span empty instead of reversed.
    for (int y = y1; y < y2; ++y) std::fill(row(image_, y) + x1, row(image_, y) + std::max(x1, x2), argb);
}

void TSubCanvas::SetFont(const TSubtitleFont& font) {
    QFont f(QString::fromStdString(font.Name));
    // Rounds half up, e.g. 10 points gives (960 + 36) / 72 = 13 pixels, and the result is at least
    // 1.
    f.setPixelSize(pointsToPixels(font.Size));
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    f.setStrikeOut(font.StrikeOut);
    // Asks for aliased glyphs to match the hard-edged mask drawing below.
    f.setStyleStrategy(QFont::NoAntialias);
    font_ = f;
}

// Zero, negative, NaN and infinite scales fall back to 1.0.
void TSubCanvas::SetHorizontalScale(double scale) { scale_ = scale > 0 && std::isfinite(scale) ? scale : 1.0; }

// Only adds styles to the canvas font, so a bold canvas font stays bold even for style-0 runs.
QFont TSubCanvas::styledFont(uint8_t style) const {
    QFont f = font_;
    if (style & ts_bold) f.setBold(true);
    if (style & ts_italic) f.setItalic(true);
    if (style & ts_underline) f.setUnderline(true);
    return f;
}

int TSubCanvas::TextWidth(const TStyledText& text) const {
    if (text.Text.isEmpty()) return 0;
    QTextLayout layout;
    layOut(layout, text, font_, [this](uint8_t style) { return styledFont(style); });
    const QTextLine line = layout.lineAt(0);
    // The 1e-6 keeps rounding noise from adding a pixel, e.g. a width of 100.0000001 gives 100,
    // not 101.
    return line.isValid() ? int(std::ceil(line.naturalTextWidth() * scale_ - 1e-6)) : 0;
}

int TSubCanvas::TextHeight() const { return QFontMetrics(font_).height(); }

void TSubCanvas::DrawOutlinedText(const TStyledText& text, int x, int y, uint32_t textArgb, uint32_t outlineArgb,
                                  int outlineWidth) {
    if (image_.isNull()) return;
    const int w = image_.width(), h = image_.height();
    // Negative positions are moved to 0, so text never starts left of or above the canvas.
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x - 4 >= w || y - 4 >= h) return; // wholly outside
    QTextLayout layout;
    layOut(layout, text, font_, [this](uint8_t style) { return styledFont(style); });
    const QTextLine line = layout.lineAt(0);
    if (!line.isValid()) return;
    const int textWidth = int(std::ceil(line.naturalTextWidth() * scale_ - 1e-6));
    // Takes the taller of the canvas font and the laid-out line, which a styled run may enlarge.
    const int textHeight = std::max(QFontMetrics(font_).height(), int(std::ceil(line.height())));
    // A slanted last letter may reach beyond its advance.
    int overhang = 0;
    if (!text.Text.isEmpty()) {
        const QChar last = text.Text.back();
        const uint8_t style = text.Styles.empty() ? 0 : text.Styles.back();
        const qreal bearing = QFontMetricsF(styledFont(style)).rightBearing(last);
        if (bearing < 0) overhang = int(std::ceil(-bearing * scale_));
    }
    // The temporary image covers the text and a 4-pixel margin; it is clipped to
    // the canvas and its margin so that very long lines stay cheap (nothing
    // beyond can show, and the outline of width <= 4 is computed exactly).
    const int left = x - 4, top = y - 4;
    // With w = 720, x = 700 and a text width of 100, right is min(808, 724) = 724, so the patch is
    // 28 pixels wide.
    const int right = std::min(x + textWidth + overhang + 4, w + 4);
    const int bottom = std::min(y + textHeight + 4, h + 4);
    if (right <= left || bottom <= top) return;
    QImage temp = image_.copy(left, top, right - left, bottom - top); // outside the canvas: 0
    if (temp.format() != QImage::Format_ARGB32) temp = temp.convertToFormat(QImage::Format_ARGB32);

    // The glyphs are drawn aliased into a coverage mask, then set in the text
    // colour, so that the picture holds nothing but the palette's colours.
    QImage mask(temp.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so only drawn glyph pixels reach the alpha test; the painter lives
    // in a block so it has finished before the mask is read.
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QColor(255, 255, 255));
        // Offsets by the 4-pixel margin and stretches only horizontally, as TextWidth measured.
        painter.translate(4, 4);
        painter.scale(scale_, 1.0);
        layout.draw(&painter, QPointF(0, 0));
    }
    for (int yy = 0; yy < temp.height(); ++yy) {
        const uint32_t* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(yy));
        uint32_t* t = row(temp, yy);
        for (int xx = 0; xx < temp.width(); ++xx)
            if ((m[xx] >> 24) >= 128) t[xx] = textArgb;
    }
    // Runs after the text colour is set, since PaintOutline finds edges by comparing pixels to
    // textArgb.
    if (outlineWidth > 0) PaintOutline(temp, textArgb, outlineArgb, outlineWidth);

    // Blend onto the canvas (source over; the temporary pixels are opaque
    // except where they lay outside the canvas).
    for (int yy = 0; yy < temp.height(); ++yy) {
        const int cy = top + yy;
        // Margin rows and columns that fall outside the canvas are skipped.
        if (cy < 0 || cy >= h) continue;
        const uint32_t* t = reinterpret_cast<const uint32_t*>(temp.constScanLine(yy));
        uint32_t* c = row(image_, cy);
        for (int xx = 0; xx < temp.width(); ++xx) {
            const int cx = left + xx;
            if (cx < 0 || cx >= w) continue;
            const uint32_t s = t[xx];
            const uint32_t a = s >> 24;
            if (a == 255) {
                c[cx] = s;
            } else if (a != 0) {
                const uint32_t d = c[cx];
                auto mix = [&](int shift) {
                    const uint32_t sv = (s >> shift) & 0xFF, dv = (d >> shift) & 0xFF;
                    // Straight, not premultiplied, mixing with rounded division, e.g. sv = 200, dv
                    // = 100, a = 128 gives (25600 + 12700 + 127) / 255 = 150.
                    return ((sv * a + dv * (255 - a) + 127) / 255) << shift;
                };
                const uint32_t da = d >> 24;
                // Result alpha is source plus destination times the rest, rounded.
                const uint32_t outA = a + (da * (255 - a) + 127) / 255;
                c[cx] = outA << 24 | mix(16) | mix(8) | mix(0);
            }
        }
    }
}

TPixelView TSubCanvas::Pixels() const {
    TPixelView v;
    if (image_.isNull()) return v;
    v.Pixels = reinterpret_cast<const uint32_t*>(image_.constBits());
    v.Width = image_.width();
    v.Height = image_.height();
    // The stride is in pixels, not bytes.
    v.Stride = int(image_.bytesPerLine() / 4);
    return v;
}

// In each row, the right-to-left pass paints the k pixels right of a text pixel whose neighbour
// differs, and the left-to-right pass paints k pixels on the left. For k = 2, the row "..T..."
// becomes "OOTOO.". Each pass paints only behind its scan direction, so freshly painted pixels
// never trigger it again.
void PaintOutline(QImage& image, uint32_t text, uint32_t outline, int k) {
    if (k <= 0 || image.isNull()) return;
    const int w = image.width(), h = image.height();
    const size_t stride = size_t(image.bytesPerLine() / 4);
    uint32_t* p = reinterpret_cast<uint32_t*>(image.bits());
    auto at = [&](int x, int y) -> uint32_t& { return p[size_t(y) * stride + size_t(x)]; };

    for (int y = 0; y < h; ++y) {
        // Right of an edge: scanning right to left.
        for (int x = w - 1; x >= 1; --x)
            if (at(x, y) != at(x - 1, y) && at(x - 1, y) == text)
                for (int i = 0; i < k && x + i < w; ++i) at(x + i, y) = outline;
        // Left of an edge: scanning left to right.
        for (int x = 0; x + 1 < w; ++x)
            if (at(x + 1, y) == text && at(x, y) != at(x + 1, y))
                for (int i = 0; i < k && x - i >= 0; ++i) at(x - i, y) = outline;
    }
    // Columns are done after rows; outline pixels from the row passes are not text, so they start
    // no vertical outline.
    for (int x = 0; x < w; ++x) {
        // Below an edge: scanning upwards from the bottom.
        for (int y = h - 1; y >= 1; --y)
            if (at(x, y) != at(x, y - 1) && at(x, y - 1) == text)
                for (int i = 0; i < k && y + i < h; ++i) at(x, y + i) = outline;
        // Above an edge: scanning downwards from the top.
        for (int y = 0; y + 1 < h; ++y)
            if (at(x, y + 1) == text && at(x, y) != at(x, y + 1))
                for (int i = 0; i < k && y - i >= 0; ++i) at(x, y - i) = outline;
    }
}

} // namespace kavori
