// The application session as a front end sees it: files probed off the
// calling thread, a whole run from an empty Convert to the end, the checks
// before anything is erased, and the lock of a project folder.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "app/AppFixtures.h"
#include "app/KavoriSession.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/ProjectItemModel.h"
#include "app/QtPoster.h"
#include "app/SessionChecks.h"
#include "common/FileNodes.h"
#include "common/GuiApp.h"
#include "support/Log.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

struct FakeFrontEnd : TSessionFrontEnd {
    bool answer = false;
    std::vector<std::string> questions, informs, warnings;
    int requestAddFiles = 0;
    std::vector<std::pair<int, bool>> added;
    std::vector<TSessionState> states;
    std::vector<TSessionResult> results;
    std::thread::id owner = std::this_thread::get_id();
    bool offOwner = false;

    bool AskYesNo(const std::string& caption, const std::string& text) override {
        questions.push_back(caption + ": " + text);
        return answer;
    }
    void Inform(const std::string& text) override {
        informs.push_back(text);
        if (OnInform) OnInform(text);
    }
    std::function<void(const std::string&)> OnInform;
    void Warn(const std::string& text) override { warnings.push_back(text); }
    bool RunBurnDialog(TBurnDialogModel& dialog) override {
        return BurnDialog ? BurnDialog(dialog) : false;
    }
    std::function<bool(TBurnDialogModel&)> BurnDialog;
    void RequestAddFiles() override { ++requestAddFiles; }
    void StateChanged(TSessionState s) override {
        offOwner |= std::this_thread::get_id() != owner;
        states.push_back(s);
        if (OnState) OnState(s);
    }
    std::function<void(TSessionState)> OnState;
    void FilesAdded(int count, bool all) override {
        offOwner |= std::this_thread::get_id() != owner;
        added.emplace_back(count, all);
    }
    void Finished(const TSessionResult& r) override { results.push_back(r); }
    void ConversionEnded(bool success, const std::string&) override {
        if (OnConversionEnded) OnConversionEnded(success);
    }
    std::function<void(bool)> OnConversionEnded;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        test::EnsureGuiApp();
        TSessionSetup setup;
        setup.LogFileName.clear();
        setup.SettingsPath = (dir / "settings.ini").string();
        setup.ProgramFolder = dir.path().string();
        setup.ScanDrives = false;
        session = std::make_unique<TKavoriSession>(front, MakeQtPoster(), setup);
        TKavoriSettings& s = session->Settings();
        s.Gen_Workingfolder = (dir / "work").string();
        s.Burn_On_Dvd = false;
        s.Gen_AddOriginalFilesToDvd = false;
    }

    template <typename Done>
    bool Pump(Done done, int seconds = 60) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            session->Tick();
        }
        return done();
    }

    std::vector<std::string> LogTexts() {
        std::vector<std::string> lines;
        for (int i = session->Log().Count() - 1; i >= 0; --i) lines.push_back(session->Log().Entry(i).Text);
        return lines;
    }
    bool Logged(const std::string& part) {
        for (const auto& l : LogTexts())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    test::TempDir dir;
    FakeFrontEnd front;
    std::unique_ptr<TKavoriSession> session;
};

TEST_F(SessionTest, FilesAreProbedOffTheCallingThreadAndAppliedOnIt) {
    std::string clip = test::ClipWithFourStreams().string();
    TProjectItemModel model(*session);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    session->AddFiles({clip, clip});
    // Nothing is appended before the owner's event loop runs.
    EXPECT_EQ(session->Project().Count(), 0);
    EXPECT_TRUE(session->AddingFiles());
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    EXPECT_EQ(front.added.front(), std::make_pair(2, true));
    EXPECT_EQ(session->Project().Count(), 2);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(front.offOwner);
    EXPECT_FALSE(session->AddingFiles());
}

