/*
 * Runs one job at a time for a project: converting its files into a DVD folder, optionally copying
 * the original files beside it, then optionally burning or writing an image, and reports each step
 * to a front end. Converter, copier, burn sequence and worker threads call back through the poster
 * onto the owner thread; Post drops those calls once the session is being destroyed. Progress
 * lives in `shown`: Publish copies it under a mutex for other threads and tells the front end only
 * when it differs from what was last sent. A run flows BeginConversion, StartRun, an optional
 * erase in Prepare, LaunchConverter, ConverterFinished, HandOver, CopyEnded, BurnOrComplete,
 * StartBurn, BurnCompleted and Finish; BurnFolderAction enters at the burn, and added files are
 * probed on their own worker in batches.
 */
#include "app/KavoriSession.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "app/ConversionPlan.h"
#include "app/JobPlanning.h"
#include "app/KavoriSettings.h"
#include "app/LatestPicture.h"
#include "app/Project.h"
#include "app/SessionChecks.h"
#include "burn/BrowseTree.h"
#include "burn/BurnSequence.h"
#include "burn/BurningEngine.h"
#include "burn/CheckMedia.h"
#include "burn/DvdFolderCheck.h"
#include "burn/LibburnEngine.h"
#include "engine/AVConverter.h"
#include "engine/MediaLibrary.h"
#include "support/Error.h"
#include "support/Etr.h"
#include "support/Progress.h"
#include "support/FileUtils.h"
#include "support/Log.h"
#include "support/TextUtils.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// Used as the caption when idle, as the prefix of progress captions and as the title of the cancel
// questions.
constexpr const char* kProductName = "Kavori";

// Converts a duration in days to H:MM:SS, truncating to whole seconds, with negatives clamped to
// zero; hours do not wrap at a day, so 0.5 gives 43200 s, "12:00:00", and 1.5 gives 129600 s,
// "36:00:00".
std::string ElapsedText(double days) {
    if (days < 0) days = 0;
    int64_t secs = int64_t(days * 86400.0);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

// Title-bar caption with one decimal, so 50 gives "Kavori - 50.0%".
std::string CaptionFor(double percent) {
    return FormatOrRaw("%s - %2.1f%%", Args(kProductName, percent));
}

using Clock = std::chrono::steady_clock;

} // namespace

// A segment has a run state only while converting with a current segment set; with CurrentSegment
// 2 and SegmentCount 5, indexes 0 and 1 are Converted, 2 is Converting, 3 and 4 are Waiting, and 5
// or -1 are None.
TSegmentRunState TSessionProgress::SegmentState(int index) const {
    if (State != TSessionState::Converting || CurrentSegment < 0 || index < 0 || index >= SegmentCount)
        return TSegmentRunState::None;
    if (index < CurrentSegment) return TSegmentRunState::Converted;
    if (index == CurrentSegment) return TSegmentRunState::Converting;
    return TSegmentRunState::Waiting;
}

// ---------------------------------------------------------------------------

struct TKavoriSession::TImpl : public TProjectHost {
    TImpl(TKavoriSession& session, const TSessionSetup& setup);
    ~TImpl() override;

    // TProjectHost
    void ShowBatchWarning(const std::string& text) override { front.Warn(text); }
    // Routed through SetStatus so that the project's status text is published like the session's
    // own.
    void ShowStatus(const std::string& text) override { SetStatus(text); }
    void SetBackgroundPicture(const QImage& picture) override { front.SetBackgroundPicture(picture); }
    // The project's request goes through the same checks as a user's, so it is ignored while a run
    // is in hand.
    void StartConversion() override { BeginConversion(); }
    void SummaryChanged(const TProjectSummary& summary) override { front.SummaryChanged(summary); }
    std::string Translate(const std::string& text) override { return front.Translate(text); }

