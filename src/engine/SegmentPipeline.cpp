/*
 * Converts one input title into MPEG-2 video and audio streams for the DVD multiplexer. Run calls
 * Open, then Decode, then Finish, in that order. Open maps input streams to outputs, opens the
 * encoders and decoders, and writes the header. Decode reads packets, corrects their timestamps
 * through TTimestampNormaliser and decodes them. Pictures go through TPictureFilter and then into
 * TPictureStage, which encodes them on its own thread when more than one thread is allowed; sound
 * goes to the TAudioEncodePath instances on the reading thread. Both sides send their packets
 * through WritePacket, whose muxMutex_ serialises the interleaved writer between the two threads.
 */
#include "engine/SegmentPipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <thread>
#include <typeinfo>

#include "dvd/mux/InterleavedWriter.h"
#include "dvd/mux/Pulldown.h"
#include "engine/AvInputfile.h"
#include "engine/AvInputfileInternal.h"
#include "engine/MuxBridge.h"
#include "engine/PictureFilter.h"
#include "engine/ThreadPlan.h"
#include "support/Error.h"
#include "support/Log.h"

namespace kavori {

namespace {

// Sentinel for an unknown time, used for startUs and for pending sound without a timestamp.
constexpr int64_t kNoTime = TTimestampNormaliser::kNone;
// 20 s in microseconds; when pending sound is longer than this, the oldest frames are dropped.
constexpr int64_t kPendingAudioUs = 20000000; // sound kept while waiting for the first picture
// Push blocks once this many pictures are waiting, which bounds the memory held by cloned frames.
constexpr size_t kStageQueueDepth = 12;       // decoded pictures waiting for the encoder
constexpr AVRational kMicroseconds{1, 1000000};
// Pictures that end this much before the input's duration (and by this share
// of it) mean a damaged or incomplete file.
constexpr int64_t kShortInputUs = 1000000;
// A warning needs both conditions: more than 1 s missing and more than 5% of the expected
// duration.
constexpr double kShortInputShare = 0.05;
// A longer step between two pictures (a damaged stretch the demuxer skipped)
// counts as missing beyond this, or beyond four picture periods when longer.
constexpr double kPictureGap = 2.0;
// Timestamp discontinuities named one by one.
constexpr int64_t kReportedJumps = 10;

// Length of an audio frame from its sample count; for example 1536 samples at 48000 Hz gives 32000
// µs. The max(1, …) keeps a zero sample rate from dividing by zero.
int64_t FrameUs(const AVFrame* f) { return int64_t(f->nb_samples) * 1000000 / std::max(1, f->sample_rate); }

} // namespace

// ---------------------------------------------------------------------------
// Input stream state

struct TSegmentPipeline::TInStream {
    AVStream* stream = nullptr;
    // Set when an output takes this stream; only mapped streams get a decoder and have their
    // packets decoded.
    bool mapped = false;
    // 0 for the video output, 1 + n for audio output n; it indexes audio_ as output - 1.
    int output = -1; // output stream index
    ff::CodecContextPtr decoder;
    // First decoded sound timestamp in µs, set only by TakeSound.
    int64_t startUs = kNoTime; // first decoded timestamp
    // ReportAudioStart logs each stream's offset once.
    bool startReported = false;
    // Sound decoded before the first picture, with its timestamps.
    std::deque<std::pair<ff::FramePtr, int64_t>> pending;
    // Sum of FrameUs over pending, kept at or below kPendingAudioUs by trimming from the front.
    int64_t pendingUs = 0;
};

// ---------------------------------------------------------------------------
// The picture stage: frame-rate conversion, scaling and MPEG-2 encoding on a
// thread of its own, so that decoding and encoding overlap. Pictures are
// handed over as references, at most kStageQueueDepth at a time. The encoder
// is opened on the stage's thread too (Call), so that the threads FFmpeg
// starts for its slices and for scaling take the stage's priority.

class TSegmentPipeline::TPictureStage {
public:
    // When threaded is false, no thread is started and Push and Call run on the caller's thread.
    // Otherwise the thread runs Run between the optional threadStart and threadEnd hooks.
    TPictureStage(TVideoEncodePath& path, bool threaded, std::function<void()> threadStart,
                  std::function<void()> threadEnd)
        : path_(path), threaded_(threaded) {
        // thread_ is assigned in the body, after every member (mutex, queue, flags) has been
        // constructed, so Run never touches an unbuilt member.
        if (threaded_) thread_ = std::thread([this, threadStart, threadEnd] {
            if (threadStart) threadStart();
            Run();
            if (threadEnd) threadEnd();
        });
    }
    // Stop lets Run empty the queue before joining, so pictures queued before destruction are
    // still encoded unless an error occurred.
    ~TPictureStage() { Stop(); }

