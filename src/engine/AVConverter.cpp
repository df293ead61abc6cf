/*
 * Runs one DVD conversion job, either on its own worker thread (Start) or on the caller's thread
 * (Run). RunJob calls BeginJob and then ConvertTitles. Prepare builds an input, a VOB collection
 * and a subtitle list per title, in parallel vectors. Each title then gets its format decided, its
 * encoder settings, its output files, its subtitles and a TSegmentPipeline run; only after every
 * title succeeds are the menu and IFO structure written, and FinishJob always ends the job. busy_,
 * cancel_ and paused_ are shared with the owner's thread. textMutex_ guards the first error and
 * the status text, and tidMutex_ guards the thread ids used for nice values. Snapshot reads the
 * progress from any thread, and owner callbacks go through PostToOwner.
 */
#include "engine/AVConverter.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>

#include "dvd/ifo/IfoWriter.h"
#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/VobFile.h"
#include "dvd/mux/VobStreamOutput.h"
#include "dvd/mux/VobuCollection.h"
#include "dvd/subpicture/MenuPage.h"
#include "engine/AvInputfileInternal.h"
#include "engine/MenuBuilder.h"
#include "engine/OutputDecisions.h"
#include "engine/SegmentPipeline.h"
#include "engine/ThreadPlan.h"
#include "support/Error.h"
#include "support/Log.h"

namespace kavori {

namespace fs = std::filesystem;

namespace {

// The Linux thread id, which setpriority with PRIO_PROCESS needs to change one thread rather than
// the process.
int CurrentTid() { return int(syscall(SYS_gettid)); }

// hardware_concurrency may report 0 when unknown; 2 is used then.
int CoreCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 2;
}

} // namespace

// The priority is clamped to 0..6 and then mapped to a nice value: 0 gives 19 (lowest), 3 gives 0
// and 6 gives -15.
int NiceValueOf(int priority) {
    static const int kNice[7] = {19, 15, 10, 0, -5, -10, -15};
    if (priority < 0) priority = 0;
    if (priority > 6) priority = 6;
    return kNice[priority];
}

// Everything that lives for one segment.
struct TAVConverter::TSegmentRun {
    // Output.
    std::unique_ptr<TVOBStream> vob;
    std::unique_ptr<TVobStreamOutput> output;
    std::unique_ptr<TDvdMuxer> muxer;
    std::vector<TMuxStream> streams; // as declared to the multiplexer
    bool videoOutput = false;
    int audioOutputs = 0;
    std::string outputName;

    // The muxer writes into output, and output into vob, so they are destroyed in that order; the
    // Close result is ignored here, because CloseTitleFiles is where it is checked.
    void Release() {
        muxer.reset();
        output.reset();
        if (vob) vob->Close();
        vob.reset();
    }
    // An early return from a title still closes its VOB files.
    ~TSegmentRun() { Release(); }
};

TAVConverter::TAVConverter() = default;

// alive_ is cleared first, so calls still waiting in the owner's queue do nothing. Cancel wakes a
// paused worker so that the join can finish.
TAVConverter::~TAVConverter() {
    *alive_ = false;
    Cancel();
    if (worker_.joinable()) worker_.join();
}

// The text is translated before use, and only the first error or critical message of a job is
// kept, already formatted. The handler gets the translated format with the raw arguments.
void TAVConverter::Log(TSeverity level, const std::string& format, const TLogArgs& args) {
    std::string text = format;
    if (OnTranslate) OnTranslate(text);
    if (level == EVT_ERROR || level == EVT_CRITICAL) {
        // The first error of a job is its cause; later ones follow from it.
        std::lock_guard lock(textMutex_);
        if (firstError_.empty()) firstError_ = FormatOrRaw(text, args);
    }
    if (OnLogMessage) OnLogMessage(this, level, text, args);
}

// The text is stored under the lock, but OnStatus is called outside it.
void TAVConverter::Status(const std::string& format, const TLogArgs& args) {
    std::string text = format;
    if (OnTranslate) OnTranslate(text);
    text = FormatOrRaw(text, args);
    {
        std::lock_guard lock(textMutex_);
        statusText_ = text;
    }
    if (OnStatus) OnStatus(this, text);
}

std::string TAVConverter::ErrorText() const {
    std::lock_guard lock(textMutex_);
    return firstError_;
}

// A total of 0 or less gives 0. The float quotient is rounded and clamped, so done bytes past the
// total give kProgressMax.
int ProgressPosition(int64_t doneBytes, int64_t totalBytes) {
    if (totalBytes <= 0) return 0;
    // The quotient as a 32-bit float, as the progress bar always had it.
    float q = float(doneBytes) / float(totalBytes);
    long position = std::lround(double(q) * double(kProgressMax));
    return int(std::clamp<long>(position, 0, kProgressMax));
}

// This may be called from any thread: the flags and counters are read without the text lock, and
// only the status text is read under it.
TConverterProgress TAVConverter::Snapshot() const {
    TConverterProgress p;
    p.Busy = busy_;
    p.Paused = paused_;
    const TProgressCounter::TReading reading = progress_.Read();
    p.Segment = reading.Segment;
    p.SegmentCount = segmentCount_;
    p.TotalBytes = sourceBytes_;
    p.DoneBytes = reading.DoneBytes;
    p.Position = ProgressPosition(p.DoneBytes, p.TotalBytes);
    p.DuplicatedFrames = duplicated_;
    p.DroppedFrames = dropped_;
    std::lock_guard lock(textMutex_);
    p.Status = statusText_;
    return p;
}

// ---------------------------------------------------------------------------
// Planning

int64_t TAVConverter::SourceBytesOf(const std::string& file) {
    // A file that cannot be opened counts as 0 bytes.
    try {
        TVOBStream reader;
        reader.OpenByName(file);
        return reader.Size();
    } catch (const std::exception&) {
        return 0;
    }
}

TRequestTotals TAVConverter::Totals(const TConversionRequest& request) {
    TRequestTotals t;
    for (const TTitleRequest& title : request.Titles) {
        t.AudioBytes += title.AudioBytes;
        t.Duration += title.Duration;
        // A size given in the request is used as it is; otherwise the file is measured.
        t.SourceBytes += title.SourceBytes ? *title.SourceBytes : SourceBytesOf(title.File);
    }
    return t;
}

int64_t TAVConverter::VideoBudget(const TConverterSettings& settings, const TRequestTotals& totals) {
    // Target minus audio, and minus the sources when they are added to the disc, held at 0 or
    // above: a target of 4,700,000,000 with 500,000,000 of audio leaves 4,200,000,000.
    int64_t b = settings.TargetSize - totals.AudioBytes - (settings.Gen_AddOriginalFilesToDvd ? totals.SourceBytes : 0);
    return b < 0 ? 0 : b;
}

int64_t TAVConverter::PlannedBytes(const TConversionRequest& request, const TRequestTotals& totals) {
    const TConverterSettings& settings = request.Settings;
    int64_t planned = settings.TargetSize - (settings.Gen_AddOriginalFilesToDvd ? totals.SourceBytes : 0);
    double byRate = 0;
    for (const TTitleRequest& title : request.Titles)
        byRate += std::max(0.0, title.Duration) * 86400.0 * double(std::max<int64_t>(0, settings.VideoBitrate)) / 8 +
                  double(std::max<int64_t>(0, title.AudioBytes));
    // The plan is the larger of the size target and the rate estimate; the estimate is capped at
    // 9e18 so the int64_t conversion cannot overflow.
    return std::max<int64_t>({planned, int64_t(std::min(byRate, 9.0e18)), 0});
}

int64_t TAVConverter::OutputLimit(int64_t plannedBytes) {
    // The plan plus a tenth plus a fixed margin: a plan of 4,000,000,000 gives 4,400,000,000 plus
    // kOutputMarginBytes.
    return plannedBytes + plannedBytes / 10 + kOutputMarginBytes;
}

// ---------------------------------------------------------------------------
// Job building (on the thread that runs the job)

void TAVConverter::Reset() {
    // The parallel per-title vectors and the public Titles list are cleared together, so their
    // indices stay aligned.
    inputs_.clear();
    collections_.clear();
    subtitles_.clear();
    Titles.clear();
    sourceBytes_ = 0;
}

