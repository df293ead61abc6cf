// kavori-cli [options] FILE...: adds the files to a project, converts them at
// once into a DVD-Video folder and prints that folder.
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/CmdLine.h"
#include "burn/BrowseTree.h"
#include "app/ConversionJob.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "cli/Commands.h"
#include "engine/AVConverter.h"
#include "engine/MediaLibrary.h"
#include "support/Etr.h"
#include "support/FileUtils.h"
#include "support/Log.h"

namespace kavori::cli {

namespace {

std::atomic<bool> gInterrupted{false};

void OnSigInt(int) { gInterrupted = true; }

void PostToMain(std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

const char* kUsage =
    "usage: kavori-cli [--workdir DIR] [--yes] [--set Name=Value]... [--device DEV | --iso FILE]\n"
    "                  [--speed TEXT] FILE...\n"
    "       kavori-cli [options] -file FILE | -fl LISTFILE\n"
    "  --workdir DIR   working folder of this run (the project folder goes inside)\n"
    "  --yes           replace an existing project folder\n"
    "  --set N=V       a setting for this run, by its stored name\n"
    "  --device DEV    burn the result to this writer (when Burn_On_Dvd is set)\n"
    "  --iso FILE      write the result as an ISO image file (when Burn_On_Dvd is set)\n"
    "  --speed TEXT    write speed such as Max, 8x or 2.4x\n";

// Terminal output: log lines on standard error; on a terminal a progress line
// that log lines clear before they are written.
class Terminal {
public:
    Terminal() : tty_(isatty(STDERR_FILENO) != 0) {}
    void Line(const std::string& text) {
        ClearBar();
        std::cerr << text << "\n";
        DrawBar();
    }
    void SetBar(const std::string& bar) {
        bar_ = bar;
        if (tty_) {
            std::cerr << "\r\033[K" << bar_ << std::flush;
            barShown_ = true;
        }
    }
    void EndBar() {
        ClearBar();
        bar_.clear();
    }

private:
    void ClearBar() {
        if (tty_ && barShown_) {
            std::cerr << "\r\033[K";
            barShown_ = false;
        }
    }
    void DrawBar() {
        if (tty_ && !bar_.empty()) {
            std::cerr << bar_ << std::flush;
            barShown_ = true;
        }
    }
    bool tty_;
    bool barShown_ = false;
    std::string bar_;
};

class CliProjectHost : public TProjectHost {
public:
    explicit CliProjectHost(Terminal& term) : term_(term) {}
    void ShowBatchWarning(const std::string& text) override {
        rejected = true;
        term_.Line(text);
    }
    bool rejected = false;

private:
    Terminal& term_;
};

class CliJobHost : public TJobHost {
public:
    CliJobHost(Terminal& term, bool yes, double totalSeconds) : term_(term), yes_(yes), totalSeconds_(totalSeconds) {}
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        term_.Line(caption + ": " + text);
        if (!yes_) {
            refused = true;
            term_.Line("Answering No (use --yes to overwrite).");
        }
        return yes_;
    }
    void ShowInformation(const std::string& text) override { term_.Line(text); }
    void Post(std::function<void()> call) override { PostToMain(std::move(call)); }
    void SetProgress(int position) override {
        position_ = position;
        Draw();
    }
    void SetRemainingText(const std::string& text) override {
        remaining_ = text;
        Draw();
    }
    void Finished(bool success) override {
        term_.EndBar();
        QCoreApplication::exit(success ? 0 : 1);
    }
    void StartCopyOriginals(const std::string& outputFolder, const std::string& projectFolder,
                            const std::vector<std::string>& files, uint64_t sourceBytes,
                            uint64_t targetBytes) override {
        copyFolder = projectFolder;
        copyFiles = files;
        copySourceBytes = sourceBytes;
        copyTargetBytes = targetBytes;
    }
    void StartBurn(const std::string& outputFolder) override { burnFolder = outputFolder; }
    void SetEtr(TEtr* etr) { etr_ = etr; }
    bool refused = false;
    // The hand-over the job asked for; carried out once the conversion has ended.
    std::string copyFolder;
    std::vector<std::string> copyFiles;
    uint64_t copySourceBytes = 0;
    uint64_t copyTargetBytes = 0;
    std::string burnFolder;

private:
    void Draw() {
        double fraction = position_ / 65536.0;
        const int width = 30;
        int filled = int(fraction * width);
        std::string bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '-') + "]";
        char buf[160];
        double elapsed = etr_ && etr_->Started() ? etr_->ElapsedTime() * 86400.0 : 0;
        double speed = elapsed > 0 ? fraction * totalSeconds_ / elapsed : 0;
        std::snprintf(buf, sizeof buf, " %5.1f%%  speed x%.1f", fraction * 100.0, speed);
        std::string line = bar + buf;
        if (!remaining_.empty()) line += "  " + remaining_;
        // Progress arrives with every picture: redraw only when the text changes.
        if (line == lastLine_) return;
        lastLine_ = line;
        term_.SetBar(line);
    }
    Terminal& term_;
    bool yes_;
    double totalSeconds_;
    TEtr* etr_ = nullptr;
    int position_ = 0;
    std::string remaining_;
    std::string lastLine_;
};

} // namespace

