// The window's project file: Load Project, Save Project and Save Project As
// with their enabling and shortcuts, the file name in the caption, the
// question before unsaved changes are dropped, the question before a file is
// replaced, the last folder, and a project file named on the command line.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/AppFixtures.h"
#include "app/KavoriSession.h"
#include "app/Project.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"
#include "ui/UiText.h"
#include "ui/WindowFixture.h"

using namespace kavori;
using namespace kavori::ui;
namespace fs = std::filesystem;

namespace {

// This fixture replaces the load and save file dialogs with recorders. Each dialog call is logged
// as "title|folder", and the answer the test queued is returned.
class ProjectWindow : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The hooks can only be installed after the base SetUp has made window_. A window rebuilt
        // by MakeWindow needs them installed again, as the command-line test does.
        AnswerProjectDialogs();
    }
    void AnswerProjectDialogs() {
        // The title and starting folder are recorded, so tests can check both which dialog opened
        // and where it opened.
        window_->Dialogs.OpenProject = [this](const QString& title, const QString& folder, const QString&) {
            projectDialogs_ << title + "|" + folder;
            return openAnswer_;
        };
        window_->Dialogs.SaveProjectAs = [this](const QString& title, const QString& start, const QString&) {
            projectDialogs_ << title + "|" + start;
            return saveAnswer_;
        };
    }
    QAction* Act(const char* name) { return window_->findChild<QAction*>(name); }
    // The four-stream clip is copied under the given name only on the first call. Later calls with
    // the same name reuse the file, and different names give separate files with the same content.
    fs::path Clip(const std::string& name) {
        const fs::path p = Path(name);
        if (!fs::exists(p)) fs::copy_file(test::ClipWithFourStreams(), p);
        return p;
    }

    QStringList projectDialogs_;
    QString openAnswer_, saveAnswer_;
};

