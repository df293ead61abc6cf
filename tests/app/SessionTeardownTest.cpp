// Handing pictures and events from the workers to the owner thread, and
// tearing a session down while it converts: the newest preview picture is
// handed over on the owner thread, and nothing reaches a front end once the
// session that called it is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/AppFixtures.h"
#include "app/KavoriSession.h"
#include "app/KavoriSettings.h"
#include "app/LatestPicture.h"
#include "app/QtPoster.h"
#include "app/SessionObject.h"
#include "common/Fixtures.h"
#include "common/GuiApp.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

TEST(LatestPicture, TheNewestPictureWinsAndOneNoticeCoversWhatWasStoredBeforeTheTake) {
    TLatestPicture latest;
    const uint8_t a[2 * 1 * 4] = {1, 1, 1, 1, 2, 2, 2, 2};
    const uint8_t b[2 * 1 * 4] = {3, 3, 3, 3, 4, 4, 4, 4};
    EXPECT_FALSE(latest.StorePicture(a, 1)) << "no format yet: nothing to show";
    EXPECT_TRUE(latest.StoreFormat({2, 1, 25, 4, 3}));
    EXPECT_FALSE(latest.StorePicture(a, 1)) << "the pending notice covers it";
    EXPECT_FALSE(latest.StorePicture(b, 2));
    TTakenPicture taken;
    latest.Take(taken);
    EXPECT_TRUE(taken.FormatChanged);
    EXPECT_EQ(taken.Format, (TPictureFormat{2, 1, 25, 4, 3}));
    ASSERT_TRUE(taken.HasPicture);
    EXPECT_EQ(taken.Counter, 2);
    EXPECT_EQ(taken.Bgra, std::vector<uint8_t>(b, b + 8));
    // Taken: the next picture brings a new notice, the format is not repeated.
    EXPECT_TRUE(latest.StorePicture(a, 3));
    latest.Take(taken);
    EXPECT_FALSE(taken.FormatChanged);
    EXPECT_EQ(taken.Counter, 3);
    EXPECT_EQ(taken.Bgra, std::vector<uint8_t>(a, a + 8));
    // A new shape drops a picture of the old one.
    EXPECT_TRUE(latest.StorePicture(b, 4));
    EXPECT_FALSE(latest.StoreFormat({1, 1, 25, 4, 3}));
    latest.Take(taken);
    EXPECT_TRUE(taken.FormatChanged);
    EXPECT_FALSE(taken.HasPicture);
}

// A front end that counts what reaches it, on which thread, and whether the
// session that calls it has already been destroyed.
struct WatchingFrontEnd : TSessionFrontEnd {
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> offOwner{0};
    std::atomic<int> afterTeardown{0};
    std::atomic<bool> sessionGone{false};
    int previewInits = 0, previewPictures = 0, added = 0;
    std::vector<TSessionState> states;

    void Seen(bool ownerThreadOnly = true) {
        if (ownerThreadOnly && std::this_thread::get_id() != owner) ++offOwner;
        if (sessionGone) ++afterTeardown;
    }
    bool AskYesNo(const std::string&, const std::string&) override { Seen(); return true; }
    void Inform(const std::string&) override { Seen(); }
    void Warn(const std::string&) override { Seen(); }
    bool RunBurnDialog(TBurnDialogModel&) override { Seen(); return false; }
    void StateChanged(TSessionState s) override { Seen(); states.push_back(s); }
    void ProgressChanged(const TSessionProgress&) override { Seen(); }
    void SegmentStarted(int) override { Seen(); }
    void FilesAdded(int, bool) override { Seen(); ++added; }
    void ConversionEnded(bool, const std::string&) override { Seen(); }
    void Finished(const TSessionResult&) override { Seen(); }
    void SummaryChanged(const TProjectSummary&) override { Seen(); }
    // A look-up the converter's worker makes too.
    std::string Translate(const std::string& text) override { Seen(false); return text; }
    void PreviewInit(int, int, int, int, int) override { Seen(); ++previewInits; }
    void PreviewFrame(const uint8_t* bgra, int64_t) override {
        Seen();
        if (bgra) ++previewPictures;
    }
};

template <typename Done>
bool PumpUntil(Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Two owners of a session: the desktop's session object (its own poster
// receiver) and a bare session posting to the application object.
struct TOwner {
    const char* name;
    bool sessionObject;
};

void PrintTo(const TOwner& owner, std::ostream* out) { *out << owner.name; }

class SessionTeardown : public ::testing::TestWithParam<TOwner> {};

TEST_P(SessionTeardown, DestroyedWhileConvertingNothingReachesTheFrontEndAfterwards) {
    test::EnsureGuiApp();
    const std::string clip = test::ThirteenMinuteClip().string();
    test::TempDir dir;
    WatchingFrontEnd front;
    TSessionSetup setup;
    setup.LogFileName.clear();
    setup.SettingsPath = (dir / "settings.ini").string();
    setup.ProgramFolder = dir.path().string();
    setup.ScanDrives = false;
    std::unique_ptr<TSessionObject> object;
    std::unique_ptr<TKavoriSession> bare;
    if (GetParam().sessionObject)
        object = std::make_unique<TSessionObject>(front, setup);
    else
        bare = std::make_unique<TKavoriSession>(front, MakeQtPoster(), setup);
    TKavoriSession& session = object ? object->Session() : *bare;
    session.Settings().Gen_Workingfolder = (dir / "work").string();
    session.Settings().Burn_On_Dvd = false;
    session.Settings().Gen_AddOriginalFilesToDvd = false;
    session.AddFiles({clip});
    ASSERT_TRUE(PumpUntil([&] { return front.added > 0; }, 60));
    session.SetPreviewEnabled(true);
    ASSERT_TRUE(session.StartConversion());
    // A tick drives the progress snapshot as the session object's timer does.
    ASSERT_TRUE(PumpUntil([&] { session.Tick(); return front.previewPictures > 0; }, 120))
        << "no preview picture arrived while converting";
    ASSERT_FALSE(front.states.empty());
    EXPECT_EQ(front.states.back(), TSessionState::Converting);
    EXPECT_GE(front.previewInits, 1);

    // Gone mid-run: the worker is still making pictures and posting events.
    object.reset();
    bare.reset();
    front.sessionGone = true;
    // Whatever was posted before the teardown has had every chance to run.
    for (int i = 0; i < 25; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(front.afterTeardown, 0);
    EXPECT_EQ(front.offOwner, 0) << "every call, the preview's included, arrives on the owner thread";
}

INSTANTIATE_TEST_SUITE_P(Owners, SessionTeardown,
                         ::testing::Values(TOwner{"SessionObject", true}, TOwner{"BareSession", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavori
