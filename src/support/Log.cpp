/*
 * Keeps the program's session log in memory and saves it to text files. Date-time values are days
 * since 1899-12-30, already in local time; splitTime breaks them down, and FileLineTime and
 * FormatDateTimeText turn them into text. Only the thread that built the TLog changes its entries:
 * other threads queue theirs in a shared inbox, and a poster schedules ProcessPending on the owner
 * thread. Each insertEntry updates the last-entry fields, rewrites the crash log when enabled and
 * calls the count listeners. BuildLines sorts newest first for the crash log and SaveLogFile, and
 * the destructor closes the session, saves the log and reports which severities occurred.
 */
#include "support/Log.h"

#include <cxxabi.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <typeinfo>

#include "support/FileUtils.h"
#include "support/LanguageIds.h"
#include "support/Version.h"

namespace kavori {

namespace {

// Days between 1899-12-30 (day 0 of the date-time type) and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMsPerDay = 86400000.0;
constexpr int kMaxExceptionChain = 16;

// Rounds to whole milliseconds so BuildLines compares times without floating-point noise.
int64_t timeMs(double days) { return int64_t(std::llround(days * kMsPerDay)); }

// Broken-down local time of a date-time value (which already is local time).
struct tm splitTime(double days) {
    // The value is shifted to the Unix epoch and split with gmtime_r rather than localtime_r,
    // since it already holds local time. Negative milliseconds round down: -1500 gives (-1500 -
    // 999) / 1000 = -2 seconds, where plain division would give -1.
    int64_t ms = int64_t(std::llround((days - kUnixEpochDays) * kMsPerDay));
    time_t secs = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm t {};
    gmtime_r(&secs, &t);
    return t;
}

std::string readOsRelease() {
    // The first PRETTY_NAME line of the first file that has one wins; a missing file yields no
    // lines, and the next path is tried.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            std::string v = line.substr(12);
            // A value wrapped in matching single or double quotes loses them.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "Linux";
}

std::string buildOsDescription() {
    std::string d = readOsRelease();
    struct utsname u;
    // Kernel name, release and machine are appended only when uname succeeds.
    if (uname(&u) == 0) d += std::string(" - ") + u.sysname + " " + u.release + " (" + u.machine + ")";
    return d;
}

std::string languageText(uint16_t id) {
    // The identifier appears in decimal and in hex: 0x0409 gives "1033 (0x0409h) - " followed by
    // its table name.
    return FormatOrRaw("%d (0x%.4xh) - %s", Args(int(id), int(id), LanguageIdName(id)));
}

} // namespace

std::string ExceptionTypeName(const std::exception& e) {
    const char* name = typeid(e).name();
    int status = 0;
    // Falls back to the mangled name when demangling fails. The buffer __cxa_demangle returns is
    // malloc'd and freed here; free on a null pointer does nothing.
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : name;
    std::free(d);
    return out;
}

TLogTexts& LogTexts() {
    // One instance for the whole program, built on first use. The log reads these texts at each
    // use, so later entries pick up any changes.
    static TLogTexts texts;
    return texts;
}

std::string SeverityWord(TSeverity s) {
    const TLogTexts& t = LogTexts();
    switch (s) {
    case EVT_INFO: return t.Info;
    case EVT_WARNING: return t.Warning;
    case EVT_ERROR: return t.Error;
    case EVT_CRITICAL: return t.Critical;
    // Any severity other than the four named ones shows the Misc word.
    default: return t.Misc;
    }
}

std::string ExceptionCodeName(uint32_t code) {
    struct Entry {
        uint32_t Code;
        const char* Name;
    };
    static const Entry table[] = {
        {0x80000001, "GUARD PAGE VIOLATION"},
        {0x80000002, "DATATYPE MISALIGNMENT"},
        {0x80000003, "BREAKPOINT"},
        {0x80000004, "SINGLE STEP"},
        {0xC0000005, "ACCESS VIOLATION"},
        {0xC0000006, "IN PAGE ERROR"},
        {0xC0000008, "INVALID HANDLE"},
        {0xC000001D, "ILLEGAL INSTRUCTION"},
        {0xC0000025, "NONCONTINUABLE EXCEPTION"},
        {0xC0000026, "INVALID DISPOSITION"},
        {0xC000008C, "ARRAY BOUNDS EXCEEDED"},
        {0xC000008D, "DENORMAL OPERAND"},
        {0xC000008E, "FLOATING POINT DIVIDE BY ZERO"},
        {0xC000008F, "FLOATING POINT INEXACT RESULT"},
        {0xC0000090, "FLOATING POINT INVALID OPERATION"},
        {0xC0000091, "FLOATING POINT OVERFLOW"},
        {0xC0000092, "FLOATING POINT STACK CHECK"},
        {0xC0000093, "FLOATING POINT UNDERFLOW"},
        {0xC0000094, "INTEGER DIVIDE BY ZERO"},
        {0xC0000095, "INTEGER OVERFLOW"},
        {0xC0000096, "PRIVILEGED INSTRUCTION"},
        {0xC00000FD, "STACK OVERFLOW"},
    };
    for (const auto& e : table)
        if (e.Code == code) return e.Name;
    // Codes not in the table give "?".
    return "?";
}

double NowDays() {
    using namespace std::chrono;
    int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    time_t secs = time_t(ms / 1000);
    struct tm lt {};
    localtime_r(&secs, &lt);
    // tm_gmtoff is the local offset from UTC in seconds, and adding it makes the value local time.
    // For example, Unix millisecond 0 at UTC+1 gives 25569 + 3600000 / 86400000 ≈ 25569.0417.
    double localMs = double(ms) + double(lt.tm_gmtoff) * 1000.0;
    return kUnixEpochDays + localMs / kMsPerDay;
}

std::string FileLineTime(double time) {
    struct tm t = splitTime(time);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string FormatDateTimeText(const std::string& format, double time) {
    struct tm t = splitTime(time);
    // Milliseconds come from the day fraction: a fraction of 0.5000001 is 43200008.64 ms, which
    // rounds to 43200009, so 9 ms.
    int64_t ms = int64_t(std::llround((time - std::floor(time)) * kMsPerDay)) % 1000;
    std::string out;
    size_t i = 0;
    auto num = [&](int value, int width) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", width, value);
        out += buf;
    };
    while (i < format.size()) {
        char c = format[i];
        char lc = LowerCaseLetter(c);
        // Runs of one letter are grouped case-insensitively, so "HH" and "hh" are both a run of 2.
        size_t run = 1;
        while (i + run < format.size() && LowerCaseLetter(format[i + run]) == lc) ++run;
        // Text between matching quotes is copied as it is; an unclosed quote copies the rest of
        // the format.
        if (c == '"' || c == '\'') {
            size_t end = format.find(c, i + 1);
            if (end == std::string::npos) end = format.size();
            out += format.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        switch (lc) {
        // A run of 2 or more pads to two digits and a single letter does not: "h:nn" at 9:05 gives
        // "9:05".
        case 'd': num(t.tm_mday, run >= 2 ? 2 : 1); break;
        case 'm': num(t.tm_mon + 1, run >= 2 ? 2 : 1); break;
        // Four or more y give the four-digit year; fewer give two digits.
        case 'y': run >= 4 ? num(t.tm_year + 1900, 4) : num(t.tm_year % 100, 2); break;
        case 'h': num(t.tm_hour, run >= 2 ? 2 : 1); break;
        case 'n': num(t.tm_min, run >= 2 ? 2 : 1); break;
        case 's': num(t.tm_sec, run >= 2 ? 2 : 1); break;
        // One or two z give the milliseconds unpadded; three or more pad them to 3 digits.
        case 'z': num(int(ms), run >= 3 ? 3 : 1); break;
        // Other characters are copied as often as they repeat, so separators such as ":" pass
        // through.
        default: out.append(run, c); break;
        }
        i += run;
    }
    return out;
}

std::string TLog::ViewTimeText(int index) const {
    double t = Entry(index).Time;
    // A time of 0 means no time was set, and it shows as "-".
    return t == 0 ? std::string("-") : FormatDateTimeText(DateFormat, t);
}

// The constructing thread becomes the owner, and the opening banner becomes the first entry, with
// Sequence 0.
TLog::TLog(const TLogSetup& setup)
    : CrashLog(setup.CrashLog),
      osDescription_(buildOsDescription()),
      owner_(std::this_thread::get_id()),
      inbox_(std::make_shared<Inbox>()),
      defaultFolder_(setup.LogFolder),
      clock_(setup.Clock) {
    openingBanner_ = LogTexts().SessionStarted;
    AddInfo(openingBanner_);
}

void TLog::RetitleOpeningBanner() {
    // Renames the opening entry after LogTexts().SessionStarted changes, but only when that entry
    // still holds the old banner text. The last-entry text follows only while the banner is the
    // sole entry.
    if (!IsOwnerThread() || entries_.empty() || entries_.front().Sequence != 0) return;
    std::string& text = entries_.front().Text;
    if (text != openingBanner_ || text == LogTexts().SessionStarted) return;
    text = openingBanner_ = LogTexts().SessionStarted;
    if (entries_.size() == 1) lastLogEntry_ = text;
}

TLog::~TLog() {
    // Entries other threads handed in before the end still belong to the session.
    ProcessPending();
    // Callbacks are dropped before the closing entry so no listener runs during destruction.
    OnCountChanged = nullptr;
    countListeners_.clear();
    insertEntry(EVT_INFO, LogTexts().SessionClosed);
    if (Autosave) {
        try {
            SaveLogFile();
        } catch (...) {
            // A log that cannot be saved must not take the program down.
        }
    }
    // Each close callback runs when an entry of its severity was added in the session, the closing
    // info entry included.
    if (added_[EVT_INFO] && OnCloseWithInfo) OnCloseWithInfo(this);
    if (added_[EVT_WARNING] && OnCloseWithWarning) OnCloseWithWarning(this);
    if (added_[EVT_ERROR] && OnCloseWithError) OnCloseWithError(this);
    if (added_[EVT_CRITICAL] && OnCloseWithCritical) OnCloseWithCritical(this);
    // With the poster cleared under the lock, other threads still adding events can no longer
    // schedule calls on this log.
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->poster = nullptr;
    inbox_->items.clear();
}

void TLog::SetPoster(TPoster poster) {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->poster = std::move(poster);
    // Resets postQueued so the next event from another thread schedules a call with the new
    // poster.
    inbox_->postQueued = false;
}

void TLog::AddEvent(TSeverity severity, const std::string& text) {
    if (!IsOwnerThread()) {
        TPoster poster;
        {
            std::lock_guard<std::mutex> lock(inbox_->mutex);
            inbox_->items.emplace_back(severity, text);
            // postQueued lets one scheduled call serve every event queued before it runs;
            // ProcessPending clears the flag when it drains the queue.
            if (inbox_->poster && !inbox_->postQueued) {
                inbox_->postQueued = true;
                poster = inbox_->poster;
            }
        }
        // The poster is called only after the lock is released.
        if (poster) {
            // The queued call does nothing once the log is gone.
            std::weak_ptr<Inbox> weak = inbox_;
            TLog* self = this;
            poster([weak, self] {
                if (auto alive = weak.lock()) self->ProcessPending();
            });
        }
        return;
    }
    // Entries handed in earlier by other threads go first.
    ProcessPending();
    insertEntry(severity, text);
}

void TLog::ProcessPending() {
    if (!IsOwnerThread()) return;
    std::deque<std::pair<TSeverity, std::string>> items;
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        // The queue is swapped out under the lock, and its entries are inserted after the lock is
        // released. Callbacks in insertEntry therefore run without the mutex held, and other
        // threads can keep queueing.
        items.swap(inbox_->items);
        inbox_->postQueued = false;
    }
    for (auto& [severity, text] : items) insertEntry(severity, text);
}

int TLog::AddCountListener(std::function<void(int count)> listener) {
    // Ids grow from nextListener_, so each id given out here is distinct and RemoveCountListener
    // removes only the listener it names.
    int id = nextListener_++;
    countListeners_.emplace_back(id, std::move(listener));
    return id;
}

void TLog::RemoveCountListener(int id) {
    std::erase_if(countListeners_, [id](const auto& entry) { return entry.first == id; });
}

TLogMessageEvent TLog::MessageEvent() {
    // The callable keeps a raw pointer to this log, so it must not be called after the log is
    // destroyed.
    return [this](const void* sender, TSeverity severity, const std::string& format, const TLogArgs& args) {
        AddEventFmt(sender, severity, format, args);
    };
}

void TLog::insertEntry(TSeverity severity, const std::string& text) {
    TLoggedEvent e;
    e.Text = text;
    e.Time = clock_ ? clock_() : NowDays();
    e.Severity = severity;
    // Sequence is the entry's index, so it is unique and increasing, and it breaks ties between
    // equal times.
    e.Sequence = int32_t(entries_.size());
    lastLogEntry_ = text;
    lastLogSeverity_ = severity;
    entries_.push_back(std::move(e));
    // With CrashLog on, the whole crash log is rewritten after each entry.
    if (CrashLog) writeCrashLog();
    if (OnCountChanged) OnCountChanged(Count());
    if (!countListeners_.empty()) {
        // A listener may remove itself while it is called.
        auto listeners = countListeners_;
        for (auto& [id, listener] : listeners)
            if (listener) listener(Count());
    }
    if (severity <= EVT_CRITICAL) added_[severity] = true;
}

void TLog::BuildLines(std::vector<std::string>& lines, TSeveritySet filter, int maxLines) const {
    // Newest first: time at whole-millisecond resolution, then the sequence.
    std::vector<const TLoggedEvent*> sorted;
    sorted.reserve(entries_.size());
    for (const auto& e : entries_) sorted.push_back(&e);
    // Newest first; entries within the same millisecond are ordered by falling Sequence, so the
    // later one comes first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TLoggedEvent* a, const TLoggedEvent* b) {
        int64_t ta = timeMs(a->Time), tb = timeMs(b->Time);
        if (ta != tb) return ta > tb;
        return a->Sequence > b->Sequence;
    });
    std::vector<std::string> session;
    for (const TLoggedEvent* e : sorted) {
        if (!InSeveritySet(filter, e->Severity)) continue;
        session.push_back(FileLineTime(e->Time) + "\t" + SeverityWord(e->Severity) + "\t" + e->Text);
    }
    // Session lines go in front of what `lines` already holds, such as an earlier file's lines in
    // incremental mode, so the result stays newest first.
    lines.insert(lines.begin(), std::make_move_iterator(session.begin()), std::make_move_iterator(session.end()));
    if (maxLines > 0) {
        // The cap is the larger of maxLines and the session's entry count. With maxLines 100, 250
        // entries keep 250 lines and 40 entries keep 100; maxLines 0 or less keeps everything.
        size_t m = std::max(size_t(maxLines), entries_.size());
        if (lines.size() > m) lines.resize(m);
    }
}