    std::string Tr(const std::string& text) { return front.Translate(text); }
    // Log events with no source object; format and args go to the log's formatter unchanged.
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args = {}) {
        log->AddEventFmt(nullptr, severity, format, args);
    }
    // Handler given to the project, converter, copier, burn engine, sequence and file probes, so
    // all their messages land in this one log.
    TLogMessageEvent LogEvent() { return log->MessageEvent(); }
    // Runs `call` on the owner thread later, unless the session has gone.
    void Post(std::function<void()> call) {
        // Only a weak reference is captured: once the destructor sets the flag to false, or the
        // flag is gone, a call that arrives later is dropped instead of touching a dead TImpl.
        std::weak_ptr<bool> token = alive;
        session.poster_([token, call = std::move(call)] {
            auto a = token.lock();
            if (a && *a) call();
        });
    }

    // --- display state ---
    void SetState(TSessionState state);
    void SetStatus(const std::string& text);
    void SetPosition(int position, int maximum);
    void SetCaption(const std::string& caption);
    void Publish();
    void StartEstimator();
    void StopEstimator();
    std::string RemainingDisplayText() const;

    // --- the run ---
    bool BeginConversion();
    bool RefuseRun(const std::string& text);
    bool ConfirmFolderReplacement(bool& eraseFirst);
    void LogPlan(const TConversionPlan& plan);
    bool StartRun(TConversionPlan plan, bool eraseFirst);
    bool LaunchConverter(TConversionRequest request);
    void Prepare(const std::string& status, std::function<TStatus()> work, std::function<void(const TStatus&)> then);
    void ErasureEnded(const TStatus& erased);
    void FolderChecked(const std::string& folder, const TStatus& check);
    void ConverterStarted();
    void ConverterFinished(bool success, const std::string& error);
    void HandOver();
    void CopyEnded();
    void BurnOrComplete(const std::string& folder);
    bool StartBurn(const std::string& folder, bool byAction);
    bool BurnNotStarted(const std::string& text, bool cancelled = false);
    bool PrepareImageFile(const std::string& folder, char& letter);
    bool ResolveDevice(char& letter);
    TBurnSettings BurnSettingsFor(char letter) const;
    void WireSequence(TBurnSequence& seq, const std::string& folder);
    bool AcceptDialogImage(const std::string& image, const std::string& folder, bool askToReplace);
    void BurnCompleted(int32_t status);
    void Finish(TSessionResult result);
    void ReleaseLock();
    TBurningEngine* Engine();
    void PrepareEngine();

    // --- files ---
    void ProbeWorker();

    // --- preview ---
    void DeliverPreview();

    TKavoriSession& session;
    TSessionFrontEnd& front;
    TSessionSetup setup;
    // Shared with posted calls only through weak pointers; the destructor clears it first.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    std::unique_ptr<TKavoriSettings> settings;
    std::unique_ptr<TLog> log;
    std::unique_ptr<TProject> project;
    // Work that may take long before a run starts (erasing a previous
    // project folder, reading a folder's IFO files): one at a time, on a
    // worker, while the front end stays responsive.
    std::thread preparer;
    // True from Prepare until its result is posted back; ConvertAction uses it with the Converting
    // state to recognise the erase before the converter runs.
    bool preparing = false;
    // The converter request held while the old project folder is erased; ErasureEnded moves it
    // out.
    TConversionRequest pendingRequest;
    TLatestPicture preview;
    // Reused across deliveries, so each preview picture is taken into the same buffers.
    TTakenPicture previewTaken;
    TAVConverter converter;
    TEtr etr;
    TBrowseTree copier;
    // Set only in Engine(), together with engine, and reset with it when the engine cannot start.
    TLibburnEngine* library = nullptr;  // owned by engine
    std::unique_ptr<TBurningEngine> engine;
    // Filled by PrepareEngine; consumed once by Engine() or awaited by the destructor.
    std::future<std::unique_ptr<TLibburnEngine>> engineReady;  // made on a worker
    std::unique_ptr<TBurnSequence> sequence;
    // Set by SetBurnTarget; a non-empty ImagePath writes an image file, else a non-empty Device
    // picks the writer, else the settings' writer letter is used.
    TBurnTarget target;
    // The image file of the burn in hand (named, or chosen in the dialog).
    struct TImageWrite {
        std::string Path;
        bool Committed = false;       // it took its name when the write ended
        TStatus Commit;               // why it could not, once it failed
    } image;
    // Passed to the burn dialog model, so an image path picked for a drive letter is offered again
    // in later dialogs.
    TImageDrives imageDrives;         // image files chosen in the burn dialogs, by drive letter
    // Handed to PlanConversion for each run; ProtectFiles only appends, so entries accumulate for
    // the session's life.
    std::vector<std::string> protectedFiles;
    // The plan's warnings of the running job (titles without some of the
    // project's subtitle channels or chapters), first in its summary.
    std::vector<std::string> planWarnings;

    // The running job.
    TSessionState state = TSessionState::Idle;
    // Taken from the plan even when it is refused, so OutputFolder() reports the last planned
    // folder.
    std::string outputFolder, projectFolder, projectName;
    bool addOriginals = false;        // decided once, when the job starts
    // Both sizes come from the plan at job start; HandOver uses them to decide whether the
    // originals still fit.
    uint64_t sourceBytes = 0;
    uint64_t targetBytes = 0;
    std::vector<std::string> sourceFiles;
    // Built up along the run's steps and handed to Finish, which moves it to lastResult and clears
    // it.
    TSessionResult result;            // of the run in hand
    TSessionResult lastResult;
    // Set for the whole run, including the erase and folder check, so Busy and the start actions
    // refuse while any part runs.
    bool running = false;             // a run (conversion with what follows, or a burn) is in hand
    bool cancelAsked = false;         // the user cancelled the run in hand
    // Held from the moment the run is accepted until Finish or a failed converter start releases
    // it.
    std::unique_ptr<TProjectFolderLock> lock;

    // Progress shown.
    TSessionProgress shown;           // owner thread copy
    // Compared in Publish so that the front end hears of a change only once.
    TSessionProgress published;       // last one sent to the front end
    mutable std::mutex snapshotMutex;
    // Readable from any thread through Snapshot(); refreshed on every Publish, changed or not.
    TSessionProgress snapshot;        // for other threads
    // The translated name of the current phase, the prefix of the remaining-time text.
    std::string modeText;
    // When Tick last polled and refreshed the estimator; reset by StartEstimator so each first
    // tick waits a full period.
    Clock::time_point lastPoll{}, lastDisplay{};

    // Files added are probed on a worker, in batches; each result and each
    // batch's end are posted back.
    struct TBatchItem {
        std::string File;
        bool EndOfBatch = false;
    };
    struct TProbing {
        std::mutex Mutex;
        std::condition_variable Wake;
        std::deque<TBatchItem> Queue;
        std::thread Thread;
        // Cleared by the worker itself under the mutex just before it returns, so AddFiles knows
        // to start a new one.
        bool Running = false;     // the worker has not ended
        bool Stop = false;        // the session ends
        // These two are changed only inside calls posted back to the owner thread and reset at
        // each batch end.
        int Added = 0;            // videos of the batch in hand
        bool Failed = false;      // a file of the batch in hand was refused
        // Raised by AddFiles and lowered when a batch's end marker reaches the owner thread;
        // AddingFiles and Busy read it.
        int BatchesPending = 0;   // batches whose end has not been posted back
    } probing;
};

// A missing settings path gives default settings; the log writes incrementally in files of size
// 5000 and saves itself only when a log file name was given.
TKavoriSession::TImpl::TImpl(TKavoriSession& s, const TSessionSetup& su) : session(s), front(s.frontEnd_), setup(su) {
    settings = setup.SettingsPath.empty() ? std::make_unique<TKavoriSettings>()
                                          : std::make_unique<TKavoriSettings>(setup.SettingsPath);
    TLogSetup logSetup;
    logSetup.CrashLog = false;
    logSetup.LogFolder = setup.LogFolder;
    log = std::make_unique<TLog>(logSetup);
    log->LogFileName = setup.LogFileName;
    log->LogFileMode = LFM_INCREMENTAL;
    log->LogFileSize = 5000;
    log->Autosave = !setup.LogFileName.empty();
    // The log posts through the same poster, so its events reach the front end on the owner
    // thread.
    log->SetPoster(session.poster_);
    // What the settings file held that could not be used, for the window's
    // log as for the terminal.
    if (!settings->LoadProblem().empty())
        log->AddWarning("Settings not read (" + settings->LoadProblem() + "); the defaults are used");
    for (const std::string& warning : settings->LoadWarnings()) log->AddWarning(warning);

    // The project gets this TImpl as its host, so its warnings, status and start requests come
    // back through the overrides above.
    project = std::make_unique<TProject>(*settings, this);
    project->OnLogMessage = LogEvent();

    converter.Poster = session.poster_;
    converter.OnLogMessage = LogEvent();
    // The converter's texts are translated in place, by the front end's language.
    converter.OnTranslate = [this](std::string& text) { text = front.Translate(text); };
    converter.OnStarted = [this] { ConverterStarted(); };
    // A new segment updates the shown index before the front end hears of it, so SegmentState
    // answers for the new segment at once.
    converter.OnSegmentStarted = [this](int segment) {
        shown.CurrentSegment = segment;
        Publish();
        front.SegmentStarted(segment);
    };
    converter.OnFinished = [this](bool success, const std::string& error) { ConverterFinished(success, error); };
    // The picture thread only stores the newest picture; the owner thread
    // takes it when the notice posted for it arrives.
    converter.OnPreviewInit = [this](TAVConverter*, int w, int h, int rate, int an, int ad) {
        // A delivery is posted only when storing reports true; DeliverPreview then takes the
        // newest format and picture together.
        if (preview.StoreFormat({w, h, rate, an, ad})) Post([this] { DeliverPreview(); });
    };
    converter.OnPreviewFrame = [this](TAVConverter*, const uint8_t* bgra, int64_t counter) {
        if (preview.StorePicture(bgra, counter)) Post([this] { DeliverPreview(); });
    };

    copier.SetPoster(session.poster_);
    copier.OnLogMessage = LogEvent();
    // The copy restarts the progress on the device scale and the estimator, so the remaining time
    // is measured for the copy alone.
    copier.OnCopyStart = [this] {
        SetState(TSessionState::Copying);
        SetPosition(0, kDeviceProgressMax);
        StartEstimator();
    };
    // The entry may be null; then only the position and caption change and the status keeps the
    // last file's name.
    copier.OnCopyProgress = [this](int position, TFileEntry* entry) {
        if (entry) SetStatus(FormatOrRaw(Tr("Please wait, copying \"%s\"..."), Args(ExtractFileName(entry->SourcePath()))));
        SetPosition(position, kDeviceProgressMax);
        SetCaption(CaptionFor(position * 100.0 / kDeviceProgressMax));
        Publish();
    };
    copier.OnCopyEnd = [this] { CopyEnded(); };

    // The estimator samples whatever position the current phase last set, whether converting,
    // copying or burning.
    etr.OnPoll = [this](TEtr&, int32_t& position) { position = shown.Position; };
    etr.OnDisplay = [this](TEtr&) {
        shown.RemainingText = RemainingDisplayText();
    };
    shown.Priority = int(settings->Enc_Conversion_priority);
}