TEST_F(SessionTest, AFileOfRandomBytesSaysWhyInTheLog) {
    fs::path junk = dir / "random.avi";
    std::string bytes(64 * 1024, '\0');
    std::mt19937 gen(7);
    for (char& c : bytes) c = char(gen());
    test::WriteFile(junk, bytes);
    session->AddFiles({junk.string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    EXPECT_EQ(front.added.front(), std::make_pair(0, false));
    ASSERT_EQ(front.warnings.size(), 1u);
    EXPECT_NE(front.warnings[0].find("See the log for more details."), std::string::npos);
    // The log holds the refusal and, before it, its cause.
    std::vector<std::string> lines = LogTexts();
    auto refusal = std::find(lines.begin(), lines.end(), "File \"" + junk.string() + "\" is unsupported or not A/V file");
    ASSERT_NE(refusal, lines.end());
    bool cause = false;
    for (auto it = lines.begin(); it != refusal; ++it)
        cause |= it->find("random.avi") != std::string::npos && *it != *refusal;
    EXPECT_TRUE(cause) << "no line explains the refusal";
}

TEST_F(SessionTest, EmptyConvertAsksForFilesThenConvertsThem) {
    session->ConvertAction();
    EXPECT_EQ(front.requestAddFiles, 1);
    EXPECT_TRUE(front.results.empty());
    session->AddFiles({test::ClipWithFourStreams().string()});
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 120));
    const TSessionResult& r = front.results.back();
    EXPECT_TRUE(r.Success) << r.Cause;
    EXPECT_TRUE(r.Converted);
    EXPECT_EQ(r.OutputFolder, (dir / "work" / "app_4streams" / "VIDEO_TS").string());
    EXPECT_TRUE(fs::exists(dir / "work" / "app_4streams" / "VIDEO_TS" / "VIDEO_TS.IFO"));
    ASSERT_GE(front.states.size(), 2u);
    EXPECT_EQ(front.states.front(), TSessionState::Converting);
    EXPECT_EQ(front.states.back(), TSessionState::Idle);
    EXPECT_EQ(front.informs, std::vector<std::string>{"Operation complete."});
    EXPECT_EQ(session->Snapshot().Caption, "Kavori");
    EXPECT_FALSE(session->Busy());
    // The lock of the project folder went with the run.
    EXPECT_FALSE(fs::exists(TProjectFolderLock::FileName((dir / "work" / "app_4streams").string())));
}

TEST_F(SessionTest, AProjectFolderHoldingAnInputIsNeverErased) {
    // The video lies in the folder the project would be written to.
    fs::path folder = dir / "work" / "holiday";
    fs::create_directories(folder);
    fs::copy_file(test::ClipWithFourStreams(), folder / "holiday.mkv");
    test::WriteFile(folder / "photo.jpg", "x");
    front.answer = true;  // even with the overwrite confirmed
    session->AddFiles({(folder / "holiday.mkv").string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    EXPECT_FALSE(session->StartConversion());
    EXPECT_TRUE(front.questions.empty());
    ASSERT_EQ(front.results.size(), 1u);
    EXPECT_TRUE(front.results[0].Refused);
    EXPECT_NE(front.results[0].Cause.find("holiday.mkv"), std::string::npos) << front.results[0].Cause;
    EXPECT_TRUE(fs::exists(folder / "holiday.mkv"));
    EXPECT_TRUE(fs::exists(folder / "photo.jpg"));
}

// A cancel that comes when the DVD folder is already whole (while the menu
// and the IFO files were written) keeps the folder, runs nothing further and
// is reported as such, never as a plain completion.
// A previous project folder is erased on a worker: Convert returns at once,
// the status says what happens, and the conversion follows the erase; a
// cancel while erasing ends the run before the converter starts.
TEST_F(SessionTest, APreviousFolderIsErasedOffTheOwnerThreadAndTheConversionFollows) {
    session->AddFiles({test::ClipWithFourStreams().string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    const fs::path old = dir / "work" / "app_4streams";
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled while erasing" : "erased, then converted");
        fs::create_directories(old / "VIDEO_TS");
        std::ofstream(old / "VIDEO_TS" / "OLD.VOB") << "previous run";
        front.answer = true;
        front.results.clear();
        ASSERT_TRUE(session->StartConversion());
        // Nothing of the erase's end has run yet: it arrives through the event loop.
        EXPECT_EQ(session->State(), TSessionState::Converting);
        EXPECT_NE(session->Snapshot().StatusText.find("Erasing the folder"), std::string::npos)
            << session->Snapshot().StatusText;
        if (cancel) session->Cancel();
        ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 120));
        const TSessionResult& r = front.results.back();
        EXPECT_FALSE(fs::exists(old / "VIDEO_TS" / "OLD.VOB"));
        EXPECT_EQ(r.Cancelled, cancel);
        EXPECT_EQ(r.Converted, !cancel);
        EXPECT_EQ(fs::exists(old / "VIDEO_TS" / "VIDEO_TS.IFO"), !cancel);
        EXPECT_EQ(session->State(), TSessionState::Idle);
    }
}

TEST_F(SessionTest, CancelAfterTheFolderIsCompleteStopsTheRunThere) {
    session->Settings().Gen_AddOriginalFilesToDvd = true;  // a copy would follow
    session->Settings().Burn_On_Dvd = true;                // and a burn
    session->AddFiles({test::ClipWithFourStreams().string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    front.OnConversionEnded = [&](bool) { session->Cancel(); };
    ASSERT_TRUE(session->StartConversion());
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 120));
    const TSessionResult& r = front.results.back();
    EXPECT_TRUE(r.Converted);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.Copied);
    EXPECT_EQ(r.BurnStatus, -1);
    EXPECT_NE(r.Text.find("complete when the run was cancelled"), std::string::npos) << r.Text;
    EXPECT_TRUE(front.informs.empty());  // no "Operation complete."
    EXPECT_FALSE(fs::exists(dir / "work" / "app_4streams" / "ORIGINAL"));
    EXPECT_TRUE(fs::exists(dir / "work" / "app_4streams" / "VIDEO_TS" / "VIDEO_TS.IFO"));
}

