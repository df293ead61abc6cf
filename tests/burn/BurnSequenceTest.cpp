// The main window's burn sequence over a scripted engine: start through the
// dialog, status texts and caption per event, completion and folder removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "burn/BurnSequence.h"
#include "burn/FakeHwe.h"
#include "common/Fixtures.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::TFakeHwe;

// The name is the last path component in upper case; a trailing slash is ignored, and a final
// component named exactly VIDEO_TS gives way to its parent.
TEST(VolumeNameFromFolderTest, LastComponentInUpperCase) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/Films/My holiday/VIDEO_TS", "MY HOLIDAY"},
        {"/Films/My holiday", "MY HOLIDAY"},
        {"/Films/My holiday/", "MY HOLIDAY"},
        {"/VIDEO_TS", ""},
        {"/", ""},
        {"", ""},
        {"/data/VIDEO_TS/VIDEO_TS", "DATA"},
        {"/data/video_ts", "VIDEO_TS"},  // only the exact name is skipped
        {"/home/été à Paris", "ÉTÉ À PARIS"},
        {"/x/Straße", "STRASSE"},
        {"/x/Фильм", "ФИЛЬМ"},
    };
    for (const auto& c : cases) EXPECT_EQ(VolumeNameFromFolder(c.path), c.name) << c.path;
    // 300 ASCII letters are cut to 255 characters, which is also 255 bytes.
    EXPECT_EQ(VolumeNameFromFolder("/a/" + std::string(300, 'b')).size(), 255u);
    // 255 characters, not bytes: no character is cut in half.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    // Each "é" is 2 bytes in UTF-8, so 255 characters make 510 bytes, and the cut falls between
    // two letters.
    EXPECT_EQ(VolumeNameFromFolder("/a/" + accents).size(), 255u * 2);
}

TEST(CompletionTextTest, KnownAndUnknownStatuses) {
    // Each status has its own text; codes outside the table, here 18 and -1, share the fallback
    // text.
    EXPECT_EQ(CompletionText(0), "Write init ok - write process has started");
    EXPECT_EQ(CompletionText(5), "Write Failed - Files are too big to fit on a DVD+/-R(W)");
    EXPECT_EQ(CompletionText(17), "Writing sucessfully completed");
    EXPECT_EQ(CompletionText(18), "Unknown write completion status");
    EXPECT_EQ(CompletionText(-1), "Unknown write completion status");
}

TEST(FolderSectorsTest, SizeInSectorsOrAllBitsForAMissingFolder) {
    test::TempDir dir;
    std::ofstream(dir / "a", std::ios::binary) << std::string(5000, 'x');
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "b", std::ios::binary) << std::string(4000, 'y');
    // Files in subfolders count too: 5000 + 4000 = 9000 bytes, and 9000 / 2048 = 4.39, truncated
    // to 4 sectors.
    EXPECT_EQ(FolderSectors(dir.path().string()), 4u);  // 9000 / 2048
    // A folder that cannot be read gives every bit set rather than 0.
    EXPECT_EQ(FolderSectors((dir / "missing").string()), 0xFFFFFFFFu);
}

class BurnSequenceTest : public ::testing::Test {
protected:
    BurnSequenceTest() {
        // The engine takes ownership of the fake; fake_ keeps a raw pointer, which is valid for as
        // long as engine_ lives.
        auto fake = std::make_unique<TFakeHwe>();
        fake_ = fake.get();
        // There is one writer with drive letter 'D', and the settings below pick it with a
        // lower-case 'd'.
        fake_->Writers = {{"ACME DVD-1", 'D'}};
        fake_->MediaStatus = HWE_MEDIA_BLANK;
        engine_ = std::make_unique<TBurningEngine>(std::move(fake));
        burn_ = std::make_unique<TBurnSequence>(*engine_);
        burn_->OnStatusText = [this](const std::string& s) { statuses_.push_back(s); };
        burn_->OnCaption = [this](const std::string& s) { caption_ = s; };
        burn_->OnProgress = [this](int p) { progress_ = p; };
        burn_->OnOperationComplete = [this] { ++completeBoxes_; };
        burn_->OnLogMessage = [this](const void*, TSeverity, const std::string& f, const TLogArgs& a) {
            log_.push_back(FormatOrRaw(f, a));
        };
        // This replaces the check-media dialog. It records whether the delete option was offered,
        // declines when confirm_ is false, and otherwise reports new media and presses Burn.
        burn_->ShowCheckMedia = [this](TCheckMedia& d) {
            shownDelete_ = d.DeleteFolder;
            if (!confirm_) return false;
            fake_->Emit(HWE_EVT_MEDIA_CHANGED);
            d.PressBurn();
            return d.Confirmed;
        };
        // The burn folder holds a VIDEO_TS folder with its IFO file, and "My film" becomes the
        // volume name "MY FILM".
        fs::create_directories(dir_ / "My film" / "VIDEO_TS");
        std::ofstream(dir_ / "My film" / "VIDEO_TS" / "VIDEO_TS.IFO") << "DVDVIDEO-VMG";
        burn_->BurnFolder = (dir_ / "My film").string();
    }

