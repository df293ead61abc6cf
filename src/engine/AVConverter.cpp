#include "engine/AVConverter.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <typeinfo>

#include "dvd/ifo/IfoWriter.h"
#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/InterleavedWriter.h"
#include "dvd/mux/VobFile.h"
#include "dvd/mux/VobStreamOutput.h"
#include "dvd/mux/VobuCollection.h"
#include "dvd/subpicture/MenuPage.h"
#include "engine/AudioEncodePath.h"
#include "engine/AvInputfileInternal.h"
#include "engine/MenuBuilder.h"
#include "engine/MuxBridge.h"
#include "engine/VideoEncodePath.h"
#include "support/Error.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kavori {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kNoTime = INT64_MIN;
constexpr int64_t kDiscontinuityUs = 10000000;   // timestamp jumps above 10 s are discontinuities
constexpr int64_t kPendingAudioUs = 20000000;    // sound kept while waiting for the first picture
constexpr size_t kStageQueueDepth = 12;          // decoded pictures waiting for the encoder

int CurrentTid() { return int(syscall(SYS_gettid)); }

// The readable name of an exception's type.
std::string TypeName(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return result;
}

int CoreCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 2;
}

// Runs the picture side (frame-rate conversion, scaling, MPEG-2 encoding) on a
// thread of its own, so that decoding and encoding overlap. Pictures are
// handed over as references, at most kStageQueueDepth at a time.
class TVideoStage {
public:
    TVideoStage(TVideoEncodePath& path, bool threaded, std::function<void()> threadStart,
                std::function<void()> threadEnd)
        : path_(path), threaded_(threaded) {
        if (threaded_) thread_ = std::thread([this, threadStart, threadEnd] {
            if (threadStart) threadStart();
            Run();
            if (threadEnd) threadEnd();
        });
    }
    ~TVideoStage() {
        Stop();
        for (auto& item : queue_) av_frame_free(&item.first);
    }

    void Push(const AVFrame* f, double t) {
        if (!threaded_) {
            path_.Encode(f, t);
            return;
        }
        AVFrame* ref = av_frame_clone(f);
        if (!ref) throw KavoriError("Out of memory");
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return queue_.size() < kStageQueueDepth || error_; });
        if (error_) {
            av_frame_free(&ref);
            std::rethrow_exception(error_);
        }
        queue_.emplace_back(ref, t);
        notEmpty_.notify_one();
    }

    // Waits until every queued picture is encoded; rethrows the stage's error.
    void Finish() {
        Stop();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void Stop() {
        if (!threaded_ || !thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            notEmpty_.notify_one();
        }
        thread_.join();
    }

    void Run() {
        for (;;) {
            std::pair<AVFrame*, double> item;
            {
                std::unique_lock lock(mutex_);
                notEmpty_.wait(lock, [&] { return !queue_.empty() || done_; });
                if (queue_.empty()) return;
                item = queue_.front();
                queue_.pop_front();
                notFull_.notify_one();
            }
            try {
                if (!error_) path_.Encode(item.first, item.second);
            } catch (...) {
                std::lock_guard lock(mutex_);
                error_ = std::current_exception();
                notFull_.notify_all();
            }
            av_frame_free(&item.first);
        }
    }

    TVideoEncodePath& path_;
    bool threaded_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<std::pair<AVFrame*, double>> queue_;
    bool done_ = false;
    std::exception_ptr error_;
};

} // namespace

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
    std::unique_ptr<TInterleavedWriter> writer;
    std::mutex muxMutex;
    std::vector<TMuxStream> streams; // as declared to the multiplexer
    bool videoOutput = false;
    int audioOutputs = 0;
    std::string outputName;

    // Input streams, by library index.
    struct TInStream {
        AVStream* stream = nullptr;
        bool mapped = false;
        int output = -1; // output stream index
        ff::CodecContextPtr decoder;
        int declaredChannels = 0;
        int64_t nextDts = kNoTime;  // µs, expected timestamp of the next packet
        int64_t startUs = kNoTime;  // µs, first decoded timestamp
        bool startReported = false;
        std::deque<std::pair<AVFrame*, int64_t>> pending; // sound before the first picture
        int64_t pendingUs = 0;
        int64_t lastUs = kNoTime;
        ~TInStream() {
            for (auto& p : pending) av_frame_free(&p.first);
        }
    };
    std::vector<std::unique_ptr<TInStream>> in;

    // Output stream state.
    int videoSource = -1;
    std::vector<int> audioSource; // input index per audio output (output index 1 + n)
    TVideoEncodePath video;
    std::vector<std::unique_ptr<TAudioEncodePath>> audio;
    std::unique_ptr<TVideoStage> stage;

    int64_t correction = 0;        // µs added to every input timestamp (discontinuities)
    int64_t videoStartUs = kNoTime;
    int64_t lastVideoUs = kNoTime;
    int64_t frameUs = 40000;
    std::atomic<int64_t> framesOut{0}; // the picture stage's frame number, for messages of the reader thread
    std::chrono::steady_clock::time_point startTime;

    void WritePacket(TMuxPacket packet) {
        std::lock_guard lock(muxMutex);
        writer->Write(std::move(packet));
    }
    void Release() {
        stage.reset();
        video.Close();
        audio.clear();
        in.clear();
        writer.reset();
        muxer.reset();
        output.reset();
        if (vob) vob->Close();
        vob.reset();
    }
    ~TSegmentRun() { Release(); }
};

