// The segment tree's item model: Qt's model tester watches it while segments
// are added, removed, moved and edited; persistent indexes (a view's
// selection and expansion) follow the segments they point at.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/ProjectItemModel.h"
#include "app/SegmentTexts.h"
#include "common/GuiApp.h"

namespace kavori {
namespace {

using test::kMinute;

// qInstallMessageHandler takes a plain function pointer that cannot capture, so the messages are
// collected in a global. The fixture clears it before each test.
std::vector<std::string> gQtWarnings;

void CollectQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Everything but debug and info messages is kept. This covers the warnings that the model
    // tester reports in Warning mode.
    if (type != QtDebugMsg && type != QtInfoMsg) gQtWarnings.push_back(message.toStdString());
}

class ProjectItemModelTest : public ::testing::Test {
protected:
    ProjectItemModelTest() : settings("", TKavoriSettings::NoLoad{}), project(settings) {
        // A Qt application object has to exist before the model and the message handler are used.
        test::EnsureGuiApp();
        gQtWarnings.clear();
        previous_ = qInstallMessageHandler(CollectQtMessages);
    }
    // The handler that was in place before the test is put back, so tests that follow are
    // unaffected.
    ~ProjectItemModelTest() override { qInstallMessageHandler(previous_); }

    int AddRecord(const std::string& name, int audio = 1, int chapters = 1) {
        // Records are made without source files: each has a name, a number of sound streams and a
        // number of chapters.
        return project.AddSegmentRecord(test::SegmentRecord(name, audio, chapters));
    }

    std::string Order() const { return test::SegmentOrder(project); }

