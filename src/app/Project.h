#pragma once
// The project: the ordered segments the user collected, the files waiting to
// be probed, and every operation that changes them. No user interface here:
// the window and kavori-cli each implement TProjectHost.
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ExtensionFilter.h"
#include "app/SegmentData.h"
#include "support/LogEvent.h"

class QImage;

namespace kavori {

class TAvInputfile;
class TKavoriSettings;

// A duration as "hh:nn:ss" with as many hours as it takes (a total of 25
// hours is "25:00:00", not a time of day).
std::string TotalTimeText(double days);

struct TProjectSummary {
    int SegmentCount = 0;
    double TotalDuration = 0;  // days
    std::string CountText;     // "Number of video segments: %d"
    std::string DurationText;  // "Duration: %s"
    std::string StatusText;    // drag-and-drop hint or "%d video(s), ~ %s - %s on media"
};

// What the project needs from its front end. Every member has a harmless
// default except the batch message.
// The groups under a segment node, in tree order.
enum class TSegmentGroup { Audio = 0, Subtitles = 1, Chapters = 2, Details = 3 };

// Told after every change the project makes to its segments, so that views
// (the item model of the segment tree) follow without rebuilding. Each call
// comes right after the change, on the thread that made it (the owner).
// Changes made by writing through Segment(i) directly are not reported.
class TProjectObserver {
public:
    virtual ~TProjectObserver() = default;
    virtual void SegmentsInserted(int first, int count) {}
    // Removals are announced first (the segments are still there), then reported.
    virtual void SegmentsAboutToBeRemoved(int first, int count) {}
    virtual void SegmentsRemoved(int first, int count) {}
    // The segments were reordered: newOrder[i] is the old index of the
    // segment now at i.
    virtual void SegmentsReordered(const std::vector<int>& newOrder) {}
    virtual void EntriesInserted(int segment, TSegmentGroup group, int first, int count) {}
    virtual void EntriesAboutToBeRemoved(int segment, TSegmentGroup group, int first, int count) {}
    virtual void EntriesRemoved(int segment, TSegmentGroup group, int first, int count) {}
    // An entry's text changed (language, style, time).
    virtual void EntryChanged(int segment, TSegmentGroup group, int entry) {}
};

// A probed file waiting to become a segment (or the tree's background):
// made on any thread by TProject::ProbeFile, applied on the owner thread.
struct TProbedFile {
    TProbedFile();
    TProbedFile(TProbedFile&&) noexcept;
    TProbedFile& operator=(TProbedFile&&) noexcept;
    ~TProbedFile();

    std::string File;
    bool IsPicture = false;
    std::unique_ptr<QImage> Picture;      // a picture that loaded (24-bit)
    std::unique_ptr<TAvInputfile> Input;  // an accepted input, probed
    // Why the file is refused (a warning for the log and the status bar);
    // empty when it is accepted.
    TSeverity RejectSeverity = EVT_WARNING;
    std::string RejectFormat;
    TLogArgs RejectArgs;
    bool Accepted() const { return RejectFormat.empty(); }
};

class TProjectHost {
public:
    virtual ~TProjectHost() = default;
    // The one message after a batch with rejected files (a warning box titled
    // with the application title in the window).
    virtual void ShowBatchWarning(const std::string& text) = 0;
    // Status-bar text (the latest log entry of a rejected file).
    virtual void ShowStatus(const std::string& text) {}
    // A picture file was added: the segment tree's background (24-bit).
    virtual void SetBackgroundPicture(const QImage& picture) {}
    virtual void SetBusy(bool busy) {}
    // Let the user interface show what changed so far.
    virtual void ProcessEvents() {}
    // A segment was appended at `index` (the tree shows it at once).
    virtual void SegmentAppended(int index) {}
    // The automatic conversion flag was set when a batch finished.
    virtual void StartConversion() {}
    virtual void SummaryChanged(const TProjectSummary& summary) {}
    // Texts shown to the user go through this (English text as key).
    virtual std::string Translate(const std::string& text) { return text; }
};

class TProject {
public:
    TProject(const TKavoriSettings& settings, TProjectHost* host = nullptr);
    ~TProject();
    TProject(const TProject&) = delete;
    TProject& operator=(const TProject&) = delete;

    // Warnings and errors of the model: sender, severity, format, arguments.
    TLogMessageEvent OnLogMessage;
    // Files waiting to be probed.
    std::vector<std::string> PendingFiles;
    // Stream descriptions containing one of these (exact case) are refused.
    std::vector<std::string> UnsupportedCodecs = {"wmv3", "WVP2"};
    // Convert once the next batch of files has been added.
    bool AutoConvert = false;
    // While a conversion runs the project is read-only: every change is refused.
    bool Converting = false;
    // Recognises subtitle files among dropped files.
    TExtensionFilter SubtitleFilter = MakeSubtitleFilter();
    // The project file the segments were loaded from or last saved to
    // (absolute); empty when none. A conversion never erases a project
    // folder that holds it. Clear() forgets it.
    std::string FileName;

    void SetHost(TProjectHost* host) { host_ = host; }

    // --- segments ---
    int Count() const { return int(segments_.size()); }
    TSegmentData& Segment(int index);
    const TSegmentData& Segment(int index) const;