// Teardown order: posted calls are disabled first, then every worker is stopped and joined before
// the objects they call back into are cleared.
TKavoriSession::TImpl::~TImpl() {
    *alive = false;
    {
        // Pending files are dropped under the lock so the worker sees Stop and an empty queue on
        // its next turn and exits.
        std::lock_guard guard(probing.Mutex);
        probing.Stop = true;
        probing.Queue.clear();
    }
    probing.Wake.notify_all();
    if (probing.Thread.joinable()) probing.Thread.join();
    // A running erase or folder check is not interrupted: the join waits for it, and the result it
    // posts is dropped because alive is now false.
    if (preparer.joinable()) preparer.join();
    // Cleared before the cancel so a copy ending now does not run CopyEnded on a dying session.
    copier.OnCopyEnd = nullptr;
    copier.CancelCopy(false);
    // The worker reads the callbacks until it ends: stop it and wait for it
    // first, then clear them (what it posted before ending finds them empty).
    converter.Cancel();
    converter.WaitForWorker();
    converter.OnFinished = nullptr;
    converter.OnStarted = nullptr;
    converter.OnSegmentStarted = nullptr;
    // A burn in progress is aborted before the sequence and then the engine it uses are destroyed.
    if (sequence && sequence->Burning) sequence->AbortBurn();
    sequence.reset();
    engine.reset();
    // An engine still being built on its worker is awaited so the thread never outlives the
    // session; a failure to build is ignored here.
    if (engineReady.valid()) {
        try {
            engineReady.get();
        } catch (const std::exception&) {
        }
    }
    etr.OnPoll = nullptr;
    etr.OnDisplay = nullptr;
    // The project may outlive nothing here, but it is detached so it can no longer call back into
    // this host.
    project->SetHost(nullptr);
}

// --- display state ---

void TKavoriSession::TImpl::SetState(TSessionState s) {
    // Setting the same state again does nothing, so StateChanged fires only on a real change.
    if (state == s) return;
    state = s;
    shown.State = s;
    switch (s) {
    case TSessionState::Converting: modeText = Tr("Converting"); break;
    case TSessionState::Copying: modeText = Tr("Copying original files"); break;
    case TSessionState::Burning: modeText = Tr("Burning"); break;
    // Going idle resets the caption and the segment display, which is why Finish needs no separate
    // reset.
    case TSessionState::Idle:
        modeText.clear();
        shown.Caption = kProductName;
        shown.CurrentSegment = -1;
        shown.SegmentCount = 0;
        shown.Paused = false;
        break;
    }
    shown.ModeText = modeText;
    // Until the estimator's first display tick the remaining-time text is just the phase name.
    shown.RemainingText = modeText;
    Publish();
    front.StateChanged(s);
}

void TKavoriSession::TImpl::SetStatus(const std::string& text) {
    shown.StatusText = text;
    Publish();
}

void TKavoriSession::TImpl::SetPosition(int position, int maximum) {
    // The position is kept within 0 to maximum + 1; with maximum 1000, -5 becomes 0 and 1005
    // becomes 1001.
    if (position < 0) position = 0;
    if (position > maximum + 1) position = maximum + 1;
    shown.Position = position;
}

void TKavoriSession::TImpl::DeliverPreview() {
    // Takes whatever the picture thread stored last; a format change is reported before the
    // picture that goes with it.
    preview.Take(previewTaken);
    const TPictureFormat& f = previewTaken.Format;
    if (previewTaken.FormatChanged) front.PreviewInit(f.Width, f.Height, f.Rate, f.AspectNum, f.AspectDen);
    if (previewTaken.HasPicture) front.PreviewFrame(previewTaken.Bgra.data(), previewTaken.Counter);
}

void TKavoriSession::TImpl::SetCaption(const std::string& caption) { shown.Caption = caption; }

// The snapshot is always refreshed, but the front end is called only when the progress differs
// from the last one sent, so callers may publish freely.
void TKavoriSession::TImpl::Publish() {
    {
        std::lock_guard guard(snapshotMutex);
        snapshot = shown;
    }
    if (shown == published) return;
    published = shown;
    front.ProgressChanged(shown);
}

// The estimator is restarted from zero on the device scale for each phase it times.
void TKavoriSession::TImpl::StartEstimator() {
    etr.StopTiming();
    etr.SetMin(0);
    etr.SetMax(kDeviceProgressMax);
    etr.StartTiming();
    lastPoll = lastDisplay = Clock::now();
}

void TKavoriSession::TImpl::StopEstimator() { etr.StopTiming(); }

// With no estimate yet the phase name stands alone; otherwise a mode "Converting" and an estimate
// R read "Converting, R remaining".
std::string TKavoriSession::TImpl::RemainingDisplayText() const {
    std::string remaining = etr.RemainingText();
    if (remaining.empty()) return modeText;
    // Tr is not const, hence the cast; it only asks the front end to translate.
    return FormatOrRaw(const_cast<TImpl*>(this)->Tr("%s, %s remaining"), Args(modeText, remaining));
}

// --- conversion ---

bool TKavoriSession::TImpl::BeginConversion() {
    // A second start while anything runs is ignored without a result, unlike a refused plan.
    if (running || converter.Busy() || state != TSessionState::Idle) return false;
    if (project->Count() == 0) {
        // Let the user choose files; the conversion starts once they are in.
        project->AutoConvert = true;
        front.RequestAddFiles();
        return false;
    }
    // A new run starts with an empty result and status, so nothing from the last run leaks into
    // it.
    result = TSessionResult{};
    shown.StatusText.clear();

    TConversionPlan plan = PlanConversion(
        {*project, *settings, protectedFiles, setup.ProgramFolder.empty() ? ProgramFolder() : setup.ProgramFolder});
    // The folders are kept before the verdict is checked, so even a refused run leaves them
    // readable.
    projectName = plan.ProjectName;
    outputFolder = plan.OutputFolder;
    projectFolder = plan.ProjectFolder;
    if (!plan.Verdict) return RefuseRun(plan.Verdict.Cause());

    // One run at a time in a project folder.
    std::unique_ptr<TProjectFolderLock> folderLock;
    // The lock is taken before the user is asked; held only in this local until the run is
    // accepted, it is released by scope if the user declines or the folder is refused.
    if (TStatus locked = TProjectFolderLock::Acquire(projectFolder, folderLock); !locked)
        return RefuseRun(locked.Cause());

    bool eraseFirst = false;
    if (!ConfirmFolderReplacement(eraseFirst)) return false;
    LogPlan(plan);
    lock = std::move(folderLock);
    return StartRun(std::move(plan), eraseFirst);
}

// A run refused before it began: logged, and the front end told.
bool TKavoriSession::TImpl::RefuseRun(const std::string& text) {
    Log(EVT_ERROR, text);
    TSessionResult r;
    r.Refused = true;
    r.Text = text;
    r.Cause = text;
    lastResult = r;
    front.Finished(r);
    return false;
}

