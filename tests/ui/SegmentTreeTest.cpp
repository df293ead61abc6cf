// The segment tree with real clips: node texts and icons, moves, removal,
// the context menu chosen by node kind, double click, drops from the file
// manager and inside the tree, the in-place editors, the preview and the
// information panel following the selection, the layout kept across starts.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QDockWidget>
#include <QDropEvent>
#include <QLabel>
#include <QSlider>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimeEdit>
#include <QUrl>
#include <QtTest/QTest>

#include <fstream>

#include <gtest/gtest.h>

#include "ui/UiText.h"

#include "app/KavoriSession.h"
#include "app/Project.h"
#include "app/LanguageTable.h"
#include "app/SegmentData.h"
#include "support/LangList.h"
#include "ui/InfoPanel.h"
#include "ui/LanguageApply.h"
#include "ui/LogPanel.h"
#include "ui/SegmentEditors.h"
#include "ui/SetSttFont.h"
#include "ui/LayoutStore.h"
#include "ui/PreviewPanel.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"
#include "ui/VideoPreviewWidget.h"
#include "ui/WindowFixture.h"

using namespace kavori;
using namespace kavori::ui;

namespace {

// This fixture builds on the window test base and adds helpers to select nodes, send drops, reach
// the editor on the focused node and list segments by file stem.
class SegmentTree : public test::WindowTest {
protected:
    // An ASSERT inside a void helper only returns from the helper. The calling test keeps running
    // but is marked as failed.
    void AddTwoClips() {
        AddFiles({test::UiClipAvi(), test::UiClipMp4()});
        ASSERT_EQ(window_->Session().Project().Count(), 2);
    }
    std::filesystem::path Srt(const std::string& name) {
        const auto path = Path(name);
        // The file holds one SRT cue from 0.5 s to 1.5 s. The temporary stream is closed at the
        // end of the statement, so the file is complete before the path is returned.
        std::ofstream(path) << "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n";
        return path;
    }
    void Select(const QModelIndex& index) {
        // ClearAndSelect with Rows replaces the whole selection with this row and also moves the
        // current index, which the editors and the preview follow.
        window_->TVSegments->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    TSegmentData& Seg(int i) { return window_->Session().Project().Segment(i); }
    // Sends a drop of `mime` at the middle (or the given part) of a node.
    void Drop(QMimeData* mime, const QModelIndex& at, double part = 0.5) {
        TSegmentTreeView* tree = window_->TVSegments;
        // This fallback point lies 20 px in and 3 px above the viewport's bottom edge. The tests
        // use it as empty space when no node is given.
        QPoint pos(20, tree->viewport()->height() - 3);
        if (at.isValid()) {
            const QRect r = tree->visualRect(at);
            // part picks the height within the node's row: 0.5 is the middle and 0.95 is near the
            // lower edge, which decides before or after in moves. The x stays 10 px from the row's
            // left.
            pos = QPoint(r.left() + 10, r.top() + int(r.height() * part));
        }
        // Enter, move and drop are sent in the order a real drag produces. sendEvent handles each
        // one synchronously, so the drop has been processed when Drop returns.
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
        QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &drop);
        // The events do not take ownership of the mime data, so the helper deletes what the caller
        // allocated with new.
        delete mime;
    }
    // The editor open on the focused node.
    template <typename T>
    T* OpenEditor() {
        // indexWidget gives the widget placed on the current node. qobject_cast returns null when
        // there is none or when it is of another type, which the checks for "no editor" rely on.
        return qobject_cast<T*>(window_->TVSegments->indexWidget(window_->TVSegments->currentIndex()));
    }
    QStringList SegmentTitles() {
        QStringList t;
        for (int i = 0; i < window_->Session().Project().Count(); ++i)
            t << QString::fromStdString(std::filesystem::path(Seg(i).File).stem().string());
        return t;
    }
};

} // namespace