// The copy beside VIDEO_TS fails (a name the file system refuses): what it
// wrote goes, the log says why, and the burn does not follow.
TEST_F(SessionTest, FailedCopyOfTheSourcesEndsTheRunWithoutBurning) {
    fs::path src = dir / (std::string(251, 'n') + ".mkv");  // "1 - " makes 259 bytes
    fs::copy_file(test::ClipWithFourStreams(), src);
    session->Settings().Gen_AddOriginalFilesToDvd = true;
    session->Settings().Burn_On_Dvd = true;
    TBurnTarget target;
    target.ImagePath = (dir / "out.iso").string();
    session->SetBurnTarget(target);
    session->AddFiles({src.string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    ASSERT_TRUE(session->StartConversion());
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 120));
    const TSessionResult& r = front.results.back();
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.Converted);
    EXPECT_FALSE(r.Copied);
    EXPECT_EQ(r.BurnStatus, -1);
    EXPECT_FALSE(fs::exists(dir / "out.iso"));
    EXPECT_TRUE(Logged("Copying original files failed"));
    EXPECT_TRUE(Logged("File name too long"));
    const fs::path project = fs::path(r.OutputFolder).parent_path();  // the name is shortened
    EXPECT_FALSE(fs::exists(project / "ORIGINAL"));
    EXPECT_TRUE(fs::exists(project / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_TRUE(fs::exists(src));
}

// Cancelling the copy (the window's question, Ctrl-C) says so, removes what
// was copied and burns nothing.
TEST_F(SessionTest, CancelledCopyRemovesThePartialCopyAndBurnsNothing) {
    session->Settings().Gen_AddOriginalFilesToDvd = true;
    session->Settings().Burn_On_Dvd = true;
    TBurnTarget target;
    target.ImagePath = (dir / "out.iso").string();
    session->SetBurnTarget(target);
    front.OnState = [&](TSessionState s) {
        if (s == TSessionState::Copying) session->Cancel();
    };
    session->AddFiles({test::ClipWithFourStreams().string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    ASSERT_TRUE(session->StartConversion());
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 120));
    const TSessionResult& r = front.results.back();
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.Copied);
    EXPECT_EQ(r.BurnStatus, -1);
    EXPECT_TRUE(Logged("Copying original files cancelled"));
    EXPECT_FALSE(fs::exists(dir / "work" / "app_4streams" / "ORIGINAL"));
    EXPECT_FALSE(fs::exists(dir / "out.iso"));
}

// The window's way to an image: the dialog's image entry, a file chosen in a
// save dialog, the countdown skipped with "Burn".
TEST_F(SessionTest, BurnDialogWritesAnImageFileChosenInIt) {
    session->Settings().Burn_On_Dvd = true;
    const fs::path iso = dir / "disc.iso";
    std::vector<std::string> writers;
    front.BurnDialog = [&](TBurnDialogModel& dialog) {
        writers = dialog.Writers();
        EXPECT_FALSE(dialog.ChooseImageFile((dir / "work").string()));  // a folder
        EXPECT_FALSE(dialog.ImageError().empty());
        if (!dialog.ChooseImageFile(iso.string())) return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!dialog.BurnEnabled() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(dialog.ImageSelected());
        dialog.PressBurn();
        return dialog.Confirmed();
    };
    session->AddFiles({test::ClipWithFourStreams().string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    ASSERT_TRUE(session->StartConversion());
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 180));
    const TSessionResult& r = front.results.back();
    ASSERT_FALSE(writers.empty());
    EXPECT_EQ(writers.back(), "ISO image file...");
    EXPECT_TRUE(r.Burnt) << r.Text << " / " << r.Cause;
    EXPECT_EQ(r.BurnStatus, 17);
    ASSERT_TRUE(fs::exists(iso));
    EXPECT_EQ(fs::file_size(iso) % 2048, 0u);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// Waits until the dialog's "&Burn" is enabled (the medium of the selected
// writer is accepted), then presses it.
bool PressBurnWhenReady(TBurnDialogModel& dialog) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!dialog.BurnEnabled() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    dialog.PressBurn();
    return dialog.Confirmed();
}

