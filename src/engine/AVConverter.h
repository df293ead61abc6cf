#pragma once
// The converter: turns the titles of a conversion request into DVD titles on
// a worker thread. For every title it makes the output decisions (standard,
// screen shape, bars, encoder settings), renders the subtitle channels into
// the title's subpicture FIFO, decodes the input, re-encodes pictures to
// MPEG-2 and sound to AC-3 and feeds the DVD multiplexer, which writes the
// title's VOB files. After the last title it builds the title menu and has
// the IFO files written.
//
// A job is one TConversionRequest, a plain value (titles with their files,
// chapters, audio languages and delays, subtitle channels and fonts; output
// and rate options), handed to Start (worker thread) or Run (calling
// thread). While it runs, any thread may read Snapshot(); the owner thread
// gets three edge events through the Poster: OnStarted, OnSegmentStarted and
// OnFinished (always the last one of a job, with the first error's text).
// Log messages (OnLogMessage) come from the worker threads. The finer events
// OnStatus and the preview events are raised on the worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dvd/subpicture/SubFifo.h"
#include "engine/AvInputfile.h"
#include "engine/OutputDecisions.h"
#include "engine/ProgressCounter.h"
#include "support/LogEvent.h"
#include "support/Status.h"
#include "support/Poster.h"
#include "support/Progress.h"
#include "support/ThreadPriority.h"

namespace kavori {

class TVobuCollection;

// The settings a conversion reads, filled by the conversion job from the
// program's settings (names follow the settings).
struct TConverterSettings {
    int TvFmt_Video_Standard = kStandardAutomatic; // 0 automatic, 1 PAL, 2 NTSC
    int TvFmt_TV_Screen = kScreenAutomatic;        // 0 automatic, 1 4:3, 2 16:9
    int64_t Enc_min_bitrate = 0;                   // bit/s, the job's minimum
    int64_t Enc_max_bitrate = 9100000;             // bit/s, the job's maximum
    int64_t VideoBitrate = 6000000;                // bit/s, computed by the job
    int64_t TargetSize = int64_t(4300) * 1048576;  // bytes (Enc_target_size megabytes)
    bool Gen_AddOriginalFilesToDvd = false;        // the job's add-originals flag
    std::string OutputFolder;                      // the job's VIDEO_TS folder
    std::string MenuBackgroundPath;                // program folder + "menubg.jpg"
    // Threads of the decoder, of the MPEG-2 encoder's slices and of the
    // scaler (1 runs the picture side on the worker itself). 0: one per core.
    int EncoderThreads = 0;
};

// One subtitle channel of a segment, as the conversion reads it.
struct TSubtitleChannel {
    std::string FileName; // SRT file
    std::string Language; // two-letter code
    TSubtitleFont Font;
    int CodePage = 1252;
};

// One title of a request: an input file and what goes with it.
struct TTitleRequest {
    std::string File;                         // the input (a split recording by its first file)
    std::string Name;                         // the menu's button text; empty: the file name without extension
    double Duration = 0;                      // days, as probed when the file was added
    int64_t AudioBytes = 0;                   // the job's estimate of the title's sound
    // Bytes of the input (every file of a split recording) as measured when
    // the file was added; absent: measured when the totals are taken.
    std::optional<int64_t> SourceBytes;
    std::vector<double> Chapters;             // positions in days
    std::vector<std::string> AudioLanguages;  // two-letter code of the k-th audio stream
    std::vector<int64_t> AudioDelays;         // 90 kHz ticks, k-th audio stream
    std::vector<TSubtitleChannel> Subtitles;
    std::optional<TSubtitleFont> CanvasFont;  // the subtitle canvas' font (FIFO default when absent)
    std::optional<double> SubtitlePosition;   // vertical position of subtitles, 0..1
};

struct TConversionRequest {
    TConverterSettings Settings;
    std::vector<TTitleRequest> Titles;
};

// What the request adds up to, before anything is opened.
struct TRequestTotals {
    int64_t AudioBytes = 0;   // sum of the titles' estimates
    int64_t SourceBytes = 0;  // bytes of the input files (every file of a split recording)
    double Duration = 0;      // days
};

// The job's progress, a copy taken under the converter's lock.
struct TConverterProgress {
    bool Busy = false;
    bool Paused = false;
    int Segment = -1;           // title being converted, -1 before the first
    int SegmentCount = 0;
    int64_t TotalBytes = 0;     // the input files' bytes
    int64_t DoneBytes = 0;      // finished titles + the reader's highest position in the current one
    int Position = 0;           // ProgressPosition(DoneBytes, TotalBytes), 0..kProgressMax
    std::string Status;         // the latest status line ("Encoding frame ...")
    int64_t DuplicatedFrames = 0;
    int64_t DroppedFrames = 0;
};

// round(done / total * kProgressMax), clamped to 0..kProgressMax; 0 while
// the total is unknown.
int ProgressPosition(int64_t doneBytes, int64_t totalBytes);

// Conversion priorities, 0 (idle) to 6 (time critical).
// TThreadPriority (tpIdle .. tpTimeCritical) comes from support/ThreadPriority.h.

// Nice value of a priority: idle 19, lowest 15, below normal 10, normal 0,
// higher -5, highest -10, time critical -15.
int NiceValueOf(int priority);

class TAVConverter {
public:
    using TNotifyEvent = std::function<void(TAVConverter* sender)>;
    using TPoster = kavori::TPoster;

    TAVConverter();
    // Cancels a running job and waits for the worker.
    ~TAVConverter();
    TAVConverter(const TAVConverter&) = delete;
    TAVConverter& operator=(const TAVConverter&) = delete;

    // Whether pictures are converted for OnPreviewFrame (may change while running).
    std::atomic<bool> PreviewEnabled{false};

    // --- planning (any thread) ---
    // Opens no file for titles that carry their size.
    static TRequestTotals Totals(const TConversionRequest& request);
    // Size of an input file on disk (every file of a split recording); 0
    // when it cannot be opened.
    static int64_t SourceBytesOf(const std::string& file);
    // Target size - audio bytes - (source bytes when adding originals), at least 0.
    static int64_t VideoBudget(const TConverterSettings& settings, const TRequestTotals& totals);
    // The size the job plans for its titles: the target size (less the
    // source bytes when adding originals), or what the video bit rate and the
    // sound estimates give over the titles' durations when that is more (a
    // minimum rate that does not fit the target).
    static int64_t PlannedBytes(const TConversionRequest& request, const TRequestTotals& totals);
    // Output beyond this stops the job: the plan and a clear margin (a tenth
    // of it and kOutputMarginBytes) for the rate control and the format's
    // overhead.
    static constexpr int64_t kOutputMarginBytes = int64_t(4) * 1048576;
    static int64_t OutputLimit(int64_t plannedBytes);

    // --- running ---
    // Starts the job on the worker. False, leaving the running job alone,
    // while a job runs: the converter counts as busy from this call on.
    bool Start(TConversionRequest request);
    // Runs the job on the calling thread (its events too, unless a Poster
    // is set); returns its result. False at once while a job runs.
    bool Run(TConversionRequest request);
    // Sets the cancel flag and resumes a paused worker.
    void Cancel();
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // Stores the priority and applies it to the worker threads (nice values).
    void SetPriority(int priority);
    int Priority() const { return priority_; }
    // From Start (or Run) until the job has ended.
    bool Busy() const { return busy_; }
    bool Cancelled() const { return cancel_; }
    // True when the last job succeeded (every title, menu and IFO files).
    bool Result() const { return result_; }
    // The first error the last job logged (its cause), empty when none.
    std::string ErrorText() const;
    // Waits until the worker has ended.
    void WaitForWorker();
    // Any thread.
    TConverterProgress Snapshot() const;

    // Job statistics (whole job).
    int64_t DuplicatedFrames() const { return duplicated_; }
    int64_t DroppedFrames() const { return dropped_; }
    // Warnings about the inputs, one line each as logged, for the job's
    // summary: inputs that ended well before their probed duration, audio
    // tracks beyond what a title holds, subtitle files that gave nothing.
    // Read after the job.
    const std::vector<std::string>& InputWarnings() const { return inputWarnings_; }
    // How many of them are inputs that ended early.
    int ShortInputCount() const { return shortInputs_; }

