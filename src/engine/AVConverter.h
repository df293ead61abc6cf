#pragma once
// The converter: turns the segments of a conversion job into DVD titles on a
// worker thread. For every segment it makes the output decisions (standard,
// screen shape, bars, encoder settings), renders the subtitle channels into
// the title's subpicture FIFO, decodes the input, re-encodes pictures to
// MPEG-2 and sound to AC-3 and feeds the DVD multiplexer, which writes the
// title's VOB files. After the last segment it builds the title menu and has
// the IFO files written.
//
// The conversion job (app/) fills it on the user-interface thread: Reset,
// AddInputFile per segment, chapters / languages / subtitles into each
// segment's collection and subtitle list, the Settings values, the event
// handlers; then Start. Events other than OnStart and OnFinish are raised on
// worker threads; OnStart and OnFinish run on the owning thread through the
// Poster (a synchronised call: the worker waits), or directly without one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dvd/subpicture/SubFifo.h"
#include "engine/AvInputfile.h"
#include "engine/OutputDecisions.h"
#include "support/LogEvent.h"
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
    // Threads of the MPEG-2 encoder's slices (the decoder gets one more; 1
    // runs the picture side on the worker itself). 0: cores + 1.
    int EncoderThreads = 0;
};

// One subtitle channel of a segment, as the conversion reads it.
struct TSubtitleChannel {
    std::string FileName; // SRT file
    std::string Language; // two-letter code
    TSubtitleFont Font;
    int CodePage = 1252;
};

// Conversion priorities, 0 (idle) to 6 (time critical).
// TThreadPriority (tpIdle .. tpTimeCritical) comes from support/ThreadPriority.h.

// Nice value of a priority: idle 19, lowest 15, below normal 10, normal 0,
// higher -5, highest -10, time critical -15.
int NiceValueOf(int priority);

class TAVConverter {
public:
    using TNotifyEvent = std::function<void(TAVConverter* sender)>;
    using TPoster = std::function<void(std::function<void()>)>;

    TAVConverter();
    // Cancels a running job and waits for the worker.
    ~TAVConverter();
    TAVConverter(const TAVConverter&) = delete;
    TAVConverter& operator=(const TAVConverter&) = delete;

    TConverterSettings Settings;
    // Display names of the segments, for the menu (filled by the job).
    std::vector<std::string> Titles;
    // Whether pictures are converted for OnPreviewFrame (may change while running).
    std::atomic<bool> PreviewEnabled{false};

    // --- job building (owning thread) ---
    // Frees the job's input files, collections and titles; zeroes the job sizes.
    void Reset();
    // Opens the file (its messages go to OnLogMessage on the calling thread),
    // appends it with a new empty collection, records the planned duration
    // (days) and adds the audio bytes, the duration and the file's size to the
    // job's totals. The file is appended even when it fails to open; the job
    // then fails at that segment.
    TAvInputfile& AddInputFile(const std::string& fileName, double durationDays, int64_t audioBytes);
    // Target size - audio bytes - (source bytes when adding originals), at least 0.
    int64_t VideoBudget() const;

    int SegmentCount() const { return int(inputs_.size()); }
    TAvInputfile& InputFile(int i) { return *inputs_[size_t(i)]; }
    TVobuCollection& Collection(int i) { return *collections_[size_t(i)]; }
    std::vector<TSubtitleChannel>& Subtitles(int i) { return subtitles_[size_t(i)]; }

    int64_t AudioBytes() const { return audioBytes_; }
    int64_t SourceBytes() const { return sourceBytes_; }
    double TotalDuration() const { return totalDuration_; }

    // --- running ---
    // Starts the worker (nothing while busy or while a worker runs).
    void Start();
    // Sets the cancel flag and resumes a paused worker.
    void Cancel();
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // Stores the priority and applies it to the worker threads (nice values).
    void SetPriority(int priority);
    int Priority() const { return priority_; }
    bool Busy() const { return busy_; }
    bool Cancelled() const { return cancel_; }
    // True when the last job succeeded (every segment, menu and IFO files).
    bool Result() const { return result_; }
    // Waits until the worker has ended (it ends after OnFinish).
    void WaitForWorker();
    // The worker's body; may be called directly (OnStart / OnFinish then run
    // on the calling thread).
    void RunJob();

    // Job statistics (whole job).
    int64_t DuplicatedFrames() const { return duplicated_; }
    int64_t DroppedFrames() const { return dropped_; }

    // --- events ---
    TLogMessageEvent OnLogMessage;
    std::function<void(std::string& text)> OnTranslate;
    TNotifyEvent OnStart;
    TNotifyEvent OnFinish;
    std::function<void(TAVConverter* sender, int segment)> OnSegmentStart;
    // total: the source files' bytes; segment: the current file's size; done:
    // finished segments + the reader's highest position in the current one.
    std::function<void(TAVConverter* sender, int64_t total, int64_t segment, int64_t done)> OnProgress;
    std::function<void(TAVConverter* sender, const std::string& text)> OnStatus;
    std::function<void(TAVConverter* sender, int width, int height, int rate, int aspectNum, int aspectDen)>
        OnPreviewInit;
    // 32-bit BGRA picture of the encoder's size and the output picture counter.
    std::function<void(TAVConverter* sender, const uint8_t* bgra, int64_t counter)> OnPreviewFrame;
    // Runs a call on the owning thread's event loop (the app wires Qt's queued
    // invocation); OnStart / OnFinish wait for it.
    TPoster Poster;

    struct TSegmentRun; // per-segment FFmpeg state (AVConverter.cpp)

private:
    void Log(TSeverity level, const std::string& format, const TLogArgs& args = {});
    void Status(const std::string& format, const TLogArgs& args);
    void CallOnOwner(const TNotifyEvent& event);
    void ConverterDefaults();
    bool OpenOutput(TSegmentRun& run, int titleNumber, TVobuCollection& collection);
    void HandOffSubtitles(int segment, TVobuCollection& collection);
    int ConvertSegment(int segment, TSegmentRun& run);
    void WaitWhilePaused();
    void ApplyNice(int nice);
    void FinishJob(bool success);
    void WriteMenuAndStructure();

    std::vector<std::unique_ptr<TAvInputfile>> inputs_;
    std::vector<std::unique_ptr<TVobuCollection>> collections_;
    std::vector<std::vector<TSubtitleChannel>> subtitles_;

    int64_t audioBytes_ = 0;
    int64_t sourceBytes_ = 0;
    double totalDuration_ = 0;

    // Decisions.
    bool pal_ = true;
    double frameAspect_ = 4.0 / 3.0;
    TBars bars_;
    std::string standardName_ = "pal";
    TVideoEncoderSettings video_;

    // Progress.
    int64_t finishedBytes_ = 0;
    int64_t segmentSize_ = 0;
    std::atomic<int64_t> highestPosition_{0};

    // Job statistics.
    std::atomic<int64_t> duplicated_{0};
    std::atomic<int64_t> dropped_{0};

    std::atomic<bool> busy_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> result_{false};
    std::atomic<bool> destroying_{false};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> priority_{tpNormal};
    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
    std::thread worker_;
    std::atomic<bool> workerRunning_{false};
    std::thread::id ownerThread_;
    std::mutex tidMutex_;
    std::vector<int> workerTids_; // kernel thread ids of the worker threads (for the nice values)
};

} // namespace kavori
