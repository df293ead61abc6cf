#include "ui/Icons.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "ui/UiText.h"

namespace kavori::ui {

namespace {

const QColor kBlue(0x2f, 0x6f, 0xbf);
const QColor kGreen(0x2e, 0x9b, 0x4a);
const QColor kRed(0xc8, 0x3a, 0x32);
const QColor kOrange(0xe8, 0x8a, 0x1a);
const QColor kGrey(0x5a, 0x60, 0x68);
const QColor kPurple(0x7a, 0x4f, 0xb5);

// A compact disc seen from the front, on a 32-unit grid.
void drawDisc(QPainter& p, QPointF c, double r) {
    QRadialGradient g(c, r);
    g.setColorAt(0.0, QColor(0xf4, 0xf6, 0xfa));
    g.setColorAt(0.55, QColor(0xc9, 0xd6, 0xea));
    g.setColorAt(0.8, QColor(0xe9, 0xd7, 0xf2));
    g.setColorAt(1.0, QColor(0xa9, 0xbd, 0xd8));
    p.setPen(QPen(kGrey, 1.2));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::white);
    p.drawEllipse(c, r * 0.28, r * 0.28);
    p.setBrush(QColor(0x90, 0x98, 0xa4));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, r * 0.1, r * 0.1);
}

void drawArrow(QPainter& p, bool up, const QColor& colour) {
    QPainterPath a;
    if (up) {
        a.moveTo(16, 4); a.lineTo(28, 17); a.lineTo(20, 17); a.lineTo(20, 28);
        a.lineTo(12, 28); a.lineTo(12, 17); a.lineTo(4, 17); a.closeSubpath();
    } else {
        a.moveTo(16, 28); a.lineTo(28, 15); a.lineTo(20, 15); a.lineTo(20, 4);
        a.lineTo(12, 4); a.lineTo(12, 15); a.lineTo(4, 15); a.closeSubpath();
    }
    p.setPen(QPen(colour.darker(140), 1.2));
    p.setBrush(colour);
    p.drawPath(a);
}

void drawFilm(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour.darker(150), 1.2));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(3, 7, 26, 18), 2, 2);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(5 + i * 5, 8.5, 2.5, 2.5));
        p.drawRect(QRectF(5 + i * 5, 21, 2.5, 2.5));
    }
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRect(QRectF(6, 12.5, 9, 7));
    p.drawRect(QRectF(17, 12.5, 9, 7));
}

void drawGear(QPainter& p, QPointF c, double r, const QColor& colour) {
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        const double rr = (i % 2 == 0) ? r : r * 0.78;
        const QPointF p0(c.x() + rr * std::cos(a0), c.y() + rr * std::sin(a0));
        const QPointF p1(c.x() + rr * std::cos(a1), c.y() + rr * std::sin(a1));
        if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    gear.addEllipse(c, r * 0.32, r * 0.32);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawPath(gear);
}

void drawLetter(QPainter& p, const QString& text, const QColor& back, const QColor& fore) {
    p.setPen(QPen(back.darker(140), 1.2));
    p.setBrush(back);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(text.size() > 2 ? 9 : text.size() > 1 ? 13 : 19);
    p.setFont(f);
    p.setPen(fore);
    p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, text);
}

void drawSpeaker(QPainter& p, const QColor& colour) {
    QPainterPath s;
    s.moveTo(4, 12); s.lineTo(10, 12); s.lineTo(17, 5); s.lineTo(17, 27); s.lineTo(10, 20); s.lineTo(4, 20);
    s.closeSubpath();
    p.setPen(QPen(colour.darker(150), 1.2));
    p.setBrush(colour);
    p.drawPath(s);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(14, 10, 8, 12), -60 * 16, 120 * 16);
    p.drawArc(QRectF(14, 6, 14, 20), -60 * 16, 120 * 16);
}

