// The job from the window with the real converter on a short clip: Pause
// and the priority act on the running conversion, Convert and a close
// request ask before cancelling it, a refused question keeps everything
// going; the audio preview stops when a conversion starts.
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/UiText.h"

#include "app/KavoriSession.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "support/Log.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"
#include "ui/WindowFixture.h"

using namespace kavori;
using namespace kavori::ui;

namespace {

class Job : public test::WindowTest {
protected:
    void SetUp() override {
        test::EnsureWidgetApp();
        std::filesystem::create_directories(Path("work"));
        TKavoriSettings settings(Path("settings.ini").string(), TKavoriSettings::NoLoad{});
        settings.Gen_Workingfolder = Path("work").string();
        settings.Burn_On_Dvd = false;
        settings.Gen_AddOriginalFilesToDvd = false;
        settings.Save();
        MakeWindow();
    }
    bool Converting() { return window_->Session().State() == TSessionState::Converting; }
};

const QString kCancelQuestion = "Kavori|Conversion in progress, do you want to cancel it?";

} // namespace

TEST_F(Job, PausePriorityAndTheCancelQuestionsActOnTheRunningConversion) {
    AddFiles({test::UiClipMp4()});
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return Converting(); }, 10000));
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Cancel");

    window_->ActPause->trigger();
    EXPECT_TRUE(window_->Session().Paused());
    EXPECT_TRUE(test::WaitUntil([&] { return window_->Progress().Paused && window_->ActPause->isChecked(); }, 3000));
    // Paused is said in the status bar and the caption, not only by the check mark.
    EXPECT_TRUE(test::WaitUntil([&] { return window_->windowTitle().endsWith(" - Paused"); }, 3000))
        << window_->windowTitle().toStdString();
    EXPECT_EQ(window_->StatusText->text(), "Paused");
    window_->ActPause->trigger();
    EXPECT_TRUE(test::WaitUntil([&] { return !window_->windowTitle().contains("Paused"); }, 3000));
    EXPECT_NE(window_->StatusText->text(), "Paused");
    window_->ActPause->trigger();
    ASSERT_TRUE(window_->Session().Paused());
    window_->ActHighest->trigger();
    EXPECT_EQ(window_->Session().Priority(), 5);

    // Convert while converting asks; No keeps the job.
    answerYes_ = false;
    window_->ActConvert->trigger();
    ASSERT_FALSE(asked_.isEmpty());
    EXPECT_EQ(asked_.back(), kCancelQuestion);
    EXPECT_TRUE(Converting());
    // So does a close request; No keeps the window open.
    asked_.clear();
    EXPECT_FALSE(window_->close());
    EXPECT_EQ(asked_, QStringList({kCancelQuestion}));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(Converting());

    // Yes unpauses, cancels and lets the window close.
    answerYes_ = true;
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(window_->Session().Paused());
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Session().State() == TSessionState::Idle; }, 20000));
    EXPECT_FALSE(window_->Session().LastResult().Success);
    EXPECT_TRUE(informed_.isEmpty()) << "a cancelled job is no completed operation";
}

TEST_F(Job, ACancelledConversionSaysSoInTheStatusBar) {
    AddFiles({test::UiClipMp4()});
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return Converting(); }, 10000));
    answerYes_ = true;
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Session().State() == TSessionState::Idle; }, 20000));
    test::WaitUntil([] { return false; }, 200);
    EXPECT_EQ(window_->StatusText->text(), "Conversion failed - See log for details");
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convert");
    EXPECT_EQ(window_->windowTitle(), "Kavori");
    EXPECT_TRUE(window_->ActAddSegment->isEnabled());
}