    TFakeHwe* fake_;
    std::unique_ptr<TBurningEngine> engine_;
    std::unique_ptr<TBurnSequence> burn_;
    test::TempDir dir_;
    std::vector<std::string> statuses_;
    std::vector<std::string> log_;
    std::string caption_;
    int progress_ = -1;
    int completeBoxes_ = 0;
    bool confirm_ = true;
    bool shownDelete_ = true;
};

TEST_F(BurnSequenceTest, ConfirmedDialogStartsWriting) {
    TBurnSettings settings;
    settings.Burn_Writer = 'd';
    settings.Burn_Dont_Eject_At_Completion = true;
    settings.Burn_Send_Stats = false;
    // With false as the first argument, the dialog offers the delete option, as the test of that
    // option below shows.
    ASSERT_TRUE(burn_->StartBurn(false, settings));
    EXPECT_EQ(fake_->StartCount, 1);
    EXPECT_EQ(fake_->StartedFolder, burn_->BurnFolder);
    EXPECT_EQ(fake_->StartedVolume, "MY FILM");
    EXPECT_TRUE(fake_->DontEject);
    EXPECT_FALSE(fake_->SendStats);
    // The status line is cleared first, and then the start text is shown.
    EXPECT_EQ(statuses_.front(), "");
    EXPECT_EQ(statuses_.back(), "Burn sequence started...");
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0], "Burned folder: \"" + burn_->BurnFolder + "\"");
    EXPECT_EQ(log_[1], "Media name: \"MY FILM\"");
    // The main handler is bound again: events now reach the sequence.
    fake_->Emit(HWE_EVT_BROWSING);
    // Burning is set by an event the engine sends, not by StartBurn alone.
    EXPECT_TRUE(burn_->Burning);
}

// A disc holds a volume name of 32 bytes: a longer one is cut on a
// character boundary, with a warning, and the log names what is written.
TEST_F(BurnSequenceTest, AVolumeNameLongerThanADiscHoldsIsCutAndSaid) {
    // 34 bytes: the 32nd is the first byte of a two-byte letter.
    const std::string name = std::string(31, 'A') + "\xC3\x89" + "B";
    // Only 31 A's are written: keeping the 32nd byte would split the two-byte letter in half.
    const std::string written(31, 'A');
    burn_->ShowCheckMedia = [this, name](TCheckMedia& d) {
        fake_->Emit(HWE_EVT_MEDIA_CHANGED);
        d.EditVolumeName(name);
        d.PressBurn();
        return d.Confirmed;
    };
    TBurnSettings settings;
    settings.Burn_Writer = 'd';
    ASSERT_TRUE(burn_->StartBurn(false, settings));
    EXPECT_EQ(fake_->StartedVolume, written);
    // The sequence keeps the cut name, not the one typed in the dialog.
    EXPECT_EQ(burn_->VolumeName, written);
    const std::string warning = "The volume name \"" + name + "\" is longer than a disc holds (32 bytes); it is cut to \"" +
                                written + "\"";
    EXPECT_NE(std::find(log_.begin(), log_.end(), warning), log_.end()) << ::testing::PrintToString(log_);
    EXPECT_EQ(log_.back(), "Media name: \"" + written + "\"");
    // A name that fits is written as it is, without a word.
    EXPECT_EQ(WrittenVolumeName(std::string(32, 'B')), std::string(32, 'B'));
}

TEST_F(BurnSequenceTest, CancelledDialogStartsNothing) {
    confirm_ = false;
    // The dialog is declined, so the engine is not started and nothing is logged.
    EXPECT_FALSE(burn_->StartBurn(true, TBurnSettings{}));
    EXPECT_EQ(fake_->StartCount, 0);
    EXPECT_TRUE(log_.empty());
}