void paintRole(QPainter& p, TIconRole role) {
    switch (role) {
    case TIconRole::App: {
        drawDisc(p, {16, 16}, 14);
        QPainterPath play;
        play.moveTo(13, 10.5); play.lineTo(22, 16); play.lineTo(13, 21.5); play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(play);
        break;
    }
    case TIconRole::Add:
        p.setPen(QPen(kGreen.darker(140), 1.2));
        p.setBrush(kGreen);
        p.drawRoundedRect(QRectF(12, 4, 8, 24), 2, 2);
        p.drawRoundedRect(QRectF(4, 12, 24, 8), 2, 2);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(12.6, 12.6, 6.8, 6.8));
        break;
    case TIconRole::Remove:
        p.setPen(QPen(kRed.darker(140), 1.2));
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(4, 12, 24, 8), 2, 2);
        break;
    case TIconRole::ExpandCollapse:
        p.setPen(QPen(kGrey, 1.4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 4, 11, 11));
        p.drawRect(QRectF(17, 17, 11, 11));
        p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
        p.drawLine(QPointF(19.5, 22.5), QPointF(25.5, 22.5));
        p.setPen(QPen(kGrey, 1.2, Qt::DotLine));
        p.drawLine(QPointF(9.5, 15), QPointF(9.5, 22.5));
        p.drawLine(QPointF(9.5, 22.5), QPointF(17, 22.5));
        break;
    case TIconRole::Up: drawArrow(p, true, kBlue); break;
    case TIconRole::Down: drawArrow(p, false, kBlue); break;
    case TIconRole::Settings: drawGear(p, {16, 16}, 13, QColor(0x8a, 0x94, 0xa3)); break;
    case TIconRole::ConvertIdle: {
        // A film frame turning into a disc.
        p.save();
        p.translate(-1, -3);
        p.scale(0.62, 0.62);
        drawFilm(p, QColor(0x4a, 0x55, 0x63));
        p.restore();
        drawDisc(p, {21, 21}, 10);
        QPainterPath a;
        a.moveTo(6, 18); a.lineTo(6, 24); a.lineTo(10, 24); a.lineTo(10, 28); a.lineTo(16, 22.5);
        a.lineTo(10, 17); a.lineTo(10, 21); a.lineTo(9, 21); a.lineTo(9, 18); a.closeSubpath();
        p.setPen(QPen(kGreen.darker(140), 1));
        p.setBrush(kGreen);
        p.drawPath(a);
        break;
    }
    case TIconRole::ConvertRunning:
    case TIconRole::Stop:
        p.setPen(QPen(kRed.darker(140), 1.2));
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
        break;
    case TIconRole::Pause:
        p.setPen(QPen(kBlue.darker(140), 1.2));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(7, 5, 7, 22), 2, 2);
        p.drawRoundedRect(QRectF(18, 5, 7, 22), 2, 2);
        break;
    case TIconRole::Burn: {
        drawDisc(p, {14, 18}, 12);
        QPainterPath flame;
        flame.moveTo(24, 30);
        flame.cubicTo(16, 28, 18, 20, 22, 14);
        flame.cubicTo(22, 19, 25, 19, 25, 15);
        flame.cubicTo(28, 18, 32, 26, 24, 30);
        p.setPen(QPen(kRed, 1));
        p.setBrush(kOrange);
        p.drawPath(flame);
        break;
    }
    case TIconRole::Play: {
        QPainterPath play;
        play.moveTo(8, 4); play.lineTo(27, 16); play.lineTo(8, 28); play.closeSubpath();
        p.setPen(QPen(kGreen.darker(140), 1.2));
        p.setBrush(kGreen);
        p.drawPath(play);
        break;
    }
    case TIconRole::Segment: drawFilm(p, kBlue); break;
    case TIconRole::SegmentConverted:
        drawFilm(p, QColor(0x9a, 0xa5, 0xb2));
        p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(9, 16), QPointF(14, 22), QPointF(25, 8)}));
        break;
    case TIconRole::SegmentConverting:
        drawFilm(p, kOrange);
        drawGear(p, {22, 22}, 8, kGrey);
        break;
    case TIconRole::SegmentWaiting:
        drawFilm(p, QColor(0xb8, 0xc0, 0xca));
        p.setPen(QPen(kGrey, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(22, 22), 8, 8);
        p.drawLine(QPointF(22, 22), QPointF(22, 16.5));
        p.drawLine(QPointF(22, 22), QPointF(26, 22));
        break;
    case TIconRole::AudioGroup: drawSpeaker(p, kPurple); break;
    case TIconRole::SubtitlesGroup: drawLetter(p, "Tt", QColor(0xf2, 0xc1, 0x2e), Qt::black); break;
    case TIconRole::ChaptersGroup: {
        QPainterPath mark;
        mark.moveTo(9, 3); mark.lineTo(23, 3); mark.lineTo(23, 29); mark.lineTo(16, 22); mark.lineTo(9, 29);
        mark.closeSubpath();
        p.setPen(QPen(kRed.darker(140), 1.2));
        p.setBrush(kRed);
        p.drawPath(mark);
        break;
    }
    case TIconRole::DetailsGroup:
    case TIconRole::About: drawLetter(p, "i", kBlue, Qt::white); break;
    case TIconRole::Help: drawLetter(p, "?", kGreen, Qt::white); break;
    case TIconRole::Writer:
        p.setPen(QPen(kGrey, 1.2));
        p.setBrush(QColor(0xd9, 0xdd, 0xe3));
        p.drawRoundedRect(QRectF(2, 9, 28, 14), 2, 2);
        p.setBrush(QColor(0x33, 0x38, 0x40));
        p.drawRect(QRectF(5, 14, 16, 2.5));
        p.setBrush(kGreen);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(25.5, 16), 1.8, 1.8);
        break;
    case TIconRole::PageGeneral: drawGear(p, {16, 16}, 13, kBlue); break;
    case TIconRole::PageLanguage: drawLetter(p, "Aa", QColor(0x3c, 0x9e, 0xd0), Qt::white); break;
    case TIconRole::PageChapters: paintRole(p, TIconRole::ChaptersGroup); break;
    case TIconRole::PageAuthoring: drawDisc(p, {16, 16}, 13); break;
    case TIconRole::PageTvFormat:
        p.setPen(QPen(kGrey, 1.4));
        p.setBrush(QColor(0x33, 0x38, 0x40));
        p.drawRoundedRect(QRectF(3, 5, 26, 18), 2, 2);
        p.setBrush(QColor(0x6f, 0xa8, 0xe0));
        p.drawRect(QRectF(6, 8, 20, 12));
        p.drawLine(QPointF(12, 27), QPointF(20, 27));
        break;
    case TIconRole::PageBurning: paintRole(p, TIconRole::Burn); break;
    case TIconRole::PageSubtitles: paintRole(p, TIconRole::SubtitlesGroup); break;
    case TIconRole::PageAudio: paintRole(p, TIconRole::AudioGroup); break;
    case TIconRole::PageEncoding: drawLetter(p, "MP2", kGrey, Qt::white); break;
    }
}