std::string TLog::DefaultFolder() const {
    if (!defaultFolder_.empty()) return defaultFolder_;
    // Every run of every user writes its own state folder: never the
    // executable's folder, which an installed program shares.
    std::string state = StateFolder();
    // The state folder is created when it is known; an empty result leaves SaveLogFile nowhere to
    // write.
    if (!state.empty()) ForceFolders(state);
    return state;
}

std::string TLog::logFolder() const {
    std::string folder = ExtractFileFolder(LogFileName);
    // When a name starting with the path delimiter yields an empty folder part, the root folder is
    // used instead of the default folder.
    if (folder.empty() && !LogFileName.empty() && LogFileName[0] == PathDelim) folder = "/";
    return folder.empty() ? DefaultFolder() : folder;
}

std::string TLog::CrashLogPath() const { return IncludeTrailingSeparator(logFolder()) + "Crash.log"; }

bool TLog::writeLines(const std::string& path, const std::vector<std::string>& lines) const {
    return WriteTextLines(path, lines);
}

void TLog::writeCrashLog() {
    // After one failed write the crash log is not tried again. crashLogFailed_ is set before the
    // error entry is added, so the insertEntry that entry triggers returns here at once instead of
    // recursing.
    if (crashLogFailed_) return;
    std::vector<std::string> lines;
    BuildLines(lines, 0x00FF, 0);
    std::string folder = logFolder();
    if (folder.size() > 2) ForceFolders(folder);
    if (writeLines(CrashLogPath(), lines)) return;
    crashLogFailed_ = true;
    // The write failure is logged at most once per log.
    if (!crashLogReported_) {
        crashLogReported_ = true;
        AddErrorFmt("Log file can't be saved on disk. Please select a different location - Current \"%s\"",
                    Args(folder.size() > 1 ? ExcludeTrailingSeparator(folder) : folder));
    }
}