void TAVConverter::Prepare(TConversionRequest request) {
    Reset();
    Settings = request.Settings;
    for (const TTitleRequest& title : request.Titles) {
        auto input = std::make_unique<TAvInputfile>();
        input->OnLogMessage = [this](const void* sender, TSeverity s, const std::string& f, const TLogArgs& a) {
            Log(s, f, a);
        };
        // A file that fails to open stays in the job: the job fails at its title.
        input->Open(title.File);
        // The requested duration only raises the probed one, never lowers it.
        input->PlannedDuration = std::max(input->PlannedDuration, title.Duration);
        // The plan uses the measured file sizes, not the sizes given in the request.
        sourceBytes_ += input->FileSize();

        auto collection = std::make_unique<TVobuCollection>();
        for (double t : title.Chapters) collection->AddChapter(t);
        for (size_t k = 0; k < title.AudioLanguages.size(); ++k)
            collection->SetAudioLanguage(int(k), title.AudioLanguages[k]);
        for (size_t k = 0; k < title.AudioDelays.size(); ++k) collection->SetAudioDelay(int(k), title.AudioDelays[k]);
        if (title.CanvasFont) collection->SubFifo().SetCanvasFont(*title.CanvasFont);
        if (title.SubtitlePosition) collection->SubFifo().SetPosition(*title.SubtitlePosition);

        // An unnamed title takes its file's stem: "/videos/holiday.mkv" gives "holiday".
        Titles.push_back(title.Name.empty() ? fs::path(title.File).stem().string() : title.Name);
        inputs_.push_back(std::move(input));
        collections_.push_back(std::move(collection));
        subtitles_.push_back(title.Subtitles);
    }
    TRequestTotals totals;
    totals.SourceBytes = sourceBytes_;
    plannedBytes_ = PlannedBytes(request, totals);
    writtenTitleBytes_ = 0;
    segmentCount_ = SegmentCount();
}

// ---------------------------------------------------------------------------
// Running

bool TAVConverter::Start(TConversionRequest request) {
    // Busy from here on: a second start before the worker runs is refused.
    if (busy_.exchange(true)) return false;
    // The finished previous worker is joined first; assigning a new thread to a joinable
    // std::thread would call std::terminate.
    if (worker_.joinable()) worker_.join();
    cancel_ = false;
    result_ = false;
    // The worker takes the request from this member; ConvertTitles moves it out again.
    request_ = std::move(request);
    worker_ = std::thread([this] {
        // Linux thread names hold 15 characters plus the terminator, and this one fits.
        pthread_setname_np(pthread_self(), "TAv_Conv_thread");
        RunJob();
    });
    return true;
}

bool TAVConverter::Run(TConversionRequest request) {
    // The same job runs on the caller's thread, which blocks until it ends.
    if (busy_.exchange(true)) return false;
    cancel_ = false;
    result_ = false;
    request_ = std::move(request);
    RunJob();
    return result_;
}

void TAVConverter::WaitForWorker() {
    // A thread cannot join itself (std::thread throws), so a call from the worker, such as from a
    // callback run without Poster, returns at once.
    if (worker_.joinable() && std::this_thread::get_id() != worker_.get_id()) worker_.join();
}

void TAVConverter::Cancel() {
    cancel_ = true;
    // Unpausing lets a paused worker wake, see cancel_ and stop.
    SetPaused(false);
}

void TAVConverter::SetPaused(bool paused) {
    {
        std::lock_guard lock(pauseMutex_);
        // paused_ changes under the mutex, so a waiter that is checking its predicate cannot miss
        // the notify.
        paused_ = paused;
    }
    pauseCv_.notify_all();
}

void TAVConverter::WaitWhilePaused() {
    // When not paused, this returns without taking the lock; the wait also ends on cancel.
    if (!paused_) return;
    std::unique_lock lock(pauseMutex_);
    pauseCv_.wait(lock, [&] { return !paused_ || cancel_; });
}

