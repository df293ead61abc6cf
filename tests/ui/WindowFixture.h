#pragma once
// A main window made for a test: its own layout store, settings and no log
// file, every dialog answered by the test, shown on the offscreen platform
// and through its first activation.
#include <QModelIndex>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "ui/MainWindow.h"

namespace kavori::test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes (again) the window with these arguments; the previous one closes first.
    void MakeWindow(const QStringList& arguments = {});
    // Closes the window as the user would (layout saved) and frees it.
    void CloseWindow();

    // Adds the files through the session and waits for the batch to end.
    void AddFiles(const std::vector<std::filesystem::path>& files);
    // Node of the segment tree: segment row, group row (-1: the segment),
    // entry row (-1: the group).
    QModelIndex Node(int segment, int group = -1, int entry = -1) const;
    QStringList NodeTexts(const QModelIndex& parent = {}) const;
    // The texts of a menu's items ("-" for a separator).
    static QStringList MenuTexts(const class QMenu* menu);

    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

    TempDir dir_;
    std::unique_ptr<ui::TFrm_KavoriMain> window_;
    // What the dialogs were asked, and the answers they give.
    QStringList asked_, informed_, warned_;
    bool answerYes_ = true;
    std::deque<QStringList> openFilesAnswers_;
    QStringList openFilesTitles_;
    QString dvdFolderAnswer_;
    QList<int> optionsPages_;
    QStringList openedUrls_, helpWindows_;
    bool openUrlAnswer_ = true, helpWindowAnswer_ = true;
    double chapterAnswer_ = -1;  // days; < 0 cancels the Add Chapter dialog
    int burnDialogs_ = 0;
};

} // namespace kavori::test