TEST_F(BurnSequenceTest, DeleteOptionFollowsHowTheBurnWasStarted) {
    TBurnSettings settings;
    settings.Burn_delete_files = true;
    // Started with true, the dialog never offers deletion, so the saved setting is ignored.
    burn_->StartBurn(true, settings);
    EXPECT_FALSE(shownDelete_);
    EXPECT_FALSE(burn_->DeleteFolderAfterBurn);
    burn_->StartBurn(false, settings);
    EXPECT_TRUE(shownDelete_);
    EXPECT_TRUE(burn_->DeleteFolderAfterBurn);
    settings.Burn_delete_files = false;
    // Offered but not set, the option stays off.
    burn_->StartBurn(false, settings);
    EXPECT_FALSE(burn_->DeleteFolderAfterBurn);
}

TEST_F(BurnSequenceTest, EventsDriveStatusProgressAndCaption) {
    // Binding the handler directly lets events reach the sequence without going through StartBurn.
    burn_->BindEngineHandler();
    struct Step {
        int32_t event;
        intptr_t value;
        const char* status;
        const char* caption;
    } steps[] = {
        {HWE_EVT_BROWSING, 0, "Browsing files...", ""},
        {HWE_EVT_CACHING, 0, "Caching files...", ""},
        {HWE_EVT_ERASING, 0, "Erasing...", ""},
        {HWE_EVT_FORMATTING, 100, "Formatting...", ""},
        {HWE_EVT_WRITING, 32768, "Writing...", "Kavori - 50.0%"},
        {HWE_EVT_WRITING, 65535, "Writing...", "Kavori - 100.0%"},
        {HWE_EVT_FINALIZING, 30000, "Finalizing...", "Kavori"},
    };
    for (const auto& s : steps) {
        fake_->Emit(s.event, s.value);
        EXPECT_EQ(statuses_.back(), s.status);
        EXPECT_EQ(caption_, s.caption);
        EXPECT_TRUE(burn_->Burning);
    }
    // The last progress value is the one the finalizing event carried.
    EXPECT_EQ(progress_, 30000);
    size_t before = statuses_.size();
    // Media events during a burn add no status text.
    fake_->Emit(HWE_EVT_MEDIA_CHANGED);
    fake_->Emit(HWE_EVT_MEDIA_REMOVED);
    EXPECT_EQ(statuses_.size(), before);
    // The event value is the new device count, and it goes to the log.
    fake_->Emit(HWE_EVT_DEVICES_CHANGED, 3);
    EXPECT_EQ(log_.back(), "Number of CD/DVD devices changed. Now 3");

    // Status 16 ends the burn as a failure: no completion box appears, and the folder stays even
    // when deletion is on.
    fake_->Emit(HWE_EVT_WRITE_ENDED, 16);
    EXPECT_FALSE(burn_->Burning);
    EXPECT_EQ(statuses_.back(), "Write Failed - write error or aborted by user");
    EXPECT_EQ(completeBoxes_, 0);
    EXPECT_TRUE(fs::exists(burn_->BurnFolder));
}

// Only a write that ended well reads as completed: a failure or a cancel
// goes straight to its own text.
TEST_F(BurnSequenceTest, FailureOrCancelNeverShowsCompletion) {
    burn_->BindEngineHandler();
    // The list covers failures, the abort code and an unknown code, 42, which must still get the
    // fallback text.
    for (int32_t status : {1, 5, 9, 14, 15, 16, 42}) {
        statuses_.clear();
        fake_->Emit(HWE_EVT_WRITING, 30000);
        // For 16, the abort comes from the user first, while the burn is running.
        if (status == 16) burn_->AbortBurn();
        fake_->Emit(HWE_EVT_WRITE_ENDED, status);
        for (const std::string& text : statuses_) EXPECT_NE(text, "Burn completed...") << "status " << status;
        EXPECT_EQ(statuses_.back(), CompletionText(status));
        EXPECT_EQ(completeBoxes_, 0);
    }
    statuses_.clear();
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    // Only status 17 first shows "Burn completed..." and then its completion text.
    EXPECT_EQ(statuses_, (std::vector<std::string>{"Burn completed...", "Writing sucessfully completed"}));
}

