#include "app/KavoriSession.h"

#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "support/Log.h"

namespace kavori {

TSegmentRunState TSessionProgress::SegmentState(int index) const {
    if (State != TSessionState::Converting || CurrentSegment < 0 || index < 0 || index >= SegmentCount)
        return TSegmentRunState::None;
    if (index < CurrentSegment) return TSegmentRunState::Converted;
    if (index == CurrentSegment) return TSegmentRunState::Converting;
    return TSegmentRunState::Waiting;
}

struct TKavoriSession::TImpl {
    TImpl(TKavoriSession& session, const TSessionSetup& setup) : settings(), project(settings) {}
    TKavoriSettings settings;
    TLog log;
    TProject project;
    TSessionResult result;
    mutable std::mutex snapshotMutex;
    TSessionProgress snapshot;
};

TKavoriSession::TKavoriSession(TSessionFrontEnd& frontEnd, TPoster poster, const TSessionSetup& setup)
    : frontEnd_(frontEnd), poster_(std::move(poster)), impl_(std::make_unique<TImpl>(*this, setup)) {}

TKavoriSession::~TKavoriSession() = default;

TKavoriSettings& TKavoriSession::Settings() { return impl_->settings; }
TLog& TKavoriSession::Log() { return impl_->log; }
TProject& TKavoriSession::Project() { return impl_->project; }
bool TKavoriSession::Startup(std::string*) { return true; }
void TKavoriSession::AddFiles(const std::vector<std::string>&, int) {}
bool TKavoriSession::AddingFiles() const { return false; }
void TKavoriSession::CancelAutoConvert() {}
void TKavoriSession::ConvertAction() {}
bool TKavoriSession::StartConversion() { return false; }
void TKavoriSession::Cancel() {}
void TKavoriSession::SetPaused(bool) {}
bool TKavoriSession::Paused() const { return false; }
void TKavoriSession::SetPriority(int) {}
int TKavoriSession::Priority() const { return 3; }
void TKavoriSession::SetPreviewEnabled(bool) {}
bool TKavoriSession::BurnFolderAction(const std::string&) { return false; }
void TKavoriSession::SetBurnTarget(const TBurnTarget&) {}
std::vector<TWriterEntry> TKavoriSession::Writers() { return {}; }
TSessionState TKavoriSession::State() const { return TSessionState::Idle; }
bool TKavoriSession::Busy() const { return false; }
TSessionProgress TKavoriSession::Snapshot() const {
    std::lock_guard lock(impl_->snapshotMutex);
    return impl_->snapshot;
}
const TSessionResult& TKavoriSession::LastResult() const { return impl_->result; }
bool TKavoriSession::CloseRequest() { return true; }
void TKavoriSession::Tick() {}

} // namespace kavori