TAVConverter::TAVConverter() = default;

TAVConverter::~TAVConverter() {
    *alive_ = false;
    Cancel();
    if (worker_.joinable()) worker_.join();
}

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

TConverterProgress TAVConverter::Snapshot() const {
    TConverterProgress p;
    p.Busy = busy_;
    p.Paused = paused_;
    p.Segment = currentSegment_;
    p.SegmentCount = segmentCount_;
    p.TotalBytes = sourceBytes_;
    p.DoneBytes = finishedBytes_ + highestPosition_;
    if (p.TotalBytes > 0) {
        // The quotient as a 32-bit float, as the progress bar always had it.
        float q = float(p.DoneBytes) / float(p.TotalBytes);
        long position = std::lround(double(q) * 65536.0);
        p.Position = int(std::clamp<long>(position, 0, 65536));
    }
    p.DuplicatedFrames = duplicated_;
    p.DroppedFrames = dropped_;
    std::lock_guard lock(textMutex_);
    p.Status = statusText_;
    return p;
}

// ---------------------------------------------------------------------------
// Planning

int64_t TAVConverter::SourceBytesOf(const std::string& file) {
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
        t.SourceBytes += SourceBytesOf(title.File);
    }
    return t;
}

int64_t TAVConverter::VideoBudget(const TConverterSettings& settings, const TRequestTotals& totals) {
    int64_t b = settings.TargetSize - totals.AudioBytes - (settings.Gen_AddOriginalFilesToDvd ? totals.SourceBytes : 0);
    return b < 0 ? 0 : b;
}

// ---------------------------------------------------------------------------
// Job building (on the thread that runs the job)

void TAVConverter::Reset() {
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
        input->PlannedDuration = std::max(input->PlannedDuration, title.Duration);
        sourceBytes_ += input->FileSize();

        auto collection = std::make_unique<TVobuCollection>();
        for (double t : title.Chapters) collection->AddChapter(t);
        for (size_t k = 0; k < title.AudioLanguages.size(); ++k)
            collection->SetAudioLanguage(int(k), title.AudioLanguages[k]);
        for (size_t k = 0; k < title.AudioDelays.size(); ++k) collection->SetAudioDelay(int(k), title.AudioDelays[k]);
        if (title.CanvasFont) collection->SubFifo().SetCanvasFont(*title.CanvasFont);
        if (title.SubtitlePosition) collection->SubFifo().SetPosition(*title.SubtitlePosition);

        Titles.push_back(title.Name.empty() ? fs::path(title.File).stem().string() : title.Name);
        inputs_.push_back(std::move(input));
        collections_.push_back(std::move(collection));
        subtitles_.push_back(title.Subtitles);
    }
    segmentCount_ = SegmentCount();
}

// ---------------------------------------------------------------------------
// Running

bool TAVConverter::Start(TConversionRequest request) {
    // Busy from here on: a second start before the worker runs is refused.
    if (busy_.exchange(true)) return false;
    if (worker_.joinable()) worker_.join();
    cancel_ = false;
    result_ = false;
    request_ = std::move(request);
    worker_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "TAv_Conv_thread");
        RunJob();
    });
    return true;
}

bool TAVConverter::Run(TConversionRequest request) {
    if (busy_.exchange(true)) return false;
    cancel_ = false;
    result_ = false;
    request_ = std::move(request);
    RunJob();
    return result_;
}

void TAVConverter::WaitForWorker() {
    if (worker_.joinable() && std::this_thread::get_id() != worker_.get_id()) worker_.join();
}

void TAVConverter::Cancel() {
    cancel_ = true;
    SetPaused(false);
}

void TAVConverter::SetPaused(bool paused) {
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = paused;
    }
    pauseCv_.notify_all();
}