void TAVConverter::ApplyNice(int nice) {
    std::lock_guard lock(tidMutex_);
    // Raising above normal may be refused without privileges: the thread then
    // keeps its priority and nothing is reported.
    for (int tid : workerTids_) setpriority(PRIO_PROCESS, id_t(tid), nice);
    // Picture threads are set relative to what the worker actually got, not to the requested
    // value.
    for (int tid : pictureTids_) setpriority(PRIO_PROCESS, id_t(tid), PictureSideNice(JobNice()));
}

int TAVConverter::JobNice() const {
    // What the worker thread got (a raise may have been refused); the caller
    // holds tidMutex_.
    if (workerTids_.empty()) return NiceValueOf(priority_);
    // getpriority may legitimately return -1, so errno is cleared and checked to tell an error
    // from that value.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(workerTids_.front()));
    return errno == 0 ? nice : NiceValueOf(priority_);
}

void TAVConverter::SetPriority(int priority) {
    // Outside a job the id lists are empty, so the priority is only stored, and BeginJob applies
    // it.
    priority_ = priority < 0 ? 0 : priority > 6 ? 6 : priority;
    ApplyNice(NiceValueOf(priority_));
}

void TAVConverter::PostToOwner(std::function<void()> call) {
    if (!Poster) {
        // Without Poster the callback runs at once on the calling thread, usually the worker.
        call();
        return;
    }
    // The shared flag outlives the converter, so the queued call can still test it.
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    Poster([alive, call = std::move(call)] {
        // The converter may have gone while the call waited in the owner's queue.
        if (*alive) call();
    });
}

void TAVConverter::ConverterDefaults() {
    // Each job starts from default encoder settings, so none carry over from the previous job.
    video_ = TVideoEncoderSettings{};
}

void TAVConverter::RunJob() {
    // Every exception is caught and logged as the job's error, so FinishJob always runs and busy_
    // is always cleared.
    BeginJob();
    bool success = false;
    try {
        success = ConvertTitles();
        // The menu and IFO files are written only when every title converted.
        if (success) WriteMenuAndStructure();
    } catch (const KavoriError& e) {
        Log(EVT_ERROR, "%s", Args(std::string(e.what())));
        success = false;
    } catch (const std::exception& e) {
        Log(EVT_ERROR, "Exception %s - %s", Args(ExceptionTypeName(e), std::string(e.what())));
        success = false;
    } catch (...) {
        Log(EVT_ERROR, "Exception %s - %s", Args(std::string("unknown"), std::string("")));
        success = false;
    }
    FinishJob(success);
}

void TAVConverter::BeginJob() {
    // Past a file-size limit (RLIMIT_FSIZE) a write fails with EFBIG, which the
    // file layer reports with its file; the default signal would end the program.
    static std::once_flag ignoreFileSizeSignal;
    // call_once sets the signal handling once per process, not once per job.
    std::call_once(ignoreFileSizeSignal, [] { std::signal(SIGXFSZ, SIG_IGN); });
    {
        std::lock_guard lock(tidMutex_);
        // The worker's id is registered before ApplyNice, so the job's priority reaches it.
        workerTids_.assign(1, CurrentTid());
        pictureTids_.clear();
    }
    {
        std::lock_guard lock(textMutex_);
        firstError_.clear();
        statusText_.clear();
    }
    ApplyNice(NiceValueOf(priority_));
    result_ = false;
    progress_.Reset();
    if (OnStarted) PostToOwner([this] {
        // The handler is checked again inside the posted call, because it may have been cleared
        // while the call waited.
        if (OnStarted) OnStarted();
    });
}

bool TAVConverter::ConvertTitles() {
    Prepare(std::move(request_));
    request_ = {};
    ConverterDefaults();
    duplicated_ = dropped_ = 0;
    inputWarnings_.clear();
    shortInputs_ = 0;
    if (inputs_.empty()) {
        Log(EVT_ERROR, "There is no video file to convert");
        return false;
    }
    // The loop stops at the first failed title; cancel is checked before each title.
    for (int i = 0; i < SegmentCount(); ++i) {
        if (cancel_ || !ConvertTitle(i)) return false;
    }
    return true;
}

