// The burn dialog's logic over a scripted engine: writer choice, speed text,
// medium check, speed selection, countdown, removed medium, volume typing.
#include <gtest/gtest.h>

#include <memory>

#include "burn/CheckMedia.h"
#include "burn/FakeHwe.h"
#include "support/TextUtils.h"

namespace kavori {
namespace {

using test::TFakeHwe;

// Two writers with letters D and E and four speeds from 8x to 2x whose values the selection tests
// expect back; the main handler only counts what reaches it, so a test can tell when the dialog
// has taken the engine's events over.
class CheckMediaTest : public ::testing::Test {
protected:
    CheckMediaTest() {
        auto fake = std::make_unique<TFakeHwe>();
        fake_ = fake.get();
        fake_->Writers = {{"ACME DVD-1", 'D'}, {"ACME DVD-2", 'E'}};
        fake_->Factors = {8.0f, 6.0f, 4.0f, 2.0f};
        fake_->Values = {11080, 8310, 5540, 2770};
        engine_ = std::make_unique<TBurningEngine>(std::move(fake));
        engine_->OnEngineEvent = [this](const void*, int32_t, intptr_t) { ++mainEvents_; };
    }

    // Raises a medium change with the given status, which is how each test makes the dialog
    // re-read the drive.
    void InsertMedium(int status = HWE_MEDIA_BLANK) {
        fake_->MediaStatus = status;
        fake_->Emit(HWE_EVT_MEDIA_CHANGED);
    }

    TFakeHwe* fake_;
    std::unique_ptr<TBurningEngine> engine_;
    TCheckMedia dialog_;
    int mainEvents_ = 0;
};

// Speed text maps at 1395 per "x": "2.4x" gives 2.4 × 1395 = 3348 and "16x" gives 22320; a comma
// counts as a decimal point, "Max", empty text, a bare "x" and "1.2.3x" give -1, and "0x" gives 0.
TEST(SpeedFromTextTest, TextsGiveSpeedValues) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"8x", 11160}, {"2.4x", 3348}, {"2,4x", 3348}, {"Max", -1}, {"", -1}, {"16x", 22320},
                 {"1x", 1395},  {"x", -1},      {"1.2.3x", -1}, {"0x", 0}};
    for (const auto& c : cases) EXPECT_EQ(TCheckMedia::SpeedFromText(c.text), c.value) << c.text;
}

TEST_F(CheckMediaTest, BeginSelectsTheWriterByLetterAndShowsTheRequest) {
    // Lowercase 'e' still finds the writer with letter 'E', and the upper-case letter is what
    // reaches the engine.
    dialog_.Begin(*engine_, 'e', 1000, "Max");
    EXPECT_EQ(dialog_.WriterIndex, 1);
    ASSERT_EQ(fake_->LettersSelected.size(), 1u);
    EXPECT_EQ(fake_->LettersSelected[0], 'E');
    EXPECT_EQ(dialog_.Title,
              "Please insert a writable media in the selected device.\r\nThe burning process will start automatically.");
    // The required size counts 2048-byte sectors: 1000 × 2048 = 2,048,000 bytes, about 1.95 Mb.
    EXPECT_EQ(dialog_.Status, "Min. Media size 1.95 Mb.");
    EXPECT_FALSE(dialog_.BurnEnabled);
    EXPECT_FALSE(dialog_.SpeedListVisible);
    EXPECT_FALSE(dialog_.TimerOn);
    dialog_.End(false);

    // No letter matches: the first writer; no required size: no status.
    TCheckMedia other;
    // Letter 0 and required size 0 mean no preference and no minimum.
    other.Begin(*engine_, 0, 0, "");
    EXPECT_EQ(other.WriterIndex, 0);
    EXPECT_EQ(fake_->LettersSelected.back(), 'D');
    EXPECT_EQ(other.Status, "");
    other.End(false);
}

TEST_F(CheckMediaTest, NoWriterLeavesBurnDisabled) {
    fake_->Writers.clear();
    dialog_.Begin(*engine_, 'D', 10, "8x");
    // With no writers the index is -1 and no selection call is made, so Burn stays off, pressing
    // it does not close the dialog, and End reports false.
    EXPECT_EQ(dialog_.WriterIndex, -1);
    EXPECT_TRUE(fake_->LettersSelected.empty());
    EXPECT_FALSE(dialog_.BurnEnabled);
    dialog_.PressBurn();
    EXPECT_FALSE(dialog_.Closed);
    EXPECT_FALSE(dialog_.End(false));
}