// An existing project folder is replaced only when the user says so, and
// only when it is a real folder inside the working folder.
bool TKavoriSession::TImpl::ConfirmFolderReplacement(bool& eraseFirst) {
    // Cleared first so a caller never sees a stale true when the folder does not exist.
    eraseFirst = false;
    if (!FolderExists(projectFolder)) return true;
    std::string question = FormatOrRaw(Tr("The folder \"%s\" does already exist."), Args(projectFolder)) + "\n" +
                           Tr("All the content will be erased.") + "\n" + Tr("Are you sure you want to continue?");
    if (!front.AskYesNo(Tr("Overwriting folder"), question)) {
        TSessionResult r;
        r.Refused = true;
        r.Text = "The existing folder is left alone";
        lastResult = r;
        front.Finished(r);
        return false;
    }
    // Checked after the user agreed, so a folder outside the working folder is refused even with
    // consent, with the refusal logged and reported.
    if (!IsErasableProjectFolder(settings->Gen_Workingfolder, projectFolder)) {
        RefuseRun(FormatOrRaw("The folder \"%s\" is not a project folder inside the working folder; it is left alone.",
                              Args(projectFolder)));
        return false;
    }
    eraseFirst = true;
    return true;
}

void TKavoriSession::TImpl::LogPlan(const TConversionPlan& plan) {
    // Every note is logged, and those of warning severity or more are kept to lead the run's input
    // warnings.
    planWarnings.clear();
    for (const TRequestNote& note : plan.Notes) {
        Log(note.Severity, "%s", Args(note.Text));
        if (note.Severity >= EVT_WARNING) planWarnings.push_back(note.Text);
    }
    if (plan.OriginalsTooBig)
        Log(EVT_WARNING, "Original files are too big (%s) to fit on the media.", Args(SizeText(plan.SourceBytes)));
    if (plan.AddOriginals) {
        Log(EVT_INFO, "Project size %s (%s audio - %s video - %s originals)",
            Args(SizeText(plan.TargetBytes), SizeText(plan.AudioBytes), SizeText(uint64_t(plan.VideoBudget)),
                 SizeText(plan.SourceBytes)));
    } else {
        Log(EVT_INFO, "Project size %s (%s audio - %s video)",
            Args(SizeText(plan.TargetBytes), SizeText(plan.AudioBytes), SizeText(uint64_t(plan.VideoBudget))));
    }
    Log(EVT_INFO, "Video bitrate %d/%d/%d Kbps (min/avg/max)",
        Args(settings->Enc_min_bitrate / 1000, plan.Rate.Rate / 1000, settings->Enc_max_bitrate / 1000));
}

// The run begins: the previous folder erased first when there is one, then
// the converter.
bool TKavoriSession::TImpl::StartRun(TConversionPlan plan, bool eraseFirst) {
    // The sizes, the originals decision and the source file list are fixed here, so later changes
    // to the project or settings do not alter this run.
    targetBytes = plan.TargetBytes;
    sourceBytes = plan.SourceBytes;
    addOriginals = plan.AddOriginals;
    sourceFiles.clear();
    for (int k = 0; k < project->Count(); ++k) sourceFiles.push_back(project->Segment(k).File);

    running = true;
    cancelAsked = false;
    project->Converting = true;
    shown.SegmentCount = project->Count();
    shown.CurrentSegment = -1;
    shown.Paused = false;
    shown.Priority = int(settings->Enc_Conversion_priority);
    // Conversion counts on the converter's scale; the copy and the burn later switch to the device
    // scale.
    SetPosition(0, kProgressMax);
    converter.SetPriority(shown.Priority);
    // The state turns Converting even before an erase, so the front end shows the run as begun and
    // ConvertAction can cancel it.
    SetState(TSessionState::Converting);
    if (!eraseFirst) return LaunchConverter(std::move(plan.Request));
    // A previous project folder can hold gigabytes; the conversion follows
    // its erasure.
    pendingRequest = std::move(plan.Request);
    Prepare(
        FormatOrRaw(Tr("Erasing the folder \"%s\"..."), Args(projectFolder)),
        [folder = projectFolder]() -> TStatus {
            if (DeleteFolderTree(folder)) return {};
            return TStatus::Failed(FormatOrRaw("Cannot erase the folder \"%s\"", Args(folder)));
        },
        [this](const TStatus& erased) { ErasureEnded(erased); });
    return true;
}

// One preparation at a time: a finished earlier worker is joined first. The status shows at once,
// then the work runs on the worker and its outcome is posted back to the owner thread.
void TKavoriSession::TImpl::Prepare(const std::string& status, std::function<TStatus()> work,
                                    std::function<void(const TStatus&)> then) {
    if (preparer.joinable()) preparer.join();
    SetStatus(status);
    Publish();
    preparing = true;
    preparer = std::thread([this, work = std::move(work), then = std::move(then)] {
        TStatus outcome = work();
        Post([this, then, outcome = std::move(outcome)] {
            // The worker ends right after posting, so this join is brief; it comes before `then`
            // so that `then` may start another preparation.
            if (preparer.joinable()) preparer.join();
            preparing = false;
            SetStatus("");
            then(outcome);
        });
    });
}

void TKavoriSession::TImpl::ErasureEnded(const TStatus& erased) {
    // The held request is moved out and cleared whatever the outcome, so it cannot be launched
    // twice.
    TConversionRequest request = std::move(pendingRequest);
    pendingRequest = TConversionRequest{};
    // A failed erase ends the run as refused, releasing the lock through Finish.
    if (!erased) {
        Log(EVT_ERROR, erased.Cause());
        TSessionResult r;
        r.Refused = true;
        r.Text = r.Cause = erased.Cause();
        Finish(r);
        return;
    }
    // A cancel asked during the erase is honoured here, before the converter ever starts.
    if (cancelAsked) {
        TSessionResult r;
        r.Cancelled = true;
        r.Text = r.Cause = "Cancelled before the conversion started";
        Finish(r);
        return;
    }
    LaunchConverter(std::move(request));
}

bool TKavoriSession::TImpl::LaunchConverter(TConversionRequest request) {
    // On a refused start everything StartRun set is undone and the lock released, but no Finished
    // is sent.
    if (!converter.Start(std::move(request))) {
        // Cannot happen while the states agree; leave nothing half set.
        project->Converting = false;
        running = false;
        SetState(TSessionState::Idle);
        ReleaseLock();
        return false;
    }
    return true;
}

void TKavoriSession::TImpl::ConverterStarted() {
    // Position and estimator restart when the converter reports it has begun, not when it was
    // asked to.
    SetPosition(0, kProgressMax);
    StartEstimator();
    Publish();
}