TEST_F(SegmentTree, TwoClipsShowTheirNodesWithTextsHintsAndIcons) {
    AddTwoClips();
    // Each segment node shows its file stem followed by a rounded duration.
    EXPECT_EQ(NodeTexts(), QStringList({"ui_clip_a - (~ 1 min.)", "ui_clip_b - (~ 1 min.)"}));
    EXPECT_EQ(Node(0).data(Qt::ToolTipRole).toString().toStdString(), test::UiClipAvi().string());
    EXPECT_EQ(NodeTexts(Node(0)),
              QStringList({"Audio (1 stream)", "Subtitles (0 streams)", "Chapters (1)", "Source Details"}));
    const QStringList audio = NodeTexts(Node(0, 0));
    ASSERT_EQ(audio.size(), 1);
    EXPECT_TRUE(audio[0].contains("mp3")) << audio[0].toStdString();
    EXPECT_EQ(NodeTexts(Node(0, 2)), QStringList({"#1 - 00:00:00"}));
    const QStringList details = NodeTexts(Node(1, 3));
    // The details group has seven children. The general lines checked at indices 0, 2, 3 and 4
    // come first.
    ASSERT_EQ(details.size(), 2 + 5) << "two streams + five lines";
    EXPECT_EQ(details[0], "Input file type: mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_TRUE(details[2].startsWith("Aspect ratio: 1.7778 (16:9)")) << details[2].toStdString();
    EXPECT_EQ(details[3], "Automatic size: WideScreen (16:9)");
    EXPECT_EQ(details[4], "Stream count: 2");
    // Icons by role; entries have none.
    for (const QModelIndex& i : {Node(0), Node(0, 0), Node(0, 1), Node(0, 2), Node(0, 3)})
        EXPECT_FALSE(i.data(Qt::DecorationRole).value<QIcon>().isNull());
    // Entry nodes carry no icon at all, so their decoration data is an invalid QVariant rather
    // than an empty icon.
    EXPECT_FALSE(Node(0, 0, 0).data(Qt::DecorationRole).isValid());
    // While converting, each segment shows where the job stands.
    {
        TSegmentTreeProxy& proxy = window_->TreeModel();
        // With converting index 1, segment 0 counts as done and segment 1 as current. Index 0
        // makes segment 1 waiting, and -1 means no job. Each state's 20 px icon is drawn and
        // compared, and each must differ from the next.
        proxy.SetConvertingIndex(1);
        const QImage done = Node(0).data(Qt::DecorationRole).value<QIcon>().pixmap(20).toImage();
        const QImage now = Node(1).data(Qt::DecorationRole).value<QIcon>().pixmap(20).toImage();
        proxy.SetConvertingIndex(0);
        const QImage waiting = Node(1).data(Qt::DecorationRole).value<QIcon>().pixmap(20).toImage();
        proxy.SetConvertingIndex(-1);
        const QImage idle = Node(1).data(Qt::DecorationRole).value<QIcon>().pixmap(20).toImage();
        EXPECT_NE(done, now);
        EXPECT_NE(now, waiting);
        EXPECT_NE(waiting, idle);
    }
}

TEST_F(SegmentTree, FilesNamedOnTheCommandLineAreAddedAtStart) {
    // The third argument names no existing file; only the two clips must become segments, and no
    // warning may appear.
    MakeWindow({QString::fromStdString(test::UiClipAvi().string()), QString::fromStdString(test::UiClipMp4().string()),
                "no-such-file.avi"});
    // Adding runs in the background, so the test waits up to 30 s for both segments and for adding
    // to end.
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Session().Project().Count() == 2 && !window_->Session().AddingFiles(); }, 30000));
    EXPECT_EQ(NodeTexts(Node(1)).size(), 4);
    EXPECT_TRUE(warned_.isEmpty()) << "a positional argument that is no file is left out";
}

TEST_F(SegmentTree, MoveAndRemoveActOnTheSelectedSegments) {
    AddTwoClips();
    // Selecting a child of segment 1 counts as selecting segment 1, so Up swaps the two segments.
    Select(Node(1, 2));  // a child node stands for its segment
    EXPECT_TRUE(window_->ActUp->isEnabled());
    window_->ActUp->trigger();
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_b", "ui_clip_a"}));
    Select(Node(0));
    window_->ActDown->trigger();
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_a", "ui_clip_b"}));
    Select(Node(0));
    window_->ActRemoveSegment->trigger();
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_b"}));
    window_->TVSegments->clearSelection();
    // With the selection cleared, Remove has nothing to act on and is disabled.
    EXPECT_FALSE(window_->ActRemoveSegment->isEnabled());
}