    // --- events ---
    TLogMessageEvent OnLogMessage;
    std::function<void(std::string& text)> OnTranslate;
    // Edge events, on the owner thread through the Poster (without a Poster,
    // on the thread that runs the job). OnFinished is the last event of a
    // job; Busy() is already false when it runs.
    std::function<void()> OnStarted;
    std::function<void(int segment)> OnSegmentStarted;
    std::function<void(bool success, const std::string& errorText)> OnFinished;
    // Worker-thread events (progress itself is read through Snapshot()).
    // OnStatus follows every encoded picture ("Encoding frame ...").
    std::function<void(TAVConverter* sender, const std::string& text)> OnStatus =
        [](TAVConverter*, const std::string&) {};
    std::function<void(TAVConverter* sender, int width, int height, int rate, int aspectNum, int aspectDen)>
        OnPreviewInit;
    // 32-bit BGRA picture of the encoder's size and the output picture counter.
    std::function<void(TAVConverter* sender, const uint8_t* bgra, int64_t counter)> OnPreviewFrame;
    // Hands the edge events to the owning thread (see support/Poster.h).
    TPoster Poster;

    struct TSegmentRun; // per-segment FFmpeg state (AVConverter.cpp)

private:
    void Log(TSeverity level, const std::string& format, const TLogArgs& args = {});
    void Status(const std::string& format, const TLogArgs& args);
    void PostToOwner(std::function<void()> call);
    void Prepare(TConversionRequest request);
    // The job on the worker: begin, convert every title, write the menu and
    // the IFOs, finish. A title's stages: its screen and standard, its encoder
    // settings, its output, the conversion, its files closed.
    void RunJob();
    void BeginJob();
    bool ConvertTitles();
    bool ConvertTitle(int segment);
    void DecideTitleFormat(int segment, const TAvInputfile& input, TVobuCollection& collection);
    void SetTitleEncoder(const TAvInputfile& input);
    TStatus CloseTitleFiles(TSegmentRun& run);
    void Reset();
    void ConverterDefaults();
    bool OpenOutput(TSegmentRun& run, int titleNumber, TVobuCollection& collection);
    void HandOffSubtitles(int segment, TVobuCollection& collection);
    struct TFrameCounts {
        int64_t Duplicated = 0;
        int64_t Dropped = 0;
    };
    TStatus ConvertSegment(int segment, TSegmentRun& run, TFrameCounts& counts);
    void WaitWhilePaused();
    void ApplyNice(int nice);
    int JobNice() const; // the worker thread's nice value
    void FinishJob(bool success);
    void WriteMenuAndStructure();

    int SegmentCount() const { return int(inputs_.size()); }

    // The running job, built from the request on the worker.
    TConverterSettings Settings;
    std::vector<std::string> Titles;
    std::vector<std::unique_ptr<TAvInputfile>> inputs_;
    std::vector<std::unique_ptr<TVobuCollection>> collections_;
    std::vector<std::vector<TSubtitleChannel>> subtitles_;
    TConversionRequest request_;

    std::atomic<int64_t> sourceBytes_{0};
    int64_t plannedBytes_ = 0;     // PlannedBytes of the running job
    int64_t writtenTitleBytes_ = 0; // VOB bytes of the titles finished so far

    // Decisions.
    bool pal_ = true;
    double frameAspect_ = 4.0 / 3.0;
    TBars bars_;
    std::string standardName_ = "pal";
    TVideoEncoderSettings video_;

    // Progress.
    TProgressCounter progress_;
    std::atomic<int> segmentCount_{0};
    mutable std::mutex textMutex_;
    std::string statusText_;
    std::string firstError_;

    // Job statistics.
    std::atomic<int64_t> duplicated_{0};
    std::atomic<int64_t> dropped_{0};
    std::vector<std::string> inputWarnings_;
    int shortInputs_ = 0;

    std::atomic<bool> busy_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> result_{false};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> priority_{tpNormal};
    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
    std::thread worker_;
    std::mutex tidMutex_;
    std::vector<int> workerTids_;  // kernel thread ids of the worker threads (for the nice values)
    std::vector<int> pictureTids_; // of the picture threads (a few steps lower)
};

} // namespace kavori