void TKavoriSession::TImpl::ConverterFinished(bool success, const std::string& error) {
    // The worker thread is awaited before its results are read and before the next step can start
    // another run.
    converter.WaitForWorker();
    StopEstimator();
    project->Converting = false;
    shown.CurrentSegment = -1;
    // Taken from the estimator before any state change, which would restart or stop it.
    const std::string elapsed = ElapsedText(etr.ElapsedTime());
    result.InputWarnings = planWarnings;
    // The plan's warnings come first, then those the converter found in the inputs.
    for (const std::string& warning : converter.InputWarnings()) result.InputWarnings.push_back(warning);
    if (success) {
        Log(EVT_INFO, "Conversion completed in %s", Args(elapsed));
        if (converter.ShortInputCount() > 0)
            Log(EVT_WARNING, "%d input file(s) ended early: their titles are shorter than the files' durations",
                Args(converter.ShortInputCount()));
        result.Converted = true;
        result.OutputFolder = outputFolder;
        SetState(TSessionState::Idle);
        front.ConversionEnded(true, outputFolder);
        // A cancel that lost the race with a successful conversion keeps the finished folder and
        // reports success and cancel together.
        if (cancelAsked || converter.Cancelled()) {
            // The cancel came when the DVD folder was already whole: it is
            // kept, and nothing further runs.
            Log(EVT_INFO, "The DVD folder was complete when the run was cancelled; nothing further is done");
            result.Success = true;
            result.Cancelled = true;
            result.Text = "The DVD folder was complete when the run was cancelled";
            Finish(result);
            return;
        }
        HandOver();
        return;
    }
    // A failed conversion goes straight to Finish; no copy or burn follows.
    SetState(TSessionState::Idle);
    SetStatus(Tr("Conversion failed - See log for details"));
    Log(EVT_INFO, "Conversion failed after %s", Args(elapsed));
    front.ConversionEnded(false, outputFolder);
    result.Success = false;
    result.Cancelled = converter.Cancelled();
    // The result's text is the translated status just shown; the converter's error becomes its
    // cause.
    result.Text = shown.StatusText;
    result.Cause = error;
    Finish(result);
}

void TKavoriSession::TImpl::HandOver() {
    // The decision made when the job started, not the setting read again.
    if (addOriginals) {
        // When the copy starts, CopyEnded carries the run on; when it cannot start but a copy is
        // still running, that copy's end does.
        if (StartOriginalsCopy(copier, outputFolder, sourceFiles, sourceBytes, targetBytes, projectFolder)) return;
        if (copier.Copying()) return;
        Log(EVT_WARNING, "Original files are not added: with the DVD folder they do not fit in %s",
            Args(SizeText(targetBytes)));
    }
    // Without originals the DVD folder in outputFolder is what gets burnt.
    BurnOrComplete(outputFolder);
}

// The last step of a run whose folder is complete: the burn when one was
// asked for, else the end of the run.
void TKavoriSession::TImpl::BurnOrComplete(const std::string& folder) {
    if (settings->Burn_On_Dvd) {
        // When the burn does not start, whatever StartBurn or BurnNotStarted put in the result is
        // what the run ends with.
        if (!StartBurn(folder, false)) Finish(result);
        return;
    }
    result.Success = true;
    result.Text = "Operation complete.";
    front.Inform(Tr("Operation complete."));
    Finish(result);
}

void TKavoriSession::TImpl::CopyEnded() {
    // The copy's estimator and caption are reset and the state goes idle before the next step
    // chooses what follows.
    StopEstimator();
    SetCaption(kProductName);
    SetState(TSessionState::Idle);
    if (!copier.LastCopySucceeded()) {
        // A failed copy never goes on to the burn: the disc would carry a
        // broken original.
        if (copier.LastCopyCancelled()) {
            Log(EVT_WARNING, "Copying original files cancelled; the partial copy was removed");
            result.Cancelled = true;
            result.Text = "Copying original files cancelled";
        } else {
            Log(EVT_ERROR, "Copying original files failed; what was copied has been removed");
            result.Text = "Copying original files failed";
        }
        SetStatus(Tr(result.Text));
        result.Success = false;
        // A cause set earlier in the run is kept; otherwise the text explains the failure.
        if (result.Cause.empty()) result.Cause = result.Text;
        Finish(result);
        return;
    }
    result.Copied = true;
    SetStatus(Tr("File copying completed"));
    SetPosition(kDeviceProgressMax, kDeviceProgressMax);
    Publish();
    // After a copy the burn takes projectFolder, where HandOver alone would take outputFolder.
    BurnOrComplete(projectFolder);
}

// --- burning ---

void TKavoriSession::TImpl::PrepareEngine() {
    // Called again, it does nothing once an engine exists or is being built.
    if (engine || engineReady.valid()) return;
    // Starting the disc-writing library and scanning the drives takes
    // seconds: done on a worker, so that the burn dialog finds it ready.
    const bool scan = setup.ScanDrives && target.ImagePath.empty();
    engineReady = std::async(std::launch::async, [scan] { return std::make_unique<TLibburnEngine>(scan); });
}

// The engine is made once: from the worker's result when there is one, else built here on the
// owner thread with the same scan rule.
TBurningEngine* TKavoriSession::TImpl::Engine() {
    if (engine) return engine.get();
    // The future is consumed by get(), so after a failure here the next call builds the engine
    // directly.
    try {
        auto lib = engineReady.valid() ? engineReady.get()
                                       : std::make_unique<TLibburnEngine>(setup.ScanDrives && target.ImagePath.empty());
        lib->SetPoster(session.poster_);
        library = lib.get();
        engine = std::make_unique<TBurningEngine>(std::move(lib));
        engine->OnLogMessage = LogEvent();
    } catch (const std::exception& e) {
        Log(EVT_ERROR, "The disc-writing engine cannot start: %s", Args(std::string(e.what())));
        library = nullptr;
        engine.reset();
    }
    return engine.get();
}

bool TKavoriSession::TImpl::StartBurn(const std::string& folder, bool byAction) {
    // A cancel asked during the conversion or the folder check stops the run here, marked
    // cancelled.
    if (cancelAsked) return BurnNotStarted("Cancelled before the burn", true);
    TBurningEngine* e = Engine();
    if (!e) return BurnNotStarted("The disc-writing engine cannot start");
    // Each burn starts with the run's named image, or none, and no commit state from an earlier
    // burn.
    image.Path = target.ImagePath;
    image.Committed = false;
    image.Commit = {};
    // A handler of an earlier burn must not be restored by the dialog.
    e->SetOnEngineEvent(nullptr);
    // The settings' writer is the default; an image target or a named device replaces it.
    char letter = settings->Burn_Writer;
    if (!target.ImagePath.empty()) {
        if (!PrepareImageFile(folder, letter)) return false;
    } else if (!target.Device.empty()) {
        if (!ResolveDevice(letter)) return false;
    }

    // A new sequence replaces any earlier one; its handlers are wired before it starts.
    sequence = std::make_unique<TBurnSequence>(*e);
    WireSequence(*sequence, folder);
    running = true;
    if (!sequence->StartBurn(byAction, BurnSettingsFor(letter))) {
        // A burn that does not start after a conversion still counts as success if the folder was
        // made; a burn of an existing folder asked for directly does not.
        result.Success = byAction ? false : result.Converted;
        result.Cancelled = true;
        if (result.Text.empty()) result.Text = "Burn cancelled";
        // The temporary image beside the chosen name is removed so no partial file is left.
        if (!image.Path.empty()) RemoveImageTemporary(image.Path);
        sequence.reset();
        return false;
    }
    // The engine's first event sets the burning state; until then the
    // write counts as burning already.
    SetState(TSessionState::Burning);
    return true;
}

// Always returns false, so callers can return its value; the text serves as both message and
// cause.
bool TKavoriSession::TImpl::BurnNotStarted(const std::string& text, bool cancelled) {
    result.Success = false;
    result.Cancelled = cancelled;
    result.Text = result.Cause = text;
    return false;
}