ino_t Inode(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> PartFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".part") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// The window's image file: listed afterwards under the name it took (never
// the temporary one), named as soon as it is whole (before the message box
// waits for the user), and replaced by a later burn only when the user
// agrees; a later burn to it writes beside it and renames it again.
TEST_F(SessionTest, ImageWrittenFromTheDialogIsRememberedUnderItsOwnName) {
    session->Settings().Burn_On_Dvd = true;
    session->Settings().Burn_delete_files = false;
    const fs::path iso = dir / "second.iso";
    const std::string part = ImageTemporaryName(iso.string());
    std::vector<std::string> atMessage;
    front.OnInform = [&](const std::string&) {
        atMessage.push_back(std::string(fs::exists(iso) ? "image" : "no image") + (fs::exists(part) ? ", part" : ""));
    };
    front.BurnDialog = [&](TBurnDialogModel& dialog) {
        return dialog.ChooseImageFile(iso.string()) && PressBurnWhenReady(dialog);
    };
    session->AddFiles({test::ClipWithFourStreams().string()});
    ASSERT_TRUE(Pump([&] { return !front.added.empty(); }));
    ASSERT_TRUE(session->StartConversion());
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 180));
    ASSERT_TRUE(front.results.back().Burnt) << front.results.back().Cause;
    EXPECT_EQ(atMessage, std::vector<std::string>{"image"});
    const std::string folder = front.results.back().OutputFolder;

    // Options -> Burning and the next dialog list it under its own name.
    const std::string entry = "Image file " + iso.string();
    bool listed = false;
    for (const TWriterEntry& w : session->Writers()) {
        EXPECT_EQ(w.Name.find(".part"), std::string::npos) << w.Name;
        listed |= w.Name == entry;
    }
    EXPECT_TRUE(listed);

    // Burn DVD again to the remembered entry: the existing image is replaced
    // only when the user says so.
    std::vector<std::string> writers;
    front.BurnDialog = [&](TBurnDialogModel& dialog) {
        writers = dialog.Writers();
        for (size_t i = 0; i < writers.size(); ++i)
            if (writers[i] == entry) dialog.ChooseWriter(int(i));
        EXPECT_TRUE(dialog.ImageSelected());
        EXPECT_EQ(dialog.ImagePath(), iso.string());
        return PressBurnWhenReady(dialog);
    };
    const ino_t first = Inode(iso);
    front.answer = false;
    front.questions.clear();
    size_t ended = front.results.size();
    ASSERT_TRUE(session->BurnFolderAction(folder));
    ASSERT_TRUE(Pump([&] { return front.results.size() > ended; }, 120));
    EXPECT_TRUE(front.results.back().Refused);
    EXPECT_NE(std::find(writers.begin(), writers.end(), entry), writers.end());
    ASSERT_EQ(front.questions.size(), 1u);
    EXPECT_NE(front.questions[0].find("The file \"" + iso.string() + "\" does already exist."), std::string::npos)
        << front.questions[0];
    EXPECT_EQ(Inode(iso), first);
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});

    // Agreed, and with the folder to be removed: the image has its name
    // before the message, and the folder is still there then.
    front.answer = true;
    atMessage.clear();
    front.OnInform = [&](const std::string&) {
        atMessage.push_back(std::string(fs::exists(iso) ? "image" : "no image") + (fs::exists(part) ? ", part" : "") +
                            (fs::exists(folder) ? ", folder" : ""));
    };
    front.BurnDialog = [&](TBurnDialogModel& dialog) {
        for (size_t i = 0; i < dialog.Writers().size(); ++i)
            if (dialog.Writers()[i] == entry) dialog.ChooseWriter(int(i));
        dialog.SetDeleteFolder(true);
        return PressBurnWhenReady(dialog);
    };
    ended = front.results.size();
    ASSERT_TRUE(session->BurnFolderAction(folder));
    ASSERT_TRUE(Pump([&] { return front.results.size() > ended; }, 120));
    EXPECT_TRUE(front.results.back().Burnt) << front.results.back().Cause;
    EXPECT_EQ(front.results.back().Text, "Writing sucessfully completed");
    EXPECT_EQ(atMessage, std::vector<std::string>{"image, folder"});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_NE(Inode(iso), first) << "the image was not written again";
    EXPECT_EQ(fs::file_size(iso) % 2048, 0u);
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});
}

