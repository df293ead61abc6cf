/*
 * Builds each window test's main window inside the test's temporary folder, with its own settings,
 * layout file, no log file and no drive scan, then replaces every dialog with a lambda that
 * records what was asked in the fixture's lists and returns the answer the test set beforehand.
 * SetUp must call EnsureWidgetApp before any window is made. The remaining helpers add files
 * through the session and wait for the batch, and read the segment tree's nodes and the texts of
 * menus.
 */
#include "ui/WindowFixture.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCloseEvent>
#include <QMenu>

#include "app/KavoriSession.h"
#include "app/Project.h"
#include "ui/SegmentTree.h"
#include "ui/UiText.h"
#include "ui/UiTestApp.h"

namespace kavori::test {

void WindowTest::SetUp() {
    EnsureWidgetApp();
    MakeWindow();
}

void WindowTest::TearDown() { window_.reset(); }

void WindowTest::MakeWindow(const QStringList& arguments) {
    // The old window is closed before the new one is made, so it has written layout.ini before the
    // new window is given the same path.
    if (window_) CloseWindow();
    ui::TMainWindowSetup setup;
    setup.Arguments = arguments;
    setup.ProgramFolder = QString::fromStdString(dir_.path().string());
    setup.DataFolder = setup.ProgramFolder;
    setup.LayoutPath = QString::fromStdString(Path("layout.ini").string());
    setup.Session.SettingsPath = Path("settings.ini").string();
    setup.Session.LogFileName.clear();
    setup.Session.ScanDrives = false;
    setup.Session.ProgramFolder = dir_.path().string();
    window_ = std::make_unique<ui::TFrm_KavoriMain>(setup);
    ui::TMainDialogs& d = window_->Dialogs;
    d.AskYesNo = [this](const QString& caption, const QString& text) {
        asked_ << caption + "|" + text;
        return answerYes_;
    };
    d.Inform = [this](const QString& text) { informed_ << text; };
    d.Warn = [this](const QString& text) { warned_ << text; };
    d.Critical = [this](const QString& text) { warned_ << text; };
    // Answers are used in queue order, one per call; once the queue is empty, every further call
    // returns an empty list.
    d.OpenFiles = [this](const QString& title, const QString&, const QString&) {
        openFilesTitles_ << title;
        if (openFilesAnswers_.empty()) return QStringList();
        QStringList a = openFilesAnswers_.front();
        openFilesAnswers_.pop_front();
        return a;
    };
    d.ChooseDvdFolder = [this](const QString&) { return dvdFolderAnswer_; };
    d.BurnDialog = [this](TBurnDialogModel&) {
        ++burnDialogs_;
        return false;
    };
    // A chapterAnswer_ below zero returns false and leaves position unchanged; a value of 2.5 sets
    // position to 2.5 and returns true.
    d.AddChapter = [this](double& position) {
        if (chapterAnswer_ < 0) return false;
        position = chapterAnswer_;
        return true;
    };
    d.Options = [this](int page) { optionsPages_ << page; };
    d.About = [] {};
    d.OpenUrl = [this](const QString& url) {
        openedUrls_ << url;
        return openUrlAnswer_;
    };
    d.HelpWindow = [this](const QString& page) {
        helpWindows_ << page;
        return helpWindowAnswer_;
    };
    window_->show();
    // A failed ASSERT here returns only from MakeWindow, so SetUp and the test body still go on
    // afterwards.
    ASSERT_TRUE(WaitUntil([this] { return window_->FirstActivationDone(); }, 5000));
}

void WindowTest::CloseWindow() {
    if (!window_) return;
    window_->close();
    window_.reset();
}

void WindowTest::AddFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> list;
    for (const auto& f : files) list.push_back(f.string());
    const int before = window_->Session().Project().Count();
    window_->Session().AddFiles(list);
    ASSERT_TRUE(WaitUntil([&] { return !window_->Session().AddingFiles(); }, 30000)) << "the files were not added";
    // The result of this wait is ignored, leaving a short count to the test's own checks; with
    // before 1 and two files, it waits up to 2 s for a count of at least 3.
    WaitUntil([&] { return window_->Session().Project().Count() >= before + int(files.size()); }, 2000);
}

QModelIndex WindowTest::Node(int segment, int group, int entry) const {
    const QAbstractItemModel* m = window_->TVSegments->model();
    QModelIndex i = m->index(segment, 0);
    // With group -1, an entry row of 0 or more is taken under the segment itself.
    if (group >= 0) i = m->index(group, 0, i);
    if (entry >= 0) i = m->index(entry, 0, i);
    return i;
}

QStringList WindowTest::NodeTexts(const QModelIndex& parent) const {
    const QAbstractItemModel* m = window_->TVSegments->model();
    QStringList texts;
    for (int r = 0; r < m->rowCount(parent); ++r) texts << m->index(r, 0, parent).data().toString();
    return texts;
}

QStringList WindowTest::MenuTexts(const QMenu* menu) {
    QStringList texts;
    if (!menu) return texts;
    // (without the mnemonic marks; tests of the keyboard read those)
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : ui::StripMnemonic(a->text()));
    return texts;
}

} // namespace kavori::test