TEST_F(SegmentTree, TheContextMenuIsChosenByTheNodeUnderTheMouse) {
    AddTwoClips();
    ASSERT_TRUE(window_->Session().Project().AddSubtitleFiles(0, {Srt("a.srt").string()}));
    const QStringList segmentMenu = {"Video Preview",   "-", "Remove Video File", "Move Video Up", "Move Video Down",
                                     "-",               "Add Subtitle channel..."};
    // Each case pairs a node with the menu texts it should get and the node kind expected to be
    // recorded. An empty item list means no menu is built, as for the audio and details groups and
    // the detail entries.
    struct Case {
        QModelIndex node;
        QStringList items;  // empty: no menu
        TNodeKind kind;
    } cases[] = {
        {QModelIndex(), segmentMenu, TNodeKind::None},
        {Node(1), segmentMenu, TNodeKind::Segment},
        {Node(0, 0), {}, TNodeKind::AudioGroup},
        {Node(0, 1), {"Add Subtitle Channel...", "-", "Subtitles Options..."}, TNodeKind::SubtitlesGroup},
        {Node(0, 2), {"Add Chapter...", "-", "Chapter Options..."}, TNodeKind::ChaptersGroup},
        {Node(0, 3), {}, TNodeKind::DetailsGroup},
        {Node(0, 0, 0), {"Set Language", "Play Audio", "-", "Audio Options ..."}, TNodeKind::AudioEntry},
        {Node(0, 1, 0),
         {"Edit Subtitles", "Change settings for this subtitle", "-", "Remove Subtitle Channel"},
         TNodeKind::SubtitleEntry},
        {Node(0, 2, 0), {"Remove Chapter", "Add Chapter...", "-", "Chapters Options..."}, TNodeKind::ChapterEntry},
        {Node(0, 3, 2), {}, TNodeKind::DetailEntry},
    };
    for (const Case& c : cases) {
        // The returned menu belongs to the caller and is deleted below. The clicked node is
        // recorded even when no menu is built, so the kind is checked in every case.
        QMenu* menu = window_->BuildContextMenu(c.node);
        if (c.items.isEmpty()) {
            EXPECT_EQ(menu, nullptr) << int(c.kind);
        } else {
            ASSERT_NE(menu, nullptr) << int(c.kind);
            EXPECT_EQ(MenuTexts(menu), c.items) << int(c.kind);
            delete menu;
        }
        EXPECT_EQ(window_->ClickedNode().Kind, c.kind);
    }
    // The options items open their pages.
    QMenu* menu = window_->BuildContextMenu(Node(0, 0, 0));
    // The last item of the audio entry's menu is its options item; the options page it opens is
    // recorded and compared.
    menu->actions().back()->trigger();
    delete menu;
    EXPECT_EQ(optionsPages_.back(), 7);
}

TEST_F(SegmentTree, ARightClickOnEmptySpaceActsOnTheSelectionAndTheFocusedNode) {
    AddTwoClips();
    Select(Node(1, 0));
    // A right click on empty space still builds the segment menu. The clicked segment is -1, so
    // its actions fall back to the selection and the focused node.
    QMenu* menu = window_->BuildContextMenu({});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window_->ClickedSegment(), -1);
    // "Add Subtitle channel" then uses the focused node's segment and only the first file.
    openFilesAnswers_.push_back({QString::fromStdString(Srt("x.srt").string()),
                                 QString::fromStdString(Srt("y.srt").string())});
    // The last item adds a subtitle channel. Two files are answered, but only one channel is
    // added, and only to segment 1, whose audio entry has focus.
    menu->actions().back()->trigger();
    EXPECT_EQ(openFilesTitles_.back(), "Select a subtitle file");
    EXPECT_EQ(Seg(1).Subtitles.Count(), 1);
    EXPECT_EQ(Seg(0).Subtitles.Count(), 0);
    EXPECT_EQ(NodeTexts(Node(1))[1], "Subtitles (1 streams)");
    // "Remove Video File" removes the selection.
    menu->actions()[2]->trigger();
    delete menu;
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_a"}));
}

TEST_F(SegmentTree, AddSubtitleChannelOnASegmentAddsOneChannelPerFile) {
    AddTwoClips();
    QMenu* menu = window_->BuildContextMenu(Node(0, 1));
    openFilesAnswers_.push_back({QString::fromStdString(Srt("x.srt").string()),
                                 QString::fromStdString(Srt("y.srt").string())});
    // The first item of the subtitles group's menu adds channels, one for each chosen file: two
    // files give two channels and two child nodes.
    menu->actions().front()->trigger();
    delete menu;
    EXPECT_EQ(Seg(0).Subtitles.Count(), 2);
    EXPECT_EQ(NodeTexts(Node(0, 1)).size(), 2);
    // Removing the clicked channel.
    menu = window_->BuildContextMenu(Node(0, 1, 0));
    // The last item of a channel's menu removes the clicked channel 0 (x.srt), so y.srt is left as
    // the only channel.
    menu->actions().back()->trigger();
    delete menu;
    EXPECT_EQ(Seg(0).Subtitles.Count(), 1);
    EXPECT_EQ(std::filesystem::path(Seg(0).Subtitles.Items(0).File).filename(), "y.srt");
}

