/*
 * Draws the program's icons and pictures from compiled-in SVG resources at whatever pixel size is
 * asked for. roleFile maps each icon role to a picture name, with several roles sharing one
 * picture; IconPictureImage renders a named picture onto a transparent square, and KavoriIconImage
 * chains the two. KavoriIcon wraps a role in an icon engine that calls KavoriIconImage anew at
 * every size and greys disabled icons. StartupPicture composes a fixed 320 x 240 splash from a
 * gradient, the app picture and two lines of text.
 */
#include "ui/Icons.h"

#include <QFont>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/UiText.h"

namespace kavori::ui {

namespace {

// The picture of each role: an SVG file of data/icons, drawn on a 32-unit grid.
QString roleFile(TIconRole role) {
    // Roles that share a file (ConvertRunning and Stop, Burn and PageBurning, the group and page
    // roles, DetailsGroup and About) draw the same picture.
    switch (role) {
    case TIconRole::App: return QStringLiteral("app");
    case TIconRole::Add: return QStringLiteral("add");
    case TIconRole::Remove: return QStringLiteral("remove");
    case TIconRole::ExpandCollapse: return QStringLiteral("expand-collapse");
    case TIconRole::Up: return QStringLiteral("up");
    case TIconRole::Down: return QStringLiteral("down");
    case TIconRole::Settings: return QStringLiteral("settings");
    case TIconRole::ConvertIdle: return QStringLiteral("convert");
    case TIconRole::ConvertRunning:
    case TIconRole::Stop: return QStringLiteral("stop");
    case TIconRole::Pause: return QStringLiteral("pause");
    case TIconRole::Burn:
    case TIconRole::PageBurning: return QStringLiteral("burn");
    case TIconRole::Play: return QStringLiteral("play");
    case TIconRole::Segment: return QStringLiteral("segment");
    case TIconRole::SegmentConverted: return QStringLiteral("segment-converted");
    case TIconRole::SegmentConverting: return QStringLiteral("segment-converting");
    case TIconRole::SegmentWaiting: return QStringLiteral("segment-waiting");
    case TIconRole::AudioGroup:
    case TIconRole::PageAudio: return QStringLiteral("audio");
    case TIconRole::SubtitlesGroup:
    case TIconRole::PageSubtitles: return QStringLiteral("subtitles");
    case TIconRole::ChaptersGroup:
    case TIconRole::PageChapters: return QStringLiteral("chapters");
    case TIconRole::DetailsGroup:
    case TIconRole::About: return QStringLiteral("info");
    case TIconRole::Help: return QStringLiteral("help");
    case TIconRole::Writer: return QStringLiteral("writer");
    case TIconRole::PageGeneral: return QStringLiteral("page-general");
    case TIconRole::PageLanguage: return QStringLiteral("page-language");
    case TIconRole::PageAuthoring: return QStringLiteral("page-authoring");
    case TIconRole::PageTvFormat: return QStringLiteral("page-tv-format");
    case TIconRole::PageEncoding: return QStringLiteral("page-encoding");
    }
    // Only reached for a value outside the enum; the empty name fails to load in renderPicture,
    // which warns and leaves the image blank.
    return {};
}

// Draws the picture into `target`. A picture that does not load is a fault of
// the build (the resources are compiled in): it is reported and left blank.
void renderPicture(QPainter& p, const QString& name, const QRectF& target) {
    // The picture is parsed afresh on every call; nothing is cached between renderings.
    QSvgRenderer renderer(QStringLiteral(":/kavori/icons/%1.svg").arg(name));
    if (!renderer.isValid()) {
        qWarning("Icon picture %s.svg is missing from the program's resources", qPrintable(name));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The SVG is scaled into `target`, so a non-square target stretches it.
    renderer.render(&p, target);
}

// Paints the role freshly at every requested size, so the icon stays sharp.
class TPaintedIconEngine : public QIconEngine {
public:
    explicit TPaintedIconEngine(TIconRole role) : role_(role) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The icon state is ignored; only the mode changes the picture.
        const QImage image = render(rect.size(), mode);
        painter->drawImage(rect, image);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(render(size, mode));
    }
    QIconEngine* clone() const override { return new TPaintedIconEngine(role_); }

private:
    QImage render(const QSize& size, QIcon::Mode mode) const {
        // The image is square with the shorter side of the request; paint then stretches it over a
        // non-square rect.
        QImage image = KavoriIconImage(role_, std::min(size.width(), size.height()));
        if (mode == QIcon::Disabled) {
            // Disabled buttons draw their image in grey at half opacity.
            QImage grey = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < grey.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
                for (int x = 0; x < grey.width(); ++x) {
                    const int g = qGray(line[x]);
                    // The alpha is roughly halved: a fully opaque 255 becomes 255 * 127 / 255 =
                    // 127, and 0 stays 0.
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

QImage IconPictureImage(const QString& name, int size) {
    // A zero or negative size falls back to 32, the grid of the pictures.
    if (size <= 0) size = 32;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared to transparent before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderPicture(p, name, QRectF(0, 0, size, size));
    return image;
}

QImage KavoriIconImage(TIconRole role, int size) { return IconPictureImage(roleFile(role), size); }

// The engine is handed to QIcon, which takes ownership of it and copies it through clone().
QIcon KavoriIcon(TIconRole role) { return QIcon(new TPaintedIconEngine(role)); }

QImage StartupPicture() {
    // RGB32 has no alpha channel; the gradient covers every pixel, so none is needed.
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, 240);
    back.setColorAt(0, QColor(0x1d, 0x2b, 0x3f));
    back.setColorAt(1, QColor(0x0b, 0x12, 0x1c));
    p.fillRect(image.rect(), back);
    // The 112-pixel app picture is centred horizontally: its left edge is 160 - 56 = 104, so it
    // spans x 104 to 216 and y 40 to 152.
    renderPicture(p, roleFile(TIconRole::App), QRectF(160 - 56, 40, 112, 112));
    QFont f("DejaVu Sans");
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The title sits in the band y 160 to 200 and the subtitle below it at y 198 to 222, both
    // centred over the full 320-pixel width.
    p.drawText(QRect(0, 160, 320, 40), Qt::AlignCenter, "Kavori");
    f.setPixelSize(12);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0xb8, 0xc8, 0xdc));
    p.drawText(QRect(0, 198, 320, 24), Qt::AlignCenter, UiTr("Video files to DVD-Video"));
    return image;
}

} // namespace kavori::ui
