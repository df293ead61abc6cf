#pragma once
// The application session as a QObject: owns a TKavoriSession, turns its
// display calls into signals and runs the snapshot timer (every 100 ms on the
// owner thread) that refreshes the progress. The dialogs (questions, boxes,
// the burn dialog, the file dialog of an empty Convert) go to the front end
// given at construction; its display calls are made too, before the signals.
// QtCore only.
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "app/KavoriSession.h"

namespace kavori {

class TSessionObject : public QObject {
    Q_OBJECT
public:
    // `dialogs` must outlive this object.
    TSessionObject(TSessionFrontEnd& dialogs, const TSessionSetup& setup = {}, QObject* parent = nullptr);
    ~TSessionObject() override;

    TKavoriSession& Session() { return *session_; }
    // The latest snapshot (owner thread).
    const TSessionProgress& Progress() const { return progress_; }

public slots:
    void convertAction() { session_->ConvertAction(); }
    void cancel() { session_->Cancel(); }
    void setPaused(bool paused) { session_->SetPaused(paused); }
    void setPriority(int priority) { session_->SetPriority(priority); }
    void setPreviewEnabled(bool on) { session_->SetPreviewEnabled(on); }

signals:
    void stateChanged(kavori::TSessionState state);
    void progressChanged(const kavori::TSessionProgress& progress);
    void segmentStarted(int index);
    void filesAdded(int added, bool allAccepted);
    void conversionEnded(bool success, const QString& outputFolder);
    // The whole run ended; `text` is the result's one-line summary.
    void finished(bool success, const QString& text);

private:
    class TRelay;
    std::unique_ptr<TRelay> relay_;
    std::unique_ptr<TKavoriSession> session_;
    QTimer snapshotTimer_;
    TSessionProgress progress_;
};

} // namespace kavori
