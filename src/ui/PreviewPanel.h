#pragma once
// The video preview panel (`Dkp_Preview`): the video area (`DsVideoWindow`),
// the seek slider (`SlPreview`) and the time label (`LbpreviewDetails`,
// "Preview time: %s"). It shows the start-up picture, a still picture of the
// selected segment at the slider position, and during a conversion the
// encoder's pictures.
#include <QWidget>

#include <memory>
#include <string>

#include "app/PreviewInput.h"
#include "support/LogEvent.h"

class QLabel;
class QSlider;

namespace kavori::ui {

class TVideoPreviewWidget;

class TPreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPanel(QWidget* parent = nullptr);
    ~TPreviewPanel() override;

    // Where the panel's messages go (the event log).
    TLogMessageEvent OnLogMessage;
    // Pictures are shown upside down (Gen_FlipPreview).
    bool Flip = false;

    TVideoPreviewWidget* Video() const { return video_; }
    QSlider* Slider() const { return slider_; }
    QLabel* TimeLabel() const { return label_; }

    // The output for pictures of this size (rate and aspect of the pictures
    // that follow); the size the floating panel takes for it.
    void OpenPreviewOutput(int width, int height, int rate, int aspectNum, int aspectDen, bool bgra = false);
    static QSize FloatingSizeFor(int width, int height);
    // The start-up picture.
    void ShowStartupPicture();
    // The time label in the language applied last.
    void Retranslate();

    // Opens a segment's file for stills and shows its first picture. False
    // when it cannot be shown (the reason is logged).
    bool OpenPreviewFile(const std::string& path);
    void ClosePreviewInput();
    // Shows the picture at `timeUs` of the opened file.
    void ShowPictureAt(int64_t timeUs);
    bool PreviewFileOpen() const;
    const TPreviewInput& Input() const { return *input_; }

signals:
    // The panel wants this floating size (picture + margins + bands).
    void FloatingSizeWanted(const QSize& size);

private:
    TVideoPreviewWidget* video_;
    QSlider* slider_;
    QLabel* label_;
    std::unique_ptr<TPreviewInput> input_;
    int64_t shownTimeUs_ = -1;  // time of the picture shown, -1 for none
};

} // namespace kavori::ui
