#pragma once
// The program's event log: every message of the session, newest first, written
// to the log file at the end of the session. Any thread may add entries;
// entries from a thread other than the owner (the creating thread) wait in an
// inbox and are inserted by the owner thread, in the order they arrived.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LogEvent.h"
#include "support/Poster.h"

namespace kavori {

// Bit n stands for severity n; a severity above 15 is never a member.
using TSeveritySet = uint16_t;
constexpr TSeveritySet AllSeverities = 0x01FF;
constexpr bool InSeveritySet(TSeveritySet set, TSeverity s) { return s <= 15 && (set & (1u << s)) != 0; }

enum TLogFileMode : uint8_t {
    LFM_NORMAL = 0,        // the session's lines replace the file
    LFM_DECORELOGFILE = 1, // a new file per session, named with the date and time
    LFM_INCREMENTAL = 2,   // the session's lines on top of the file's, cut to LogFileSize
};

struct TLoggedEvent {
    std::string Text;
    double Time = 0;      // local date-time in days since 1899-12-30
    TSeverity Severity = EVT_INFO;
    int32_t Sequence = 0; // entries the log held just before this one
};

// Program-wide texts read each time a file line is built; the main window
// assigns their translations after a language switch. Touch from the owner
// (user-interface) thread only.
struct TLogTexts {
    std::string Info = "info";
    std::string Warning = "warning";
    std::string Error = "error";
    std::string Critical = "critical";
    std::string Misc = "misc";
    std::string SessionStarted = "******************** Report session started ********************";
    std::string SessionClosed = "******************** Report session closed *********************";
};
TLogTexts& LogTexts();
// The English keys of the translated banners.
inline constexpr const char* SessionStartedKey = "********** Report session started **********";
inline constexpr const char* SessionClosedKey = "********** Report session closed ***********";

// The word of a severity in file lines ("misc" for 4 and above).
std::string SeverityWord(TSeverity s);

// A processor exception record (Windows layout, kept for fatal-signal reports).
struct TExceptionRecord {
    uint32_t ExceptionCode = 0;
    uint32_t ExceptionFlags = 0;       // bit 0: non-continuable
    const TExceptionRecord* ExceptionRecord = nullptr; // chained record
    uint64_t ExceptionAddress = 0;
    std::vector<uint64_t> ExceptionInformation;
};
constexpr uint32_t EXCEPTION_NONCONTINUABLE = 1;
// The readable (demangled) name of an exception's type.
std::string ExceptionTypeName(const std::exception& e);

// Name of an exception code ("ACCESS VIOLATION"); "?" for unknown codes.
std::string ExceptionCodeName(uint32_t code);

// Local date-time in days since 1899-12-30 (fraction = time of day).
double NowDays();
// File-line form of a time: "dd/MM/yyyy hh:mm:ss" (24-hour clock).
std::string FileLineTime(double time);
// A date-time as text by a pattern: d dd (day), m mm (month), yy yyyy (year),
// h hh (hour, 24-hour clock), n nn (minute), s ss (second), z zzz
// (millisecond); letters in either case; text in quotes and every other
// character are copied. "hh:nn:ss" gives "13:45:10".
std::string FormatDateTimeText(const std::string& format, double time);

// Settings that must hold before the "started" banner is added.
struct TLogSetup {
    bool CrashLog = true;          // the component's default; the program passes false
    std::string LogFolder;         // empty: the user's state folder (see TLog::DefaultFolder)
    std::function<double()> Clock; // empty: NowDays
};

class TLog {
public:
    using TNotifyEvent = std::function<void(TLog* sender)>;
    using TPoster = kavori::TPoster;

    // Records the calling thread as the owner and adds the "started" banner.
    TLog() : TLog(TLogSetup{}) {}
    explicit TLog(const TLogSetup& setup);
    // Adds the "closed" banner, saves the log file when Autosave, raises the
    // OnCloseWith* events. Must run on the owner thread.
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Properties (component defaults; the main window changes some of them).
    std::string DateFormat = "hh:nn:ss";
    int LogSize = 0;
    TSeveritySet Filter = AllSeverities;
    bool CrashLog = true;
    std::string LogFileName = "report.log";
    TLogFileMode LogFileMode = LFM_NORMAL;
    int LogFileSize = 0;
    TSeveritySet LogFileFilter = AllSeverities;
    bool Autosave = true;
    TNotifyEvent OnCloseWithInfo, OnCloseWithWarning, OnCloseWithError, OnCloseWithCritical;
    // Bound view: called on the owner thread with the new entry count after
    // every insertion. Cleared by the destructor before the closing banner.
    std::function<void(int count)> OnCountChanged;
    // Further views (item models, the terminal): called like OnCountChanged,
    // after it, in the order they were added. Owner thread only. Returns an
    // id for RemoveCountListener.
    int AddCountListener(std::function<void(int count)> listener);
    void RemoveCountListener(int id);