bool TAVConverter::ConvertTitle(int i) {
    // Progress for each title is measured against its input file's size.
    progress_.BeginTitle(i, inputs_[size_t(i)]->FileSize());
    if (OnSegmentStarted) PostToOwner([this, i] {
        if (OnSegmentStarted) OnSegmentStarted(i);
    });
    bars_ = TBars{};
    TAvInputfile& input = *inputs_[size_t(i)];
    TVobuCollection& collection = *collections_[size_t(i)];

    collection.PrepareChapters();
    DecideTitleFormat(i, input, collection);
    if (!input.Opened()) {
        Log(EVT_ERROR, "Cannot open input file \"%s\"", Args(input.FileName()));
        return false;
    }
    SetTitleEncoder(input);

    // The FIFO canvas is sized to the standard before HandOffSubtitles draws with it.
    collection.SubFifo().SetStandard(pal_);
    standardName_ = pal_ ? "pal" : "ntsc";
    TSegmentRun run;
    if (!OpenOutput(run, i + 1, collection)) return false;
    // PAL titles use 25 and NTSC titles 30.
    collection.SetFrameRate(pal_ ? 25 : 30);
    // Subtitles are drawn after DecideTitleFormat has set the collection's screen shape, which
    // HandOffSubtitles copies to the FIFO.
    HandOffSubtitles(i, collection);

    TFrameCounts counts;
    // A failed title has been logged where it failed.
    TStatus r = ConvertSegment(i, run, counts);
    // The size is read before Release resets vob, and it counts toward later titles' output limit
    // even when this title fails.
    const int64_t titleBytes = run.vob ? run.vob->Size() : 0;
    if (r && !cancel_) r = CloseTitleFiles(run);
    writtenTitleBytes_ += titleBytes;
    run.Release();
    if (!r || cancel_) {
        // "Conversion cancelled" is logged only when the segment itself did not fail; a failure
        // was already logged.
        if (cancel_ && r) Log(EVT_WARNING, "Conversion cancelled");
        return false;
    }
    // Each title reports its own frame-rate conversion.
    if (counts.Duplicated > 0)
        Log(EVT_WARNING, "Due to framerate conversion, %d frames have been duplicated", Args(counts.Duplicated));
    if (counts.Dropped > 0)
        Log(EVT_WARNING, "Due to framerate conversion, %d frames have been dropped", Args(counts.Dropped));
    progress_.EndTitle();
    return true;
}

void TAVConverter::DecideTitleFormat(int i, const TAvInputfile& input, TVobuCollection& collection) {
    auto screen = DecideScreen(Settings.TvFmt_TV_Screen, input.DisplayAspect());
    Log(screen.Message.Severity, screen.Message.Format, screen.Message.Args);
    // Only the first title decides PAL or NTSC, so every title on the disc shares one standard.
    if (i == 0) {
        auto standard = DecideStandard(Settings.TvFmt_Video_Standard, input.FrameRate());
        Log(standard.Message.Severity, standard.Message.Format, standard.Message.Args);
        pal_ = standard.Pal;
    }
    frameAspect_ = screen.FrameAspect;
    collection.SetWideScreen(screen.Wide);
}

void TAVConverter::SetTitleEncoder(const TAvInputfile& input) {
    auto warning = ApplyDvdTarget(video_, pal_, input.FrameRate());
    // Film for an NTSC title keeps its pictures and is shown at 29.97 by
    // pulldown (the segment says so): no rate is compensated.
    const AVFormatContext* format = FormatContext(input);
    const int video = input.VideoStreamIndex();
    // The stream index is range-checked before format->streams is read.
    const bool film = format && video >= 0 && unsigned(video) < format->nb_streams &&
                      IsFilmForNtsc(video_, format->streams[video]);
    // The rate warning is shown unless this is film going to NTSC.
    if (warning && !film) Log(warning->Severity, warning->Format, warning->Args);
    video_.BitRate = Settings.VideoBitrate;
    video_.RcMaxRate = CapMaxRate(Settings.Enc_max_bitrate);
    video_.RcMinRate = FloorMinRate(Settings.Enc_min_bitrate);
    // The bit rate is capped to the maximum rate before the DC precision is derived from it.
    if (video_.BitRate > video_.RcMaxRate) video_.BitRate = video_.RcMaxRate;
    video_.IntraDcPrecision = DvdIntraDcBits(video_.BitRate);
}