    TKavoriSettings settings;
    TProject project;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(ProjectItemModelTest, TreeShapeAndTexts) {
    AddRecord("a", 2, 3);
    TProjectItemModel model(project);
    ASSERT_EQ(model.rowCount(), 1);
    QModelIndex seg = model.index(0, 0);
    // The segment's row shows the same text as SegmentNodeText, and its tooltip shows the record's
    // path.
    EXPECT_EQ(model.data(seg).toString().toStdString(), SegmentNodeText(project.Segment(0)));
    EXPECT_EQ(model.data(seg, Qt::ToolTipRole).toString(), "/videos/a.avi");
    ASSERT_EQ(model.rowCount(seg), 4);
    const std::vector<std::string> groups = {"Audio (2 streams)", "Subtitles (0 streams)", "Chapters (3)",
                                             "Source Details"};
    // Each segment has four groups in this order: audio, subtitles, chapters and source details.
    // Their titles carry counts.
    for (int g = 0; g < 4; ++g) EXPECT_EQ(model.data(model.index(g, 0, seg)).toString().toStdString(), groups[size_t(g)]);
    // GroupIndex looks up a group by segment number and group kind, without counting rows.
    QModelIndex chapters = model.GroupIndex(0, TProjectItemModel::nkChaptersGroup);
    ASSERT_EQ(model.rowCount(chapters), 3);
    EXPECT_EQ(model.data(model.index(1, 0, chapters)).toString(), "#2 - 00:02:00");
    EXPECT_EQ(model.KindOf(model.index(1, 0, chapters)), TProjectItemModel::nkChapterEntry);
    EXPECT_EQ(model.SegmentOf(model.index(1, 0, chapters)), 0);
    QModelIndex details = model.GroupIndex(0, TProjectItemModel::nkDetailsGroup);
    EXPECT_EQ(model.rowCount(details), 3 + 5);
    // The first chapter and the groups cannot be edited; entries of audio can.
    EXPECT_FALSE(model.flags(model.index(0, 0, chapters)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(1, 0, chapters)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(chapters) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 0, model.GroupIndex(0, TProjectItemModel::nkAudioGroup))) &
                Qt::ItemIsEditable);
}

// Warning mode makes the tester report through Qt's message handler instead of aborting, so every
// problem ends up in gQtWarnings and is checked at the end.
TEST_F(ProjectItemModelTest, PassesQtsModelTesterThroughEveryKindOfChange) {
    AddRecord("a", 1, 2);
    AddRecord("b", 2, 1);
    TProjectItemModel model(project);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    // Added.
    AddRecord("c", 0, 4);
    AddRecord("d");
    EXPECT_EQ(model.rowCount(), 4);
    // Moved: one down, a block up, a drop after the last.
    EXPECT_GE(project.MoveDown({0}), 0);
    EXPECT_EQ(Order(), "bacd");
    // Starting from bacd, moving c and d up one row each gives bcda.
    EXPECT_GE(project.MoveUp({2, 3}), 0);
    EXPECT_EQ(Order(), "bcda");
    // From bcda, b and d (rows 0 and 2) are taken out and put after row 3 ("a"), which gives cabd.
    EXPECT_GE(project.MoveTo({0, 2}, 3, true), 0);
    EXPECT_EQ(Order(), "cabd");
    // Edited: subtitle channels, chapters, languages.
    EXPECT_TRUE(project.AddSubtitleFiles(1, {"/subs/x.srt", "/subs/y.srt"}));
    EXPECT_TRUE(project.ChangeSubtitle(1, 0, "fr", "Arial", "20", 1, 0xFF, 1252));
    EXPECT_TRUE(project.RemoveSubtitle(1, 1));
    EXPECT_TRUE(project.AddChapter(0, 3 * kMinute));      // between two chapters
    EXPECT_TRUE(project.ChangeChapter(0, 1, 7 * kMinute)); // moves behind others
    EXPECT_TRUE(project.RemoveChapter(0, 2));
    EXPECT_TRUE(project.SetAudioLanguage(2, 1, "de"));
    QModelIndex audio = model.GroupIndex(2, TProjectItemModel::nkAudioGroup);
    // Row 0 of the audio group of "b" writes Languages[1]: the list is indexed by stream number,
    // and the first sound stream is stream 1.
    EXPECT_TRUE(model.setData(model.index(0, 0, audio), "it", TProjectItemModel::LanguageRole));
    EXPECT_EQ(project.Segment(2).Languages[1], "it");
    QModelIndex chapters = model.GroupIndex(0, TProjectItemModel::nkChaptersGroup);
    EXPECT_TRUE(model.setData(model.index(1, 0, chapters), 5 * kMinute, TProjectItemModel::ChapterTimeRole));
    // Removed: a block with a gap, then everything.
    EXPECT_TRUE(project.RemoveSegments({0, 2}));
    EXPECT_EQ(Order(), "ad");
    EXPECT_TRUE(project.RemoveSegments({0, 1}));
    EXPECT_EQ(model.rowCount(), 0);

    std::string all;
    for (const auto& w : gQtWarnings) all += w + "\n";
    EXPECT_TRUE(gQtWarnings.empty()) << all;
}

TEST_F(ProjectItemModelTest, RowsFollowTheProjectAfterEachChange) {
    AddRecord("a", 1, 2);
    AddRecord("b", 2, 1);
    AddRecord("c", 1, 1);
    TProjectItemModel model(project);
    // Persistent indexes stand in for a view's selection; they must follow "b" and its audio group
    // through the changes.
    QPersistentModelIndex b = model.index(1, 0);
    QPersistentModelIndex bAudio = model.GroupIndex(1, TProjectItemModel::nkAudioGroup);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    project.MoveUp({1});
    EXPECT_EQ(Order(), "bac");
    EXPECT_EQ(b.row(), 0);
    EXPECT_EQ(model.data(b).toString().toStdString(), SegmentNodeText(project.Segment(0)));
    EXPECT_EQ(model.parent(bAudio), QModelIndex(b));
    EXPECT_EQ(model.rowCount(bAudio), 2);

    // Segment 1 is now "a", which has two chapters. A chapter at ten minutes becomes the third
    // row.
    project.AddChapter(1, 10 * kMinute);
    ASSERT_GE(inserted.count(), 1);
    QModelIndex chapters = model.GroupIndex(1, TProjectItemModel::nkChaptersGroup);
    ASSERT_EQ(model.rowCount(chapters), 3);
    EXPECT_EQ(model.data(model.index(2, 0, chapters)).toString(), "#3 - 00:10:00");  // behind the two of "a"

    removed.clear();
    project.RemoveSegments({0});
    ASSERT_EQ(removed.count(), 1);
    // Removing "b" must invalidate the persistent indexes to both its row and its group, not leave
    // them on other rows.
    EXPECT_FALSE(b.isValid());
    EXPECT_FALSE(bAudio.isValid());
    EXPECT_EQ(model.rowCount(), 2);

    changed.clear();
    project.SetAudioLanguage(0, 0, "fr");
    ASSERT_GE(changed.count(), 1);
    // The first argument of the first dataChanged signal is the changed index; its text begins
    // with the new language.
    QModelIndex entry = changed[0][0].value<QModelIndex>();
    EXPECT_EQ(model.data(entry).toString().toStdString().rfind("fr - ", 0), 0u);

    // While converting nothing can be edited or dragged.
    project.Converting = true;
    QModelIndex audio = model.index(0, 0, model.GroupIndex(0, TProjectItemModel::nkAudioGroup));
    EXPECT_FALSE(model.flags(audio) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(audio, "de", TProjectItemModel::LanguageRole));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
}

TEST_F(ProjectItemModelTest, DroppedSegmentsMoveAndDroppedSubtitlesAttach) {
    AddRecord("a");
    AddRecord("b");
    AddRecord("c");
    TProjectItemModel model(project);
    // The mime data describes row 0 ("a"), and the model owns nothing of it, so unique_ptr frees
    // it.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(0, 0)}));
    ASSERT_TRUE(drag);
    // Between "b" and "c".
    EXPECT_TRUE(model.dropMimeData(drag.get(), Qt::MoveAction, 2, 0, {}));
    EXPECT_EQ(Order(), "bac");
    // Onto a child entry: after its segment.
    drag.reset(model.mimeData({model.index(0, 0)}));
    // Dropping "b" onto a group of "c" puts "b" after "c", giving acb.
    EXPECT_TRUE(model.dropMimeData(drag.get(), Qt::MoveAction, -1, -1,
                                   model.GroupIndex(2, TProjectItemModel::nkAudioGroup)));
    EXPECT_EQ(Order(), "acb");

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/subs/film.srt")});
    // Local file URLs dropped onto a segment row are added to that segment ("c") as subtitle
    // channels, and the subtitles group grows by one row.
    EXPECT_TRUE(model.dropMimeData(&files, Qt::CopyAction, -1, -1, model.index(1, 0)));
    EXPECT_EQ(project.Segment(1).Subtitles.Count(), 1);
    EXPECT_EQ(model.rowCount(model.GroupIndex(1, TProjectItemModel::nkSubtitlesGroup)), 1);
}

} // namespace
} // namespace kavori