// The image chooser refuses what is no ordinary file, saying what it is,
// and leaves it as it was.
TEST_F(SessionTest, ImageChooserRefusesDevicesFifosSocketsAndFolders) {
    std::vector<test::TNodeCase> nodes = test::MakeNodes(dir / "nodes");
    ASSERT_FALSE(HasFatalFailure());
    session->Settings().Burn_On_Dvd = true;
    fs::create_directories(dir / "dvd" / "VIDEO_TS");
    test::WriteFile(dir / "dvd" / "VIDEO_TS" / "VIDEO_TS.IFO", "DVDVIDEO-VMG");
    std::vector<std::string> errors;
    front.BurnDialog = [&](TBurnDialogModel& dialog) {
        for (const test::TNodeCase& node : nodes) {
            EXPECT_FALSE(dialog.ChooseImageFile(node.path.string())) << node.kind;
            errors.push_back(dialog.ImageError());
            EXPECT_FALSE(dialog.ImageSelected());
        }
        return false;
    };
    ASSERT_TRUE(session->BurnFolderAction((dir / "dvd").string()));
    ASSERT_TRUE(Pump([&] { return !front.results.empty(); }, 120));
    EXPECT_FALSE(front.results.back().Burnt);
    ASSERT_EQ(errors.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(errors[i], "Cannot write an image file at " + nodes[i].path.string() + ": it is " + nodes[i].kind);
        EXPECT_TRUE(test::SameNode(nodes[i])) << nodes[i].kind;
    }
}

// The log file goes to the user's state folder, never beside the program,
// whatever the program folder is.
TEST(SessionLog, TheLogFileGoesToTheStateFolder) {
    test::EnsureGuiApp();
    test::TempDir dir;
    fs::create_directories(dir / "program");
    for (const bool xdg : {true, false}) {
        test::ScopedEnv state("XDG_STATE_HOME", xdg ? (dir / "state").c_str() : nullptr);
        test::ScopedEnv home("HOME", (dir / "home").c_str());
        {
            FakeFrontEnd front;
            TSessionSetup setup;
            setup.SettingsPath = (dir / "settings.ini").string();
            setup.ProgramFolder = (dir / "program").string();
            setup.ScanDrives = false;
            TKavoriSession session(front, MakeQtPoster(), setup);
            session.Log().AddInfo(xdg ? "with XDG_STATE_HOME" : "with HOME alone");
        }
        const fs::path log = xdg ? dir / "state" / "kavori" / "kavori.log" : dir / "home" / ".local" / "state" / "kavori" / "kavori.log";
        ASSERT_TRUE(fs::exists(log)) << log;
        EXPECT_NE(test::ReadFile(log).find(xdg ? "with XDG_STATE_HOME" : "with HOME alone"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "program" / "kavori.log"));
    }
}

TEST(ProjectFolderLock, OneRunAtATimeAndStaleLocksAreFree) {
    test::TempDir dir;
    std::string project = (dir / "film").string();
    std::unique_ptr<TProjectFolderLock> first, second, third;
    TStatus locked = TProjectFolderLock::Acquire(project, first);
    ASSERT_TRUE(first) << locked.Cause();
    EXPECT_TRUE(fs::exists(TProjectFolderLock::FileName(project)));
    locked = TProjectFolderLock::Acquire(project, second);
    EXPECT_FALSE(second);
    EXPECT_FALSE(locked);
    EXPECT_NE(locked.Cause().find("Another conversion is using the folder"), std::string::npos) << locked.Cause();
    first.reset();
    EXPECT_FALSE(fs::exists(TProjectFolderLock::FileName(project)));
    // A lock file left by a process that died holds nothing.
    test::WriteFile(TProjectFolderLock::FileName(project), "12345\n");
    locked = TProjectFolderLock::Acquire(project, third);
    EXPECT_TRUE(third) << locked.Cause();
}

} // namespace
} // namespace kavori