// "Max" and empty text take the fastest entry; otherwise the fastest listed value not above the
// request: "6x" asks 8370 and gets 8310 at index 1, "4x" asks 5580 and gets 5540, "1x" asks 1395,
// below every entry, and gets the slowest at index 3, while "16x" gets the fastest.
TEST_F(CheckMediaTest, SpeedSelectionFollowsTheRequestedSpeed) {
    struct Case {
        const char* speed;
        int index;
        int32_t value;
    } cases[] = {{"Max", 0, 11080}, {"", 0, 11080}, {"4x", 2, 5540}, {"1x", 3, 2770}, {"16x", 0, 11080}, {"6x", 1, 8310}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        TCheckMedia dialog;
        dialog.Begin(*engine_, 'D', 0, c.speed);
        InsertMedium();
        EXPECT_TRUE(dialog.SpeedListVisible);
        ASSERT_EQ(dialog.Speeds.size(), 4u);
        EXPECT_EQ(dialog.SpeedIndex, c.index);
        dialog.PressBurn();
        // End with a confirmation returns true and applies the chosen speed to the engine.
        EXPECT_TRUE(dialog.End(dialog.Confirmed));
        EXPECT_EQ(fake_->WriteSpeed, c.value);
    }
}

TEST_F(CheckMediaTest, AcceptedMediumCountsDownAndConfirms) {
    bool closedConfirmed = false;
    dialog_.OnClose = [&](bool confirmed) { closedConfirmed = confirmed; };
    dialog_.Begin(*engine_, 'D', 1000, "Max");
    InsertMedium();
    EXPECT_TRUE(dialog_.BurnEnabled);
    EXPECT_TRUE(dialog_.TimerOn);
    // The default fake medium is type 27 (DVD+R) with 2,295,104 free sectors, shown as 4.38 Gb;
    // accepting it starts a 15-second countdown.
    EXPECT_EQ(dialog_.Countdown, 15);
    EXPECT_EQ(dialog_.Title, "DVD+R media inserted");
    EXPECT_EQ(dialog_.Status, "DVD+R - 4.38 Gb. bytes free");
    // Fourteen ticks bring the count from 15 down to 1, each title naming the seconds left; the
    // fifteenth closes the dialog as confirmed and stops the timer.
    for (int left = 14; left >= 1; --left) {
        dialog_.TimerTick();
        EXPECT_EQ(dialog_.Title, "DVD+R media inserted, burning will start in " + std::to_string(left) + " seconds");
        EXPECT_FALSE(dialog_.Closed);
    }
    dialog_.TimerTick();
    EXPECT_TRUE(dialog_.Closed);
    EXPECT_TRUE(closedConfirmed);
    EXPECT_FALSE(dialog_.TimerOn);
    EXPECT_TRUE(dialog_.End(dialog_.Confirmed));
    EXPECT_EQ(fake_->WriteSpeed, 11080);
}

TEST_F(CheckMediaTest, MediumTooSmallListsSuitableMediaAndEjects) {
    // 1000 free sectors are far below the 2,500,000 required, so the dialog lists larger media,
    // ejects once and keeps burning off.
    fake_->FreeSectors = 1000;
    dialog_.Begin(*engine_, 'D', 2'500'000, "Max");
    InsertMedium();
    EXPECT_EQ(dialog_.Title, "Incorrect media. Use one of these :\r\nDual Layer DVD-R, Dual Layer DVD+R, BD-R, BD-RE");
    EXPECT_EQ(fake_->OpenTrayCount, 1);
    EXPECT_FALSE(dialog_.BurnEnabled);
    EXPECT_FALSE(dialog_.SpeedListVisible);
    EXPECT_FALSE(dialog_.TimerOn);

    // A large enough medium then starts the countdown.
    fake_->FreeSectors = 4'000'000;
    // A second medium change re-checks the size without reopening the dialog.
    InsertMedium();
    EXPECT_TRUE(dialog_.BurnEnabled);
    EXPECT_TRUE(dialog_.TimerOn);
    dialog_.End(false);
}

TEST_F(CheckMediaTest, MissingFolderMakesEveryMediumTooSmall) {
    // A required size of 0xFFFFFFFF sectors exceeds any free count the engine can report in 32
    // bits, so even 0xFFFFFFFE free sectors is refused and the tray opens.
    dialog_.Begin(*engine_, 'D', 0xFFFFFFFFu, "Max");
    fake_->FreeSectors = 0xFFFFFFFEu;
    InsertMedium();
    EXPECT_FALSE(dialog_.BurnEnabled);
    EXPECT_EQ(fake_->OpenTrayCount, 1);
    dialog_.End(false);
}