    // The caller unrefs its frame right after this returns, so the threaded path keeps its own
    // reference made by av_frame_clone.
    void Push(const AVFrame* f, double t) {
        if (!threaded_) {
            path_.Encode(f, t);
            return;
        }
        ff::FramePtr ref(av_frame_clone(f));
        if (!ref) throw KavoriError("Out of memory");
        std::unique_lock lock(mutex_);
        // Also wakes on an error, so a failed stage cannot leave the decoding thread waiting
        // forever for room.
        notFull_.wait(lock, [&] { return queue_.size() < kStageQueueDepth || error_; });
        if (error_) std::rethrow_exception(error_);
        // An item with no task is a picture.
        queue_.push_back(TItem{std::move(ref), t, {}});
        notEmpty_.notify_one();
    }

    // Runs task on the stage's thread (after the pictures queued before it)
    // and waits for it; rethrows what it throws.
    void Call(const std::function<void()>& task) {
        if (!threaded_) {
            task();
            return;
        }
        std::unique_lock lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        // Tasks run in queue order and callsDone_ counts them, so callsDone_ reaching this ticket
        // means this task has finished. For example, the third Call waits for callsDone_ == 3.
        const uint64_t ticket = ++callsQueued_;
        queue_.push_back(TItem{nullptr, 0, task});
        notEmpty_.notify_one();
        // Shares notFull_ with Push; Run notifies all waiters after each task.
        notFull_.wait(lock, [&] { return callsDone_ >= ticket; });
        // Rethrows the task's own exception, or an earlier picture's error (after which the task
        // was skipped).
        if (error_) std::rethrow_exception(error_);
    }