// What was written is kept (an image takes its name) before the message
// waits for the user and before the folder may go; when it cannot be kept,
// the burn ends as that failure: no message, the folder stays.
TEST_F(BurnSequenceTest, WhatWasWrittenIsKeptBeforeTheMessageAndTheRemoval) {
    burn_->BindEngineHandler();
    burn_->DeleteFolderAfterBurn = true;
    std::vector<std::string> order;
    burn_->OnWriteSucceeded = [&] {
        // Records whether the folder still exists when the written result is kept, which shows the
        // keep step runs before removal.
        order.push_back(fs::exists(burn_->BurnFolder) ? "kept, folder there" : "kept, folder gone");
        return TStatus();
    };
    burn_->OnOperationComplete = [&] { order.push_back("message"); };
    int32_t completed = -1;
    burn_->OnCompleted = [&](int32_t status) { completed = status; };
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    EXPECT_EQ(order, (std::vector<std::string>{"kept, folder there", "message"}));
    EXPECT_FALSE(fs::exists(burn_->BurnFolder));
    // OnCompleted receives the engine's status unchanged.
    EXPECT_EQ(completed, 17);

    fs::create_directories(burn_->BurnFolder);
    order.clear();
    statuses_.clear();
    // The failure's message replaces the completion text on the status line.
    burn_->OnWriteSucceeded = [] { return TStatus::Failed("Cannot name the image /x/a.iso: No space left on device"); };
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(fs::exists(burn_->BurnFolder));
    EXPECT_EQ(statuses_, (std::vector<std::string>{"Cannot name the image /x/a.iso: No space left on device"}));
    // Nothing to keep after a failure.
    burn_->OnWriteSucceeded = [&] {
        ADD_FAILURE() << "called after a failed write";
        return TStatus();
    };
    // With status 16, the keep step must not be called at all.
    fake_->Emit(HWE_EVT_WRITE_ENDED, 16);
}

TEST_F(BurnSequenceTest, SuccessShowsTheMessageThenRemovesTheFolderWhenAsked) {
    burn_->BindEngineHandler();
    burn_->DeleteFolderAfterBurn = false;
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    // Success shows one completion box whether or not the folder is removed.
    EXPECT_EQ(completeBoxes_, 1);
    EXPECT_EQ(statuses_.back(), "Writing sucessfully completed");
    EXPECT_TRUE(fs::exists(burn_->BurnFolder));

    bool folderThereAtMessage = false;
    // Records whether the folder still exists when the message shows.
    burn_->OnOperationComplete = [&] { folderThereAtMessage = fs::exists(burn_->BurnFolder); };
    burn_->DeleteFolderAfterBurn = true;
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    EXPECT_TRUE(folderThereAtMessage);
    EXPECT_FALSE(fs::exists(burn_->BurnFolder));
    EXPECT_EQ(log_.back(), "Folder " + burn_->BurnFolder + " has been removed");
    EXPECT_TRUE(fs::exists(dir_.path()));  // only the burnt folder goes

    // A failed burn never removes it, and neither does a path that short.
    fs::create_directories(burn_->BurnFolder);
    // Status 15 is a failure, so the folder is left in place.
    fake_->Emit(HWE_EVT_WRITE_ENDED, 15);
    EXPECT_TRUE(fs::exists(burn_->BurnFolder));
    size_t logged = log_.size();
    burn_->BurnFolder = "/x";
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    EXPECT_EQ(log_.size(), logged);
}

TEST_F(BurnSequenceTest, AbortAsksTheEngineOnlyWhileBurning) {
    burn_->BindEngineHandler();
    // When not burning, the request never reaches the engine.
    burn_->AbortBurn();
    EXPECT_EQ(fake_->AbortCount, 0);
    // The browsing event marks the sequence as burning, so the next abort is passed on.
    fake_->Emit(HWE_EVT_BROWSING);
    burn_->AbortBurn();
    EXPECT_EQ(fake_->AbortCount, 1);
    EXPECT_EQ(statuses_.back(), "Aborting burn sequence...");
    EXPECT_TRUE(burn_->Burning);  // until the engine reports the end
    // Only the end event clears Burning.
    fake_->Emit(HWE_EVT_WRITE_ENDED, 16);
    EXPECT_FALSE(burn_->Burning);
}

TEST_F(BurnSequenceTest, TextsGoThroughTheTranslation) {
    // Every status text goes through Translate before OnStatusText sees it.
    burn_->Translate = [](const std::string& s) { return "T:" + s; };
    burn_->BindEngineHandler();
    fake_->Emit(HWE_EVT_WRITING, 0);
    EXPECT_EQ(statuses_.back(), "T:Writing...");
}

} // namespace
} // namespace kavori