TEST_F(SegmentTree, DoubleClickTogglesThePreviewOnSegmentsAndEmptySpaceOnly) {
    AddTwoClips();
    // Expanding lets entry nodes get visual rectangles, and the short wait gives the layout time
    // to place them.
    window_->TVSegments->expandAll();
    test::WaitUntil([] { return false; }, 30);
    QWidget* viewport = window_->TVSegments->viewport();
    auto doubleClick = [&](const QModelIndex& i) {
        // A valid node is clicked at its center; the invalid index is clicked at the empty point
        // near the bottom.
        const QPoint p = i.isValid() ? window_->TVSegments->visualRect(i).center() : QPoint(20, viewport->height() - 3);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, p);
    };
    // The preview starts hidden here, so each toggle can be seen.
    window_->Dkp_Preview->hide();  // (shown at a first start)
    ASSERT_TRUE(window_->Dkp_Preview->isHidden());
    doubleClick(Node(0, 0, 0));
    EXPECT_TRUE(window_->Dkp_Preview->isHidden()) << "an audio entry does not toggle the preview";
    doubleClick(Node(0));
    EXPECT_FALSE(window_->Dkp_Preview->isHidden());
    // Collapsing leaves only the two segment rows, so the bottom point surely falls on empty
    // space.
    window_->TVSegments->collapseAll();
    test::WaitUntil([] { return false; }, 30);
    doubleClick(QModelIndex());
    EXPECT_TRUE(window_->Dkp_Preview->isHidden());
}

TEST_F(SegmentTree, FilesDroppedFromTheFileManagerAreAddedAndSubtitlesAttached) {
    AddFiles({test::UiClipAvi()});
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(test::UiClipMp4().string())),
                   QUrl::fromLocalFile(QString::fromStdString(Srt("dropped.srt").string()))});
    // Dropped on segment 0's node, the video is appended as a new segment and the subtitle is
    // attached to the target segment 0.
    Drop(mime, Node(0));
    ASSERT_TRUE(test::WaitUntil([&] { return window_->Session().Project().Count() == 2 && !window_->Session().AddingFiles(); }, 30000));
    EXPECT_EQ(Seg(0).Subtitles.Count(), 1);
    EXPECT_EQ(std::filesystem::path(Seg(0).Subtitles.Items(0).File).filename(), "dropped.srt");
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_a", "ui_clip_b"}));
}

TEST_F(SegmentTree, SegmentsDraggedInsideTheTreeMoveBeforeOrAfterTheTarget) {
    AddFiles({test::UiClipAvi(), test::UiClipMp4(), test::UiClipSurround()});
    auto segmentsMime = [&](std::initializer_list<int> rows) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The in-tree move payload is built by hand: the tree's address, the row count, then each
        // row as qint32, all in QDataStream format under the tree's segment MIME type.
        out << quintptr(window_->TVSegments) << qint32(rows.size());
        for (int r : rows) out << qint32(r);
        auto* m = new QMimeData;
        m->setData(TSegmentTreeView::SegmentMimeType, bytes);
        return m;
    };
    // Segment 2 dropped onto the first: before it.
    Drop(segmentsMime({2}), Node(0), 0.5);
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_51", "ui_clip_a", "ui_clip_b"}));
    // Segment 0 dropped on the lower edge of the last: after it.
    Drop(segmentsMime({0}), Node(2), 0.95);
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_a", "ui_clip_b", "ui_clip_51"}));
    // Onto a child entry: after its segment.
    window_->TVSegments->expand(Node(0));
    test::WaitUntil([] { return false; }, 20);
    // A drop on a child of segment a puts the dragged segment right after a: [a, b, 51] becomes
    // [a, 51, b].
    Drop(segmentsMime({2}), Node(0, 1), 0.5);
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_a", "ui_clip_51", "ui_clip_b"}));
    // Nothing moves while a conversion runs.
    window_->ApplyWindowState(TSessionState::Converting);
    Drop(segmentsMime({2}), Node(0), 0.5);
    EXPECT_EQ(SegmentTitles(), QStringList({"ui_clip_a", "ui_clip_51", "ui_clip_b"}));
    window_->ApplyWindowState(TSessionState::Idle);
}

TEST_F(SegmentTree, ChaptersAreEditedInPlaceExceptTheFirst) {
    AddTwoClips();
    // Times are kept in days, so 600/86400 is ten minutes and 90/86400 is 90 seconds, the chapter
    // time the add dialog will return.
    Seg(0).Duration = 600.0 / 86400;  // chapters up to ten minutes fit
    chapterAnswer_ = 90.0 / 86400;
    QMenu* menu = window_->BuildContextMenu(Node(0, 2));
    // The group menu's first item adds a chapter at 90 s. The Add Chapter action that follows
    // still targets the clicked segment and adds one at 120 s, giving chapters at 0, 1:30 and
    // 2:00.
    menu->actions().front()->trigger();  // "Add Chapter"
    delete menu;
    chapterAnswer_ = 120.0 / 86400;
    window_->ActAddChapter->trigger();  // the clicked segment still
    ASSERT_EQ(Seg(0).Chapters.Count(), 3);
    EXPECT_EQ(NodeTexts(Node(0, 2)), QStringList({"#1 - 00:00:00", "#2 - 00:01:30", "#3 - 00:02:00"}));
    window_->TVSegments->expandAll();
    test::WaitUntil([] { return false; }, 20);

    // The first chapter has no editor.
    Select(Node(0, 2, 0));
    // The first chapter cannot be edited: EditNode refuses it, and no editor widget is placed.
    EXPECT_FALSE(window_->TVSegments->EditNode(Node(0, 2, 0)));
    EXPECT_EQ(OpenEditor<QTimeEdit>(), nullptr);

    // The second: a time picker; Enter commits and edits the next chapter.
    Select(Node(0, 2, 1));
    ASSERT_TRUE(window_->TVSegments->EditNode(Node(0, 2, 1)));
    auto* editor = OpenEditor<QTimeEdit>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->time(), QTime(0, 1, 30));
    editor->setTime(QTime(0, 1, 45));
    // Return commits 1:45 and moves the focus to the next chapter, whose editor opens right away.
    QTest::keyClick(editor, Qt::Key_Return);
    test::WaitUntil([] { return false; }, 20);
    // The stored value is in days; times 86400 gives 105 seconds, which is 1:45.
    EXPECT_DOUBLE_EQ(Seg(0).Chapters.Items(1) * 86400, 105.0);
    EXPECT_EQ(NodeTexts(Node(0, 2))[1], "#2 - 00:01:45");
    EXPECT_EQ(window_->TVSegments->currentIndex(), Node(0, 2, 2));
    editor = OpenEditor<QTimeEdit>();
    ASSERT_NE(editor, nullptr) << "the next chapter is edited";

    // Enter in the last chapter's editor commits and leaves editing: the
    // Source Details group is not editable.
    editor->setTime(QTime(0, 2, 10));
    QTest::keyClick(editor, Qt::Key_Return);
    test::WaitUntil([] { return false; }, 20);
    EXPECT_DOUBLE_EQ(Seg(0).Chapters.Items(2) * 86400, 130.0);
    // After the last chapter, focus moves on to the Source Details group. It has no editor, so
    // editing ends there.
    EXPECT_EQ(window_->TVSegments->currentIndex(), Node(0, 3));
    EXPECT_FALSE(window_->TVSegments->Editing());

    // Escape cancels.
    Select(Node(0, 2, 1));
    ASSERT_TRUE(window_->TVSegments->EditNode(Node(0, 2, 1)));
    editor = OpenEditor<QTimeEdit>();
    ASSERT_NE(editor, nullptr);
    editor->setTime(QTime(0, 0, 5));
    // Escape throws away the 0:05 just typed, and the chapter stays at 105 s.
    QTest::keyClick(editor, Qt::Key_Escape);
    test::WaitUntil([] { return false; }, 20);
    EXPECT_DOUBLE_EQ(Seg(0).Chapters.Items(1) * 86400, 105.0);

    // "Remove Chapter" removes the first one all the same.
    menu = window_->BuildContextMenu(Node(0, 2, 0));
    // The first item of the first chapter's menu removes it, even though that chapter cannot be
    // edited in place, so three chapters become two.
    menu->actions().front()->trigger();
    delete menu;
    EXPECT_EQ(Seg(0).Chapters.Count(), 2);
}