void TAVConverter::WaitWhilePaused() {
    if (!paused_) return;
    std::unique_lock lock(pauseMutex_);
    pauseCv_.wait(lock, [&] { return !paused_ || cancel_; });
}

void TAVConverter::ApplyNice(int nice) {
    std::lock_guard lock(tidMutex_);
    // Raising above normal may be refused without privileges: the thread then
    // keeps its priority and nothing is reported.
    for (int tid : workerTids_) setpriority(PRIO_PROCESS, id_t(tid), nice);
}

void TAVConverter::SetPriority(int priority) {
    priority_ = priority < 0 ? 0 : priority > 6 ? 6 : priority;
    ApplyNice(NiceValueOf(priority_));
}

void TAVConverter::PostToOwner(std::function<void()> call) {
    if (!Poster) {
        call();
        return;
    }
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    Poster([alive, call = std::move(call)] {
        // The converter may have gone while the call waited in the owner's queue.
        if (*alive) call();
    });
}

void TAVConverter::ConverterDefaults() {
    video_ = TVideoEncoderSettings{};
}

void TAVConverter::RunJob() {
    {
        std::lock_guard lock(tidMutex_);
        workerTids_.assign(1, CurrentTid());
    }
    {
        std::lock_guard lock(textMutex_);
        firstError_.clear();
        statusText_.clear();
    }
    ApplyNice(NiceValueOf(priority_));
    result_ = false;
    currentSegment_ = -1;
    finishedBytes_ = 0;
    highestPosition_ = 0;
    if (OnStarted) PostToOwner([this] {
        if (OnStarted) OnStarted();
    });
    bool success = false;
    try {
        Prepare(std::move(request_));
        request_ = {};
        ConverterDefaults();
        duplicated_ = dropped_ = 0;
        success = !inputs_.empty();
        if (!success) Log(EVT_ERROR, "There is no video file to convert");
        for (int i = 0; i < SegmentCount() && success; ++i) {
            if (cancel_) {
                success = false;
                break;
            }
            currentSegment_ = i;
            if (OnSegmentStarted) PostToOwner([this, i] {
                if (OnSegmentStarted) OnSegmentStarted(i);
            });
            bars_ = TBars{};
            highestPosition_ = 0;
            TAvInputfile& input = *inputs_[size_t(i)];
            TVobuCollection& collection = *collections_[size_t(i)];
            segmentSize_ = input.FileSize();

            collection.PrepareChapters();
            auto screen = DecideScreen(Settings.TvFmt_TV_Screen, input.DisplayAspect());
            Log(screen.Message.Severity, screen.Message.Format, screen.Message.Args);
            if (i == 0) {
                auto standard = DecideStandard(Settings.TvFmt_Video_Standard, input.FrameRate());
                Log(standard.Message.Severity, standard.Message.Format, standard.Message.Args);
                pal_ = standard.Pal;
            }
            frameAspect_ = screen.FrameAspect;
            collection.SetWideScreen(screen.Wide);

            if (!input.Opened()) {
                Log(EVT_ERROR, "Cannot open input file \"%s\"", Args(input.FileName()));
                success = false;
                break;
            }
            auto warning = ApplyDvdTarget(video_, pal_, input.FrameRate());
            if (warning) Log(warning->Severity, warning->Format, warning->Args);
            video_.BitRate = Settings.VideoBitrate;
            video_.RcMaxRate = CapMaxRate(Settings.Enc_max_bitrate);
            video_.RcMinRate = FloorMinRate(Settings.Enc_min_bitrate);
            if (video_.BitRate > video_.RcMaxRate) video_.BitRate = video_.RcMaxRate;

            collection.SubFifo().SetStandard(pal_);
            standardName_ = pal_ ? "pal" : "ntsc";
            TSegmentRun run;
            if (!OpenOutput(run, i + 1, collection)) {
                success = false;
                break;
            }
            collection.SetFrameRate(pal_ ? 25 : 30);
            HandOffSubtitles(i, collection);

            int r = ConvertSegment(i, run);
            run.Release();
            if (r != 0 || cancel_) {
                if (cancel_ && r == 0) Log(EVT_WARNING, "Conversion cancelled");
                success = false;
                break;
            }
            if (duplicated_ > 0)
                Log(EVT_WARNING, "Due to framerate conversion, %d frames have been duplicated", Args(int64_t(duplicated_)));
            if (dropped_ > 0)
                Log(EVT_WARNING, "Due to framerate conversion, %d frames have been dropped", Args(int64_t(dropped_)));
            finishedBytes_ += segmentSize_;
            highestPosition_ = 0;
        }
        if (success) WriteMenuAndStructure();
    } catch (const KavoriError& e) {
        Log(EVT_ERROR, "%s", Args(std::string(e.what())));
        success = false;
    } catch (const std::exception& e) {
        Log(EVT_ERROR, "Exception %s - %s", Args(TypeName(e), std::string(e.what())));
        success = false;
    } catch (...) {
        Log(EVT_ERROR, "Exception %s - %s", Args(std::string("unknown"), std::string("")));
        success = false;
    }
    FinishJob(success);
}

