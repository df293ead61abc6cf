// The main window's event loop during a short job: a 10 ms timer runs on the
// user-interface thread while files are added, a previous project folder is
// replaced, a conversion runs with the preview panel shown, and Burn DVD of
// the folder made opens the burn dialog (drives scanned at start-up, the
// folder's IFO files read); the largest gap between two ticks is how long
// the window could not react.
// Usage: ui_responsiveness CLIP [CLIP...]
// Environment: KAVORI_BENCH_COPIES=N adds the clips N times (default 1);
// KAVORI_BENCH_OLD_FOLDER_MB=M leaves an M MiB previous project folder to
// erase first (default 0: none), in files of at most 1 GiB.
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/KavoriSession.h"
#include "app/BurnDialogModel.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "ui/MainWindow.h"

using namespace kavori;

namespace {
// Nanoseconds the calling thread has spent running, and waiting for a
// processor while ready to run (the kernel's schedstat of the thread).
struct TSchedTimes {
    long long Running = 0, Waiting = 0;
};
TSchedTimes ThreadSchedTimes() {
    TSchedTimes t;
    std::ifstream in("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/schedstat");
    in >> t.Running >> t.Waiting;
    return t;
}
} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP [CLIP...]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    {
        TKavoriSettings s(dir.filePath("settings.ini").toStdString(), TKavoriSettings::NoLoad{});
        s.Gen_Workingfolder = work.toStdString();
        s.Burn_On_Dvd = false;
        s.Gen_AddOriginalFilesToDvd = false;
        s.Gen_CheckForUpdate = false;
        s.Save();
    }
    setenv("KAVORI_CONFIG_DIR", dir.path().toLocal8Bit().constData(), 1);
    ui::TMainWindowSetup setup;
    setup.ProgramFolder = dir.path();
    setup.LayoutPath = dir.filePath("layout.ini");
    setup.Session.SettingsPath = dir.filePath("settings.ini").toStdString();
    setup.Session.LogFileName.clear();
    setup.Session.ScanDrives = !std::getenv("KAVORI_BENCH_NO_DRIVES");
    ui::TFrm_KavoriMain window(setup);
    bool done = false;
    window.Dialogs.Inform = [&](const QString&) { done = true; };
    window.Dialogs.AskYesNo = [](const QString&, const QString&) { return true; };
    window.show();

    // Ticks: the longest wait between two, by phase.
    enum Phase { Adding, Erasing, Converting, Burning, Other };
    qint64 largest[5] = {0, 0, 0, 0, 0};
    qint64 largestAt[5] = {0, 0, 0, 0, 0};  // ms since the phase began
    qint64 largestWaiting[5] = {0, 0, 0, 0, 0};  // of the largest gap, ms spent waiting for a processor
    qint64 largestRunning[5] = {0, 0, 0, 0, 0};  // ... and running on one
    TSchedTimes lastSched = ThreadSchedTimes();
    QElapsedTimer phaseClock;
    phaseClock.start();
    int over100[5] = {0, 0, 0, 0, 0};
    long ticks = 0;
    Phase phase = Other;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        const TSchedTimes sched = ThreadSchedTimes();

        ++ticks;
        if (gap > largest[phase]) {
            largest[phase] = gap;
            largestAt[phase] = phaseClock.elapsed();
            largestWaiting[phase] = (sched.Waiting - lastSched.Waiting) / 1000000;
            largestRunning[phase] = (sched.Running - lastSched.Running) / 1000000;
        }
        lastSched = sched;
        // The erase ends when the conversion's first segment is shown; the
        // gap that ends on this tick still counts for the erase.
        if (phase == Erasing && window.Progress().CurrentSegment >= 0) {
            phase = Converting;
            phaseClock.restart();
        }
        if (gap > 100) ++over100[phase];
        if (gap > 50 && std::getenv("KAVORI_BENCH_GAPS"))
            std::fprintf(stderr, "gap %lld ms at %.2f s (phase %d, progress %d, state %d)\n", gap,
                         phaseClock.elapsed() / 1000.0, int(phase), window.Progress().Position,
                         int(window.Progress().State));
    });
    auto waitFor = [&](const std::function<bool()>& cond, int ms) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms) app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return cond();
    };
    if (!waitFor([&] { return window.FirstActivationDone(); }, 10000)) return 1;
    if (!std::getenv("KAVORI_BENCH_NO_PREVIEW")) window.Dkp_Preview->show();
    tick.start();

    phase = Adding;
    phaseClock.restart();
    sinceTick.restart();
    std::vector<std::string> files;
    const int copies = std::getenv("KAVORI_BENCH_COPIES") ? std::max(1, std::atoi(std::getenv("KAVORI_BENCH_COPIES"))) : 1;
    for (int c = 0; c < copies; ++c)
        for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    window.Session().AddFiles(files);
    if (!waitFor([&] { return !window.Session().AddingFiles() && window.Session().Project().Count() == int(files.size()); },
                 60000)) {
        std::fprintf(stderr, "the files were not added\n");
        return 1;
    }
    // A previous project folder of the first clip's name, to be replaced.
    const long long oldMb = std::getenv("KAVORI_BENCH_OLD_FOLDER_MB") ? std::atoll(std::getenv("KAVORI_BENCH_OLD_FOLDER_MB")) : 0;
    if (oldMb > 0) {
        const std::filesystem::path old = std::filesystem::path(work.toStdString()) /
                                          std::filesystem::path(files.front()).stem() / "VIDEO_TS";
        std::filesystem::create_directories(old);
        long long left = oldMb << 20;
        for (int n = 1; left > 0; ++n) {
            const long long size = std::min(left, 1LL << 30);
            const std::string name = (old / ("VTS_01_" + std::to_string(n) + ".VOB")).string();
            const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::posix_fallocate(fd, 0, size) != 0) {
                std::fprintf(stderr, "cannot make the previous folder's file %s\n", name.c_str());
                return 1;
            }
            ::close(fd);
            left -= size;
        }
        std::printf("previous project folder: %lld MiB to erase\n", oldMb);
    }
    phase = oldMb > 0 ? Erasing : Converting;
    phaseClock.restart();
    QElapsedTimer job;
    job.start();
    window.ActConvert->trigger();
    if (!waitFor([&] { return done; }, 600000)) {
        std::fprintf(stderr, "the conversion did not complete\n");
        return 1;
    }
    const double seconds = job.elapsed() / 1000.0;

    // Burn DVD of the folder just made, up to the burn dialog shown; the
    // dialog is then cancelled.
    const QString made = QString::fromStdString(std::filesystem::path(window.Session().OutputFolder()).parent_path().string());
    window.Dialogs.ChooseDvdFolder = [&](const QString&) { return made; };
    const auto burnDialog = window.Dialogs.BurnDialog;
    qint64 dialogAfter = -1;
    window.Dialogs.BurnDialog = [&](TBurnDialogModel& model) {
        dialogAfter = phaseClock.elapsed();
        QTimer::singleShot(300, &window, [] {
            if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
        });
        return burnDialog(model);
    };
    phase = Burning;
    phaseClock.restart();
    window.ActBurnDvd->trigger();
    waitFor([&] { return dialogAfter >= 0 && !window.Session().Busy(); }, 60000);
    phase = Other;
    std::printf("event-loop ticks (10 ms timer): %ld\n", ticks);
    std::printf("files added:                     %zu\n", files.size());
    std::printf("largest gap while adding files:  %lld ms (%d gaps over 100 ms)\n", largest[Adding], over100[Adding]);
    if (oldMb > 0)
        std::printf("largest gap from Convert to the first segment (erasing the previous folder): %lld ms\n"
                    "  of which the window's thread ran %lld ms and waited for a processor %lld ms\n",
                    largest[Erasing], largestRunning[Erasing], largestWaiting[Erasing]);
    std::printf("largest gap while converting:    %lld ms (%d gaps over 100 ms), ending %.2f s after Convert\n",
                largest[Converting], over100[Converting], largestAt[Converting] / 1000.0);
    std::printf("  of which the window's thread ran %lld ms and waited for a processor %lld ms\n",
                largestRunning[Converting], largestWaiting[Converting]);
    std::printf("conversion with preview shown:   %.1f s\n", seconds);
    if (dialogAfter < 0) {
        std::printf("burn dialog: NOT shown (see the log)\n");
    } else {
        std::printf("largest gap from Burn DVD to the burn dialog closed: %lld ms (%d gaps over 100 ms); "
                    "the dialog came %lld ms after Burn DVD\n",
                    largest[Burning], over100[Burning], dialogAfter);
        std::printf("  of which the window's thread ran %lld ms and waited for a processor %lld ms\n",
                    largestRunning[Burning], largestWaiting[Burning]);
    }
    std::printf("target: largest gap < 50 ms -> %s\n",
                std::max({largest[Adding], largest[Erasing], largest[Converting], largest[Burning]}) < 50 ? "met"
                                                                                                        : "NOT met");
    return 0;
}