TEST_F(SegmentTree, AnAudioLanguageIsChosenInPlaceFromTheLanguageList) {
    AddTwoClips();
    window_->TVSegments->expandAll();
    test::WaitUntil([] { return false; }, 20);
    QMenu* menu = window_->BuildContextMenu(Node(1, 0, 0));
    menu->actions().front()->trigger();  // "Set Language"
    delete menu;
    auto* box = OpenEditor<QComboBox>();
    ASSERT_NE(box, nullptr);
    // The language editor lists 143 rows.
    EXPECT_EQ(box->count(), 143);
    // A row above 0 is expected for "fr", so the row found is a real language.
    const int french = LanguageRowByCode("fr");
    ASSERT_GT(french, 0);
    box->setCurrentIndex(french);
    QTest::keyClick(box, Qt::Key_Return);
    test::WaitUntil([] { return false; }, 20);
    // Languages are indexed by stream index, so the first audio track's stream index is looked up
    // before reading the code.
    const int stream = Seg(1).AudioStreamIndex(0);
    EXPECT_EQ(Seg(1).Languages[size_t(stream)], "fr");
    EXPECT_TRUE(NodeTexts(Node(1, 0))[0].startsWith("fr - ")) << NodeTexts(Node(1, 0))[0].toStdString();
    // Nothing is edited while a conversion runs.
    window_->ApplyWindowState(TSessionState::Converting);
    EXPECT_FALSE(window_->TVSegments->EditNode(Node(1, 0, 0)));
    window_->ApplyWindowState(TSessionState::Idle);
}

TEST_F(SegmentTree, ASubtitleChannelsStyleIsEditedInPlaceAndSavedByItsButton) {
    AddTwoClips();
    ASSERT_TRUE(window_->Session().Project().AddSubtitleFiles(1, {Srt("b.srt").string()}));
    window_->TVSegments->expandAll();
    test::WaitUntil([] { return false; }, 20);
    QMenu* menu = window_->BuildContextMenu(Node(1, 1, 0));
    // Item 1 of a subtitle entry's menu opens the in-place style editor.
    menu->actions()[1]->trigger();  // "Change settings for this subtitle"
    delete menu;
    auto* editor = OpenEditor<TFrame_SetSttFont>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(std::filesystem::path(editor->Values().File).filename(), "b.srt");
    auto* language = editor->findChild<QComboBox*>("Stt_lang");
    ASSERT_NE(language, nullptr);
    // The combo keeps language rows as item data, so findData turns the row for "de" into a combo
    // index.
    language->setCurrentIndex(language->findData(LanguageRowByCode("de")));
    auto* bold = editor->findChild<QToolButton*>("bt_bold");
    ASSERT_NE(bold, nullptr);
    bold->setChecked(true);
    // Focus moving inside the editor keeps it open.
    language->setFocus();
    bold->setFocus();
    test::WaitUntil([] { return false; }, 20);
    ASSERT_TRUE(window_->TVSegments->Editing());
    editor->Commit();  // "Save changes"
    test::WaitUntil([] { return false; }, 20);
    const TStt& saved = Seg(1).Subtitles.Items(0);
    EXPECT_EQ(saved.Language, "de");
    // With bold checked, the lowest bit of Style is expected to be set.
    EXPECT_EQ(saved.Style & 1, 1);
    EXPECT_TRUE(NodeTexts(Node(1, 1))[0].startsWith("de - b")) << NodeTexts(Node(1, 1))[0].toStdString();
    EXPECT_FALSE(window_->TVSegments->Editing());
}