    // Owner-thread state.
    const std::string& LastLogEntry() const { return lastLogEntry_; }
    TSeverity LastLogSeverity() const { return lastLogSeverity_; }
    int Count() const { return int(entries_.size()); }
    const TLoggedEvent& Entry(int index) const { return entries_[entries_.size() - 1 - size_t(index)]; } // 0 = newest
    // The view's "When" column for an entry: its time by DateFormat, "-" when zero.
    std::string ViewTimeText(int index) const;
    const std::string& OsDescription() const { return osDescription_; }
    bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // Add operations: callable from any thread.
    void AddInfo(const std::string& text) { AddEvent(EVT_INFO, text); }
    void AddWarning(const std::string& text) { AddEvent(EVT_WARNING, text); }
    void AddError(const std::string& text) { AddEvent(EVT_ERROR, text); }
    void AddInfoFmt(const std::string& format, const TLogArgs& args) { AddEvent(EVT_INFO, FormatOrRaw(format, args)); }
    void AddWarningFmt(const std::string& format, const TLogArgs& args) {
        AddEvent(EVT_WARNING, FormatOrRaw(format, args));
    }
    void AddErrorFmt(const std::string& format, const TLogArgs& args) { AddEvent(EVT_ERROR, FormatOrRaw(format, args)); }
    void AddEvent(TSeverity severity, const std::string& text);
    // The shape of TLogMessageEvent; the sender is not used.
    void AddEventFmt(const void* sender, TSeverity severity, const std::string& format, const TLogArgs& args) {
        AddEvent(severity, FormatOrRaw(format, args));
    }
    // A TLogMessageEvent bound to this log's AddEventFmt.
    TLogMessageEvent MessageEvent();

    // "Exception <type> - <what>" as an error entry.
    void LogException(const std::exception& e);
    void LogExceptionRecord(const TExceptionRecord& record);
    // OS, executable, version and the default languages, as info entries.
    // The system's description; `translate` gives the labels in the front
    // end's language.
    void LogSystemReport(const std::function<std::string(const std::string&)>& translate = {});
    // The opening banner is written when the log is made, before a front end
    // may have chosen its language: it takes the banner text of now, unless
    // it has gone. Owner thread only.
    void RetitleOpeningBanner();

    // Writes the log file as LogFileMode says (runs in the destructor when
    // Autosave). Nothing happens when LogFileName is empty or there are no
    // entries. Owner thread only.
    void SaveLogFile();

    // Set by the application: posts a call onto the owner thread's event loop.
    // Without a poster the owner drains the inbox at its next add or through
    // ProcessPending().
    void SetPoster(TPoster poster);
    // Inserts the entries other threads have handed in (owner thread only).
    void ProcessPending();

    // The lines of the entries with a severity in `filter`, newest first, put
    // in front of `lines`; when maxLines > 0 (raised to the entry count when
    // smaller) the list is cut from the end to that many lines.
    void BuildLines(std::vector<std::string>& lines, TSeveritySet filter, int maxLines) const;

    // The folder used when LogFileName has none and for the retry:
    // $XDG_STATE_HOME/kavori (~/.local/state/kavori), created when needed;
    // never the executable's folder. Settable for tests.
    std::string DefaultFolder() const;
    void SetDefaultFolder(const std::string& folder) { defaultFolder_ = folder; }
    // Clock for entry times (days); settable for tests.
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Path of the crash log ("Crash.log" in the log folder).
    std::string CrashLogPath() const;

private:
    struct Inbox {
        std::mutex mutex;
        std::deque<std::pair<TSeverity, std::string>> items;
        TPoster poster;
        bool postQueued = false;
    };
    void insertEntry(TSeverity severity, const std::string& text);
    void writeCrashLog();
    std::string logFolder() const;
    bool writeLines(const std::string& path, const std::vector<std::string>& lines) const;

    std::vector<TLoggedEvent> entries_; // stored oldest first; Entry(0) is the newest
    std::string openingBanner_;         // the text the first entry was written with
    std::string lastLogEntry_;
    TSeverity lastLogSeverity_ = EVT_INFO;
    std::string osDescription_;
    bool added_[4] = {false, false, false, false};
    std::thread::id owner_;
    bool crashLogFailed_ = false;
    bool crashLogReported_ = false;
    std::shared_ptr<Inbox> inbox_;
    std::vector<std::pair<int, std::function<void(int)>>> countListeners_;
    int nextListener_ = 0;
    std::string defaultFolder_;
    std::function<double()> clock_;
};

} // namespace kavori
