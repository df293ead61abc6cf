#pragma once
// The application session as a QObject: owns a TKavoriSession, is the
// receiver of its poster (calls posted from workers run on this object's
// thread and are dropped once it is gone) and runs the snapshot timer (every
// 100 ms on the owner thread) that refreshes the progress. Every dialog and
// display call goes to the front end given at construction, on the owner
// thread. QtCore only.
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

private:
    class TRelay;
    std::unique_ptr<TRelay> relay_;
    std::unique_ptr<TKavoriSession> session_;
    QTimer snapshotTimer_;
    TSessionProgress progress_;
};

} // namespace kavori