// The image file named for this run: checked, an existing file replaced
// only when the user says so, and written through a pseudo-drive beside it.
bool TKavoriSession::TImpl::PrepareImageFile(const std::string& folder, char& letter) {
    // The image target is checked against the folder being burnt before anything is written.
    if (TStatus usable = CheckImageTarget(target.ImagePath, folder); !usable) {
        Log(EVT_ERROR, usable.Cause());
        return BurnNotStarted(usable.Cause());
    }
    std::error_code ec;
    if (fs::exists(target.ImagePath, ec)) {
        // Replacing a file the user named is their decision.
        std::string question = FormatOrRaw(Tr("The file \"%s\" does already exist."), Args(target.ImagePath)) + "\n" +
                               Tr("It will be replaced by the image.") + "\n" + Tr("Are you sure you want to continue?");
        if (!front.AskYesNo(Tr("Overwriting file"), question)) {
            result.Success = false;
            result.Refused = true;
            result.Text = "The existing file is left alone";
            return false;
        }
    }
    // Any leftover temporary is removed, then the pseudo-drive writes under the temporary name;
    // the final name is given only by CommitImage.
    RemoveImageTemporary(target.ImagePath);
    letter = library->AddPseudoDrive(ImageTemporaryName(target.ImagePath), target.ImagePath);
    return true;
}

// The writer named for this run (a drive letter, a drive address, or a
// "stdio:" path written as a pseudo-drive) must be one the library knows.
bool TKavoriSession::TImpl::ResolveDevice(char& letter) {
    std::vector<TWriterSlot> writers;
    // The library's writers are listed with their letters and addresses so WriterLetterFor can
    // match either.
    for (int i = 0; i < library->GetDvdWritersCount(); ++i)
        writers.push_back({library->GetWriterDosDevice(i), library->GetWriterAddress(i)});
    letter = WriterLetterFor(target.Device, writers);
    // A "stdio:" device not yet known is added as a pseudo-drive; "stdio:/tmp/x.iso" adds
    // "/tmp/x.iso", and it counts only if its letter then appears among the writers.
    if (!letter && target.Device.rfind("stdio:", 0) == 0) {
        letter = library->AddPseudoDrive(target.Device.substr(6));
        for (int i = 0; i < library->GetDvdWritersCount(); ++i)
            if (library->GetWriterDosDevice(i) == letter) return true;
        letter = 0;
    }
    if (letter) return true;
    std::string text = FormatOrRaw("No writer %s", Args(target.Device));
    Log(EVT_ERROR, text);
    return BurnNotStarted(text);
}

// The target's speed wins over the settings; burnt folders are deleted only when both the setup
// and the settings allow it.
TBurnSettings TKavoriSession::TImpl::BurnSettingsFor(char letter) const {
    TBurnSettings burnSettings;
    burnSettings.Burn_Writer = letter;
    burnSettings.Burn_Speed = target.Speed.empty() ? settings->Burn_Speed : target.Speed;
    burnSettings.Burn_delete_files = setup.DeleteBurntFolders && settings->Burn_delete_files;
    burnSettings.Burn_Dont_Eject_At_Completion = settings->Burn_Dont_Eject_At_Completion;
    burnSettings.Burn_Send_Stats = settings->Burn_Send_Stats;
    burnSettings.Burn_On_Dvd = settings->Burn_On_Dvd;
    return burnSettings;
}

// The sequence reports through the session: status, progress, caption and
// estimate, the image's name, the burn dialog and the end.
void TKavoriSession::TImpl::WireSequence(TBurnSequence& seq, const std::string& folder) {
    seq.BurnFolder = folder;
    seq.Translate = [this](const std::string& text) { return Tr(text); };
    seq.OnStatusText = [this](const std::string& text) { SetStatus(text); };
    seq.OnProgress = [this](int position) {
        SetPosition(position, kDeviceProgressMax);
        Publish();
    };
    seq.OnCaption = [this](const std::string& caption) {
        SetCaption(caption);
        Publish();
    };
    // Only the start of burning changes the state; the end is left to Finish through
    // BurnCompleted.
    seq.OnBurningChanged = [this](bool burning) {
        if (burning) SetState(TSessionState::Burning);
    };
    seq.OnEstimatorStart = [this] {
        // Not restarted when already timing, so the estimate carries on across the sequence's
        // steps.
        if (!etr.Started()) StartEstimator();
    };
    // Stops timing but keeps the device scale, ready for the next start.
    seq.OnEstimatorStop = [this] {
        etr.StopTiming();
        etr.SetMin(0);
        etr.SetMax(kDeviceProgressMax);
    };
    // The image takes its name as soon as the write ended well: before any
    // message waits for the user, and before the folder may be removed.
    seq.OnWriteSucceeded = [this]() -> TStatus {
        // With no image file, a device write has nothing to rename.
        if (image.Path.empty()) return {};
        TStatus committed = CommitImage(image.Path);
        if (committed) {
            image.Committed = true;
            return {};
        }
        Log(EVT_ERROR, committed.Cause());
        // The failure is kept so BurnCompleted reports it without trying the rename again or
        // logging it twice.
        image.Commit = committed;
        return committed;
    };
    seq.OnOperationComplete = [this] { front.Inform(Tr("Operation complete.")); };
    seq.OnCompleted = [this](int32_t status) { BurnCompleted(status); };
    seq.OnLogMessage = LogEvent();
    // The dialog sees the engine, the library and the image choices of earlier dialogs; a
    // confirmed image choice replaces the run's image path.
    seq.ShowCheckMedia = [this, folder](TCheckMedia& dialog) {
        TBurnDialogModel model(dialog, *engine, library);
        model.ImageCheck = [folder](const std::string& path) { return CheckImageTarget(path, folder).Cause(); };
        model.SetImageDrives(&imageDrives);
        if (target.VolumeNameGiven) model.EditVolumeName(target.VolumeName);
        bool confirmed = front.RunBurnDialog(model);
        if (confirmed && model.ImageSelected()) {
            image.Path = model.ImagePath();
            // Whether to ask about replacing is the opposite of whether the dialog itself chose
            // the file, since then its save dialog already asked.
            if (!AcceptDialogImage(image.Path, folder, !model.ImageChosenHere())) return false;
        }
        return confirmed;
    };
}

// An image file the burn dialog confirmed: checked again (what is there may
// have changed since it was chosen), and an existing file is replaced only
// when the user says so, unless the save dialog has just asked.
bool TKavoriSession::TImpl::AcceptDialogImage(const std::string& image, const std::string& folder, bool askToReplace) {
    // A refused image sets the result refused with the check's cause; the burn then does not
    // start.
    if (TStatus usable = CheckImageTarget(image, folder); !usable) {
        Log(EVT_ERROR, usable.Cause());
        result.Refused = true;
        result.Text = result.Cause = usable.Cause();
        return false;
    }
    std::error_code ec;
    if (askToReplace && fs::exists(image, ec)) {
        std::string question = FormatOrRaw(Tr("The file \"%s\" does already exist."), Args(image)) + "\n" +
                               Tr("It will be replaced by the image.") + "\n" + Tr("Are you sure you want to continue?");
        if (!front.AskYesNo(Tr("Overwriting file"), question)) {
            result.Refused = true;
            result.Text = "The existing file is left alone";
            return false;
        }
    }
    // A leftover temporary from an earlier write is removed before the new one is written.
    RemoveImageTemporary(image);
    return true;
}

