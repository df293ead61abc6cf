#pragma once
// What the application session needs from a front end (the desktop window or
// kavori-cli), and the plain values it shows them: the session state and the
// progress snapshot. Every call arrives on the session's owner thread, the
// preview pictures too (the session keeps the newest one and hands it over),
// except Translate, which the converter's worker calls as well.
#include <cstdint>
#include <string>
#include <vector>

class QImage;

namespace kavori {

class TBurnDialogModel;
struct TProjectSummary;

// The three running states exclude each other.
enum class TSessionState { Idle, Converting, Copying, Burning };

// How a segment stands in the running conversion (the segment tree's icon).
enum class TSegmentRunState { None, Waiting, Converting, Converted };

// A copy of everything a progress display shows. Filled on the owner thread,
// read from any thread through TKavoriSession::Snapshot().
struct TSessionProgress {
    TSessionState State = TSessionState::Idle;
    int Position = 0;             // 0 .. kProgressMax (support/Progress.h)
    std::string Caption = "Kavori";    // application title: "Kavori" or "Kavori - 12.3%"
    std::string StatusText;       // status bar ("Writing...", "Please wait, copying ...")
    std::string RemainingText;    // "Converting, 2 minutes remaining", or the mode text alone
    std::string ModeText;         // "Converting", "Copying original files", "Burning" or empty
    int CurrentSegment = -1;      // segment being converted, -1 when none
    int SegmentCount = 0;         // segments of the running job
    bool Paused = false;
    int Priority = 3;             // 0 (idle) .. 6 (time critical)
    double ElapsedSeconds = 0;    // since the running step started

    // The run state of segment `index` in this snapshot.
    TSegmentRunState SegmentState(int index) const;
    bool operator==(const TSessionProgress&) const = default;
};

// The end of a whole run (conversion with what follows it, or a burn of a
// folder), as TSessionFrontEnd::Finished and TKavoriSession::LastResult report it.
struct TSessionResult {
    bool Success = false;       // every step that ran completed
    bool Cancelled = false;     // the user cancelled a step
    bool Converted = false;     // the conversion ran and succeeded
    bool Copied = false;        // the source files were copied beside VIDEO_TS
    bool Burnt = false;         // a write completed ("Writing sucessfully completed")
    int32_t BurnStatus = -1;    // completion status of the write, -1 when none ran
    std::string Text;           // a one-line summary ("Conversion failed - See log for details", ...)
    std::string Cause;          // the first error behind a failure, from the log
    bool Refused = false;       // nothing started: a question was answered No or a check refused the run
    std::string OutputFolder;   // the VIDEO_TS folder of the conversion
    // Inputs that ended well before their probed duration ("Input ended at
    // ... the file may be damaged or incomplete"): the titles were kept.
    std::vector<std::string> InputWarnings;
};

class TSessionFrontEnd {
public:
    virtual ~TSessionFrontEnd() = default;

    // --- dialogs (the window shows boxes with the application title) ---
    // A Yes/No question (warning or question icon); true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // An information box ("Operation complete.").
    virtual void Inform(const std::string& text) = 0;
    // A warning box (the one message after a batch of rejected files).
    virtual void Warn(const std::string& text) { Inform(text); }
    // Shows the burn dialog modally until it closes (the front end keeps
    // the event loop running: the medium check arrives as events). Returns
    // whether the burn is to start.
    virtual bool RunBurnDialog(TBurnDialogModel& dialog) = 0;
    // Convert was asked with an empty project: let the user choose files
    // (the window's "Add video file" dialog) and hand them to AddFiles; the
    // conversion then starts by itself. A front end that cannot ask calls
    // TKavoriSession::CancelAutoConvert.
    virtual void RequestAddFiles() {}

    // --- display (all optional) ---
    virtual void StateChanged(TSessionState state) {}
    // The snapshot changed (position, caption, status or remaining text).
    virtual void ProgressChanged(const TSessionProgress& progress) {}
    virtual void SegmentStarted(int index) {}
    // A batch of AddFiles ended: `added` segments appended, `allAccepted`
    // false when a file was rejected (the warning was shown).
    virtual void FilesAdded(int added, bool allAccepted) {}
    // The conversion itself ended (before copying or burning follow).
    virtual void ConversionEnded(bool success, const std::string& outputFolder) {}
    // The run ended: nothing runs any more.
    virtual void Finished(const TSessionResult& result) {}
    virtual void SummaryChanged(const TProjectSummary& summary) {}
    // A picture file was added: the segment tree's background (24-bit).
    virtual void SetBackgroundPicture(const QImage& picture) {}
    // Texts shown to the user go through this (English text as key).
    virtual std::string Translate(const std::string& text) { return text; }

    // --- preview ---
    // Only while TKavoriSession::SetPreviewEnabled(true). Pictures made
    // faster than the owner thread takes them are skipped: the newest wins.
    virtual void PreviewInit(int width, int height, int rate, int aspectNum, int aspectDen) {}
    // 32-bit BGRA picture of the encoder's size; valid during the call only.
    virtual void PreviewFrame(const uint8_t* bgra, int64_t counter) {}
};

} // namespace kavori
