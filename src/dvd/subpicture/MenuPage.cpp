/*
 * Holds a menu page's buttons and draws them twice: as text on a video frame (DrawFrame), and as
 * markers on a 720-wide subpicture canvas (DrawSubpicture), which also stores each button's
 * highlight rectangle. BuildMenuSpu draws that canvas and codes it into a forced SPU pointing back
 * at the page. Vertical layout uses height_ and the first button's font, so set the standard or
 * frame size before LayoutButtons; DrawSubpicture uses the height left by the last SetStandard or
 * DrawFrame.
 */
#include "dvd/subpicture/MenuPage.h"

#include <cmath>

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

#include "dvd/subpicture/Spu.h"

namespace kavori {

// Eight bytes for each of the three groups; group 2 stays all zero.
TMenuPage::TMenuPage()
    : buttonColours_{0x65, 0x40, 0x8F, 0xF0, 0x98, 0x70, 0x8F, 0xF0,  // group 0: selection, action
                     0xCB, 0xA0, 0x88, 0x80, 0xFE, 0xD0, 0x88, 0x80,  // group 1
                     0, 0, 0, 0, 0, 0, 0, 0} {}                       // group 2

TMenuPage::~TMenuPage() = default;

void TMenuPage::SetStandard(bool pal) {
    pal_ = pal;
    width_ = 720;
    height_ = pal ? 576 : 480;
}

bool TMenuPage::LoadBackground(const std::string& fileName) {
    QImageReader reader(QString::fromStdString(fileName));
    QImage img = reader.read();
    if (img.isNull()) return false;
    // ARGB32 is the format DrawFrame paints on.
    background_ = img.convertToFormat(QImage::Format_ARGB32);
    return true;
}

void TMenuPage::AddButtons(const std::vector<std::string>& texts) {
    for (const auto& t : texts) {
        auto b = std::make_unique<TMenuButton>(this);
        b->Text = t;
        buttons_.push_back(std::move(b));
    }
    LayoutButtons();
}

int TMenuPage::TextHeight() const {
    if (buttons_.empty()) return 0;
    const TMenuButton& b = *buttons_.front();
    QImage probe(1, 1, QImage::Format_ARGB32); // measure at the canvas' resolution
    return QFontMetrics(b.Font(), &probe).height();
}

void TMenuPage::LayoutButtons() {
    const int n = int(buttons_.size());
    if (n == 0) return;
    // Centres line i on the (i+1)-th of n+1 equal divisions of the height: n = 3, t = 24, h = 576
    // gives button 0 the position 0.25 - 24/1152 ≈ 0.229.
    const float t = float(TextHeight());
    const float h = float(height_);
    for (int i = 0; i < n; ++i) {
        TMenuButton& b = *buttons_[size_t(i)];
        // Adding n before the modulo keeps i - 1 non-negative, so button 0's Up is n - 1.
        b.Up = (i + n - 1) % n;
        b.Down = (i + 1) % n;
        b.Left = i;
        b.Right = i;
        b.YPosition = float(i + 1) / float(n + 1) - t / (2 * h);
        b.ColourGroup = 1;
    }
}

// Maps 0-based indices to the 1-based numbers of the navigation pack, with a negative index
// meaning the button itself: Number(-1, 2) = 3, Number(4, 2) = 5.
static int Number(int neighbour, int self) { return (neighbour < 0 ? self : neighbour) + 1; }
int TMenuPage::UpNumber(int i) const { return Number(Button(i).Up, i); }
int TMenuPage::DownNumber(int i) const { return Number(Button(i).Down, i); }
int TMenuPage::LeftNumber(int i) const { return Number(Button(i).Left, i); }
int TMenuPage::RightNumber(int i) const { return Number(Button(i).Right, i); }

void TMenuPage::DrawFrame(QImage& canvas, int width, int height) {
    width_ = width;
    height_ = height;
    // Reallocates only when size or format differ, so a canvas reused across frames is kept.
    if (canvas.width() != width || canvas.height() != height || canvas.format() != QImage::Format_ARGB32)
        canvas = QImage(width, height, QImage::Format_ARGB32);
    // The opaque black shows wherever the unscaled background is smaller than the frame.
    canvas.fill(0xFF000000);
    QPainter p(&canvas);
    if (!background_.isNull()) p.drawImage(0, 0, background_);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& b : buttons_) {
        p.setFont(b->Font());
        p.setPen(QColor::fromRgba(b->FontColour));
        // Fractions of the frame, truncated: XPosition 0.15 at width 720 gives x = 108.
        const int x = int(std::trunc(width * b->XPosition));
        const int y = int(std::trunc(height * b->YPosition));
        p.drawText(QRect(x, y, width - x, height), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(b->Text));
    }
}

void TMenuPage::DrawSubpicture(QImage& canvas) {
    // The width is fixed at 720 whatever DrawFrame last got; the height is four lines less than
    // the page's.
    const int w = 720;
    const int hc = height_ - 4;
    canvas = QImage(w, hc, QImage::Format_ARGB32);
    canvas.fill(palette_[0]);
    QPainter p(&canvas);
    for (auto& b : buttons_) {
        QFontMetrics fm(b->Font(), &canvas);
        const int th = fm.height();
        // The marker starts two marker widths left of the text: 108 - 32 = 76, so the highlight
        // spans columns 76 to 93.
        b->XStart = int(std::trunc(w * b->XPosition)) - 2 * TMenuButton::kMarkerSize;
        b->XEnd = b->XStart + 17;
        // Centres the 16-pixel marker on the text line: hc = 572, YPosition ≈ 0.2292, th = 24 give
        // trunc(131.08 + 12 - 8) + 1 = 136.
        const int markerY = int(std::trunc(hc * b->YPosition + th / 2.0 - 8)) + 1;
        p.drawImage(b->XStart, markerY, b->MarkerImage());
        b->YStart = int(std::trunc(hc * b->YPosition));
        // The highlight covers the text line's height plus one pixel.
        b->YEnd = b->YStart + th + 1;
    }
}

std::unique_ptr<TSPUH> TMenuPage::BuildMenuSpu() {
    QImage canvas;
    DrawSubpicture(canvas);
    auto spu = std::make_unique<TSPUH>();
    spu->Time = 0;
    spu->SubstreamId = 0x20;
    spu->MenuPage = this;
    // ARGB32 pixels are four bytes, hence bytesPerLine / 4; the pixels stay owned by canvas, which
    // lives until BuildSpu returns.
    TPixelView view{reinterpret_cast<const uint32_t*>(canvas.constBits()), canvas.width(), canvas.height(),
                    int(canvas.bytesPerLine() / 4)};
    // Placed at (0, 0) with duration 0, so the unit gets no stop sequence.
    spu->BuildSpu(view, palette_, kContrastWord, kColourWord, true, 0, 0, 0);
    return spu;
}

} // namespace kavori