void TAVConverter::FinishJob(bool success) {
    // The job's inputs and collections go with the job: a failed or
    // cancelled one writes no menu and no IFO.
    Reset();
    {
        std::lock_guard lock(tidMutex_);
        workerTids_.clear();
    }
    std::string error = ErrorText();
    if (!success && error.empty()) error = cancel_ ? "Conversion cancelled" : "Conversion failed";
    result_ = success;
    busy_ = false;
    if (OnFinished) PostToOwner([this, success, error] {
        if (OnFinished) OnFinished(success, error);
    });
}

void TAVConverter::WriteMenuAndStructure() {
    const std::string folder = Settings.OutputFolder;
    TMenuPage page;
    std::vector<std::string> titles = Titles;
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
    if (name.size() > 1024) name.resize(1024);
    run.outputName = name;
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
    run.audioOutputs = std::min(input.AudioCount(), kMaxAudioStreams);
    for (int n = 0; n < run.audioOutputs; ++n) {
        TMuxStream a;
        a.Kind = msk_audio;
        a.Codec = mc_ac3;
        a.Channels = 2;
        a.SampleRate = video_.AudioSampleRate;
        run.streams.push_back(a);
    }
    if (name.empty()) {
        Log(EVT_ERROR, "Cannot create output folder \"%s\"", Args(name + "/"));
        return false;
    }
    std::error_code ec;
    fs::create_directories(name, ec);
    if (ec || !fs::is_directory(name)) {
        Log(EVT_ERROR, "Cannot create output folder \"%s\"", Args(name + "/"));
        return false;
    }
    try {
        run.vob = std::make_unique<TVOBStream>();
        run.vob->OpenForWriting(name, titleNumber);
    } catch (const KavoriError& e) {
        Log(EVT_ERROR, e.what());
        return false;
    }
    run.output = std::make_unique<TVobStreamOutput>(*run.vob);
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
    collection.SetSubpictureCount(int(channels.size()));
    const TPalette& palette = DefaultPalette;
    for (int k = 0; k < kPaletteSize; ++k) collection.SetPaletteColour(k, palette[size_t(k)]);
    collection.SubFifo().OnLogMessage = OnLogMessage;
    for (size_t j = 0; j < channels.size(); ++j) {
        const TSubtitleChannel& ch = channels[j];
        Status("Generating subtitle stream #%d...", Args(int(j)));
        int added = collection.SubFifo().LoadSubtitleFile(ch.FileName, int(j), &ch.Font, ch.CodePage);
        collection.SetSubpictureLanguage(int(j), ch.Language);
        Log(EVT_INFO, "STT Stream #%d (%s) - %d subtitle(s) added", Args(int(j), ch.FileName, added));
    }
}

// ---------------------------------------------------------------------------
// One segment