TEST_F(SegmentTree, APictureFileBecomesTheTreesBackgroundScaledToFit) {
    const auto picture = Path("back.png");
    QImage wide(2000, 300, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    ASSERT_TRUE(wide.save(QString::fromStdString(picture.string())));
    // A picture file is not added as a segment. It becomes the tree's background, which is loaded
    // within up to 5 s.
    AddFiles({picture});
    ASSERT_TRUE(test::WaitUntil([&] { return !window_->TVSegments->BackgroundPicture().isNull(); }, 5000));
    EXPECT_EQ(window_->Session().Project().Count(), 0) << "a picture is no segment";
    window_->TVSegments->resize(400, 300);
    const QSize area = window_->TVSegments->viewport()->size();
    // Wider than the tree: scaled to its width, height in proportion.
    const QImage shown = window_->TVSegments->ScaledBackground();
    EXPECT_EQ(shown.width(), area.width());
    // A 2000x300 picture fitted to width W gets the height 300 * W / 2000, give or take 1 for
    // rounding. For example, W = 380 gives 57.
    EXPECT_NEAR(shown.height(), 300.0 * area.width() / 2000, 1);
    // Narrower but taller: scaled to the tree's height.
    QImage tall(100, 3000, QImage::Format_RGB32);
    tall.fill(Qt::darkCyan);
    window_->TVSegments->SetBackgroundPicture(tall);
    // A 100x3000 picture is limited by height instead, so its scaled height equals the viewport's.
    EXPECT_EQ(window_->TVSegments->ScaledBackground().height(), area.height());
}

TEST_F(SegmentTree, RemovingThePreviewedVideoClearsThePreview) {
    AddTwoClips();
    Select(Node(0));
    // FollowSelection is called directly, so the preview follows the selection before the checks
    // run.
    window_->FollowSelection();
    ASSERT_EQ(window_->PreviewSegment(), 0);
    ASSERT_TRUE(window_->PreviewPanel->PreviewFileOpen());
    window_->ActRemoveSegment->trigger();
    EXPECT_EQ(window_->PreviewSegment(), -1);
    // Removing the previewed segment resets the preview to -1 and closes its file. A fresh panel's
    // start-up picture width is then used to tell that the start-up picture is back.
    EXPECT_FALSE(window_->PreviewPanel->PreviewFileOpen()) << "the removed file is let go";
    TPreviewPanel startup;
    startup.ShowStartupPicture();
    EXPECT_EQ(window_->PreviewPanel->Video()->PictureWidth(), startup.Video()->PictureWidth())
        << "the start-up picture is shown again";
    EXPECT_EQ(window_->InfoPanel->Lines()[4], "Select a file to obtains details");
}

TEST_F(SegmentTree, ThePreviewAndTheInformationPanelFollowTheSelection) {
    AddTwoClips();
    window_->Dkp_Preview->show();
    window_->Dkp_Info->show();
    TVideoPreviewWidget* video = window_->PreviewPanel->Video();
    Select(Node(0));
    window_->FollowSelection();
    EXPECT_EQ(window_->PreviewSegment(), 0);
    // Selecting the AVI segment opens a 160-pixel-wide picture and enables the slider with a
    // maximum of 2.
    EXPECT_EQ(video->PictureWidth(), 160);
    EXPECT_TRUE(window_->PreviewPanel->Slider()->isEnabled());
    EXPECT_EQ(window_->PreviewPanel->Slider()->maximum(), 2);
    EXPECT_TRUE(window_->PreviewPanel->TimeLabel()->text().startsWith("Preview time: 00:00:00."));
    const QStringList info = window_->InfoPanel->Lines();
    EXPECT_EQ(info[0], "Global:");
    EXPECT_EQ(info[3], "Details:");
    EXPECT_EQ(info[4], "Input file type: avi");
    const qint64 pushes = video->PushCount();
    // The same segment again: not reopened.
    Select(Node(0, 0));
    window_->FollowSelection();
    // A child node of the same segment is selected, so nothing is reopened and no new picture is
    // pushed.
    EXPECT_EQ(video->PushCount(), pushes);
    // Moving the slider shows that second.
    window_->PreviewPanel->Slider()->setValue(1);
    // Each slider change pushes one picture; value 1 shows the 00:00:01 mark.
    EXPECT_EQ(video->PushCount(), pushes + 1);
    EXPECT_TRUE(window_->PreviewPanel->TimeLabel()->text().startsWith("Preview time: 00:00:01."));
    // Two selected: the focused one is shown.
    window_->TVSegments->selectionModel()->select(Node(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Segment 0 is selected while focus is on segment 1, so the preview follows the focus and
    // opens the 256-pixel-wide MP4.
    window_->TVSegments->selectionModel()->setCurrentIndex(Node(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->FollowSelection();
    EXPECT_EQ(window_->PreviewSegment(), 1);
    EXPECT_EQ(video->PictureWidth(), 256);
    // No selection: the start-up picture, no details.
    window_->TVSegments->clearSelection();
    window_->FollowSelection();
    EXPECT_EQ(window_->PreviewSegment(), -1);
    EXPECT_EQ(window_->InfoPanel->Lines()[4], "Select a file to obtains details");
    // With no selection the preview index is -1, the details go back to their prompt and the
    // slider is hidden.
    EXPECT_FALSE(window_->PreviewPanel->Slider()->isVisible());
}

TEST_F(SegmentTree, TreeItemsExposeTheirNodeTextsToAccessibility) {
    AddTwoClips();
    window_->TVSegments->expand(Node(0));
    test::WaitUntil([] { return false; }, 20);
    QStringList names;
    // This walks the accessibility tree recursively, at most 6 levels deep, and collects each
    // item's name.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* i, int depth) {
        if (!i || depth > 6) return;
        names << i->text(QAccessible::Name);
        for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window_->TVSegments), 0);
    for (const char* text : {"ui_clip_a - (~ 1 min.)", "ui_clip_b - (~ 1 min.)", "Audio (1 stream)", "Source Details"})
        EXPECT_TRUE(names.contains(text)) << text;
}

TEST_F(SegmentTree, ConvertWithAnEmptyProjectAsksForFilesAndCancellingStartsNothing) {
    // An empty project makes Convert ask for files first. With no answer queued, the test expects
    // nothing to start.
    window_->ActConvert->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return !openFilesTitles_.isEmpty(); }, 2000));
    EXPECT_EQ(openFilesTitles_.back(), "Select a multimedia file");
    test::WaitUntil([] { return false; }, 50);
    // The state stays Idle, and the action keeps its Convert text rather than switching to a
    // cancel text.
    EXPECT_EQ(window_->Session().State(), TSessionState::Idle);
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convert");
}