// The burn succeeds only on HWE_WRITE_SUCCESS; any other status fails the run with its completion
// text.
void TKavoriSession::TImpl::BurnCompleted(int32_t status) {
    StopEstimator();
    SetCaption(kProductName);
    result.BurnStatus = status;
    result.Burnt = status == HWE_WRITE_SUCCESS;
    result.Success = result.Burnt;
    result.Text = CompletionText(status);
    if (!image.Path.empty()) {
        // The image is written beside its name and took it when the write
        // ended well (OnWriteSucceeded), before anything else happened.
        if (result.Burnt && !image.Committed) {
            // If OnWriteSucceeded did not commit, a kept failure is reused unlogged; otherwise the
            // rename is tried now and logged if it fails, and a failed rename turns the burn into
            // a failure.
            const TStatus committed = image.Commit.Ok() ? CommitImage(image.Path) : image.Commit;
            if (!committed) {
                if (image.Commit.Ok()) Log(EVT_ERROR, committed.Cause());
                result.Burnt = result.Success = false;
                result.Text = result.Cause = committed.Cause();
            }
        } else if (!result.Burnt) {
            // A failed burn leaves no temporary image behind.
            RemoveImageTemporary(image.Path);
        }
    }
    // A failure with no cause of its own takes its text as the cause.
    if (!result.Success && result.Cause.empty()) result.Cause = result.Text;
    // The sequence is still on the stack of its own handler: it goes later,
    // and with it the engine's handler that points at it.
    std::shared_ptr<TBurnSequence> done(sequence.release());
    Post([this, done] {
        if (engine && !sequence) engine->SetOnEngineEvent(nullptr);
    });
    Finish(result);
}

// Ends every run: flags, estimator, caption and lock are reset before the front end hears of the
// result, and the result is stored in lastResult first so LastResult() matches it.
void TKavoriSession::TImpl::Finish(TSessionResult r) {
    running = false;
    project->Converting = false;
    StopEstimator();
    SetCaption(kProductName);
    SetState(TSessionState::Idle);
    ReleaseLock();
    Publish();
    lastResult = r;
    result = TSessionResult{};
    front.Finished(lastResult);
}

void TKavoriSession::TImpl::ReleaseLock() { lock.reset(); }

// --- files ---

void TKavoriSession::TImpl::ProbeWorker() {
    for (;;) {
        TBatchItem item;
        {
            std::unique_lock guard(probing.Mutex);
            if (probing.Stop || probing.Queue.empty()) {
                probing.Running = false;
                return;
            }
            item = std::move(probing.Queue.front());
            probing.Queue.pop_front();
        }
        // The end marker is posted after every file result of its batch, carrying the batch's
        // counts, then clearing them for the next batch.
        if (item.EndOfBatch) {
            Post([this] {
                bool failed = probing.Failed;
                int added = probing.Added;
                probing.Failed = false;
                probing.Added = 0;
                --probing.BatchesPending;
                project->EndBatch(failed);
                // Success is reported only when no file of the batch was refused; pictures are
                // applied but not counted.
                front.FilesAdded(added, !failed);
            });
            continue;
        }
        // The probe runs on the worker with the project's unsupported-codec list; its result is
        // applied to the project only back on the owner thread.
        auto probed = std::make_shared<TProbedFile>(
            TProject::ProbeFile(item.File, project->UnsupportedCodecs, LogEvent()));
        Post([this, probed] {
            // A file whose probe ends after a conversion began is refused rather than added to a
            // running project.
            if (project->Converting) {
                probing.Failed = true;
                return;
            }
            bool picture = probed->IsPicture;
            if (!project->ApplyProbed(std::move(*probed))) probing.Failed = true;
            else if (!picture) ++probing.Added;
        });
    }
}

// ---------------------------------------------------------------------------

TKavoriSession::TKavoriSession(TSessionFrontEnd& frontEnd, TPoster poster, const TSessionSetup& setup)
    : frontEnd_(frontEnd), poster_(std::move(poster)) {
    // Every callback reaches the owner thread through the poster, so a session without one is
    // refused at construction.
    if (!poster_) throw KavoriError("The session needs a poster");
    impl_ = std::make_unique<TImpl>(*this, setup);
}

TKavoriSession::~TKavoriSession() = default;

TKavoriSettings& TKavoriSession::Settings() { return *impl_->settings; }
TLog& TKavoriSession::Log() { return *impl_->log; }
TProject& TKavoriSession::Project() { return *impl_->project; }

// Logs the opening report in the chosen language, then loads the media libraries; their critical
// message goes to the caller, and the burn engine starts building only when loading worked and
// drives are to be scanned.
bool TKavoriSession::Startup(std::string* critical) {
    // The front end has chosen its language by now.
    impl_->log->RetitleOpeningBanner();
    impl_->log->LogSystemReport([this](const std::string& text) { return impl_->Tr(text); });
    QuietMediaLibraryLog();
    std::string text;
    bool ok = LoadMediaLibraries(impl_->LogEvent(), &text);
    if (critical) *critical = text;
    if (ok && impl_->setup.ScanDrives) impl_->PrepareEngine();
    return ok;
}

// While converting, nothing is added and the front end hears of zero files; subtitle files dropped
// on an existing segment are attached directly, and the rest are queued as one batch.
void TKavoriSession::AddFiles(const std::vector<std::string>& files, int dropSegment) {
    TImpl& d = *impl_;
    if (d.project->Converting) {
        d.project->PendingFiles.clear();
        frontEnd_.FilesAdded(0, false);
        return;
    }
    std::vector<std::string> toProbe;
    const bool onSegment = dropSegment >= 0 && dropSegment < d.project->Count();
    for (const std::string& file : files) {
        if (onSegment && d.project->SubtitleFilter.Matches(file)) {
            d.project->DropFiles(dropSegment, {file});
            continue;
        }
        toProbe.push_back(file);
    }
    {
        std::lock_guard guard(d.probing.Mutex);
        for (const std::string& file : toProbe) d.probing.Queue.push_back({file, false});
        // Every call adds an end marker, so even a call with nothing to probe ends in FilesAdded.
        d.probing.Queue.push_back({std::string(), true});
        ++d.probing.BatchesPending;
        // A worker that has ended is joined before a new one is started in its place.
        if (!d.probing.Running) {
            if (d.probing.Thread.joinable()) d.probing.Thread.join();
            d.probing.Running = true;
            d.probing.Thread = std::thread([&d] { d.ProbeWorker(); });
        }
    }
}

bool TKavoriSession::AddingFiles() const { return impl_->probing.BatchesPending > 0; }

void TKavoriSession::CancelAutoConvert() { impl_->project->AutoConvert = false; }

// The checks go in order: a copy, an erase before the converter runs, a busy converter, a burn;
// otherwise the action starts a conversion, which BeginConversion refuses while a folder check
// runs.
void TKavoriSession::ConvertAction() {
    TImpl& d = *impl_;
    if (d.state == TSessionState::Copying) {
        if (frontEnd_.AskYesNo(kProductName, d.Tr("Copying in progress, do you want to cancel it?")))
            d.copier.CancelCopy(false);
        return;
    }
    if (d.preparing && d.state == TSessionState::Converting) {
        if (frontEnd_.AskYesNo(kProductName, d.Tr("Conversion in progress, do you want to cancel it?")))
            d.cancelAsked = true;
        return;
    }
    if (d.converter.Busy()) {
        if (frontEnd_.AskYesNo(kProductName, d.Tr("Conversion in progress, do you want to cancel it?"))) {
            // The converter is unpaused before it is cancelled, and the status cleared.
            SetPaused(false);
            d.converter.Cancel();
            d.SetStatus("");
        }
        return;
    }
    if (d.state == TSessionState::Burning) {
        if (frontEnd_.AskYesNo(kProductName, d.Tr("Burning in progress, do you want to cancel it?"))) Cancel();
        return;
    }
    StartConversion();
}