void TLog::SaveLogFile() {
    if (!IsOwnerThread()) return;
    if (LogFileName.empty() || entries_.empty()) return;
    std::string folder = logFolder();
    if (folder.empty()) return;  // no home folder: nowhere of the user's to write
    // The full log about to be saved replaces the crash log, so the crash log is deleted first.
    if (CrashLog) DeleteFile(CrashLogPath());
    std::string name = ExtractFileName(LogFileName);
    std::vector<std::string> lines;
    switch (LogFileMode) {
    case LFM_NORMAL:
        break;
    case LFM_DECORELOGFILE: {
        std::string stamp;
        struct tm t = splitTime(clock_ ? clock_() : NowDays());
        char buf[64];
        // Decorated names put the current time before the extension: "app.log" becomes
        // "app_DD-MM-YY_HH-NN-SS.log".
        std::snprintf(buf, sizeof buf, "_%02d-%02d-%02d_%02d-%02d-%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100,
                      t.tm_hour, t.tm_min, t.tm_sec);
        name = ExtractFileNameNoExt(name) + buf + ExtractFileExt(name);
        break;
    }
    case LFM_INCREMENTAL: {
        std::string target = IncludeTrailingSeparator(folder) + name;
        // An earlier file that cannot be read is dropped, and the session starts the file afresh.
        if (FileExists(target) && !ReadTextLines(target, lines)) lines.clear();
        break;
    }
    }
    BuildLines(lines, LogFileFilter, LogFileSize);
    // When the write fails in a folder other than the default one, it is retried once there; a
    // second failure is ignored.
    if (writeLines(IncludeTrailingSeparator(folder) + name, lines)) return;
    // One retry in the default folder.
    if (folder != DefaultFolder()) writeLines(IncludeTrailingSeparator(DefaultFolder()) + name, lines);
}

void TLog::LogException(const std::exception& e) {
    AddErrorFmt("Exception %s - %s", Args(ExceptionTypeName(e), std::string(e.what())));
}

void TLog::LogExceptionRecord(const TExceptionRecord& record) {
    const TExceptionRecord* r = &record;
    // At most 16 records of a chain are logged, so a chain that links back on itself still ends.
    for (int depth = 0; r && depth < kMaxExceptionChain; ++depth) {
        AddErrorFmt("%s Exception 0x%.8x [%s] raised at address 0x%.8x",
                    Args(std::string((r->ExceptionFlags & EXCEPTION_NONCONTINUABLE) ? "Non Continuable" : "Continuable"),
                         r->ExceptionCode, ExceptionCodeName(r->ExceptionCode), r->ExceptionAddress));
        if (!r->ExceptionInformation.empty()) {
            AddErrorFmt("Number of parameters %d", Args(r->ExceptionInformation.size()));
            for (size_t i = 0; i < r->ExceptionInformation.size(); ++i)
                AddErrorFmt(" %d - 0x%.8x", Args(i, r->ExceptionInformation[i]));
        }
        if (r->ExceptionRecord)
            AddErrorFmt("Linked to exception record 0x%.8x", Args(reinterpret_cast<uintptr_t>(r->ExceptionRecord)));
        r = r->ExceptionRecord;
    }
}

void TLog::LogSystemReport(const std::function<std::string(const std::string&)>& translate) {
    // Without a translate function the English format strings are used; translation happens before
    // the arguments are filled in.
    auto tr = [&](const char* text) { return translate ? translate(text) : std::string(text); };
    AddInfoFmt(tr("OS : %s"), Args(osDescription_));
    AddInfoFmt(tr("ExeName : \"%s\""), Args(ProgramPath()));
    AddInfoFmt(tr("Version %s"), Args(ProgramVersionText()));
    AddInfoFmt(tr("System default language : %s"), Args(languageText(SystemDefaultLanguageId())));
    AddInfoFmt(tr("User default language : %s"), Args(languageText(UserDefaultLanguageId())));
}

} // namespace kavori