    // Probes every pending file, appends the accepted ones as segments and
    // clears the pending list. Picture files become the tree's background.
    // False when at least one file was rejected (the batch message was shown).
    // Probes on the calling thread; the session probes on a worker through
    // ProbeFile / ApplyProbed / EndBatch instead.
    bool AddPendingFiles();

    // The probe of one file, safe on any thread (reads no project state):
    // pictures are loaded, media files opened and checked for a video stream
    // and for unsupported codecs. The probe's own messages (and the media
    // library's error text) go to `log`.
    static TProbedFile ProbeFile(const std::string& file, const std::vector<std::string>& unsupportedCodecs,
                                 const TLogMessageEvent& log);
    // Owner thread: appends an accepted file as a segment (or sets the
    // background), logs why a refused one was refused. False when refused.
    bool ApplyProbed(TProbedFile probed);
    // Owner thread: the end of a batch; the batch message when `failed`,
    // the pending list cleared, the summary updated, the automatic
    // conversion started when asked. Returns !failed.
    bool EndBatch(bool failed);

    // Views that follow the changes (not owned).
    void AddObserver(TProjectObserver* observer);
    void RemoveObserver(TProjectObserver* observer);
    // Probe queue: probed inputs waiting to become segments.
    void PushProbed(std::unique_ptr<TAvInputfile> input);
    size_t ProbeQueueSize() const { return probeQueue_.size(); }
    // Builds a new segment's record from the oldest probed input (which is
    // released). False, leaving seg untouched, when the queue is empty.
    bool InitSegment(TSegmentData& seg);
    // Appends a segment and builds it with InitSegment; when the queue is
    // empty the segment is dropped again. Returns its index or -1.
    int AppendSegment();
    // Appends a finished record (a project built elsewhere, tests). Returns its index.
    int AddSegmentRecord(std::unique_ptr<TSegmentData> seg);
    // The automatic chapter positions of a new segment of that duration
    // (days): every Chap_Duration from 0, rounded count (halves to even) + 1,
    // at most 255; one chapter at 0 when the rule does not apply.
    static std::vector<double> AutoChapters(double duration, const TKavoriSettings& settings);

    // Deletes every segment (a project loaded in place of this one) and
    // forgets the project file; the views are told. Refused while a
    // conversion runs.
    bool Clear();
    // Deletes the given segments; then UpdateSummary.
    bool RemoveSegments(const std::set<int>& selection);
    // Moves return the new index of the target segment (to scroll it into
    // view), or -1 when nothing moved.
    int MoveUp(const std::set<int>& selection);
    int MoveDown(const std::set<int>& selection);
    // Drag and drop: before the target (drop above or onto it) or after it.
    int MoveTo(const std::set<int>& selection, int target, bool after);

    // --- subtitle channels ---
    // A channel for `file` with the current defaults.
    TStt NewStt(const std::string& file) const;
    // The file dialog: one channel per file, no duplicate test.
    bool AddSubtitleFiles(int segment, const std::vector<std::string>& files);
    // Files dropped onto a segment (-1: onto no segment): subtitle files are
    // attached (a file the segment already has is ignored with a warning),
    // the rest goes through AddPendingFiles. Returns AddPendingFiles' result.
    bool DropFiles(int segment, const std::vector<std::string>& files);
    bool RemoveSubtitle(int segment, int index);
    // Replaces the channel's style at once; a font size text that is not a
    // number gives 16.
    bool ChangeSubtitle(int segment, int index, const std::string& language, const std::string& fontName,
                        const std::string& fontSizeText, uint8_t style, int32_t colour, int32_t codePage);

    // --- chapters ---
    // Last chapter + Chap_Duration, or Chap_Duration without chapters.
    double ProposedChapterPosition(int segment) const;
    // False when a chapter with exactly that position exists.
    bool AddChapter(int segment, double position);
    // The time-of-day part of `position` replaces chapter `index` (not the
    // first); the list is sorted again.
    bool ChangeChapter(int segment, int index, double position);
    bool RemoveChapter(int segment, int index);

    // Language of the k-th audio stream.
    bool SetAudioLanguage(int segment, int k, const std::string& code);

    // --- summary ---
    TProjectSummary Summary() const;
    // Sends Summary() to the host.
    void UpdateSummary();

    // Extensions of the picture files taken as background: upper case with a
    // leading dot, sorted.
    static std::vector<std::string> PictureExtensions();

private:
    bool Editable(int segment) const;
    template <typename F> void Notify(F&& call);
    int ChapterInsertIndex(const TChaptersList& chapters, double position) const;
    std::string Tr(const std::string& text) const;
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args, bool toStatus);
    // True for an ordinary file; else a warning says what the file is.
    bool SubtitleFileUsable(const std::string& file);
    int MoveBlock(const std::set<int>& selection, int target, bool after);

    const TKavoriSettings& settings_;
    TProjectHost* host_;
    std::vector<std::unique_ptr<TSegmentData>> segments_;
    std::deque<std::unique_ptr<TAvInputfile>> probeQueue_;
    std::vector<TProjectObserver*> observers_;
};

} // namespace kavori
