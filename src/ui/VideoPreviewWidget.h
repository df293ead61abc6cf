#pragma once
// The video area of the preview panel: shows the latest 32-bit picture it was
// given, scaled to the widget's size with its aspect kept, on black. Stands in
// for a push-style video sink: Open sets the picture size (a negative height
// turns the picture upside down), Push hands over the pixels of one picture.
// Pictures may be pushed from any thread; painting happens on the widget's.
#include <QImage>
#include <QMutex>
#include <QWidget>

#include <cstdint>

namespace kavori::ui {

class TVideoPreviewWidget : public QWidget {
    Q_OBJECT
public:
    // Byte order of pushed pixels.
    enum class TPixelOrder { RGBA, BGRA };

    explicit TVideoPreviewWidget(QWidget* parent = nullptr);

    // Picture size for the following pushes; height < 0 flips the pictures.
    // Open and Push may be called from any thread.
    // `aspect` is the display aspect ratio (width / height); 0 keeps the
    // pixels square. Clears the shown picture to black.
    void Open(int width, int height, double aspect = 0, TPixelOrder order = TPixelOrder::RGBA);
    // Copies width * |height| * 4 bytes and repaints (queued when called
    // from another thread). Nothing happens before Open.
    void Push(const uint8_t* pixels);
    // Shows a finished picture (the start-up picture) at its own size.
    void ShowImage(const QImage& image);
    void Clear();

    // The picture as it is shown (flipped when asked), for tests.
    QImage CurrentPicture() const;
    int PictureWidth() const;
    int PictureHeight() const;  // always positive
    bool Flipped() const;
    qint64 PushCount() const;

    QSize sizeHint() const override { return {160, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void repaintSoon();
    mutable QMutex mutex_;
    QImage picture_;
    int width_ = 0;
    int height_ = 0;
    bool flip_ = false;
    double aspect_ = 0;
    TPixelOrder order_ = TPixelOrder::RGBA;
    qint64 pushes_ = 0;
    bool repaintQueued_ = false;
};

} // namespace kavori::ui
