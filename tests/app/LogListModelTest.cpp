// The log panel's list model: newest entry first, two columns, entries of
// other threads inserted when the owner takes them in; and the session's
// QObject turning the session's calls into signals.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"
#include "app/LogListModel.h"
#include "app/SessionObject.h"
#include "common/GuiApp.h"
#include "support/Log.h"

namespace kavori {
namespace {

// Collects every Qt message above info level. The model tester reports its failures as warnings,
// so any entry collected here fails the test.
std::vector<std::string> gWarnings;
void Collect(QtMsgType type, const QMessageLogContext&, const QString& m) {
    if (type != QtDebugMsg && type != QtInfoMsg) gWarnings.push_back(m.toStdString());
}

TEST(LogListModel, NewestFirstWithSeverityAndOtherThreadsEntries) {
    test::EnsureGuiApp();
    gWarnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(Collect);
    TLogSetup setup;
    setup.CrashLog = false;
    // A fixed clock makes the When column predictable.
    setup.Clock = [] { return 45000.5; };  // 12:00:00
    TLog log(setup);
    log.Autosave = false;
    TLogListModel model(log);
    // The tester checks the model's invariants on every change the log causes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // The log may already hold banner rows, so later counts are taken relative to them.
    const int banner = model.rowCount();
    log.AddInfo("first");
    log.AddWarning("second");
    ASSERT_EQ(model.rowCount(), banner + 2);
    EXPECT_EQ(model.columnCount(), 2);
    // Row 0 is the newest entry, so the later warning comes first.
    EXPECT_EQ(model.data(model.index(0, TLogListModel::ColDescription)).toString(), "second");
    EXPECT_EQ(model.data(model.index(1, TLogListModel::ColDescription)).toString(), "first");
    EXPECT_EQ(model.data(model.index(0, 0), TLogListModel::SeverityRole).toInt(), int(EVT_WARNING));
    EXPECT_EQ(model.data(model.index(0, TLogListModel::ColWhen)).toString(), "12:00:00");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "When");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Description");

    // An entry from another thread is queued, not inserted, so the model changes only when the
    // owner calls ProcessPending.
    std::thread worker([&] { log.AddError("from a worker"); });
    worker.join();
    EXPECT_EQ(model.rowCount(), banner + 2);  // waits for the owner
    log.ProcessPending();
    ASSERT_EQ(model.rowCount(), banner + 3);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "from a worker");
    // The previous handler is restored before the check, so later tests see Qt messages as usual.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(gWarnings.empty()) << gWarnings.front();
}

// A front end that answers No to every question and records the session's FilesAdded and Finished
// calls.
struct Dialogs : TSessionFrontEnd {
    std::vector<std::pair<int, bool>> added;
    std::vector<TSessionResult> finished;
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void Inform(const std::string&) override {}
    bool RunBurnDialog(TBurnDialogModel&) override { return false; }
    void FilesAdded(int count, bool all) override { added.emplace_back(count, all); }
    void Finished(const TSessionResult& result) override { finished.push_back(result); }
};

TEST(SessionObject, TheFrontEndHearsTheSession) {
    test::EnsureGuiApp();
    test::TempDir dir;
    Dialogs dialogs;
    TSessionSetup setup;
    setup.LogFileName.clear();
    setup.SettingsPath = (dir / "settings.ini").string();
    TSessionObject object(dialogs, setup);
    object.Session().AddFiles({test::ClipWithFourStreams().string()});
    // AddFiles reports back asynchronously, so events are pumped in 20 ms slices for up to 30
    // seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dialogs.added.empty() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(dialogs.added.size(), 1u);
    EXPECT_EQ(dialogs.added[0].first, 1);
    // FilesAdded came once, for one file, with its flag set.
    EXPECT_TRUE(dialogs.added[0].second);
    // The overwrite question answered No ends the run at once, as a refusal.
    object.Session().Settings().Gen_Workingfolder = dir.path().string();
    // A folder already at the output place makes StartConversion ask whether to overwrite it.
    std::filesystem::create_directories(dir / "app_4streams");
    // The refusal comes back at once: Finished arrives before StartConversion returns, with
    // Success false, and the existing folder is left in place.
    EXPECT_FALSE(object.Session().StartConversion());
    ASSERT_EQ(dialogs.finished.size(), 1u);
    EXPECT_FALSE(dialogs.finished[0].Success);
    EXPECT_TRUE(std::filesystem::exists(dir / "app_4streams"));
}

} // namespace
} // namespace kavori
