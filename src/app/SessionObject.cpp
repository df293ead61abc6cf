/*
 * Gives the session a QObject face. A relay front end sits between TKavoriSession and the caller's
 * front end. It passes every call on unchanged and keeps a copy of each progress snapshot for
 * Progress(). The relay is built in the initializer list, before the session that is handed it as
 * its front end. A 100 ms timer calls the session's Tick on this object's thread, and the
 * destructor tears this down in order.
 */
#include "app/SessionObject.h"

#include "app/QtPoster.h"

namespace kavori {

// The front end the session talks to: every call goes to the given front
// end; the progress snapshot is kept for Progress().
class TSessionObject::TRelay : public TSessionFrontEnd {
public:
    TRelay(TSessionObject& owner, TSessionFrontEnd& dialogs) : owner_(owner), dialogs_(dialogs) {}
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        return dialogs_.AskYesNo(caption, text);
    }
    void Inform(const std::string& text) override { dialogs_.Inform(text); }
    void Warn(const std::string& text) override { dialogs_.Warn(text); }
    bool RunBurnDialog(TBurnDialogModel& dialog) override { return dialogs_.RunBurnDialog(dialog); }
    void RequestAddFiles() override { dialogs_.RequestAddFiles(); }
    void StateChanged(TSessionState state) override { dialogs_.StateChanged(state); }
    // The snapshot is stored before it is passed on, so Progress() already returns the new one
    // while the front end handles the call.
    void ProgressChanged(const TSessionProgress& progress) override {
        owner_.progress_ = progress;
        dialogs_.ProgressChanged(progress);
    }
    void SegmentStarted(int index) override { dialogs_.SegmentStarted(index); }
    void FilesAdded(int added, bool allAccepted) override { dialogs_.FilesAdded(added, allAccepted); }
    void ConversionEnded(bool success, const std::string& outputFolder) override {
        dialogs_.ConversionEnded(success, outputFolder);
    }
    void Finished(const TSessionResult& result) override { dialogs_.Finished(result); }
    void SummaryChanged(const TProjectSummary& summary) override { dialogs_.SummaryChanged(summary); }
    void SetBackgroundPicture(const QImage& picture) override { dialogs_.SetBackgroundPicture(picture); }
    std::string Translate(const std::string& text) override { return dialogs_.Translate(text); }
    void PreviewInit(int width, int height, int rate, int aspectNum, int aspectDen) override {
        dialogs_.PreviewInit(width, height, rate, aspectNum, aspectDen);
    }
    void PreviewFrame(const uint8_t* bgra, int64_t counter) override { dialogs_.PreviewFrame(bgra, counter); }

private:
    TSessionObject& owner_;
    TSessionFrontEnd& dialogs_;
};

TSessionObject::TSessionObject(TSessionFrontEnd& dialogs, const TSessionSetup& setup, QObject* parent)
    : QObject(parent), relay_(std::make_unique<TRelay>(*this, dialogs)) {
    // MakeQtPoster(this) makes this object the receiver of calls the session posts from its
    // workers.
    session_ = std::make_unique<TKavoriSession>(*relay_, MakeQtPoster(this), setup);
    snapshotTimer_.setInterval(100);
    // Each timeout runs Tick on this object's thread, every 100 ms while the timer runs.
    connect(&snapshotTimer_, &QTimer::timeout, this, [this] { session_->Tick(); });
    snapshotTimer_.start();
}

TSessionObject::~TSessionObject() {
    // The timer stops first, so no tick calls into the session while it is being destroyed.
    snapshotTimer_.stop();
    // The session goes inside the body, while the relay it holds a reference to is still alive.
    session_.reset();
}

} // namespace kavori