TEST_F(CheckMediaTest, RemovedMediumStopsTheCountdownAndANewOneRestartsIt) {
    dialog_.Begin(*engine_, 'D', 0, "Max");
    InsertMedium();
    dialog_.TimerTick();
    dialog_.TimerTick();
    // Two ticks after insertion leave 13 seconds.
    EXPECT_EQ(dialog_.Countdown, 13);

    fake_->MediaStatus = HWE_MEDIA_NONE;
    fake_->Emit(HWE_EVT_MEDIA_REMOVED);
    EXPECT_EQ(dialog_.Status, "No media in device");
    EXPECT_FALSE(dialog_.BurnEnabled);
    EXPECT_FALSE(dialog_.SpeedListVisible);
    EXPECT_TRUE(dialog_.Speeds.empty());
    for (int i = 0; i < 20; ++i) dialog_.TimerTick();  // never closes without a medium
    EXPECT_FALSE(dialog_.Closed);
    // Removal also resets the count to 15 and brings back the request title.
    EXPECT_EQ(dialog_.Countdown, 15);
    EXPECT_EQ(dialog_.Title,
              "Please insert a writable media in the selected device.\r\nThe burning process will start automatically.");

    InsertMedium();
    // A new medium restarts from 15, and ticks count down again.
    EXPECT_EQ(dialog_.Countdown, 15);
    dialog_.TimerTick();
    EXPECT_EQ(dialog_.Countdown, 14);
    dialog_.End(false);
}

TEST_F(CheckMediaTest, UnwritableMediumDisablesBurn) {
    dialog_.Begin(*engine_, 'D', 0, "Max");
    InsertMedium();
    // A non-writable status after an accepted one must switch burning and the speed list back off.
    InsertMedium(HWE_MEDIA_NOT_WRITABLE);
    EXPECT_FALSE(dialog_.BurnEnabled);
    EXPECT_FALSE(dialog_.SpeedListVisible);
    dialog_.End(false);
}

TEST_F(CheckMediaTest, TypingInTheVolumeNameRestartsTheCountdown) {
    dialog_.Begin(*engine_, 'D', 0, "Max");
    InsertMedium();
    // Ten ticks leave 5 seconds.
    for (int i = 0; i < 10; ++i) dialog_.TimerTick();
    EXPECT_EQ(dialog_.Countdown, 5);
    // Any edit of the volume name puts the count back to 15 and changes the title, so the user
    // keeps time to type.
    dialog_.EditVolumeName("M");
    EXPECT_EQ(dialog_.Countdown, 15);
    EXPECT_EQ(dialog_.Title, "Burning will start in 15 seconds");
    dialog_.TimerTick();
    dialog_.EditVolumeName("MY");
    EXPECT_EQ(dialog_.Countdown, 15);
    EXPECT_EQ(dialog_.VolumeName, "MY");
    dialog_.End(false);
}

TEST_F(CheckMediaTest, ChoosingAnotherWriterResetsTheDialog) {
    dialog_.Begin(*engine_, 'D', 0, "Max");
    InsertMedium();
    dialog_.ChooseWriter(1);
    // ChooseWriter selects through SetWriter by index, whereas Begin selects by letter.
    EXPECT_EQ(fake_->Selected, 1);
    EXPECT_FALSE(dialog_.TimerOn);
    EXPECT_FALSE(dialog_.BurnEnabled);
    EXPECT_TRUE(dialog_.Speeds.empty());
    EXPECT_EQ(dialog_.Status, "");
    EXPECT_EQ(dialog_.Countdown, 15);
    dialog_.End(false);
}

TEST_F(CheckMediaTest, ExecuteBindsItsHandlerOnlyWhileOpen) {
    // Execute binds the dialog's handler only while the callback runs: events meanwhile never
    // reach the main handler, and on confirm the speed picked for "4x" (5540) is applied.
    bool confirmed = dialog_.Execute(*engine_, 'D', 0, "4x", [&](TCheckMedia& d) {
        InsertMedium();
        fake_->Emit(HWE_EVT_WRITING, 5);  // ignored while the dialog is open
        d.PressBurn();
        return d.Confirmed;
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(mainEvents_, 0);
    EXPECT_EQ(fake_->WriteSpeed, 5540);
    // After Execute returns, the main handler is bound again and counts the event.
    fake_->Emit(HWE_EVT_WRITING, 5);
    EXPECT_EQ(mainEvents_, 1);

    // Cancelled: no speed is set.
    fake_->WriteSpeed = -2;
    // The fake starts WriteSpeed at -2; after a cancel it must still hold -2.
    EXPECT_FALSE(dialog_.Execute(*engine_, 'D', 0, "4x", [&](TCheckMedia& d) {
        InsertMedium();
        d.PressCancel();
        return d.Confirmed;
    }));
    EXPECT_EQ(fake_->WriteSpeed, -2);
}

// Units step by 1024: 1536 bytes is 1.5 Kb, 1,030,000 bytes is about 1005.9 Kb and shows as "1005
// Kb.", 2,295,104 sectors of 2048 bytes show as "4.38 Gb.", and 2^50 bytes stays in Tb as "1024
// Tb." with no larger unit.
TEST(SizeTextTest, DialogSizes) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {{512, "512  b."},
                 {0, "0    b."},
                 {1536, "1.5 Kb."},
                 {1030000, "1005 Kb."},
                 {2295104ull * 2048, "4.38 Gb."},
                 {1ull << 50, "1024 Tb."}};
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

} // namespace
} // namespace kavori