TEST_F(SegmentTree, TheLayoutSurvivesARestart) {
    window_->Dkp_Info->hide();  // (shown at a first start)
    window_->Dkp_Preview->show();
    window_->Dkp_Log->show();
    window_->Dkp_Log->setFloating(true);
    window_->Dkp_Log->setGeometry(50, 60, 320, 180);
    window_->resize(720, 480);
    test::WaitUntil([] { return false; }, 30);
    // The frame size is taken after the resize has settled, so it can be compared with the rebuilt
    // window.
    const QSize outer = window_->frameGeometry().size();
    // MakeWindow builds a new window, which must restore the dock visibility, the floating log's
    // size and the frame size.
    MakeWindow();
    EXPECT_FALSE(window_->Dkp_Preview->isHidden());
    EXPECT_TRUE(window_->Dkp_Info->isHidden());
    EXPECT_FALSE(window_->Dkp_Log->isHidden());
    EXPECT_TRUE(window_->Dkp_Log->isFloating());
    EXPECT_EQ(window_->Dkp_Log->size(), QSize(320, 180));
    EXPECT_EQ(window_->frameGeometry().size(), outer);
}

TEST_F(SegmentTree, TheShippedFrenchPackTranslatesTheWindowAndEnglishComesBack) {
    AddTwoClips();
    window_->Dkp_Log->show();
    // The language pack folder is taken from KAVORI_LANG_DIR.
    const std::string folder = KAVORI_LANG_DIR;
    // The pack is applied first, then AfterLanguageSwitch is called; the checks below run after
    // both.
    ASSERT_TRUE(window_->LanguageApply().ApplyPack(folder + "/KVR_0000040C.SPK"));
    window_->LanguageList().AfterLanguageSwitch();
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convertir");
    EXPECT_EQ(ui::StripMnemonic(window_->menuBar()->actions()[0]->text()), "Fichier");
    EXPECT_EQ(window_->Dkp_Info->windowTitle(), "Informations");
    EXPECT_EQ(NodeTexts(Node(0))[3], QString::fromUtf8("Détails de la source"));
    EXPECT_EQ(window_->LogView->model()->headerData(0, Qt::Horizontal).toString(), "Quand");
    // In the Converting state the Convert action shows its cancel text, also translated.
    window_->ApplyWindowState(TSessionState::Converting);
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Annuler");
    window_->ApplyWindowState(TSessionState::Idle);
    QMenu* menu = window_->BuildContextMenu(Node(0, 2));
    EXPECT_EQ(MenuTexts(menu)[0], "Ajouter un chapitre...") << MenuTexts(menu).join('|').toStdString();
    delete menu;

    // Applying the English pack brings back every English text checked before, including the log
    // header and the node texts.
    ASSERT_TRUE(window_->LanguageApply().ApplyPack(folder + "/KVR_00000409.SPK"));
    window_->LanguageList().AfterLanguageSwitch();
    EXPECT_EQ(ui::StripMnemonic(window_->ActConvert->text()), "Convert");
    EXPECT_EQ(ui::StripMnemonic(window_->menuBar()->actions()[0]->text()), "File");
    EXPECT_EQ(NodeTexts(Node(0))[3], "Source Details");
    EXPECT_EQ(window_->LogView->model()->headerData(0, Qt::Horizontal).toString(), "When");
}