int TAVConverter::ConvertSegment(int segment, TSegmentRun& run) {
    TAvInputfile& input = *inputs_[size_t(segment)];
    AVFormatContext* fc = FormatContext(input);
    run.startTime = std::chrono::steady_clock::now();
    // One thread more than cores: the picture stage, the decoder's frame
    // threads and the encoder's slices then keep every core busy.
    const int threads = Settings.EncoderThreads > 0 ? Settings.EncoderThreads : CoreCount() + 1;

    // 2. What the input holds.
    Log(EVT_INFO, "Converting \"%s\"", Args(input.FileName()));
    Log(EVT_INFO, "%d Stream(s) found - movie duration: %s", Args(input.StreamCount(), DurationText(input.DurationUs())));
    for (int s = 0; s < input.StreamCount(); ++s)
        Log(EVT_INFO, "Stream #%d - %s", Args(s, input.StreamDescription(s)));
    if (input.SampleAspectNum() > 0 && input.SampleAspectDen() > 0 && input.Height() > 0) {
        double a = double(input.SampleAspectNum()) / input.SampleAspectDen() * input.Width() / input.Height();
        TFraction f = NearestFraction(a, 100);
        Log(EVT_INFO, "Returned Aspect Ratio: %1.4f (%d:%d)", Args(a, f.Num, f.Den));
    } else if (input.Height() > 0) {
        double a = double(input.Width()) / input.Height();
        TFraction f = NearestFraction(a, 100);
        Log(EVT_INFO, "Computed Aspect Ratio: %1.4f (%d:%d)", Args(a, f.Num, f.Den));
    }
    if (!fc) {
        Log(EVT_ERROR, "Cannot open input file \"%s\"", Args(input.FileName()));
        return 255;
    }

    // 3. Input stream states.
    const int streamCount = int(fc->nb_streams);
    run.in.clear();
    for (int s = 0; s < streamCount; ++s) {
        auto st = std::make_unique<TSegmentRun::TInStream>();
        st->stream = fc->streams[s];
        st->declaredChannels = st->stream->codecpar->ch_layout.nb_channels;
        run.in.push_back(std::move(st));
    }

    // 4. Map the output streams: the first unmapped input stream of the same kind.
    auto mapStream = [&](int out, AVMediaType type) -> int {
        for (int s = 0; s < streamCount; ++s) {
            auto& st = *run.in[size_t(s)];
            if (!st.mapped && st.stream->codecpar->codec_type == type &&
                !(type == AVMEDIA_TYPE_VIDEO && (st.stream->disposition & AV_DISPOSITION_ATTACHED_PIC))) {
                st.mapped = true;
                st.output = out;
                return s;
            }
        }
        Log(EVT_WARNING, "Output stream #%d has no matching input stream", Args(out));
        return -1;
    };
    run.videoSource = mapStream(0, AVMEDIA_TYPE_VIDEO);
    run.audioSource.clear();
    for (int n = 0; n < run.audioOutputs; ++n) run.audioSource.push_back(mapStream(1 + n, AVMEDIA_TYPE_AUDIO));

    // 5./6. Set up and open the encoders.
    const int outHeight = video_.Height;
    const int outWidth = video_.Width;
    if (run.videoSource >= 0) {
        AVStream* vs = run.in[size_t(run.videoSource)]->stream;
        bars_ = ComputeBars(frameAspect_, input.DisplayAspect(), outWidth, outHeight);
        TVideoPathSetup vp;
        vp.Encoder = video_;
        vp.FrameAspect = frameAspect_;
        vp.Bars = bars_;
        vp.InWidth = vs->codecpar->width;
        vp.InHeight = vs->codecpar->height;
        vp.Preview = PreviewEnabled;
        vp.Threads = threads;
        if (OnPreviewInit) {
            TFraction a = NearestFraction(frameAspect_, 1000);
            OnPreviewInit(this, outWidth, outHeight, 30, a.Num, a.Den);
        }
        int r = run.video.Open(vp);
        if (r == 1) {
            Log(EVT_ERROR, "Unsupported encoder for output stream #%d.%d", Args(0, 0));
            return 255;
        }
        if (r == 2) {
            Log(EVT_ERROR,
                "Error while opening encoder for stream #%d.%d - maybe incorrect parameters such as bit_rate, "
                "frame_rate, frame_rate_base, width or height",
                Args(0, 0));
            return 255;
        }
        char desc[1024];
        avcodec_string(desc, sizeof desc, run.video.Encoder(), 1);
        Log(EVT_INFO, "Output Stream#%d - %s", Args(0, std::string(desc)));
        run.frameUs = int64_t(std::llround(1e6 / av_q2d(run.video.Encoder()->framerate)));
    }
    run.audio.clear();
    for (int n = 0; n < run.audioOutputs; ++n) {
        auto path = std::make_unique<TAudioEncodePath>();
        const int src = run.audioSource[size_t(n)];
        if (src >= 0) {
            AVCodecParameters* par = run.in[size_t(src)]->stream->codecpar;
            int inChannels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 2;
            int inRate = par->sample_rate > 0 ? par->sample_rate : 48000;
            TAudioDecision d = DecideAudio(inChannels, inRate, par->codec_id == AV_CODEC_ID_AC3);
            TAudioPathSetup as;
            as.DeclaredChannels = inChannels;
            as.OutChannels = d.Channels;
            as.OutSampleRate = d.SampleRate;
            as.BitRate = d.BitRate;
            int r = path->Open(as);
            if (r == 1) {
                Log(EVT_ERROR, "Unsupported encoder for output stream #%d.%d", Args(0, 1 + n));
                return 255;
            }
            if (r == 2) {
                Log(EVT_ERROR,
                    "Error while opening encoder for stream #%d.%d - maybe incorrect parameters such as bit_rate, "
                    "frame_rate, frame_rate_base, width or height",
                    Args(0, 1 + n));
                return 255;
            }
            char desc[1024];
            avcodec_string(desc, sizeof desc, path->Encoder(), 1);
            Log(EVT_INFO, "Output Stream#%d - %s", Args(1 + n, std::string(desc)));
            run.streams[size_t(1 + n)].Channels = d.Channels;
            run.streams[size_t(1 + n)].SampleRate = d.SampleRate;
            const int streamIndex = src;
            path->OnChannelChange = [this, &run, streamIndex](int was, int now) {
                Log(EVT_ERROR, "Frame #%d: Audio stream #%d has changed of number of channels. Was %d - Now %d",
                    Args(int64_t(run.framesOut), streamIndex, was, now));
            };
            const int outIndex = 1 + n;
            path->OnPacket = [&run, outIndex](AVPacket* pkt) {
                run.WritePacket(ToMuxPacket(pkt, outIndex, AVRational{1, 48000}, 1536 * 90000 / 48000));
            };
        }
        run.audio.push_back(std::move(path));
    }

    // 7. Decoders for the mapped streams.
    for (int s = 0; s < streamCount; ++s) {
        auto& st = *run.in[size_t(s)];
        if (!st.mapped) continue;
        const AVCodec* codec = avcodec_find_decoder(st.stream->codecpar->codec_id);
        if (!codec) {
            Log(EVT_ERROR, "Unsupported decoder (id=%d) for input stream #%d.%d",
                Args(int(st.stream->codecpar->codec_id), 0, s));
            return 255;
        }
        st.decoder.reset(avcodec_alloc_context3(codec));
        if (!st.decoder || avcodec_parameters_to_context(st.decoder.get(), st.stream->codecpar) < 0) {
            Log(EVT_ERROR, "Error while opening decoder for stream #%d.%d", Args(0, s));
            return 255;
        }
        st.decoder->pkt_timebase = st.stream->time_base;
        if (codec->type == AVMEDIA_TYPE_VIDEO) {
            st.decoder->thread_count = threads + 1;
            st.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        } else {
            st.decoder->thread_count = 1;
        }
        if (avcodec_open2(st.decoder.get(), codec, nullptr) < 0) {
            Log(EVT_ERROR, "Error while opening decoder for stream #%d.%d", Args(0, s));
            return 255;
        }
    }

    // 9. Header.
    if (run.muxer->WriteHeader(run.streams) < 0) {
        Log(EVT_ERROR, "Could not write header for output file (incorrect codec paramters?)");
        return 255;
    }
    run.writer = std::make_unique<TInterleavedWriter>(*run.muxer, int(run.streams.size()));

    // The picture side: packets to the multiplexer, progress and status per picture.
    const AVRational videoTb = run.video.TimeBase();
    const int64_t frameTicks = run.video.IsOpen() ? av_rescale_q(1, videoTb, kMuxTimeBase) : 3600;
    run.video.OnPacket = [&run, videoTb, frameTicks](AVPacket* pkt) {
        run.WritePacket(ToMuxPacket(pkt, 0, videoTb, frameTicks));
    };
    run.video.OnLog = [this](TSeverity s, const std::string& f, const TLogArgs& a) { Log(s, f, a); };
    run.video.OnPreviewFrame = [this](const uint8_t* bgra, int64_t counter) {
        if (OnPreviewFrame) OnPreviewFrame(this, bgra, counter);
    };
    const double rateNum = run.video.IsOpen() ? run.video.Encoder()->framerate.num : 25;
    const double rateDen = run.video.IsOpen() ? run.video.Encoder()->framerate.den : 1;
    run.video.OnPicture = [this, &run, rateNum, rateDen] {
        run.video.Preview = PreviewEnabled;
        run.framesOut = run.video.FrameNumber;
        if (OnProgress) OnProgress(this, sourceBytes_, segmentSize_, finishedBytes_ + highestPosition_);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - run.startTime)
                                 .count();
        const double rate = elapsed > 0 ? double(run.video.FrameNumber) * 1000.0 / double(elapsed) : 0.0;
        const double speed = rate * rateDen / rateNum;
        double t = double(run.video.SyncOutCounter) * rateDen / rateNum;
        if (t < 0.01) t = 0.01;
        const double kbits = double(run.video.VideoBytes) * 8 / t / 1000;
        if (OnStatus)
            Status("Encoding frame %d - %.1f fps (%.2fx) - average video bitrate %4.1f kbits/s",
                   Args(run.video.FrameNumber, rate, speed, kbits));
    };
    const bool threadedStage = threads > 1;
    run.stage = std::make_unique<TVideoStage>(
        run.video, threadedStage,
        [this] {
            pthread_setname_np(pthread_self(), "TAv_Conv_video");
            const int tid = CurrentTid();
            {
                std::lock_guard lock(tidMutex_);
                workerTids_.push_back(tid);
            }
            setpriority(PRIO_PROCESS, id_t(tid), NiceValueOf(priority_));
        },
        [this] {
            const int tid = CurrentTid();
            std::lock_guard lock(tidMutex_);
            workerTids_.erase(std::remove(workerTids_.begin(), workerTids_.end(), tid), workerTids_.end());
        });

    // Sound waiting for the first picture goes out once the picture's time is known.
    auto audioPosition = [&run](int64_t us) -> int64_t {
        if (us == kNoTime) return kNoTime;
        return int64_t(std::llround(double(us - run.videoStartUs) * 48000.0 / 1e6));
    };
    auto reportAudioStart = [this, &run](int s, TSegmentRun::TInStream& st) {
        if (st.startReported || st.startUs == kNoTime || run.videoStartUs == kNoTime) return;
        st.startReported = true;
        const int64_t d = st.startUs - run.videoStartUs;
        if (d > 0) Log(EVT_INFO, "Audio stream #%d is %d ms late", Args(s, d / 1000));
        else if (d < 0) Log(EVT_INFO, "Audio stream #%d is %d ms early", Args(s, -d / 1000));
    };
    auto pushAudio = [&](int s, TSegmentRun::TInStream& st, AVFrame* f, int64_t us) {
        TAudioEncodePath& path = *run.audio[size_t(st.output - 1)];
        if (st.startUs == kNoTime && us != kNoTime) st.startUs = us;
        if (run.videoStartUs == kNoTime) {
            AVFrame* ref = av_frame_clone(f);
            if (!ref) throw KavoriError("Out of memory");
            st.pending.emplace_back(ref, us);
            st.pendingUs += int64_t(f->nb_samples) * 1000000 / std::max(1, f->sample_rate);
            while (st.pendingUs > kPendingAudioUs && !st.pending.empty()) {
                AVFrame* old = st.pending.front().first;
                st.pendingUs -= int64_t(old->nb_samples) * 1000000 / std::max(1, old->sample_rate);
                av_frame_free(&old);
                st.pending.pop_front();
            }
            return;
        }
        reportAudioStart(s, st);
        path.Push(f, audioPosition(us == kNoTime && !path.Started() ? run.videoStartUs : us));
    };

    // Frame times in µs; the packets already carry the discontinuity correction.
    auto frameTime = [](TSegmentRun::TInStream& st, const AVFrame* f) -> int64_t {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = f->pts;
        if (ts == AV_NOPTS_VALUE) return kNoTime;
        return av_rescale_q(ts, st.stream->time_base, AVRational{1, 1000000});
    };

    ff::FramePtr frame(av_frame_alloc());
    auto handleVideoFrame = [&](int s, TSegmentRun::TInStream& st, AVFrame* f) {
        int64_t us = frameTime(st, f);
        if (us == kNoTime) us = run.lastVideoUs == kNoTime ? 0 : run.lastVideoUs + run.frameUs;
        run.lastVideoUs = us;
        if (run.videoStartUs == kNoTime) {
            // The first picture sets the title's time origin; sound that came
            // before it is lined up against it now.
            run.videoStartUs = us;
            for (int a = 0; a < streamCount; ++a) {
                auto& as = *run.in[size_t(a)];
                if (as.output < 1) continue;
                while (!as.pending.empty()) {
                    auto [pf, pus] = as.pending.front();
                    as.pending.pop_front();
                    reportAudioStart(a, as);
                    run.audio[size_t(as.output - 1)]->Push(pf, audioPosition(pus == kNoTime ? us : pus));
                    av_frame_free(&pf);
                }
            }
        }
        highestPosition_ = std::max<int64_t>(highestPosition_, input.ReaderPosition());
        run.stage->Push(f, double(us - run.videoStartUs) / 1e6);
    };

    // Decodes one packet (or drains with none) of input stream s.
    auto processPacket = [&](int s, AVPacket* pkt) -> int {
        auto& st = *run.in[size_t(s)];
        if (!st.decoder) return 0;
        const bool isVideo = st.decoder->codec_type == AVMEDIA_TYPE_VIDEO;
        int r = avcodec_send_packet(st.decoder.get(), pkt);
        int result = 0;
        if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) {
            if (!isVideo && pkt) {
                // A sound packet that does not decode becomes silence of its duration.
                const double fromMs = pkt->pts == AV_NOPTS_VALUE
                                          ? 0.0
                                          : av_q2d(st.stream->time_base) * double(pkt->pts) * 1000.0;
                const double durMs = av_q2d(st.stream->time_base) * double(pkt->duration) * 1000.0;
                Log(EVT_WARNING, "Audio decoder: Invalid audio from %.3f mS - duration %.3f mS", Args(fromMs, durMs));
                if (run.videoStartUs != kNoTime)
                    run.audio[size_t(st.output - 1)]->PushSilence(int64_t(durMs * 48));
                return 0;
            }
            result = -1;
        }
        for (;;) {
            r = avcodec_receive_frame(st.decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) {
                result = -1;
                if (!isVideo) continue;
                break;
            }
            if (isVideo) handleVideoFrame(s, st, frame.get());
            else pushAudio(s, st, frame.get(), frameTime(st, frame.get()));
            av_frame_unref(frame.get());
        }
        return result;
    };

    // 10. Read loop.
    ff::PacketPtr pkt(av_packet_alloc());
    while (!cancel_) {
        WaitWhilePaused();
        if (cancel_) break;
        if (input.AtEnd) break;
        bool ok = false;
        try {
            ok = input.ReadPacket(pkt.get());
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            input.AtEnd = true;
            continue;
        }
        const int s = pkt->stream_index;
        if (s < 0 || s >= streamCount || !run.in[size_t(s)]->mapped) {
            av_packet_unref(pkt.get());
            continue;
        }
        auto& st = *run.in[size_t(s)];
        // Discontinuity: a jump of the clock by more than 10 s is taken out of
        // every later timestamp, so that the output continues without a gap.
        const AVRational tb = st.stream->time_base;
        int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (ts != AV_NOPTS_VALUE) {
            int64_t us = av_rescale_q(ts, tb, AVRational{1, 1000000}) + run.correction;
            if (st.nextDts != kNoTime) {
                const int64_t delta = us - st.nextDts;
                if (delta > kDiscontinuityUs || delta < -kDiscontinuityUs) {
                    run.correction -= delta;
                    us -= delta;
                    const int64_t offset = run.correction - (run.videoStartUs == kNoTime ? 0 : run.videoStartUs);
                    Log(EVT_WARNING, "Timestamp discontinuity %d, new offset= %d", Args(delta, offset));
                }
            }
            int64_t dur = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AVRational{1, 1000000}) : 0;
            st.nextDts = us + dur;
        }
        if (run.correction != 0) {
            const int64_t shift = av_rescale_q(run.correction, AVRational{1, 1000000}, tb);
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
        }
        int r = processPacket(s, pkt.get());
        if (r < 0) Log(EVT_WARNING, "Error while decoding stream #%d.%d", Args(0, s));
        av_packet_unref(pkt.get());
    }

    // 11. Flush: drain the decoders (not after a cancel), then the encoders.
    int result = 0;
    try {
        if (!cancel_)
            for (int s = 0; s < streamCount; ++s)
                if (run.in[size_t(s)]->decoder) processPacket(s, nullptr);
        // Sound that never met a picture is dropped with its stream.
        run.stage->Finish();
        run.video.Flush();
        for (auto& a : run.audio)
            if (a->IsOpen()) a->Flush();
        {
            std::lock_guard lock(run.muxMutex);
            run.writer->Flush();
        }
        // 12. Trailer.
        run.muxer->WriteTrailer();
    } catch (const KavoriError& e) {
        Log(EVT_ERROR, "%s", Args(std::string(e.what())));
        result = 255;
    } catch (const std::exception& e) {
        Log(EVT_ERROR, "Exception %s - %s", Args(TypeName(e), std::string(e.what())));
        result = 255;
    }
    duplicated_ += run.video.Duplicated;
    dropped_ += run.video.Dropped;

    // 13. Result.
    if (result == 0 && run.video.Pictures == 0) {
        Log(EVT_ERROR, "There is no image to be decoded in this multimedia file.");
        result = 253;
    }
    // 14. Release.
    for (int n = 0; n < int(run.audio.size()); ++n)
        if (run.audio[size_t(n)]->RemixedFrames > 0)
            Log(EVT_WARNING, "Due to audio changes, %d audio frames were down/up mixed in stream #%d",
                Args(run.audio[size_t(n)]->RemixedFrames, run.audioSource[size_t(n)]));
    if (run.video.Pictures > 0)
        Log(EVT_INFO, "Average quantization factor %.1f (smaller is better)",
            Args(double(run.video.QualitySum) / (double(run.video.SyncOutCounter > 0 ? run.video.SyncOutCounter : 1) * 118.0)));
    input.Close();
    return result;
}

} // namespace kavori