bool TKavoriSession::StartConversion() { return impl_->BeginConversion(); }

// Cancels whatever part of the run is active; the run then ends through its usual completion path.
void TKavoriSession::Cancel() {
    TImpl& d = *impl_;
    if (d.running) d.cancelAsked = true;
    if (d.copier.Copying()) d.copier.CancelCopy(true);
    if (d.converter.Busy()) {
        SetPaused(false);
        d.converter.Cancel();
        d.SetStatus("");
    }
    // A burn is aborted when the sequence is burning, otherwise the engine's write is aborted
    // directly.
    if (d.sequence && d.state == TSessionState::Burning) {
        d.SetStatus(d.Tr("Aborting burn sequence..."));
        d.result.Cancelled = true;
        if (d.sequence->Burning) d.sequence->AbortBurn();
        else if (d.engine) d.engine->AbortWrite();
    }
}

// The shown state is read back from the converter, and the estimate pauses and resumes with it.
void TKavoriSession::SetPaused(bool paused) {
    impl_->converter.SetPaused(paused);
    impl_->shown.Paused = impl_->converter.Paused();
    // The estimate stands still while paused.
    if (impl_->shown.Paused) impl_->etr.Pause();
    else impl_->etr.Resume();
    impl_->Publish();
}

bool TKavoriSession::Paused() const { return impl_->converter.Paused(); }

std::string TKavoriSession::OutputFolder() const { return impl_->outputFolder; }

// The priority shown is the one the converter reports after the change.
void TKavoriSession::SetPriority(int priority) {
    impl_->converter.SetPriority(priority);
    impl_->shown.Priority = impl_->converter.Priority();
    impl_->Publish();
}

int TKavoriSession::Priority() const { return impl_->converter.Priority(); }

void TKavoriSession::SetPreviewEnabled(bool on) { impl_->converter.PreviewEnabled = on; }

// Burns an existing DVD folder directly, refused while any run is in hand or the state is not
// idle.
bool TKavoriSession::BurnFolderAction(const std::string& folder) {
    TImpl& d = *impl_;
    if (d.running || d.state != TSessionState::Idle) return false;
    d.result = TSessionResult{};
    d.cancelAsked = false;
    std::error_code ec;
    // The path is made absolute and normal, with trailing slashes dropped: "/media/dvd/" becomes
    // "/media/dvd", while "/" stays.
    std::string path = fs::absolute(folder, ec).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!fs::is_directory(path, ec)) return d.RefuseRun(FormatOrRaw("%s is not a folder", Args(path)));
    // A folder whose IFO files address more than its VOB files hold makes a
    // disc that does not play: say which file is wrong before writing. The
    // IFO files may lie on slow media: they are read on a worker.
    d.running = true;
    d.Prepare(FormatOrRaw(d.Tr("Checking the folder \"%s\"..."), Args(path)),
              [path] { return CheckDvdFolderAgainstIfo(path); },
              [&d, path](const TStatus& check) { d.FolderChecked(path, check); });
    return true;
}

void TKavoriSession::TImpl::FolderChecked(const std::string& folder, const TStatus& check) {
    // A folder that fails the check is refused without a burn, and running is cleared first.
    if (!check) {
        running = false;
        RefuseRun(check.Cause());
        return;
    }
    if (StartBurn(folder, true)) return;
    // StartBurn may already have filled the result; a burn that did not start with no text is
    // reported as cancelled.
    TSessionResult r = result;
    if (r.Text.empty()) r.Text = "Burn cancelled";
    Finish(r);
}

void TKavoriSession::SetBurnTarget(const TBurnTarget& target) { impl_->target = target; }

// Appended as given; duplicates are kept.
void TKavoriSession::ProtectFiles(const std::vector<std::string>& files) {
    impl_->protectedFiles.insert(impl_->protectedFiles.end(), files.begin(), files.end());
}

// May build the engine on the owner thread, or wait for the worker still building it, before
// listing the writers.
std::vector<TWriterEntry> TKavoriSession::Writers() {
    std::vector<TWriterEntry> list;
    TImpl& d = *impl_;
    if (!d.Engine()) return list;
    for (int i = 0; i < d.library->GetDvdWritersCount(); ++i)
        list.push_back({d.library->GetWriterDosDevice(i), d.library->GetDvdWriterName(i), d.library->GetWriterAddress(i)});
    return list;
}

TSessionState TKavoriSession::State() const { return impl_->state; }

// Counts pending file batches as busy too, not only a run or a non-idle state.
bool TKavoriSession::Busy() const {
    return impl_->running || impl_->state != TSessionState::Idle || impl_->probing.BatchesPending > 0;
}

// For other threads: returns the copy stored by the last Publish.
TSessionProgress TKavoriSession::Snapshot() const {
    std::lock_guard guard(impl_->snapshotMutex);
    return impl_->snapshot;
}

const TSessionResult& TKavoriSession::LastResult() const { return impl_->lastResult; }

// Returns true when nothing runs or the user agrees to cancel; the cancel is only requested, so
// the run may still be ending.
bool TKavoriSession::CloseRequest() {
    TImpl& d = *impl_;
    const char* question = nullptr;
    if (d.state == TSessionState::Copying) question = "Copying in progress, do you want to cancel it?";
    else if (d.converter.Busy()) question = "Conversion in progress, do you want to cancel it?";
    else if (d.state == TSessionState::Burning) question = "Burning in progress, do you want to cancel it?";
    if (!question) return true;
    if (!frontEnd_.AskYesNo(kProductName, d.Tr(question))) return false;
    if (d.state == TSessionState::Copying) d.copier.CancelCopy(false);
    else Cancel();
    return true;
}

// Meant to be called regularly on the owner thread: it pulls the converter's progress, drives the
// estimator at its own periods and publishes.
void TKavoriSession::Tick() {
    TImpl& d = *impl_;
    if (d.state == TSessionState::Converting) {
        TConverterProgress p = d.converter.Snapshot();
        if (p.Busy) {
            // Position and caption move only once the converter reports some progress; at position
            // kProgressMax / 4 the caption reads 25.0%.
            if (p.DoneBytes > 0 || p.Position > 0) {
                d.SetPosition(p.Position, kProgressMax);
                d.SetCaption(CaptionFor(p.Position * 100.0 / kProgressMax));
            }
            if (!p.Status.empty()) d.shown.StatusText = p.Status;
            d.shown.Paused = p.Paused;
            // The estimate follows the converter's paused state, so time paused does not shorten
            // the remaining estimate.
            if (p.Paused) d.etr.Pause();
            else d.etr.Resume();
        }
    }
    if (d.etr.Started()) {
        auto now = Clock::now();
        if (now - d.lastPoll >= std::chrono::milliseconds(d.etr.PollPeriod)) {
            d.lastPoll = now;
            d.etr.PollTick();
        }
        if (now - d.lastDisplay >= std::chrono::milliseconds(d.etr.DisplayPeriod)) {
            d.lastDisplay = now;
            d.etr.DisplayTick();
        }
        // The estimator's elapsed days become seconds for display.
        d.shown.ElapsedSeconds = d.etr.ElapsedTime() * 86400.0;
    }
    // Published every tick; the front end is told only when something changed.
    d.Publish();
}

} // namespace kavori