// Paints the role freshly at every requested size, so the icon stays sharp.
class TPaintedIconEngine : public QIconEngine {
public:
    explicit TPaintedIconEngine(TIconRole role) : role_(role) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QImage image = render(rect.size(), mode);
        painter->drawImage(rect, image);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(render(size, mode));
    }
    QIconEngine* clone() const override { return new TPaintedIconEngine(role_); }

private:
    QImage render(const QSize& size, QIcon::Mode mode) const {
        QImage image = KavoriIconImage(role_, std::min(size.width(), size.height()));
        if (mode == QIcon::Disabled) {
            // Disabled buttons draw their image in grey at half opacity.
            QImage grey = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < grey.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
                for (int x = 0; x < grey.width(); ++x) {
                    const int g = qGray(line[x]);
                    line[x] = qRgba(g, g, g, qAlpha(line[x]) * 127 / 255);
                }
            }
            return grey;
        }
        return image;
    }
    TIconRole role_;
};

} // namespace

QImage KavoriIconImage(TIconRole role, int size) {
    if (size <= 0) size = 32;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    paintRole(p, role);
    return image;
}

QIcon KavoriIcon(TIconRole role) { return QIcon(new TPaintedIconEngine(role)); }

QImage StartupPicture() {
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, 240);
    back.setColorAt(0, QColor(0x1d, 0x2b, 0x3f));
    back.setColorAt(1, QColor(0x0b, 0x12, 0x1c));
    p.fillRect(image.rect(), back);
    p.save();
    p.translate(160 - 56, 40);
    p.scale(3.5, 3.5);
    paintRole(p, TIconRole::App);
    p.restore();
    QFont f("DejaVu Sans");
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 160, 320, 40), Qt::AlignCenter, "Kavori");
    f.setPixelSize(12);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0xb8, 0xc8, 0xdc));
    p.drawText(QRect(0, 198, 320, 24), Qt::AlignCenter, UiTr("Video files to DVD-Video"));
    return image;
}

} // namespace kavori::ui