TStatus TAVConverter::CloseTitleFiles(TSegmentRun& run) {
    // The title's VOB files reach their device before anything refers to
    // them: a write-back failure fails the title here.
    run.muxer.reset();
    // The muxer and output are released before their VOB, as in Release, and then Close's result
    // is checked.
    run.output.reset();
    if (run.vob->Close()) return {};
    Log(EVT_ERROR, "Cannot write file %s", Args(run.vob->WriteError()));
    return TStatus::Failed("Cannot write file " + run.vob->WriteError());
}

void TAVConverter::FinishJob(bool success) {
    // The job's inputs and collections go with the job: a failed or
    // cancelled one writes no menu and no IFO.
    Reset();
    {
        std::lock_guard lock(tidMutex_);
        workerTids_.clear();
        pictureTids_.clear();
    }
    std::string error = ErrorText();
    // A job that failed without logging an error still gets a reason.
    if (!success && error.empty()) error = cancel_ ? "Conversion cancelled" : "Conversion failed";
    result_ = success;
    // busy_ is cleared before OnFinished is posted.
    busy_ = false;
    if (OnFinished) PostToOwner([this, success, error] {
        if (OnFinished) OnFinished(success, error);
    });
}

void TAVConverter::WriteMenuAndStructure() {
    const std::string folder = Settings.OutputFolder;
    TMenuPage page;
    std::vector<std::string> titles = Titles;
    // Titles without a name get their file stem here.
    while (int(titles.size()) < SegmentCount()) {
        fs::path p(inputs_[titles.size()]->FileName());
        titles.push_back(p.stem().string());
    }
    std::unique_ptr<TVobuCollection> menu =
        BuildTitleMenu(page, titles, pal_, Settings.MenuBackgroundPath, (fs::path(folder) / "VIDEO_TS.VOB").string());
    TIfoWriter writer;
    writer.OnLogMessage = OnLogMessage;
    std::vector<const TVobuCollection*> titleCollections;
    for (auto& c : collections_) titleCollections.push_back(c.get());
    std::vector<const TVobuCollection*> menus{menu.get()};
    if (!writer.WriteDvdStructure(folder, titleCollections, &menus, nullptr))
        throw KavoriError("Cannot write the DVD structure of \"" + folder + "\"");
}

// ---------------------------------------------------------------------------
// Output

