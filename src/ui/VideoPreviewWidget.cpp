/*
 * A widget that shows video frames pushed to it, possibly from another thread. Open sets the frame
 * size, pixel order and bottom-up flag; Push copies each frame's pixels into a shared QImage. A
 * repaint is then queued, and paintEvent letterboxes the image into the widget with the display
 * aspect kept. A mutex guards every field shared with the pushing thread.
 */
#include "ui/VideoPreviewWidget.h"
#include "ui/UiText.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>

#include <cstring>

namespace kavori::ui {

TVideoPreviewWidget::TVideoPreviewWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("DsVideoWindow");
    // paintEvent fills the whole rect itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetTrText(this, "Preview picture", TTextRole::Accessible);
    setMinimumSize(32, 24);
}

void TVideoPreviewWidget::Open(int width, int height, double aspect, TPixelOrder order) {
    {
        QMutexLocker lock(&mutex_);
        width_ = width > 0 ? width : 0;
        // A negative height marks bottom-up rows: Open(640, -480, ...) stores height 480 with
        // flip_ set.
        height_ = height < 0 ? -height : height;
        flip_ = height < 0;
        aspect_ = aspect > 0 ? aspect : 0;
        order_ = order;
        picture_ = QImage();
        if (width_ > 0 && height_ > 0) {
            picture_ = QImage(width_, height_, QImage::Format_RGB32);
            picture_.fill(Qt::black);
        }
    }
    repaintSoon();
}

void TVideoPreviewWidget::repaintSoon() {
    // update() must run on the widget's own thread, so calls from other threads are queued to it.
    if (QThread::currentThread() == thread())
        update();
    else
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void TVideoPreviewWidget::Push(const uint8_t* pixels) {
    if (!pixels) return;
    {
        QMutexLocker lock(&mutex_);
        if (picture_.isNull()) return;
        // One copy of the caller's pixels; BGRA bytes are ARGB32 words on a
        // little-endian machine. Flipping happens when painting.
        const QImage::Format format =
            order_ == TPixelOrder::RGBA ? QImage::Format_RGBX8888 : QImage::Format_RGB32;
        // Reallocates when the pixel order changed since Open; otherwise the existing buffer is
        // reused.
        if (picture_.format() != format || picture_.width() != width_ || picture_.height() != height_)
            picture_ = QImage(width_, height_, format);
        const qsizetype line = qsizetype(width_) * 4;
        // Reads height_ rows of width_ * 4 bytes each, so the caller's buffer must hold at least
        // width * height * 4 bytes. Writing through scanLine detaches the image from a copy that
        // paintEvent still holds.
        for (int y = 0; y < height_; ++y) std::memcpy(picture_.scanLine(y), pixels + y * line, size_t(line));
        ++pushes_;
        // Frames pushed before the queued repaint runs only replace the pixels; one repaint shows
        // the latest of them.
        if (repaintQueued_) return;
        repaintQueued_ = true;
    }
    repaintSoon();
}

void TVideoPreviewWidget::ShowImage(const QImage& image) {
    {
        QMutexLocker lock(&mutex_);
        width_ = image.width();
        height_ = image.height();
        flip_ = false;
        aspect_ = 0;
        picture_ = image.convertToFormat(QImage::Format_RGB32);
        ++pushes_;
    }
    update();
}

void TVideoPreviewWidget::Clear() {
    {
        QMutexLocker lock(&mutex_);
        picture_ = QImage();
        width_ = height_ = 0;
    }
    update();
}

QImage TVideoPreviewWidget::CurrentPicture() const {
    QMutexLocker lock(&mutex_);
    QImage shown = picture_.convertToFormat(QImage::Format_RGB32);
    // Bottom-up frames are mirrored here, so the copy returned is upright.
    return flip_ ? shown.mirrored(false, true) : shown;
}

int TVideoPreviewWidget::PictureWidth() const {
    QMutexLocker lock(&mutex_);
    return width_;
}

int TVideoPreviewWidget::PictureHeight() const {
    QMutexLocker lock(&mutex_);
    return height_;
}

bool TVideoPreviewWidget::Flipped() const {
    QMutexLocker lock(&mutex_);
    return flip_;
}

qint64 TVideoPreviewWidget::PushCount() const {
    QMutexLocker lock(&mutex_);
    return pushes_;
}

void TVideoPreviewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    QImage picture;
    double aspect = 0;
    bool flip = false;
    {
        QMutexLocker lock(&mutex_);
        picture = picture_;  // shared: the next push detaches its own copy
        aspect = aspect_;
        flip = flip_;
        // Cleared under the lock, so the next Push queues a new repaint.
        repaintQueued_ = false;
    }
    if (picture.isNull()) return;
    // Fit the picture into the widget with its display aspect kept.
    const double shape = aspect > 0 ? aspect : double(picture.width()) / picture.height();
    double w = width(), h = w / shape;
    if (h > height()) {
        h = height();
        w = h * shape;
    }
    const QRectF target((width() - w) / 2, (height() - h) / 2, w, h);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (flip) {
        // Mirrors about the target's centre line, so y maps to 2 * top + height - y and the
        // flipped image lands in the same rectangle.
        p.translate(0, target.top() * 2 + target.height());
        p.scale(1, -1);
    }
    p.drawImage(target, picture);
}

} // namespace kavori::ui