int RunConvert(const ArgList& args) {
    // Our own options first; everything else goes through the program's
    // command-line rules (-file, -fl, positional files).
    std::string workdir, device, iso, speed;
    bool yes = false;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& opt) -> std::string {
            if (i + 1 >= args.size()) throw KavoriError(opt + " needs a value");
            return args[++i];
        };
        if (a == "--workdir") workdir = value(a);
        else if (a.rfind("--workdir=", 0) == 0) workdir = a.substr(10);
        else if (a == "--yes" || a == "-y") yes = true;
        else if (a == "--device") device = value(a);
        else if (a == "--iso") iso = value(a);
        else if (a == "--speed") speed = value(a);
        else if (a == "--set" || a.rfind("--set=", 0) == 0) {
            std::string kv = a == "--set" ? value(a) : a.substr(6);
            size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) throw KavoriError("--set takes Name=Value, not \"" + kv + "\"");
            sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else rest.push_back(a);
    }

    TKavoriSettings settings;
    if (!settings.LoadProblem().empty())
        std::cerr << "kavori-cli: settings not read (" << settings.LoadProblem() << "); using the defaults\n";
    for (const auto& [name, text] : sets) {
        std::string error;
        if (!settings.TrySetByStoredName(name, text, error)) {
            std::cerr << "kavori-cli: " << error << "\n";
            return 1;
        }
    }
    if (!device.empty() && !iso.empty()) throw KavoriError("give either --device or --iso, not both");
    if (!workdir.empty()) settings.Gen_Workingfolder = workdir;
    if (settings.Gen_Workingfolder.empty()) {
        std::cerr << "kavori-cli: no working folder: give --workdir DIR\n";
        return 1;
    }

    Terminal term;
    TLogSetup setup;
    setup.CrashLog = false;
    auto log = std::make_unique<TLog>(setup);
    log->LogFileName = "kavori.log";
    log->LogFileMode = LFM_INCREMENTAL;
    log->LogFileSize = 5000;
    log->SetPoster(PostToMain);
    log->OnCountChanged = [&](int) {
        const TLoggedEvent& e = log->Entry(0);
        term.Line(SeverityWord(e.Severity) + ": " + e.Text);
    };
    log->LogSystemReport();
    TLogMessageEvent toLog = [&](const void* sender, TSeverity s, const std::string& f, const TLogArgs& a) {
        log->AddEventFmt(sender, s, f, a);
    };

    QuietMediaLibraryLog();
    std::string critical;
    if (!LoadMediaLibraries(toLog, &critical)) {
        std::cerr << critical << "\n";
        return 1;
    }

    std::vector<const char*> argv{"kavori-cli"};
    for (const auto& r : rest) argv.push_back(r.c_str());
    TCmdLine cmdLine(int(argv.size()), argv.data());
    CliProjectHost projectHost(term);
    TProject project(settings, &projectHost);
    project.OnLogMessage = toLog;
    project.PendingFiles = CmdLinePendingFiles(cmdLine);
    if (!cmdLine.HasOption("file") && !cmdLine.HasOption("fl")) {
        // Positional arguments that name no file are passed over by the
        // command-line rules; say so rather than dropping them silently.
        for (const auto& r : rest)
            if (!r.empty() && r[0] != '-' && !FileExists(r) && !FolderExists(r) && r.find('=') == std::string::npos)
                std::cerr << "kavori-cli: skipped \"" << r << "\": no such file\n";
    }
    if (project.PendingFiles.empty()) {
        std::cerr << "kavori-cli: no video file given\n" << kUsage;
        return 1;
    }
    project.AddPendingFiles();
    if (project.Count() == 0) {
        std::cerr << "kavori-cli: none of the files can be converted\n";
        return 1;
    }

    double totalSeconds = 0;
    for (int i = 0; i < project.Count(); ++i) totalSeconds += project.Segment(i).Duration * 86400.0;
    TAVConverter converter;
    TEtr etr;
    CliJobHost jobHost(term, yes, totalSeconds);
    jobHost.SetEtr(&etr);
    TConversionJob job(settings, project, converter, *log, etr, jobHost);
    job.ProgramFolder = ProgramFolder();

    QTimer pollTimer, displayTimer, signalTimer;
    QObject::connect(&pollTimer, &QTimer::timeout, [&] { etr.PollTick(); });
    QObject::connect(&displayTimer, &QTimer::timeout, [&] { etr.DisplayTick(); });
    pollTimer.start(etr.PollPeriod);
    displayTimer.start(etr.DisplayPeriod);
    // SIGINT cancels the job: the title in hand is closed and the result is a failure.
    gInterrupted = false;
    struct SignalGuard {
        void (*old)(int) = std::signal(SIGINT, OnSigInt);
        ~SignalGuard() { std::signal(SIGINT, old); }
    } signalGuard;
    bool cancelled = false;
    QObject::connect(&signalTimer, &QTimer::timeout, [&] {
        if (gInterrupted && !cancelled && converter.Busy()) {
            cancelled = true;
            term.Line("Interrupted: cancelling the conversion...");
            job.Cancel();
        }
    });
    signalTimer.start(100);

    if (!job.Start()) {
        QCoreApplication::processEvents();
        return jobHost.refused ? 2 : 1;
    }
    int rc = QCoreApplication::exec();
    converter.WaitForWorker();
    QCoreApplication::processEvents();
    if (rc != 0 || !job.Succeeded()) return 1;
    std::cout << job.OutputFolder() << std::endl;

    // The hand-over: the source files go next to VIDEO_TS, then the burn
    // follows when asked and a target is given.
    std::string burnFolder = jobHost.burnFolder;
    if (!jobHost.copyFolder.empty()) {
        TBrowseTree copier;
        bool ended = false;
        copier.OnCopyEnd = [&] { ended = true; };
        if (StartOriginalsCopy(copier, job.OutputFolder(), jobHost.copyFiles, jobHost.copySourceBytes,
                               jobHost.copyTargetBytes, jobHost.copyFolder)) {
            term.Line("Copying original files...");
            while (!ended && !gInterrupted) copier.WaitForEvents(std::chrono::milliseconds(200));
            if (!ended) {
                copier.CancelCopy();
                return 1;
            }
            term.Line(copier.LastCopySucceeded() ? "File copying completed" : "Copying original files failed");
            if (settings.Burn_On_Dvd) burnFolder = jobHost.copyFolder;
        }
    }
    if (burnFolder.empty()) return 0;
    if (device.empty() && iso.empty()) {
        term.Line("Not burning: give --device DEV or --iso FILE to burn the result.");
        return 0;
    }
    ArgList burnArgs{burnFolder};
    if (!device.empty()) burnArgs.insert(burnArgs.end(), {"--device", device});
    if (!iso.empty()) burnArgs.insert(burnArgs.end(), {"--iso", iso});
    if (!speed.empty()) burnArgs.insert(burnArgs.end(), {"--speed", speed});
    return RunBurn(burnArgs);
}

} // namespace kavori::cli