bool TAVConverter::OpenOutput(TSegmentRun& run, int titleNumber, TVobuCollection& collection) {
    std::string name = Settings.OutputFolder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Trailing slashes are removed (a lone "/" stays), and the name is cut at 1024 bytes.
    if (name.size() > 1024) name.resize(1024);
    run.outputName = name;
    // Only the DVD muxer's format is accepted.
    if (video_.FormatName != TDvdMuxer::kName) {
        Log(EVT_ERROR, "Unable to find suitable output format for \"%s\"", Args(name));
        return false;
    }
    // Streams: the video stream first, then one audio stream per audio stream of the input.
    TAvInputfile& input = *inputs_[size_t(titleNumber - 1)];
    run.streams.clear();
    TMuxStream v;
    v.Kind = msk_video;
    v.Codec = mc_mpeg2video;
    run.streams.push_back(v);
    run.videoOutput = true;
    // Audio outputs are capped at kMaxAudioStreams, and the extra tracks are reported below.
    run.audioOutputs = std::min(input.AudioCount(), kMaxAudioStreams);
    if (input.AudioCount() > kMaxAudioStreams) {
        // The tracks beyond the format's limit are named, in the log and in
        // the job's summary: the disc lacks them.
        std::string tracks;
        for (int n = kMaxAudioStreams; n < input.AudioCount(); ++n) {
            if (!tracks.empty()) tracks += ", ";
            tracks += FormatOrRaw("%d (stream #%d)", Args(n + 1, input.AudioStreamIndex(n)));
        }
        const std::string text = FormatOrRaw(
            "\"%s\" has %d audio tracks and a DVD title holds at most %d: audio track(s) %s left out",
            Args(input.FileName(), input.AudioCount(), kMaxAudioStreams, tracks));
        Log(EVT_WARNING, "%s", Args(text));
        inputWarnings_.push_back(text);
    }
    for (int n = 0; n < run.audioOutputs; ++n) {
        TMuxStream a;
        a.Kind = msk_audio;
        a.Codec = mc_ac3;
        // Every audio output is 2-channel AC-3 at the encoder's sample rate, whatever the input
        // has.
        a.Channels = 2;
        a.SampleRate = video_.AudioSampleRate;
        run.streams.push_back(a);
    }
    if (name.empty()) {
        Log(EVT_ERROR, "Cannot create output folder \"%s\"", Args(name + "/"));
        return false;
    }
    std::error_code ec;
    // The error_code form does not throw, and an existing directory is not an error; is_directory
    // confirms the result.
    fs::create_directories(name, ec);
    if (ec || !fs::is_directory(name)) {
        Log(EVT_ERROR, "Cannot create output folder \"%s\"", Args(name + "/"));
        return false;
    }
    try {
        run.vob = std::make_unique<TVOBStream>();
        // Title numbers start at 1.
        run.vob->OpenForWriting(name, titleNumber);
    } catch (const KavoriError& e) {
        Log(EVT_ERROR, e.what());
        return false;
    }
    run.output = std::make_unique<TVobStreamOutput>(*run.vob);
    // The output refers to vob and the muxer to output, which is why Release and CloseTitleFiles
    // free them muxer first.
    run.muxer = std::make_unique<TDvdMuxer>(*run.output);
    run.muxer->OnLogMessage = OnLogMessage;
    TMuxParameters params;
    params.Standard = standardName_;
    params.Collection = &collection;
    run.muxer->SetParameters(params);
    return true;
}

void TAVConverter::HandOffSubtitles(int segment, TVobuCollection& collection) {
    const auto& channels = subtitles_[size_t(segment)];
    // Every channel is declared as a stream, even one that yields no subtitles.
    collection.SetSubpictureCount(int(channels.size()));
    const TPalette& palette = DefaultPalette;
    for (int k = 0; k < kPaletteSize; ++k) collection.SetPaletteColour(k, palette[size_t(k)]);
    collection.SubFifo().OnLogMessage = OnLogMessage;
    // The wide-screen flag is copied so text on 16:9 titles is drawn at 3/4 width.
    collection.SubFifo().SetWideScreen(collection.WideScreen());
    for (size_t j = 0; j < channels.size(); ++j) {
        const TSubtitleChannel& ch = channels[j];
        Status("Generating subtitle stream #%d...", Args(int(j)));
        // The count of queued units is compared rather than the return value, which counts
        // recognised entries even when an entry made no unit.
        const size_t before = collection.SubFifo().Count();
        // The channel index becomes the subpicture stream number, which RenderStyledEntry masks to
        // 5 bits.
        int added = collection.SubFifo().LoadSubtitleFile(ch.FileName, int(j), &ch.Font, ch.CodePage);
        collection.SetSubpictureLanguage(int(j), ch.Language);
        Log(EVT_INFO, "STT Stream #%d (%s) - %d subtitle(s) added", Args(int(j), ch.FileName, added));
        if (collection.SubFifo().Count() == before) {
            // An empty stream is still declared, but the user expected text.
            const std::string text = FormatOrRaw(
                "Subtitle file \"%s\" gave no subtitle: subtitle stream #%d of title %d stays empty",
                Args(ch.FileName, int(j) + 1, segment + 1));
            Log(EVT_WARNING, "%s", Args(text));
            inputWarnings_.push_back(text);
        }
    }
}

// ---------------------------------------------------------------------------
// One segment