TEST_F(ProjectWindow, TheActionsTheirShortcutsAndWhenTheyAreEnabled) {
    QAction *load = Act("ActLoadProject"), *save = Act("ActSaveProject"), *saveAs = Act("ActSaveProjectAs");
    ASSERT_TRUE(load && save && saveAs);
    EXPECT_EQ(load->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(ui::StripMnemonic(saveAs->text()), "Save Project As...");
    EXPECT_EQ(Act("ActAddSegment")->shortcut(), QKeySequence(Qt::Key_Insert));
    // The first menu-bar entry is taken as the file menu, and its first three items are compared
    // in order.
    const QStringList file = MenuTexts(window_->menuBar()->actions()[0]->menu());
    EXPECT_EQ(file.mid(0, 3), (QStringList{"Load Project...", "Save Project", "Save Project As..."}));

    // An empty project: nothing to save.
    EXPECT_TRUE(load->isEnabled());
    // With no segments there is nothing to save, so Save and Save As start disabled while Load
    // stays enabled.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(saveAs->isEnabled());
    AddFiles({Clip("a.mkv")});
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(saveAs->isEnabled());
    // While a job runs, neither.
    window_->ApplyWindowState(TSessionState::Burning);
    EXPECT_FALSE(load->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(saveAs->isEnabled());
    window_->ApplyWindowState(TSessionState::Idle);
    EXPECT_TRUE(load->isEnabled());
}

TEST_F(ProjectWindow, SaveAsWritesTheFileAndNamesItInTheCaption) {
    AddFiles({Clip("a.mkv")});
    EXPECT_TRUE(window_->ProjectModified());
    saveAnswer_ = QString::fromStdString(Path("mine").string());
    // Without a project file yet, Save falls back to the Save As dialog, so exactly one dialog
    // call is recorded.
    Act("ActSaveProject")->trigger();  // no file yet: Save asks where, as Save As does
    ASSERT_EQ(projectDialogs_.size(), 1);
    EXPECT_TRUE(projectDialogs_[0].startsWith("Save Project As...|")) << projectDialogs_[0].toStdString();
    // The proposed file name comes from the first segment's file stem: a.mkv gives a.kavori.
    EXPECT_TRUE(projectDialogs_[0].endsWith("a.kavori")) << "the proposed name is the first file's";
    const fs::path file = Path("mine.kavori");
    // The answer "mine" has no extension, so the file is expected as mine.kavori.
    ASSERT_TRUE(fs::exists(file)) << "the extension is added";
    EXPECT_EQ(window_->ProjectFilePath().toStdString(), file.string());
    EXPECT_FALSE(window_->ProjectModified());
    // "[*]" is Qt's placeholder for the modified marker; it shows only while isWindowModified() is
    // true.
    EXPECT_EQ(window_->windowTitle(), "mine.kavori[*] - Kavori");
    EXPECT_FALSE(window_->isWindowModified());

    // An edit marks the caption; Save writes to the same file without asking.
    window_->Session().Project().AddChapter(0, test::kSecond);
    window_->Session().Project().UpdateSummary();
    EXPECT_TRUE(window_->isWindowModified());
    Act("ActSaveProject")->trigger();
    // The count is still 1: a second Save with a known file opens no dialog.
    EXPECT_EQ(projectDialogs_.size(), 1);
    EXPECT_FALSE(window_->isWindowModified());
    // Saving back to the project's own file asks no overwrite question.
    EXPECT_TRUE(asked_.isEmpty());
}

TEST_F(ProjectWindow, AnExistingFileIsReplacedOnlyAfterTheQuestion) {
    AddFiles({Clip("a.mkv")});
    test::WriteFile(Path("old.kavori"), "keep me");
    saveAnswer_ = QString::fromStdString(Path("old.kavori").string());
    // Answering No to the overwrite question must leave the existing file's bytes untouched.
    answerYes_ = false;
    Act("ActSaveProjectAs")->trigger();
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_TRUE(asked_[0].startsWith("Overwriting file|")) << asked_[0].toStdString();
    EXPECT_EQ(test::ReadFile(Path("old.kavori")), "keep me");
    answerYes_ = true;
    Act("ActSaveProjectAs")->trigger();
    // Once the answer is Yes, the same Save As replaces the old content.
    EXPECT_NE(test::ReadFile(Path("old.kavori")), "keep me");
}

TEST_F(ProjectWindow, LoadAsksBeforeUnsavedChangesGoAndRemembersTheFolder) {
    fs::create_directories(Path("projects"));
    AddFiles({Clip("a.mkv"), Clip("b.mkv")});
    const QString saved = QString::fromStdString(Path("projects/two.kavori").string());
    ASSERT_TRUE(window_->SaveProjectTo(saved));
    // Removing segment 1 leaves one segment and marks the project as modified.
    window_->Session().Project().RemoveSegments({1});
    ASSERT_TRUE(window_->ProjectModified());

    openAnswer_ = saved;
    answerYes_ = false;
    Act("ActLoadProject")->trigger();
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_TRUE(asked_[0].startsWith("Unsaved changes|")) << asked_[0].toStdString();
    // No at the unsaved-changes question stops before any file dialog opens, so the project keeps
    // its single segment.
    EXPECT_TRUE(projectDialogs_.isEmpty()) << "No: no file is even asked for";
    EXPECT_EQ(window_->Session().Project().Count(), 1);

    answerYes_ = true;
    Act("ActLoadProject")->trigger();
    ASSERT_EQ(projectDialogs_.size(), 1);
    // The dialog starts in the folder where the project was last saved, not in the fixture's root.
    EXPECT_EQ(projectDialogs_[0], "Load Project|" + QString::fromStdString(Path("projects").string()))
        << "the dialog opens in the folder used last";
    EXPECT_EQ(window_->Session().Project().Count(), 2);
    EXPECT_EQ(window_->TVSegments->model()->rowCount(), 2);
    EXPECT_FALSE(window_->ProjectModified());

    // A damaged file: a message, and the project stays.
    test::WriteFile(Path("projects/bad.kavori"), "{\"format\": \"kavori-project\", \"version\": 1");
    openAnswer_ = QString::fromStdString(Path("projects/bad.kavori").string());
    Act("ActLoadProject")->trigger();
    ASSERT_FALSE(warned_.isEmpty());
    EXPECT_TRUE(warned_.last().startsWith("The project was not loaded.")) << warned_.last().toStdString();
    EXPECT_EQ(window_->Session().Project().Count(), 2);
    // The failed load leaves the project path at the file loaded earlier.
    EXPECT_EQ(window_->ProjectFilePath(), saved);
}

TEST_F(ProjectWindow, ExitAsksBeforeUnsavedChangesGo) {
    AddFiles({Clip("a.mkv")});
    answerYes_ = false;
    // Closing with unsaved changes asks first, and No cancels the close.
    window_->close();
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_TRUE(asked_[0].startsWith("Unsaved changes|"));
    EXPECT_TRUE(window_->isVisible()) << "No keeps the window open";

    ASSERT_TRUE(window_->SaveProjectTo(QString::fromStdString(Path("p.kavori").string())));
    asked_.clear();
    window_->close();
    EXPECT_TRUE(asked_.isEmpty()) << "nothing unsaved: no question";
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ProjectWindow, AProjectFileOnTheCommandLineIsLoaded) {
    AddFiles({Clip("a.mkv"), Clip("b.mkv")});
    ASSERT_TRUE(window_->SaveProjectTo(QString::fromStdString(Path("p.kavori").string())));
    // MakeWindow with the saved path as an argument builds a new window that loads the file at
    // start. The recorders are then reinstalled on that new window.
    MakeWindow({QString::fromStdString(Path("p.kavori").string())});
    AnswerProjectDialogs();
    EXPECT_EQ(window_->Session().Project().Count(), 2);
    EXPECT_EQ(window_->windowTitle(), "p.kavori[*] - Kavori");
    EXPECT_FALSE(window_->ProjectModified());
}

TEST_F(ProjectWindow, AProjectFileDroppedOnTheTreeIsLoadedWithTheOtherFiles) {
    AddFiles({Clip("a.mkv"), Clip("b.mkv")});
    ASSERT_TRUE(window_->SaveProjectTo(QString::fromStdString(Path("p.kavori").string())));
    window_->Session().Project().RemoveSegments({0, 1});
    answerYes_ = true;
    // Emitting the tree's drop signal directly stands in for a real drop of a project file and a
    // clip at row 0.
    emit window_->TVSegments->FilesDropped(
        0, {QString::fromStdString(Path("p.kavori").string()), QString::fromStdString(Clip("c.mkv").string())});
    // The first wait, up to 30 s, lets the background adding finish. The second, up to 2 s, lets
    // the count reach three; its result is left to the checks below.
    ASSERT_TRUE(test::WaitUntil([&] { return !window_->Session().AddingFiles(); }, 30000));
    test::WaitUntil([&] { return window_->Session().Project().Count() == 3; }, 2000);
    // Both segments were removed after saving, so the drop must ask about unsaved changes once;
    // answerYes_ lets the load go ahead.
    EXPECT_EQ(asked_.size(), 1) << "the unsaved changes were asked about";
    EXPECT_EQ(window_->Session().Project().Count(), 3) << "the project's two files, then the other one";
    EXPECT_EQ(window_->ProjectFilePath().toStdString(), Path("p.kavori").string());
}

} // namespace