    // Waits until every queued picture is encoded; rethrows the stage's error.
    void Finish() {
        // After the join, error_ is no longer written by any thread.
        Stop();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void Stop() {
        // Nothing to stop when unthreaded or already joined, so Finish followed by the destructor
        // is harmless.
        if (!threaded_ || !thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so that Run's wait predicate sees it.
            done_ = true;
            notEmpty_.notify_one();
        }
        thread_.join();
    }

    struct TItem {
        ff::FramePtr frame;
        double time = 0;
        std::function<void()> task; // instead of a picture
    };

    // Returns only once done_ is set and the queue is empty, so every item queued before Stop is
    // taken off the queue.
    void Run() {
        for (;;) {
            TItem item;
            {
                std::unique_lock lock(mutex_);
                notEmpty_.wait(lock, [&] { return !queue_.empty() || done_; });
                if (queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
                // One slot is free, which is enough for one blocked Push.
                notFull_.notify_one();
            }
            bool failed = false;
            try {
                // After a failure, items are still dequeued but not run, so the queue drains and
                // no waiter blocks. error_ is read unlocked here; only this thread writes it.
                if (!error_) {
                    if (item.task) item.task();
                    else path_.Encode(item.frame.get(), item.time);
                }
            } catch (...) {
                std::lock_guard lock(mutex_);
                error_ = std::current_exception();
                failed = true;
            }
            // Taking a picture off the queue woke one Push above; a finished
            // task wakes its Call, and an error every waiting Push and Call.
            if (item.task || failed) {
                std::lock_guard lock(mutex_);
                // Counted even when the task was skipped after an error, so its Call still returns
                // and rethrows.
                if (item.task) ++callsDone_;
                notFull_.notify_all();
            }
        }
    }

    TVideoEncodePath& path_;
    bool threaded_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<TItem> queue_;
    // Tickets handed out by Call, and tasks completed by Run.
    uint64_t callsQueued_ = 0, callsDone_ = 0;
    bool done_ = false;
    // The first failure; it is rethrown by Push, Call and Finish.
    std::exception_ptr error_;
};

// ---------------------------------------------------------------------------

TSegmentPipeline::TSegmentPipeline(TSegmentEnvironment env, TAvInputfile& input, TDvdMuxer& muxer,
                                   std::vector<TMuxStream>& streams)
    : env_(std::move(env)), input_(input), muxer_(muxer), streams_(streams) {}

// Release resets the stage first, which joins its thread before video_, which that thread encodes
// into, is closed.
TSegmentPipeline::~TSegmentPipeline() { Release(); }

// Messages are dropped when the environment has no log callback.
void TSegmentPipeline::Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
    if (env_.Log) env_.Log(severity, format, args);
}

// Logs the message as an error and returns a failed status carrying the same formatted text.
TStatus TSegmentPipeline::Fail(const std::string& format, const TLogArgs& args) {
    Log(EVT_ERROR, format, args);
    return TStatus::Failed(FormatOrRaw(format, args));
}

// Called on the picture stage's thread for video and on the reading thread for audio. The lock
// serialises writer_ and the running byte total passed to CheckOutputSize.
void TSegmentPipeline::WritePacket(TMuxPacket packet) {
    std::lock_guard lock(muxMutex_);
    muxedBytes_ += int64_t(packet.Data.size());
    writer_->Write(std::move(packet));
    if (env_.CheckOutputSize) env_.CheckOutputSize(muxedBytes_);
}

void TSegmentPipeline::Release() {
    stage_.reset();
    video_.Close();
    audio_.clear();
    in_.clear();
    writer_.reset();
}

TStatus TSegmentPipeline::Run() {
    start_ = std::chrono::steady_clock::now();
    try {
        TStatus r = Open();
        if (!r) return r;
        r = Decode();
        // Read once, so that Finish and CheckCoverage agree on whether the job was cancelled.
        const bool cancelled = env_.Cancelled && env_.Cancelled();
        // Drains the decoders only after a successful, uncancelled decode; the trailer is written
        // either way.
        const TStatus f = Finish(r.Ok() && !cancelled);
        // A failure from Decode is kept in preference to one from Finish.
        if (r) r = f;
        if (jumps_ > kReportedJumps)
            Log(EVT_WARNING, "%d timestamp discontinuities in all (the first %d are listed)",
                Args(jumps_, kReportedJumps));
        if (r && !cancelled) CheckCoverage();
        // A run that produced no picture fails even when everything else succeeded.
        if (r && video_.Pictures == 0) r = Fail("There is no image to be decoded in this multimedia file.");
        for (size_t n = 0; n < audio_.size(); ++n)
            if (audio_[n]->BridgedJumps > 0)
                Log(EVT_WARNING, "The time stamps of audio stream #%d jumped %d times; every jump was bridged",
                    Args(audioSource_[n], audio_[n]->BridgedJumps));
        for (size_t n = 0; n < audio_.size(); ++n)
            if (audio_[n]->RemixedFrames > 0)
                Log(EVT_WARNING, "Due to audio changes, %d audio frames were down/up mixed in stream #%d",
                    Args(audio_[n]->RemixedFrames, audioSource_[n]));
        // QualitySum is summed in lambda units; dividing by pictures times FF_QP2LAMBDA gives the
        // mean quantiser. The counter is guarded against zero.
        if (video_.Pictures > 0)
            Log(EVT_INFO, "Average quantization factor %.1f (smaller is better)",
                Args(double(video_.QualitySum) /
                     (double(video_.SyncOutCounter > 0 ? video_.SyncOutCounter : 1) * FF_QP2LAMBDA)));
        return r;
    } catch (const KavoriError& e) {
        return Fail("%s", Args(std::string(e.what())));
    } catch (const std::exception& e) {
        return Fail("Exception %s - %s", Args(ExceptionTypeName(e), std::string(e.what())));
    }
}

// ---------------------------------------------------------------------------
// open

void TSegmentPipeline::DescribeInput() {
    Log(EVT_INFO, "Converting \"%s\"", Args(input_.FileName()));
    Log(EVT_INFO, "%d Stream(s) found - movie duration: %s", Args(input_.StreamCount(), DurationText(input_.DurationUs())));
    for (int s = 0; s < input_.StreamCount(); ++s) Log(EVT_INFO, "Stream #%d - %s", Args(s, input_.StreamDescription(s)));
    if (input_.SampleAspectNum() > 0 && input_.SampleAspectDen() > 0 && input_.Height() > 0) {
        // Display aspect is the sample aspect times width over height; for example SAR 64/45 at
        // 720x576 gives 1.4222 × 1.25 = 1.7778.
        const double a = double(input_.SampleAspectNum()) / input_.SampleAspectDen() * input_.Width() / input_.Height();
        const TFraction f = NearestFraction(a, 100);
        Log(EVT_INFO, "Returned Aspect Ratio: %1.4f (%d:%d)", Args(a, f.Num, f.Den));
    } else if (input_.Height() > 0) {
        const double a = double(input_.Width()) / input_.Height();
        const TFraction f = NearestFraction(a, 100);
        Log(EVT_INFO, "Computed Aspect Ratio: %1.4f (%d:%d)", Args(a, f.Num, f.Den));
    }
}

TStatus TSegmentPipeline::Open() {
    DescribeInput();
    // Opening gives a demuxer context from the input; streams are created for every one of its
    // streams, mapped or not.
    format_ = FormatContext(input_);
    if (!format_) return Fail("Cannot open input file \"%s\"", Args(input_.FileName()));
    const int streamCount = int(format_->nb_streams);
    for (int s = 0; s < streamCount; ++s) {
        auto st = std::make_unique<TInStream>();
        st->stream = format_->streams[s];
        in_.push_back(std::move(st));
    }
    // Each output stream takes the first unmapped input stream of its kind
    // (a video stream that is an attached picture does not count).
    auto mapStream = [&](int out, AVMediaType type) -> int {
        for (int s = 0; s < streamCount; ++s) {
            auto& st = *in_[size_t(s)];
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
    // Video is mapped first to output 0, then audio outputs 1..AudioOutputs in order. Each takes a
    // different stream, since a mapped stream is skipped.
    videoSource_ = mapStream(0, AVMEDIA_TYPE_VIDEO);
    for (int n = 0; n < env_.AudioOutputs; ++n) audioSource_.push_back(mapStream(1 + n, AVMEDIA_TYPE_AUDIO));

    // Must come before OpenVideo, which opens the encoder through stage_->Call.
    StartPictureStage();
    TStatus r = OpenVideo();
    if (r) r = OpenAudio();
    if (r) r = OpenDecoders();
    if (!r) return r;
    // Written after OpenAudio has filled in the Channels and SampleRate of streams_.
    if (TStatus header = muxer_.WriteHeader(streams_); !header)
        return Fail("Could not write header for output file: %s", Args(header.Cause()));
    writer_ = std::make_unique<TInterleavedWriter>(muxer_, int(streams_.size()));
    // One picture period in µs; for example 25 fps gives 40000 and the pulldown rate 24000/1001
    // gives 41708. 40000 is used when no video encoder is open.
    const int64_t frameUs =
        video_.IsOpen() ? int64_t(std::llround(1e6 / av_q2d(video_.Encoder()->framerate))) : 40000;
    time_ = std::make_unique<TTimestampNormaliser>(streamCount, frameUs);
    const double rate = input_.FrameRate();
    // In seconds. At 25 fps, 4/25 = 0.16, so the 2.0 floor applies; the four-period term only wins
    // below 2 fps.
    coverGap_ = std::max(kPictureGap, rate > 0 ? 4 / rate : 0.16);
    frame_ = ff::MakeFrame();
    filtered_ = ff::MakeFrame();
    return {};
}

namespace {

// Relative tolerance of 1e-4, tight enough to tell 23.976 from 24 (0.1% apart).
bool NearRate(AVRational r, double wanted) {
    return r.num > 0 && r.den > 0 && std::fabs(av_q2d(r) - wanted) < wanted * 1e-4;
}

} // namespace

// True only for an output of 2997/100 fps, a source that is progressive or has unknown field
// order, and a base rate of 24000/1001 or 24 matched by the average rate.
bool IsFilmForNtsc(const TVideoEncoderSettings& v, const AVStream* vs) {
    if (!vs || v.RateNum != 2997 || v.RateDen != 100) return false;
    const AVFieldOrder order = vs->codecpar->field_order;
    if (order != AV_FIELD_PROGRESSIVE && order != AV_FIELD_UNKNOWN) return false;
    // A constant rate: the stream's base rate and its average agree.
    for (const double film : {24000.0 / 1001.0, 24.0}) {
        if (!NearRate(vs->r_frame_rate, film)) continue;
        const AVRational avg = vs->avg_frame_rate;
        // An unset average rate counts as agreeing with the base rate.
        if (avg.num <= 0 || avg.den <= 0 || NearRate(avg, film)) return true;
    }
    return false;
}

int FilmGopSize(int ntscGopSize) {
    // The longest group of film pictures that shows no more fields than a
    // group of `ntscGopSize` frames, whichever field of the cadence it starts on.
    const int64_t fields = 2 * int64_t(ntscGopSize);
    int n = std::max(1, ntscGopSize);
    // Checks n pictures counted from the cadence's first picture and from its second, shrinking n
    // from ntscGopSize until both fit; the result is never below 1.
    while (n > 1 && std::max(PulldownFieldsBefore(n), PulldownFieldsBefore(n + 1) - PulldownFieldsBefore(1)) > fields)
        --n;
    return n;
}

TStatus TSegmentPipeline::OpenVideo() {
    // Without a video source, no encoder is opened and Open falls back to a 40000 µs picture
    // period.
    if (videoSource_ < 0) return {};
    const AVStream* vs = in_[size_t(videoSource_)]->stream;
    const TVideoEncoderSettings& v = env_.Video;
    bars_ = ComputeBars(env_.FrameAspect, input_.DisplayAspect(), v.Width, v.Height);
    TVideoPathSetup vp;
    vp.Encoder = v;
    vp.FrameAspect = env_.FrameAspect;
    vp.Bars = bars_;
    // The pictures reach the picture path upright (TPictureFilter).
    rotation_ = StreamRotation(vs);
    // A quarter turn swaps the dimensions; for example a stored 1920x1080 stream at 90° reaches
    // the path as 1080 wide and 1920 high.
    const bool quarter = rotation_ == 90 || rotation_ == 270;
    vp.InWidth = quarter ? vs->codecpar->height : vs->codecpar->width;
    vp.InHeight = quarter ? vs->codecpar->width : vs->codecpar->height;
    vp.Preview = env_.PreviewEnabled && env_.PreviewEnabled();
    vp.Threads = env_.Threads;
    vp.KeyTimesDays = env_.ChapterDays;
    vp.Pulldown = IsFilmForNtsc(v, vs);
    // Film is encoded at 24000/1001 with a GOP length from FilmGopSize and B frames matched to
    // that length.
    if (vp.Pulldown) {
        vp.Encoder.RateNum = 24000;
        vp.Encoder.RateDen = 1001;
        vp.Encoder.GopSize = FilmGopSize(v.GopSize);
        vp.Encoder.MaxBFrames = DvdBFrames(vp.Encoder.GopSize);
        Log(EVT_INFO, "Film source: stored at 23.976 fps with pulldown");
    }
    // The muxer is told in both cases, so a previous title's setting does not carry over.
    muxer_.SetPulldown(vp.Pulldown);
    if (env_.PreviewInit) {
        const TFraction a = NearestFraction(env_.FrameAspect, 1000);
        env_.PreviewInit(v.Width, v.Height, 30, a.Num, a.Den);
    }
    TStatus opened;
    // opened is written on the stage's thread; Call waits for the task, and its mutex orders that
    // write before the read that follows.
    stage_->Call([&] { opened = video_.Open(vp); });
    if (TStatus r = EncoderOpened(0, opened, video_.Encoder()); !r) return r;

    // The picture side: packets to the multiplexer, progress and status per picture.
    const AVRational tb = video_.TimeBase();
    // One encoder time-base tick rescaled to kMuxTimeBase, passed to ToMuxPacket for the
    // non-pulldown case.
    const int64_t frameTicks = av_rescale_q(1, tb, kMuxTimeBase);
    if (vp.Pulldown) {
        // Picture numbers become the times of the pictures' first fields.
        video_.OnPacket = [this](AVPacket* pkt) {
            TMuxPacket p = ToMuxPacket(pkt, 0, AVRational{1, 1}, 0);
            if (pkt->pts != AV_NOPTS_VALUE) {
                p.Pts = PulldownTicks(pkt->pts);
                p.Duration = PulldownTicks(pkt->pts + 1) - p.Pts;
            }
            if (pkt->dts != AV_NOPTS_VALUE) p.Dts = PulldownTicks(pkt->dts);
            WritePacket(std::move(p));
        };
    } else {
        video_.OnPacket = [this, tb, frameTicks](AVPacket* pkt) { WritePacket(ToMuxPacket(pkt, 0, tb, frameTicks)); };
    }
    video_.OnLog = [this](TSeverity s, const std::string& f, const TLogArgs& a) { Log(s, f, a); };
    video_.Cancelled = env_.Cancelled;
    video_.OnPreviewFrame = [this](const uint8_t* bgra, int64_t counter) {
        if (env_.PreviewFrame) env_.PreviewFrame(bgra, counter);
    };
    const double rateNum = video_.Encoder()->framerate.num;
    const double rateDen = video_.Encoder()->framerate.den;
    // Runs on the stage's thread for each encoded picture; framesOut_ is read there and in the
    // audio channel-change log on the reading thread.
    video_.OnPicture = [this, rateNum, rateDen] {
        video_.Preview = env_.PreviewEnabled && env_.PreviewEnabled();
        framesOut_ = video_.FrameNumber;
        if (!env_.Status) return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
        const double rate = elapsed > 0 ? double(video_.FrameNumber) * 1000.0 / double(elapsed) : 0.0;
        // Speed relative to real time; for example encoding 50 fps for a 25/1 output gives 2.00x.
        const double speed = rate * rateDen / rateNum;
        const double kbits = video_.AverageBitRate(0.01) / 1000;
        env_.Status("Encoding frame %d - %.1f fps (%.2fx) - average video bitrate %4.1f kbits/s",
                    Args(video_.FrameNumber, rate, speed, kbits));
    };
    return {};
}

TStatus TSegmentPipeline::EncoderOpened(int stream, const TStatus& opened, AVCodecContext* encoder) {
    if (!opened) return Fail("%s", Args(opened.Cause()));
    // avcodec_string truncates its text to the buffer.
    char desc[1024];
    avcodec_string(desc, sizeof desc, encoder, 1);
    Log(EVT_INFO, "Output Stream#%d - %s", Args(stream, std::string(desc)));
    return {};
}

TStatus TSegmentPipeline::OpenAudio() {
    for (int n = 0; n < env_.AudioOutputs; ++n) {
        // Every output gets a path, opened only when it has a source, so audio_[n] always matches
        // output 1 + n and audioSource_[n].
        auto path = std::make_unique<TAudioEncodePath>();
        const int src = audioSource_[size_t(n)];
        if (src >= 0) {
            const AVCodecParameters* par = in_[size_t(src)]->stream->codecpar;
            // Unknown channel counts default to 2 and unknown sample rates to 48000.
            const int inChannels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 2;
            const int inRate = par->sample_rate > 0 ? par->sample_rate : 48000;
            const TAudioDecision d = DecideAudio(inChannels, inRate, par->codec_id == AV_CODEC_ID_AC3);
            TAudioPathSetup as;
            as.DeclaredChannels = inChannels;
            as.OutChannels = d.Channels;
            as.OutSampleRate = d.SampleRate;
            as.BitRate = d.BitRate;
            as.OutputStream = 1 + n;
            const TStatus opened = path->Open(as);
            if (TStatus r = EncoderOpened(1 + n, opened, path->Encoder()); !r) return r;
            streams_[size_t(1 + n)].Channels = d.Channels;
            streams_[size_t(1 + n)].SampleRate = d.SampleRate;
            path->OnChannelChange = [this, src](int was, int now) {
                Log(EVT_ERROR, "Frame #%d: Audio stream #%d has changed of number of channels. Was %d - Now %d",
                    Args(int64_t(framesOut_), src, was, now));
            };
            const int outIndex = 1 + n;
            path->OnPacket = [this, outIndex](AVPacket* pkt) {
                // Audio packets are timed in 1/48000 units; 1536 × 90000 / 48000 = 2880 is passed
                // as the packet duration.
                WritePacket(ToMuxPacket(pkt, outIndex, AVRational{1, 48000}, 1536 * 90000 / 48000));
            };
        }
        audio_.push_back(std::move(path));
    }
    return {};
}

TStatus TSegmentPipeline::OpenDecoders() {
    for (size_t s = 0; s < in_.size(); ++s) {
        auto& st = *in_[s];
        // Unmapped streams get no decoder; DecodePacket and Decode skip them.
        if (!st.mapped) continue;
        const AVCodec* codec = avcodec_find_decoder(st.stream->codecpar->codec_id);
        if (!codec)
            return Fail("Unsupported decoder (id=%d) for input stream #%d.%d",
                        Args(int(st.stream->codecpar->codec_id), 0, int(s)));
        st.decoder = ff::MakeCodecContext(codec);
        if (const int r = avcodec_parameters_to_context(st.decoder.get(), st.stream->codecpar); r < 0)
            return Fail("Error while opening decoder for stream #%d.%d: %s", Args(0, int(s), ff::ErrorText(r)));
        // Decoded frame times then stay in the stream's time base, which FrameTimeUs rescales
        // from.
        st.decoder->pkt_timebase = st.stream->time_base;
        if (codec->type == AVMEDIA_TYPE_VIDEO) {
            const AVCodecParameters* par = st.stream->codecpar;
            TDecodeLoad load;
            load.CodecId = int(par->codec_id);
            load.Width = par->width;
            load.Height = par->height;
            // The average rate is preferred; the base rate is used when the average is unset.
            const AVRational fr = st.stream->avg_frame_rate.num > 0 ? st.stream->avg_frame_rate : st.stream->r_frame_rate;
            load.FrameRate = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0;
            // Interlaced only when the field order is known and not progressive.
            load.Interlaced = par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE;
            const int threads = DecoderThreadsFor(load, env_.Video.Width, env_.Video.Height,
                                                  double(env_.Video.RateNum) / std::max(1, env_.Video.RateDen),
                                                  env_.Threads);
            st.decoder->thread_count = threads;
            st.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            Log(EVT_INFO, "Video decoder threads: %d", Args(threads));
        } else {
            st.decoder->thread_count = 1;
        }
        if (TStatus opened = ff::OpenCodec(st.decoder.get(), codec); !opened)
            return Fail("Error while opening decoder for stream #%d.%d: %s", Args(0, int(s), opened.Cause()));
    }
    return {};
}

void TSegmentPipeline::StartPictureStage() {
    // Threaded only when more than one thread is allowed.
    stage_ = std::make_unique<TPictureStage>(video_, env_.Threads > 1, env_.ThreadStart, env_.ThreadEnd);
}

// ---------------------------------------------------------------------------
// decode and time

int64_t TSegmentPipeline::FrameTimeUs(const TInStream& st, const AVFrame* f) const {
    // best_effort_timestamp is tried first, then pts; with neither, the result is kNoTime.
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return kNoTime;
    return av_rescale_q(ts, st.stream->time_base, kMicroseconds);
}

void TSegmentPipeline::ReportAudioStart(int stream, TInStream& st) {
    // Waits until both this stream's start and the video start are known.
    if (st.startReported || st.startUs == kNoTime || !time_->VideoStarted()) return;
    st.startReported = true;
    // Example: sound starting at 1,200,000 µs against video at 1,000,000 µs is logged as 200 ms
    // late.
    const int64_t d = st.startUs - time_->VideoStartUs();
    if (d > 0) Log(EVT_INFO, "Audio stream #%d is %d ms late", Args(stream, d / 1000));
    else if (d < 0) Log(EVT_INFO, "Audio stream #%d is %d ms early", Args(stream, -d / 1000));
}

void TSegmentPipeline::TakeSound(int stream, TInStream& st, const AVFrame* f, int64_t us) {
    // Output 1 + n is audio_[n].
    TAudioEncodePath& path = *audio_[size_t(st.output - 1)];
    if (st.startUs == kNoTime && us != kNoTime) st.startUs = us;
    if (!time_->VideoStarted()) {
        // Sound waits for the first picture, which sets the time origin
        // (at most kPendingAudioUs of it).
        ff::FramePtr ref(av_frame_clone(f));
        if (!ref) throw KavoriError("Out of memory");
        st.pendingUs += FrameUs(f);
        st.pending.emplace_back(std::move(ref), us);
        // Dropping from the front keeps the latest 20 s; with 32 ms frames that is about 625
        // frames.
        while (st.pendingUs > kPendingAudioUs && !st.pending.empty()) {
            st.pendingUs -= FrameUs(st.pending.front().first.get());
            st.pending.pop_front();
        }
        return;
    }
    ReportAudioStart(stream, st);
    // Untimed sound before the path has started is placed at the video start; later untimed frames
    // pass kNoTime to AudioPosition.
    const int64_t at = us == kNoTime && !path.Started() ? time_->VideoStartUs() : us;
    path.Push(f, time_->AudioPosition(at));
}

void TSegmentPipeline::TakePicture(TInStream& st, const AVFrame* f) {
    // The filter is built from the first picture, because that picture's interlaced flag decides
    // whether to deinterlace.
    if (!filter_) {
        // Interlaced when the container says so or the first picture is.
        const AVFieldOrder order = st.stream->codecpar->field_order;
        const bool interlaced = (order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE) || f->interlaced_frame;
        filter_ = std::make_unique<TPictureFilter>(rotation_, interlaced, st.stream->time_base);
        if (interlaced) Log(EVT_INFO, "Interlaced video: the pictures are deinterlaced");
    }
    if (!filter_->Active()) {
        TakeUprightPicture(f);
        return;
    }
    filter_->Push(f);
    // One push may yield zero, one or several pictures.
    while (filter_->Pull(filtered_.get())) {
        TakeUprightPicture(filtered_.get());
        av_frame_unref(filtered_.get());
    }
}

void TSegmentPipeline::TakeUprightPicture(const AVFrame* f) {
    // Read before time_->Picture, which makes the video start.
    const bool first = !time_->VideoStarted();
    const double t = time_->Picture(FrameTimeUs(*in_[size_t(videoSource_)], f));
    // The time the pictures cover: a hole in them (a damaged stretch the
    // demuxer skipped) counts only up to a few picture periods.
    if (!first && t > lastPicture_) covered_ += std::min(t - lastPicture_, coverGap_);
    if (first || t > lastPicture_) lastPicture_ = t;
    if (first) {
        // The first picture sets the title's time origin; sound that came
        // before it is lined up against it now.
        for (size_t a = 0; a < in_.size(); ++a) {
            auto& as = *in_[a];
            if (as.output < 1) continue;
            while (!as.pending.empty()) {
                // Pending frames keep their timestamps; untimed ones are placed at the video
                // start.
                auto [pf, pus] = std::move(as.pending.front());
                as.pending.pop_front();
                ReportAudioStart(int(a), as);
                audio_[size_t(as.output - 1)]->Push(pf.get(),
                                                    time_->AudioPosition(pus == kNoTime ? time_->VideoStartUs() : pus));
            }
            // Cleared for every audio stream, including those that had nothing pending.
            as.pendingUs = 0;
        }
    }
    if (env_.ReaderPosition) env_.ReaderPosition(input_.ReaderPosition());
    // May block until the stage has room, which keeps decoding at most kStageQueueDepth pictures
    // ahead of encoding.
    stage_->Push(f, t);
}

// Decodes one packet (or drains with none) of input stream s.
TStatus TSegmentPipeline::DecodePacket(int s, AVPacket* pkt) {
    auto& st = *in_[size_t(s)];
    if (!st.decoder) return {};
    const bool isVideo = st.decoder->codec_type == AVMEDIA_TYPE_VIDEO;
    int r = avcodec_send_packet(st.decoder.get(), pkt);
    TStatus result;
    if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) {
        if (!isVideo && pkt) {
            // A sound packet that does not decode becomes silence of its duration.
            const double fromMs =
                pkt->pts == AV_NOPTS_VALUE ? 0.0 : av_q2d(st.stream->time_base) * double(pkt->pts) * 1000.0;
            const double durMs = av_q2d(st.stream->time_base) * double(pkt->duration) * 1000.0;
            Log(EVT_WARNING, "Audio decoder: Invalid audio from %.3f mS - duration %.3f mS", Args(fromMs, durMs));
            // durMs × 48 is the sample count at 48 kHz; for example 32 ms gives 1536 samples.
            // Before the first picture nothing is pushed.
            if (time_->VideoStarted()) audio_[size_t(st.output - 1)]->PushSilence(int64_t(durMs * 48));
            return {};
        }
        // The failure is returned, but the receive loop still takes frames the decoder already
        // holds.
        result = TStatus::Failed(ff::ErrorText(r));
    }
    for (;;) {
        r = avcodec_receive_frame(st.decoder.get(), frame_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            result = TStatus::Failed(ff::ErrorText(r));
            // Sound keeps receiving after an error; video stops at its first one.
            if (!isVideo) continue;
            break;
        }
        if (isVideo) TakePicture(st, frame_.get());
        else TakeSound(s, st, frame_.get(), FrameTimeUs(st, frame_.get()));
        av_frame_unref(frame_.get());
    }
    return result;
}

TStatus TSegmentPipeline::Decode() {
    ff::PacketPtr pkt = ff::MakePacket();
    const int streamCount = int(in_.size());
    // Cancellation is checked before and after the pause wait, so cancelling during a pause ends
    // the loop at once.
    while (!(env_.Cancelled && env_.Cancelled())) {
        if (env_.WaitWhilePaused) env_.WaitWhilePaused();
        if (env_.Cancelled && env_.Cancelled()) break;
        if (!input_.ReadPacket(pkt.get())) {
            // The end of the file ends the title normally; EAGAIN is retried.
            if (input_.AtEnd) break;
            const int err = input_.LastResult();
            if (err == AVERROR(EAGAIN)) continue;
            // Only the end of the file ends a title: anything else fails the
            // segment, with its cause.
            return Fail("Cannot read \"%s\" at byte %d: %s",
                        Args(input_.FileName(), input_.ReaderPosition(), ff::ErrorText(err)));
        }
        const int s = pkt->stream_index;
        // Packets of unmapped or unknown streams are dropped without being decoded.
        if (s < 0 || s >= streamCount || !in_[size_t(s)]->mapped) {
            av_packet_unref(pkt.get());
            continue;
        }
        auto& st = *in_[size_t(s)];
        const AVRational tb = st.stream->time_base;
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        // The normaliser takes the packet time and duration in µs and reports any jump and the
        // correction to apply.
        const auto t = time_->Packet(s, ts == AV_NOPTS_VALUE ? kNoTime : av_rescale_q(ts, tb, kMicroseconds),
                                     pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, kMicroseconds) : 0);
        // A damaged stream may jump on every packet: the first jumps are
        // named, the rest counted.
        if (t.Jumped && ++jumps_ <= kReportedJumps)
            Log(EVT_WARNING, "Timestamp discontinuity %d, new offset= %d", Args(t.JumpUs, t.OffsetUs));
        if (t.CorrectionUs != 0) {
            // The correction is shifted into the stream's time base and applied to pts and dts, so
            // the decoded frames carry corrected times.
            const int64_t shift = av_rescale_q(t.CorrectionUs, kMicroseconds, tb);
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
        }
        // Decoding errors are logged and the loop goes on.
        if (TStatus decoded = DecodePacket(s, pkt.get()); !decoded)
            Log(EVT_WARNING, "Error while decoding stream #%d.%d: %s", Args(0, s, decoded.Cause()));
        av_packet_unref(pkt.get());
    }
    // Success on both end and cancel; Run checks cancellation itself.
    return {};
}

void TSegmentPipeline::CheckCoverage() {
    // A file cut short (a download that stopped) or damaged over a stretch
    // still gives a title of what could be read; the user is told how much.
    if (!time_->VideoStarted() || videoSource_ < 0) return;
    // A duration estimated from the bitrate is not compared.
    if (format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return; // a guess, not a measure
    int64_t expected = input_.DurationUs();
    // A duration measured over the timestamps (transport and program
    // streams) includes the clock's jumps, which the title leaves out; a
    // duration the container declares does not.
    if (format_->duration_estimation_method == AVFMT_DURATION_FROM_PTS && time_->CorrectionUs() < 0)
        expected += time_->CorrectionUs();
    const double rate = input_.FrameRate();
    const int64_t frameUs = rate > 0 ? int64_t(1e6 / rate) : 40000;
    // Adds one period for the last picture's own length; for example 59.96 s covered at 25 fps
    // gives 60.0 s.
    const int64_t reached = int64_t(covered_ * 1e6) + frameUs;
    const int64_t missing = expected - reached;
    // Example: 600 s expected and 560 s reached leaves 40 s missing, above both 1 s and 30 s (5%),
    // so a warning is given. At 580 s reached, 20 s missing stays silent.
    if (expected <= 0 || missing <= kShortInputUs || double(missing) <= double(expected) * kShortInputShare) return;
    const std::string text =
        FormatOrRaw("Input ended at %s of %s: the file may be damaged or incomplete (\"%s\")",
                    Args(DurationText(std::max<int64_t>(0, reached)), DurationText(expected), input_.FileName()));
    Log(EVT_WARNING, "%s", Args(text));
    if (env_.InputWarning) env_.InputWarning(text);
}

// ---------------------------------------------------------------------------
// encode (drain) and mux (trailer)

TStatus TSegmentPipeline::Finish(bool drain) {
    try {
        // The decoders are drained (not after a cancel or an error); sound
        // that never met a picture is dropped with its stream.
        if (drain) {
            for (size_t s = 0; s < in_.size(); ++s)
                if (in_[s]->decoder) (void)DecodePacket(int(s), nullptr);  // the end: nothing left to skip
            if (filter_ && filter_->Active()) {
                // The null push makes the filter give out the pictures it still holds.
                filter_->Push(nullptr);
                while (filter_->Pull(filtered_.get())) {
                    TakeUprightPicture(filtered_.get());
                    av_frame_unref(filtered_.get());
                }
            }
        }
        // Waits for every queued picture and rethrows a stage error. It comes before video_.Flush,
        // which then runs with the stage's thread joined.
        stage_->Finish();
        video_.Flush();
        for (auto& a : audio_)
            if (a->IsOpen()) a->Flush();
        {
            // Held under the same lock as WritePacket, and done after every encoder has been
            // flushed.
            std::lock_guard lock(muxMutex_);
            writer_->Flush();
        }
        // The trailer is written after the writer has given out all it held.
        muxer_.WriteTrailer();
    } catch (const KavoriError& e) {
        return Fail("%s", Args(std::string(e.what())));
    } catch (const std::exception& e) {
        return Fail("Exception %s - %s", Args(ExceptionTypeName(e), std::string(e.what())));
    }
    return {};
}

} // namespace kavori
