// The preview's picture surface: the latest picture at the size it was opened
// with, pushed from any thread, upside down on request.
#include <QImage>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ui/Icons.h"
#include "ui/UiTestApp.h"
#include "ui/VideoPreviewWidget.h"

using namespace kavori::ui;

namespace {
// A 4x2 picture: top row red, bottom row blue, in the given byte order.
std::vector<uint8_t> TwoRows(bool bgra) {
    // Four pixels per row, two rows and four bytes per pixel make 32 bytes, packed row after row
    // with no padding between rows.
    std::vector<uint8_t> px(4 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Pixel (x, y) starts at byte (y * 4 + x) * 4. For example, pixel (1, 1) starts at
            // byte 20, the second pixel of the bottom row.
            uint8_t* p = &px[size_t((y * 4 + x) * 4)];
            const uint8_t r = y == 0 ? 255 : 0, b = y == 0 ? 0 : 255;
            // BGRA puts the blue value in byte 0 and red in byte 2, while RGBA keeps red first.
            // Green is always 0 and alpha is always 255, so only the red and blue bytes tell the
            // two orders apart.
            p[0] = bgra ? b : r;
            p[1] = 0;
            p[2] = bgra ? r : b;
            p[3] = 255;
        }
    return px;
}
} // namespace

TEST(VideoPreviewWidget, ShowsPushedPicturesInEitherByteOrderAndFlipsOnRequest) {
    kavori::test::EnsureWidgetApp();
    // The four cases cover every combination of byte order and flip, so each conversion path is
    // checked on its own and together with the other.
    struct Case {
        bool bgra;
        bool flip;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        TVideoPreviewWidget w;
        // A negative height asks for an upside-down picture. The height read back stays positive
        // (2) and Flipped() reports the request, as the checks below expect.
        w.Open(4, c.flip ? -2 : 2, 0,
               c.bgra ? TVideoPreviewWidget::TPixelOrder::BGRA : TVideoPreviewWidget::TPixelOrder::RGBA);
        EXPECT_EQ(w.PictureHeight(), 2);
        EXPECT_EQ(w.Flipped(), c.flip);
        const std::vector<uint8_t> px = TwoRows(c.bgra);
        // Push reads one whole 4x2 picture from the buffer in the byte order given to Open.
        w.Push(px.data());
        const QImage shown = w.CurrentPicture();
        const QColor top = shown.pixelColor(1, 0), bottom = shown.pixelColor(1, 1);
        const QColor red(255, 0, 0), blue(0, 0, 255);
        // Unflipped, the red top row of the buffer stays on top; flipped, it ends up at the bottom
        // and blue moves to the top.
        EXPECT_EQ(top, c.flip ? blue : red) << "bgra " << c.bgra << " flip " << c.flip;
        EXPECT_EQ(bottom, c.flip ? red : blue) << "bgra " << c.bgra << " flip " << c.flip;
    }
}

TEST(VideoPreviewWidget, AcceptsPicturesFromAnotherThreadAndPaintsThem) {
    kavori::test::EnsureWidgetApp();
    TVideoPreviewWidget w;
    w.resize(80, 40);
    w.show();
    // Both Open and the ten Pushes run on a second thread. The join comes before any check, so all
    // ten pushes are finished when PushCount is read.
    std::thread worker([&] {
        w.Open(4, 2, 2.0, TVideoPreviewWidget::TPixelOrder::BGRA);
        const std::vector<uint8_t> px = TwoRows(true);
        for (int i = 0; i < 10; ++i) w.Push(px.data());
    });
    worker.join();
    EXPECT_EQ(w.PushCount(), 10);
    // The predicate never holds, so this is a fixed wait of the given timeout before the widget is
    // grabbed.
    kavori::test::WaitUntil([] { return false; }, 50);
    const QImage painted = w.grab().toImage();
    // Aspect 2:1 fills the 80x40 widget: red above, blue below.
    EXPECT_EQ(painted.pixelColor(40, 5), QColor(255, 0, 0));
    // With a 2:1 aspect in an 80x40 widget, row 5 lies in the upper half (red) and row 35 in the
    // lower half (blue).
    EXPECT_EQ(painted.pixelColor(40, 35), QColor(0, 0, 255));
}

TEST(VideoPreviewWidget, PushBeforeOpenIsIgnoredAndTheStartupPictureShows) {
    kavori::test::EnsureWidgetApp();
    TVideoPreviewWidget w;
    const std::vector<uint8_t> px = TwoRows(false);
    // No Open has been called yet, so this push is dropped: the count stays 0 and no picture is
    // kept.
    w.Push(px.data());
    EXPECT_EQ(w.PushCount(), 0);
    EXPECT_TRUE(w.CurrentPicture().isNull());
    // ShowImage sets a picture without Open, and the widget then takes the picture's own width.
    w.ShowImage(StartupPicture());
    EXPECT_EQ(w.PictureWidth(), StartupPicture().width());
    EXPECT_FALSE(w.CurrentPicture().isNull());
}
