// The window's pictures come from SVG resources compiled into the program: a
// picture that is missing from the resources, or misnamed, would leave a
// blank button, tree node or options page.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/Icons.h"
#include "ui/Options.h"
#include "ui/UiTestApp.h"

namespace kavori::ui {
namespace {

// The share of pixels that are not transparent.
double CoveredShare(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++covered;
    return double(covered) / (image.width() * image.height());
}

TEST(Icons, EveryRoleAndEveryOptionsPageHasAPictureAtEverySize) {
    test::EnsureWidgetApp();
    for (int role = 0; role <= int(TIconRole::PageEncoding); ++role) {
        for (int size : {16, 24, 32, 64}) {
            const QImage image = KavoriIconImage(TIconRole(role), size);
            EXPECT_EQ(image.size(), QSize(size, size)) << "role " << role;
            // The smallest picture (the remove bar) covers about a fifth.
            EXPECT_GT(CoveredShare(image), 0.15) << "role " << role << " at " << size;
        }
    }
    for (int page = 0; page < op_PageCount; ++page) {
        for (int size : {16, 24, 32, 48}) {
            const QImage image = OptionsPageIcon(page).pixmap(size).toImage();
            EXPECT_EQ(image.size(), QSize(size, size)) << "page " << page;
            EXPECT_GT(CoveredShare(image), 0.15) << "page " << page << " at " << size;
        }
    }
    const QImage startup = StartupPicture();
    EXPECT_EQ(startup.size(), QSize(320, 240));
    // The disc in the middle of the start-up picture is light, the background dark.
    EXPECT_GT(qGray(startup.pixel(160 - 40, 96)), 150);
    EXPECT_LT(qGray(startup.pixel(20, 20)), 60);
}

TEST(Icons, ADisabledIconIsGreyAtHalfOpacity) {
    test::EnsureWidgetApp();
    for (TIconRole role : {TIconRole::Add, TIconRole::ConvertIdle, TIconRole::Burn}) {
        const QImage normal = KavoriIcon(role).pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage disabled =
            KavoriIcon(role).pixmap(32, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(disabled.size(), QSize(32, 32));
        bool anyColour = false;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb n = normal.pixel(x, y), d = disabled.pixel(x, y);
                if (qRed(n) != qGreen(n) || qGreen(n) != qBlue(n)) anyColour = true;
                EXPECT_EQ(qRed(d), qGreen(d));
                EXPECT_EQ(qGreen(d), qBlue(d));
                EXPECT_LE(qAlpha(d), qAlpha(n) / 2 + 1);
            }
        }
        EXPECT_TRUE(anyColour) << "the enabled picture has colours";
    }
}

} // namespace
} // namespace kavori::ui