TStatus TAVConverter::ConvertSegment(int segment, TSegmentRun& run, TFrameCounts& counts) {
    TAvInputfile& input = *inputs_[size_t(segment)];
    TSegmentEnvironment env;
    env.Video = video_;
    env.FrameAspect = frameAspect_;
    // As many decoder frame threads and encoder slices as cores, beside the
    // worker and the picture stage: more only add switching on a busy machine.
    env.Threads = Settings.EncoderThreads > 0 ? Settings.EncoderThreads : CoreCount();
    env.AudioOutputs = run.audioOutputs;
    // Each chapter starts with a closed group of pictures of its own.
    const TChapterList& chapters = collections_[size_t(segment)]->Chapters();
    for (int c = 0; c < chapters.Count(); ++c) env.ChapterDays.push_back(chapters[c].Time);
    env.Log = [this](TSeverity s, const std::string& f, const TLogArgs& a) { Log(s, f, a); };
    env.Status = [this](const std::string& f, const TLogArgs& a) {
        // The status is formatted only when someone listens.
        if (OnStatus) Status(f, a);
    };
    env.InputWarning = [this](const std::string& text) {
        inputWarnings_.push_back(text);
        ++shortInputs_;
    };
    env.ReaderPosition = [this](int64_t position) {
        progress_.Advance(position);
    };
    env.PreviewInit = [this](int w, int h, int rate, int an, int ad) {
        if (OnPreviewInit) OnPreviewInit(this, w, h, rate, an, ad);
    };
    env.PreviewFrame = [this](const uint8_t* bgra, int64_t counter) {
        if (OnPreviewFrame) OnPreviewFrame(this, bgra, counter);
    };
    env.PreviewEnabled = [this] { return bool(PreviewEnabled); };
    env.Cancelled = [this] { return bool(cancel_); };
    env.WaitWhilePaused = [this] { WaitWhilePaused(); };
    env.CheckOutputSize = [this, &run, &input](int64_t muxedBytes) {
        // An input that lasts far longer than probed (or a stream that does
        // not end) must not write past the disc's size: stopped with a clear
        // margin over the plan. The title's bytes are what its file holds or,
        // while the multiplexer holds them back, what it was handed.
        const int64_t title = std::max(muxedBytes, run.vob ? run.vob->Size() : 0);
        const int64_t written = writtenTitleBytes_ + title;
        // With a plan of 4,000 MB, the job stops once earlier titles plus this one pass 4,400 MB
        // plus the fixed margin.
        if (written <= OutputLimit(plannedBytes_)) return;
        throw KavoriError(FormatOrRaw(
            "The output has reached %d MB and passes the planned size of %d MB by more than a tenth: the "
            "conversion is stopped (\"%s\" may last longer than its probed duration of %s)",
            Args(written / 1048576, plannedBytes_ / 1048576, input.FileName(), DurationText(input.DurationUs()))));
    };
    env.ThreadStart = [this] {
        pthread_setname_np(pthread_self(), "TAv_Conv_video");
        const int tid = CurrentTid();
        // The lock is held through setpriority because JobNice reads workerTids_ under tidMutex_,
        // and so that ApplyNice sees this id.
        std::lock_guard lock(tidMutex_);
        pictureTids_.push_back(tid);
        // Below the decoding thread; the encoder's and the scaler's threads,
        // started from this one, inherit it.
        setpriority(PRIO_PROCESS, id_t(tid), PictureSideNice(JobNice()));
    };
    env.ThreadEnd = [this] {
        const int tid = CurrentTid();
        std::lock_guard lock(tidMutex_);
        // A finished thread's id is removed, so ApplyNice never sets the priority of an id the
        // system may reuse.
        pictureTids_.erase(std::remove(pictureTids_.begin(), pictureTids_.end(), tid), pictureTids_.end());
    };
    TStatus result;
    {
        // The pipeline holds references to input and the muxer, and this inner scope destroys it
        // before input.Close.
        TSegmentPipeline pipeline(std::move(env), input, *run.muxer, run.streams);
        result = pipeline.Run();
        bars_ = pipeline.Bars();
        counts.Duplicated = pipeline.DuplicatedFrames();
        counts.Dropped = pipeline.DroppedFrames();
        // The per-title counts go to the log, and the job totals go to Snapshot.
        duplicated_ += counts.Duplicated;
        dropped_ += counts.Dropped;
    }
    // The input is closed whatever the result.
    input.Close();
    return result;
}

} // namespace kavori
