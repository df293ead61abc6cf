/*
 * Lays out the preview panel as a vertical stack of the video widget, a seek slider and a time
 * label, and drives it from a TPreviewInput it owns. OpenPreviewFile opens a file, sizes the
 * output to its pictures and arms the slider in whole seconds. Each slider move then calls
 * ShowPictureAt, which fetches the picture at that second and reopens the output when the picture
 * size changes. It pushes the pixels and refreshes the label through Retranslate.
 * ClosePreviewInput disarms the slider and clears the label, and shownTimeUs_ ties the label to
 * the last picture pushed.
 */
#include "ui/PreviewPanel.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "app/SegmentTexts.h"
#include "ui/Icons.h"
#include "ui/UiText.h"
#include "ui/VideoPreviewWidget.h"

namespace kavori::ui {

namespace {
// hh:nn:ss.zzz of microseconds.
QString TimeTextUs(int64_t us) {
    // Negative times show as zero.
    if (us < 0) us = 0;
    // Rounds to the nearest millisecond, e.g. 1234567 us gives 1235 ms and "00:00:01.235". Hours
    // do not wrap at 24.
    const int64_t ms = (us + 500) / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000), (long long)(ms / 60000 % 60),
                             (long long)(ms / 1000 % 60), (long long)(ms % 1000));
}
} // namespace

TPreviewPanel::TPreviewPanel(QWidget* parent) : QWidget(parent), input_(std::make_unique<TPreviewInput>()) {
    setObjectName("PreviewPanel");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* videoBand = new QVBoxLayout;
    videoBand->setContentsMargins(8, 8, 8, 8);
    video_ = new TVideoPreviewWidget(this);
    videoBand->addWidget(video_);
    box->addLayout(videoBand, 1);
    auto* sliderBand = new QVBoxLayout;
    sliderBand->setContentsMargins(8, 4, 8, 4);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("SlPreview");
    SetTrText(slider_, "Preview position", TTextRole::Accessible);
    slider_->setFixedHeight(13);
    // The slider stays disabled and hidden until a file opens, and ShowPictureAt ignores calls
    // while it is disabled.
    slider_->setEnabled(false);
    slider_->setVisible(false);
    sliderBand->addWidget(slider_);
    box->addLayout(sliderBand);
    label_ = new QLabel(this);
    label_->setObjectName("LbpreviewDetails");
    label_->setFixedHeight(22);
    label_->setContentsMargins(8, 0, 8, 0);
    box->addWidget(label_);
    // Forwards the input's messages to the panel's OnLogMessage, read at the time of each message,
    // so a handler set after construction is still reached.
    input_->OnLogMessage = [this](const void* sender, TSeverity s, const std::string& f, const TLogArgs& a) {
        if (OnLogMessage) OnLogMessage(sender, s, f, a);
    };
    // Moving the slider (while dragging and when released) shows that second.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { ShowPictureAt(int64_t(v) * 1000000); });
}

TPreviewPanel::~TPreviewPanel() = default;

// Adds 8-pixel video margins on both sides (16), 21 for the slider band (13 high plus 4 and 4) and
// 22 for the label. For example, 640x360 gives 656x419.
QSize TPreviewPanel::FloatingSizeFor(int width, int height) { return {width + 16, height + 16 + 21 + 22}; }

void TPreviewPanel::OpenPreviewOutput(int width, int height, int rate, int aspectNum, int aspectDen, bool bgra) {
    // The aspect is 0 when either part is not positive.
    const double aspect = aspectNum > 0 && aspectDen > 0 ? double(aspectNum) / aspectDen : 0;
    // With Flip set, the height is passed negated.
    video_->Open(width, Flip ? -height : height, aspect,
                 bgra ? TVideoPreviewWidget::TPixelOrder::BGRA : TVideoPreviewWidget::TPixelOrder::RGBA);
    emit FloatingSizeWanted(FloatingSizeFor(width, height));
}

void TPreviewPanel::ShowStartupPicture() {
    const QImage logo = StartupPicture();
    // mirrored(false, true) flips vertically, so the start-up picture matches the flipped video
    // pictures.
    video_->ShowImage(Flip ? logo.mirrored(false, true) : logo);
}

bool TPreviewPanel::OpenPreviewFile(const std::string& path) {
    // The busy cursor is restored on success and on failure alike, since the restore runs after
    // the if.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const bool ok = input_->Open(path);
    if (ok) {
        // num/den start at 0/1 and are then set by NearestFraction from the display aspect.
        int num = 0, den = 1;
        NearestFraction(input_->DisplayAspect(), 100, num, den);
        OpenPreviewOutput(input_->Width(), input_->Height(), 30, num, den);
        // Blocks valueChanged while the range and value are reset, so only the explicit
        // ShowPictureAt(0) below fetches a picture.
        const QSignalBlocker block(slider_);
        // The range is in whole seconds, rounded, e.g. 90.6 s gives 0..91. The valueChanged
        // connection multiplies by 1000000 to get back to microseconds.
        slider_->setRange(0, int(std::lround(input_->DurationUs() / 1e6)));
        slider_->setValue(0);
        slider_->setEnabled(true);
        slider_->setVisible(true);
        ShowPictureAt(0);
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

void TPreviewPanel::ClosePreviewInput() {
    input_->Close();
    // Blocked so that setting the value to 0 does not seek the closed input.
    const QSignalBlocker block(slider_);
    slider_->setValue(0);
    slider_->setEnabled(false);
    slider_->setVisible(false);
    label_->clear();
    shownTimeUs_ = -1;
}

bool TPreviewPanel::PreviewFileOpen() const { return input_->IsOpen(); }

void TPreviewPanel::ShowPictureAt(int64_t timeUs) {
    // Does nothing with no open file, or after a failed seek has disabled the slider.
    if (!input_->IsOpen() || !slider_->isEnabled()) return;
    TPreviewPicture picture;
    switch (input_->PictureAt(timeUs, picture)) {
    case TPreviewInput::TResult::Picture:
        // A picture whose size differs from the output's reopens the output, which also emits
        // FloatingSizeWanted, before Push hands over its pixels.
        if (picture.Width != video_->PictureWidth() || picture.Height != video_->PictureHeight()) {
            int num = 0, den = 1;
            NearestFraction(input_->DisplayAspect(), 100, num, den);
            OpenPreviewOutput(picture.Width, picture.Height, 30, num, den);
        }
        video_->Push(picture.Rgba.data());
        // The label shows the time the input reports for the picture, which may differ from the
        // requested timeUs.
        shownTimeUs_ = picture.TimeUs;
        Retranslate();
        break;
    // After a failed seek the slider stays disabled, so further moves are ignored until a file is
    // opened again.
    case TPreviewInput::TResult::SeekFailed: slider_->setEnabled(false); break;
    default: break;  // logged; the previous picture stays
    }
}

} // namespace kavori::ui

namespace kavori::ui {
void TPreviewPanel::Retranslate() {
    // -1 means no picture is shown, so the label is left empty.
    if (shownTimeUs_ < 0) label_->clear();
    else label_->setText(UiFmt("Preview time: %s", {TimeTextUs(shownTimeUs_).toStdString()}));
}
} // namespace kavori::ui