TEST_F(Job, PlayAudioTogglesItsCaptionAndConvertStopsIt) {
    AddFiles({test::UiClipMp4()});
    QMenu* menu = window_->BuildContextMenu(Node(0, 0, 0));
    ASSERT_NE(menu, nullptr);
    QAction* play = menu->actions()[1];
    EXPECT_EQ(ui::StripMnemonic(play->text()), "Play Audio");
    play->trigger();
    delete menu;
    // Without a sound device the player ends at once; with one it plays on.
    if (window_->AudioPlaying()) {
        EXPECT_EQ(ui::StripMnemonic(window_->ActPlayAudio->text()), "Stop Audio");
        menu = window_->BuildContextMenu(Node(0, 0, 0));
        EXPECT_EQ(ui::StripMnemonic(menu->actions()[1]->text()), "Stop Audio");
        delete menu;
        window_->ActConvert->trigger();
        EXPECT_FALSE(window_->AudioPlaying()) << "Convert stops the audio preview first";
        answerYes_ = true;
        test::WaitUntil([&] { return Converting(); }, 10000);
        window_->Session().Cancel();
        test::WaitUntil([&] { return window_->Session().State() == TSessionState::Idle; }, 20000);
    }
    EXPECT_TRUE(test::WaitUntil([&] { return !window_->AudioPlaying() && ui::StripMnemonic(window_->ActPlayAudio->text()) == "Play Audio"; },
                                10000));
}

TEST_F(Job, ACompletedConversionSaysSoAndAnExistingFolderIsOnlyReplacedWhenTheUserAgrees) {
    AddFiles({test::UiClipAvi()});
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return !informed_.isEmpty(); }, 60000)) << "no completion message";
    EXPECT_EQ(informed_, QStringList({"Operation complete."}));
    const auto ifo = Path("work") / "ui_clip_a" / "VIDEO_TS" / "VIDEO_TS.IFO";
    ASSERT_TRUE(std::filesystem::exists(ifo));
    const auto written = std::filesystem::last_write_time(ifo);
    // Where the result is, and a button that opens that folder.
    const QString folder = QString::fromStdString((Path("work") / "ui_clip_a").string());
    EXPECT_TRUE(test::WaitUntil([&] { return window_->BtOpenResult->isVisible(); }, 5000));
    EXPECT_EQ(window_->StatusText->text(), "The DVD folder is " + folder);
    window_->BtOpenResult->click();
    EXPECT_EQ(openedUrls_, QStringList({folder}));

    // Again: the overwrite question; No starts nothing and leaves the folder.
    asked_.clear();
    answerYes_ = false;
    window_->ActConvert->trigger();
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_TRUE(asked_[0].startsWith("Overwriting folder|The folder \"")) << asked_[0].toStdString();
    EXPECT_TRUE(asked_[0].contains("All the content will be erased.")) << asked_[0].toStdString();
    test::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(window_->Session().State(), TSessionState::Idle);
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convert");
    EXPECT_TRUE(std::filesystem::exists(ifo));
    EXPECT_EQ(std::filesystem::last_write_time(ifo), written);
}

TEST_F(Job, AConversionCutShortByClosingTheWindowIsNamedInTheLogAtTheNextStart) {
    AddFiles({test::UiClipMp4()});
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return Converting(); }, 10000));
    const std::string folder = window_->Session().OutputFolder();
    ASSERT_FALSE(folder.empty());
    answerYes_ = true;
    EXPECT_TRUE(window_->close());
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Session().State() == TSessionState::Idle; }, 20000));
    auto noted = [&] {
        const TLog& log = window_->Session().Log();
        int count = 0;
        for (int i = 0; i < log.Count(); ++i)
            if (log.Entry(i).Text.find("was interrupted when Kavori closed") != std::string::npos &&
                log.Entry(i).Text.find(folder) != std::string::npos)
                ++count;
        return count;
    };
    MakeWindow();
    EXPECT_EQ(noted(), 1) << "the folder left incomplete is named once";
    // Said once: the start after that is quiet.
    MakeWindow();
    EXPECT_EQ(noted(), 0);
}

TEST_F(Job, DestroyingTheWindowDuringAConversionStopsTheWorkerFirst) {
    AddFiles({test::UiClipMp4()});
    window_->Dkp_Preview->show();  // pictures flow to the preview
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return Converting(); }, 10000));
    test::WaitUntil([] { return false; }, 200);
    // No close question: the window (and its session) simply goes away; the
    // worker is cancelled and joined before anything it calls is torn down.
    window_.reset();
    test::WaitUntil([] { return false; }, 200);  // whatever it posted finds nothing
    SUCCEED();
}
