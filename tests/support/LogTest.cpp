/*
 * Tests for TLog, the program's event log, covering its entry order, formatting, hand-over between
 * threads, file output and crash log, close events, program-wide texts, exception and system
 * reports, and the language-id table. A TLog begins with a "session started" banner and adds a
 * "session closed" banner when destroyed; its file is written at that point. Most tests use
 * quietSetup to switch the crash log off and point the default folder at a TempDir, and set
 * Autosave to false when they look only at entries in memory. Tests that need fixed timestamps
 * pass a clock that returns a test-controlled number of days.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/Fixtures.h"
#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/LanguageIds.h"
#include "support/Log.h"

using namespace kavori;
using kavori::test::ReadFile;
using kavori::test::TempDir;
namespace fs = std::filesystem;

namespace {

// 2024-12-05 13:45:10.000 as a date-time in days.
constexpr double kDay = 45631.0;
// The time of day is added as a fraction of a day: 13:45:10 is 49510 seconds, divided by 86400.
constexpr double kT0 = kDay + (13 * 3600 + 45 * 60 + 10) / 86400.0;
// One millisecond expressed in days, for moving the test clock in milliseconds.
constexpr double kMs = 1.0 / 86400000.0;

// A missing or unreadable file gives an empty vector, because the result of ReadTextLines is
// ignored.
std::vector<std::string> fileLines(const fs::path& p) {
    std::vector<std::string> lines;
    ReadTextLines(p.string(), lines);
    return lines;
}

// The text part of a file line: date time TAB word TAB text.
std::string textOf(const std::string& line) { return line.substr(line.find('\t', line.find('\t') + 1) + 1); }
// Returns the severity word, the text between the first and second tab.
std::string wordOf(const std::string& line) {
    size_t a = line.find('\t');
    return line.substr(a + 1, line.find('\t', a + 1) - a - 1);
}

// CrashLog is turned off so that no Crash.log appears next to the files a test counts. With no
// clock given, the Clock member is left empty.
TLogSetup quietSetup(const fs::path& folder, std::function<double()> clock = {}) {
    TLogSetup s;
    s.CrashLog = false;
    s.LogFolder = folder.string();
    s.Clock = std::move(clock);
    return s;
}

// Entry(0) is always the newest entry, and Sequence counts additions from 0 for the banner. After
// a warning and an error the error has sequence 2 at index 0, and the banner has sequence 0 at
// index 2.
TEST(LogTest, FirstEntryIsTheStartedBanner) {
    TempDir dir;
    TLog log(quietSetup(dir.path()));
    log.Autosave = false;
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Entry(0).Sequence, 0);
    EXPECT_EQ(log.Entry(0).Text, "******************** Report session started ********************");
    EXPECT_EQ(log.Entry(0).Severity, EVT_INFO);
    log.AddWarning("w");
    log.AddError("e");
    EXPECT_EQ(log.Entry(0).Text, "e"); // newest first
    EXPECT_EQ(log.Entry(0).Sequence, 2);
    EXPECT_EQ(log.Entry(2).Sequence, 0);
    EXPECT_EQ(log.LastLogEntry(), "e");
    EXPECT_EQ(log.LastLogSeverity(), EVT_ERROR);
    // The time is only checked to be within one minute of NowDays(), as no clock is passed here.
    EXPECT_NEAR(log.Entry(0).Time, NowDays(), 60.0 / 86400);
}

// A format that fails FormatText's typed check is logged as the raw format text, with the
// requested severity kept.
TEST(LogTest, FormatsAndLogsBadFormatsUnchanged) {
    TempDir dir;
    TLog log(quietSetup(dir.path()));
    log.Autosave = false;
    log.AddErrorFmt("%d", Args("text"));
    EXPECT_EQ(log.LastLogEntry(), "%d");
    EXPECT_EQ(log.LastLogSeverity(), EVT_ERROR);
    log.AddInfoFmt("%s has %d streams, %.8x", Args("a.avi", 3, 0xBEEF));
    EXPECT_EQ(log.LastLogEntry(), "a.avi has 3 streams, 0000beef");
    // An empty argument list leaves "%s" without an argument, so it too is logged as it stands.
    log.AddWarningFmt("%s", {});
    EXPECT_EQ(log.LastLogEntry(), "%s");
    // The component event, bound to the log; a finished text with a stray "%".
    TLogMessageEvent ev = log.MessageEvent();
    // The first argument of the event may be null. With no arguments, the stray "%" would fail
    // formatting, so the text is logged unchanged.
    ev(nullptr, EVT_WARNING, "100% done", {});
    EXPECT_EQ(log.LastLogEntry(), "100% done");
    EXPECT_EQ(log.LastLogSeverity(), EVT_WARNING);
    // With arguments, the event formats its text the same way the Add...Fmt calls do.
    ev(&log, EVT_CRITICAL, "code %d", Args(-5));
    EXPECT_EQ(log.LastLogEntry(), "code -5");
    EXPECT_EQ(log.LastLogSeverity(), EVT_CRITICAL);
}

// An entry added from a thread other than the one that made the log is queued, not inserted. The
// owner's next add inserts it first, so it gets the lower sequence.
TEST(LogTest, OtherThreadEntriesWaitForTheOwner) {
    TempDir dir;
    TLog log(quietSetup(dir.path()));
    log.Autosave = false;
    std::thread([&] { log.AddInfo("worker"); }).join();
    EXPECT_EQ(log.Count(), 1); // not inserted yet
    log.AddInfo("main");       // the owner's next add inserts the waiting entry first
    ASSERT_EQ(log.Count(), 3);
    EXPECT_EQ(log.Entry(1).Text, "worker");
    EXPECT_EQ(log.Entry(0).Text, "main");
    EXPECT_LT(log.Entry(1).Sequence, log.Entry(0).Sequence);
    EXPECT_EQ(log.LastLogEntry(), "main");
}

// SetPoster gives the log a way to run a call on the owner's thread. Here the posted calls go into
// a queue that the main thread runs later, as an event loop would.
TEST(LogTest, PosterHandsEntriesToTheOwnerInOrder) {
    TempDir dir;
    TLog log(quietSetup(dir.path()));
    log.Autosave = false;
    std::mutex m;
    std::vector<std::function<void()>> queue; // the owner's event loop
    std::atomic<int> posts{0};
    log.SetPoster([&](std::function<void()> call) {
        std::lock_guard<std::mutex> lock(m);
        queue.push_back(std::move(call));
        ++posts;
    });
    constexpr int kThreads = 4, kPerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // 1000 formatted entries come from four threads at once, each tagged with its thread
            // and a running number.
            for (int i = 0; i < kPerThread; ++i) log.AddInfoFmt("t%d %d", Args(t, i));
        });
    for (auto& th : threads) th.join();
    // The test requires only that at least one call was posted, so one posted call may carry
    // several entries.
    EXPECT_GE(posts.load(), 1);
    // Until the posted calls run, only the opening banner is in the log.
    EXPECT_EQ(log.Count(), 1);
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(m);
        calls.swap(queue);
    }
    for (auto& c : calls) c();
    ASSERT_EQ(log.Count(), 1 + kThreads * kPerThread);
    // Each thread's entries keep their order (oldest has the lowest index here).
    std::vector<int> next(kThreads, 0);
    // The loop goes from the oldest added entry (index Count-2, just above the banner) to the
    // newest. Each thread's numbers must then appear as 0, 1, 2 and so on, and sequences must run
    // with the index: the entry at index Count-2 has sequence 1.
    for (int i = log.Count() - 2; i >= 0; --i) {
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(log.Entry(i).Text.c_str(), "t%d %d", &t, &n), 2);
        EXPECT_EQ(n, next[size_t(t)]++);
        EXPECT_EQ(log.Entry(i).Sequence, log.Count() - 1 - i);
    }
    // A call queued after the log is gone does nothing.
    std::function<void()> late;
    {
        // This log is destroyed while its posted call is still held in late.
        TLog other(quietSetup(dir.path()));
        other.Autosave = false;
        other.SetPoster([&](std::function<void()> call) { late = std::move(call); });
        std::thread([&] { other.AddInfo("late"); }).join();
    }
    ASSERT_TRUE(late);
    // Running the call after the log is gone must do nothing; the test fails if it touches the
    // destroyed log.
    late();
}

// File lines are written newest first, ordered by millisecond and, within the same millisecond, by
// sequence. "earlier" is added last but is stamped about 2 s before the start, so it ends up at
// the bottom, below the started banner.
TEST(LogTest, FileLinesSortByMillisecondThenSequence) {
    TempDir dir;
    double now = kT0;
    {
        TLog log(quietSetup(dir.path(), [&] { return now; }));
        log.LogFileName = "kavori.log";
        log.AddInfo("same-ms first");
        now += 0.4 * kMs; // still the same millisecond
        log.AddWarning("same-ms second");
        now -= 2000 * kMs; // a clock step back: sorted by time
        log.AddError("earlier");
        now = kT0 + 1000 * kMs;
        log.AddEvent(EVT_DEBUG, "debug");
        log.AddEvent(EVT_CRITICAL, "critical");
    }
    std::string raw = ReadFile(dir / "kavori.log");
    ASSERT_FALSE(raw.empty());
    // The file ends with CR LF after its last line.
    EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
    auto lines = fileLines(dir / "kavori.log");
    std::vector<std::string> texts, words;
    for (auto& l : lines) texts.push_back(textOf(l)), words.push_back(wordOf(l));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "******************** Report session closed *********************", "critical", "debug",
                         "same-ms second", "same-ms first",
                         "******************** Report session started ********************", "earlier"}));
    EXPECT_EQ(words, (std::vector<std::string>{"info", "critical", "misc", "warning", "info", "info", "error"}));
    // File times are day/month/year hour:minute:second with no milliseconds, so the 0.4 ms step
    // does not show.
    EXPECT_EQ(lines[4], "05/12/2024 13:45:10\tinfo\tsame-ms first");
    // 1000 ms after the start time shows as the next second.
    EXPECT_EQ(lines[1].substr(0, 19), "05/12/2024 13:45:11");
}

// With the default setup a Crash.log exists from construction onward and receives each non-debug
// entry as it is added. When the log ends normally, Crash.log is removed, and the regular log,
// which holds debug entries too, is expected under report.log.
TEST(LogTest, CrashLogLeavesOutDebugAndGoesAtNormalEnd) {
    TempDir dir;
    TLogSetup setup;
    setup.LogFolder = dir.path().string();
    fs::path crash = dir / "Crash.log";
    {
        TLog log(setup); // CrashLog defaults to true
        EXPECT_TRUE(log.CrashLog);
        EXPECT_TRUE(fs::exists(crash));
        log.AddEvent(EVT_DEBUG, "debug-only");
        log.AddEvent(EVT_UNKNOWN, "unknown-kind");
        std::string text = ReadFile(crash);
        EXPECT_EQ(text.find("debug-only"), std::string::npos);
        EXPECT_NE(text.find("\tmisc\tunknown-kind\r\n"), std::string::npos);
        // The crash log holds two lines: the started banner and the EVT_UNKNOWN entry.
        EXPECT_EQ(fileLines(crash).size(), 2u);
    }
    EXPECT_FALSE(fs::exists(crash));
    EXPECT_NE(ReadFile(dir / "report.log").find("\tmisc\tdebug-only\r\n"), std::string::npos);
}

TEST(LogTest, CrashLogFailureIsReportedOnce) {
    TempDir dir;
    // afile is a regular file, so a log folder below it can never be created.
    std::ofstream(dir / "afile") << "x"; // a file where a folder should be
    TLogSetup setup;
    setup.LogFolder = dir.path().string();
    TLog log(setup);
    log.Autosave = false;
    std::string folder = (dir / "afile" / "logs").string();
    log.LogFileName = folder + "/kavori.log";
    log.AddInfo("one");
    log.AddInfo("two");
    int reports = 0;
    for (int i = 0; i < log.Count(); ++i)
        if (log.Entry(i).Text ==
            "Log file can't be saved on disk. Please select a different location - Current \"" + folder + "\"")
            ++reports;
    // Two adds both fail to write, but the failure message is logged only once, and the last entry
    // is still "two".
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(log.LastLogEntry(), "two");
}

// Incremental mode puts the new session's lines above the existing file and cuts the result at
// LogFileSize lines from the bottom. Here 4990 old lines plus 20 new ones give 5010, so the last
// 10 old lines (old 4980 to old 4989) are dropped and old 0 to old 4979 remain.
TEST(LogTest, IncrementalKeepsNewestLinesUpToTheCap) {
    TempDir dir;
    std::vector<std::string> old;
    for (int i = 0; i < 4990; ++i) old.push_back("01/01/2020 00:00:00\tinfo\told " + std::to_string(i));
    ASSERT_TRUE(WriteTextLines((dir / "kavori.log").string(), old));
    {
        TLog log(quietSetup(dir.path()));
        log.LogFileName = "kavori.log";
        log.LogFileMode = LFM_INCREMENTAL;
        log.LogFileSize = 5000;
        for (int i = 0; i < 18; ++i) log.AddInfoFmt("new %d", Args(i)); // + 2 banners = 20
    }
    auto lines = fileLines(dir / "kavori.log");
    ASSERT_EQ(lines.size(), 5000u);
    EXPECT_EQ(textOf(lines[0]), "******************** Report session closed *********************");
    EXPECT_EQ(textOf(lines[1]), "new 17");
    EXPECT_EQ(textOf(lines[19]), "******************** Report session started ********************");
    EXPECT_EQ(textOf(lines[20]), "old 0");
    EXPECT_EQ(textOf(lines[4999]), "old 4979"); // the 10 oldest lines dropped
}

// The cap drops older lines only: a single session of 5998 entries plus 2 banners keeps all 6000
// lines, while all 100 old lines go.
TEST(LogTest, OneLongSessionKeepsAllItsLines) {
    TempDir dir;
    std::vector<std::string> old(100, "01/01/2020 00:00:00\tinfo\told");
    ASSERT_TRUE(WriteTextLines((dir / "kavori.log").string(), old));
    {
        TLog log(quietSetup(dir.path()));
        log.LogFileName = "kavori.log";
        log.LogFileMode = LFM_INCREMENTAL;
        log.LogFileSize = 5000;
        for (int i = 0; i < 5998; ++i) log.AddInfo("entry");
    }
    auto lines = fileLines(dir / "kavori.log");
    EXPECT_EQ(lines.size(), 6000u);
    EXPECT_NE(textOf(lines.back()), "old");
}

// A name without a folder is placed in the setup's LogFolder. A session with no adds writes just
// the two banners.
TEST(LogTest, FileModesAndTargets) {
    TempDir dir;
    const double t = kT0;
    // No folder in the name: the log's default folder.
    { TLog log(quietSetup(dir.path(), [&] { return t; })); log.LogFileName = "kavori.log"; }
    EXPECT_EQ(fileLines(dir / "kavori.log").size(), 2u);
    // LFM_NORMAL replaces the file.
    { TLog log(quietSetup(dir.path(), [&] { return t; })); log.LogFileName = "kavori.log"; log.AddInfo("x"); }
    EXPECT_EQ(fileLines(dir / "kavori.log").size(), 3u);
    // A new dated file each session.
    {
        TLog log(quietSetup(dir.path(), [&] { return t; }));
        log.LogFileName = (dir / "sub").string() + "/report.log";
        fs::create_directory(dir / "sub");
        // LFM_DECORELOGFILE inserts the clock's date and time before the extension. The sub folder
        // needs to exist only by the time the log is destroyed, since the file is written then.
        log.LogFileMode = LFM_DECORELOGFILE;
    }
    EXPECT_TRUE(fs::exists(dir / "sub/report_05-12-24_13-45-10.log"));
    // The filter leaves out severities.
    {
        TLog log(quietSetup(dir.path()));
        log.LogFileName = "filtered.log";
        // LogFileFilter is a bit mask indexed by severity. Only the error bit is set, so even the
        // two info banners are left out.
        log.LogFileFilter = 1u << EVT_ERROR;
        log.AddError("only me");
    }
    auto lines = fileLines(dir / "filtered.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(textOf(lines[0]), "only me");
    // An unwritable target: one retry with the same name in the default folder.
    std::ofstream(dir / "afile") << "x";
    { TLog log(quietSetup(dir.path())); log.LogFileName = (dir / "afile/retry.log").string(); }
    EXPECT_EQ(fileLines(dir / "retry.log").size(), 2u);
}

// Without a folder of its own the log goes to the user's state folder,
// never beside the executable (which is writable here, as a build folder is).
TEST(LogTest, DefaultFolderIsTheStateFolderNeverTheProgramFolder) {
    // Only an absolute XDG_STATE_HOME counts; a relative value falls back to $HOME/.local/state,
    // as an unset one does.
    TempDir dir;
    ASSERT_EQ(access(ProgramFolder().c_str(), W_OK), 0) << "the test needs a writable program folder";
    const struct {
        const char* xdgState;  // null: unset
        fs::path expected;
    } cases[] = {
        {"state", dir / "state" / "kavori"},
        {nullptr, dir / "home" / ".local" / "state" / "kavori"},
        {"relative/state", dir / "home" / ".local" / "state" / "kavori"},  // only an absolute path counts
    };
    for (const auto& c : cases) {
        // The case starting with 'r' is the relative path and is passed as written; the others are
        // placed under the temp folder.
        const std::string xdg = c.xdgState ? (c.xdgState[0] == 'r' ? std::string(c.xdgState) : (dir / c.xdgState).string())
                                           : std::string();
        test::ScopedEnv state("XDG_STATE_HOME", c.xdgState ? xdg.c_str() : nullptr);
        test::ScopedEnv home("HOME", (dir / "home").c_str());
        const std::string marker = "entry " + xdg;
        {
            TLogSetup setup;
            setup.CrashLog = false;
            TLog log(setup);
            EXPECT_EQ(log.DefaultFolder(), c.expected.string());
            log.LogFileName = "kavori-log-test.log";
            log.AddInfo(marker);
        }
        ASSERT_TRUE(fs::exists(c.expected / "kavori-log-test.log")) << c.expected;
        EXPECT_NE(ReadFile(c.expected / "kavori-log-test.log").find(marker), std::string::npos);
        // Nothing is written beside the executable, even though that folder is writable.
        EXPECT_FALSE(fs::exists(fs::path(ProgramFolder()) / "kavori-log-test.log"));
        // The file is removed so the next case cannot pass on a leftover from this one.
        fs::remove(c.expected / "kavori-log-test.log");
    }
}

// An empty LogFileName writes no file at all, not even in the default folder, so the temp folder
// stays empty.
TEST(LogTest, EmptyNameWritesNothing) {
    TempDir dir;
    {
        TLog log(quietSetup(dir.path()));
        log.LogFileName = "";
        log.AddInfo("x");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// OnCountChanged gets the new count after each add: 2 after the error, 3 after the debug entry. It
// is not called for the closing banner.
TEST(LogTest, CloseEventsAndViewNotification) {
    TempDir dir;
    std::vector<std::string> raised;
    std::vector<int> counts;
    {
        TLog log(quietSetup(dir.path()));
        log.Autosave = false;
        log.OnCountChanged = [&](int n) { counts.push_back(n); };
        log.AddError("e");
        log.AddEvent(EVT_DEBUG, "d");
        log.OnCloseWithInfo = [&](TLog*) { raised.push_back("info"); };
        log.OnCloseWithWarning = [&](TLog*) { raised.push_back("warning"); };
        log.OnCloseWithError = [&](TLog*) { raised.push_back("error"); };
        log.OnCloseWithCritical = [&](TLog*) { raised.push_back("critical"); };
    }
    // The close handlers are set after the adds and run at destruction, one for each severity
    // present. The banners count as info, so info and error are raised, in that order, and debug
    // raises nothing.
    EXPECT_EQ(raised, (std::vector<std::string>{"info", "error"}));
    EXPECT_EQ(counts, (std::vector<int>{2, 3})); // not called for the closing banner
}

TEST(LogTest, BannersAndWordsAreProgramWideTexts) {
    TempDir dir;
    // LogTexts() is shared by the whole program, so a copy is kept and put back to leave other
    // tests unaffected.
    TLogTexts saved = LogTexts();
    LogTexts().SessionStarted = "== Sitzung begonnen ==";
    LogTexts().Error = "Fehler";
    {
        TLog log(quietSetup(dir.path()));
        log.LogFileName = "kavori.log";
        EXPECT_EQ(log.Entry(0).Text, "== Sitzung begonnen ==");
        log.AddError("x");
    }
    LogTexts() = saved;
    // The severity words written to the file come from LogTexts() as well, here the changed Error
    // word.
    EXPECT_EQ(wordOf(fileLines(dir / "kavori.log")[1]), "Fehler");

    // A language chosen after the log was made retitles its opening banner,
    // which follows the banner text each time it is asked to.
    TLog log(quietSetup(dir.path()));
    log.Autosave = false;
    log.AddInfo("first");
    LogTexts().SessionStarted = "== Sitzung begonnen ==";
    // The opening banner is at index 1, below "first". Each RetitleOpeningBanner call copies the
    // current SessionStarted text into it, so a second change of language is followed as well.
    log.RetitleOpeningBanner();
    EXPECT_EQ(log.Entry(1).Text, "== Sitzung begonnen ==");
    EXPECT_EQ(log.Entry(0).Text, "first");
    LogTexts().SessionStarted = "== Session ouverte ==";
    log.RetitleOpeningBanner();
    EXPECT_EQ(log.Entry(1).Text, "== Session ouverte ==");
    LogTexts() = saved;
}

TEST(LogTest, ExceptionsAndSystemReport) {
    TempDir dir;
    TLog log(quietSetup(dir.path()));
    log.Autosave = false;
    try {
        throw KavoriError("Cannot open file /x.avi");
    } catch (const std::exception& e) {
        log.LogException(e);
    }
    // The text is "Exception", the fully qualified exception type, then " - " and the message.
    EXPECT_EQ(log.LastLogEntry(), "Exception kavori::KavoriError - Cannot open file /x.avi");
    log.LogException(std::invalid_argument("bad"));
    EXPECT_EQ(log.LastLogEntry(), "Exception std::invalid_argument - bad");

    TExceptionRecord inner;
    inner.ExceptionCode = 0xC0000094;
    inner.ExceptionAddress = 0x401000;
    TExceptionRecord outer;
    outer.ExceptionCode = 0xC0000005;
    outer.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    outer.ExceptionAddress = 0x12345678;
    // Two parameters, which the report prints as zero-padded 8-digit hex after their index.
    outer.ExceptionInformation = {1, 0xDEAD};
    outer.ExceptionRecord = &inner;
    int before = log.Count();
    log.LogExceptionRecord(outer);
    std::vector<std::string> texts;
    // The new entries are collected oldest first: the outer record, its parameters, the link line,
    // then the linked inner record.
    for (int i = log.Count() - before - 1; i >= 0; --i) texts.push_back(log.Entry(i).Text);
    char linked[64];
    // The link line holds the inner record's address as it is in memory, so the expected text is
    // built at run time.
    std::snprintf(linked, sizeof linked, "Linked to exception record 0x%.8llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&inner)));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Non Continuable Exception 0xc0000005 [ACCESS VIOLATION] raised at address 0x12345678",
                         "Number of parameters 2", " 0 - 0x00000001", " 1 - 0x0000dead", linked,
                         "Continuable Exception 0xc0000094 [INTEGER DIVIDE BY ZERO] raised at address 0x00401000"}));
    // An exception code with no known name is shown as "?".
    EXPECT_EQ(ExceptionCodeName(0x12345678), "?");

    before = log.Count();
    log.LogSystemReport();
    // The system report adds five entries. Newest is first, so Entry(4) is the OS line written
    // first and Entry(0) the user language written last.
    ASSERT_EQ(log.Count() - before, 5);
    EXPECT_EQ(log.Entry(4).Text, "OS : " + log.OsDescription());
    EXPECT_FALSE(log.OsDescription().empty());
    EXPECT_EQ(log.Entry(3).Text, "ExeName : \"" + ProgramPath() + "\"");
    EXPECT_EQ(log.Entry(2).Text, std::string("Version ") + KAVORI_VERSION_TEXT);
    // "<decimal> (0x<4 hex>h) - <name>", the same identifier twice.
    auto checkLanguage = [](const std::string& text, const std::string& prefix) {
        ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
        unsigned dec = 0, hex = 0;
        char tail[8] = {};
        // The parse expects a decimal number, "(0x" with a hex number and "h)", and then the token
        // "-". Both numbers must be the same identifier.
        ASSERT_EQ(std::sscanf(text.c_str() + prefix.size(), "%u (0x%4xh) %2s", &dec, &hex, tail), 3) << text;
        EXPECT_EQ(dec, hex) << text;
        EXPECT_STREQ(tail, "-") << text;
        char four[5];
        std::snprintf(four, sizeof four, "%.4x", hex);
        // The hex form must be exactly four lower-case digits, zero-padded.
        EXPECT_NE(text.find(std::string("(0x") + four + "h) - "), std::string::npos) << text;
    };
    checkLanguage(log.Entry(1).Text, "System default language : ");
    checkLanguage(log.Entry(0).Text, "User default language : ");
}

TEST(LogTest, ViewTimeFollowsDateFormat) {
    TempDir dir;
    double now = kT0 + 5 * kMs;
    TLog log(quietSetup(dir.path(), [&] { return now; }));
    log.Autosave = false;
    // The default view format is hh:nn:ss, where nn is minutes.
    EXPECT_EQ(log.ViewTimeText(0), "13:45:10"); // "hh:nn:ss"
    log.DateFormat = "d.m.yy h:n:s.zzz 'at' HH";
    // d, m and h are unpadded, yy is a two-digit year, zzz gives the milliseconds (5 here), and
    // quoted text is copied as it is.
    EXPECT_EQ(log.ViewTimeText(0), "5.12.24 13:45:10.005 at 13");
    EXPECT_EQ(FormatDateTimeText("dd/mm/yyyy", kT0), "05/12/2024");
    now = 0;
    log.AddInfo("no time");
    // An entry stamped at time 0 shows "-" instead of a time.
    EXPECT_EQ(log.ViewTimeText(0), "-");
}

// The table has 146 entries, with id 0 first. LanguageIdName falls back to the primary-language
// part when the full id is not listed, and gives an empty name when that does not match either.
TEST(LanguageIdTest, TableAndLocaleMapping) {
    auto table = LanguageIdTable();
    ASSERT_EQ(table.size(), 146u);
    EXPECT_EQ(table[0].Id, 0x0000);
    EXPECT_STREQ(table[1].Name, "Process Default Language");
    EXPECT_STREQ(table[2].Name, "Afrikaans");
    EXPECT_EQ(table[145].Id, 0x042A);
    EXPECT_EQ(LanguageIdName(0x0409), "English (United States)");
    EXPECT_EQ(LanguageIdName(0x0800), "Language Neutral"); // by its primary part
    EXPECT_EQ(LanguageIdName(0x7C09), "");
    struct Case {
        const char* locale;
        uint16_t id;
    };
    const Case cases[] = {
        {"en_US.UTF-8", 0x0409}, {"de_AT.UTF-8", 0x0C07}, {"fr", 0x040C},        {"fr_XX", 0x040C},
        {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409},          {"pt_BR", 0x0416},
        {"sr_RS@latin", 0x081A}, {"xx_YY", 0x0000},       {"es_ES.UTF-8", 0x0C0A}, {"zh_TW.Big5", 0x0404},
    };
    // The language and territory, with encoding and modifier considered, choose the id. An unknown
    // territory falls back to the language alone, C, POSIX and empty text give 0x0409, and an
    // unknown language gives 0.
    for (const auto& c : cases) EXPECT_EQ(LocaleToLanguageId(c.locale), c.id) << c.locale;
}

} // namespace
