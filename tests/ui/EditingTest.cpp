// Editing the project from the window: subtitles go to the selected video
// and are not added twice, chapters stay inside the clip, Move up/down follow
// the ends of the list, codec tags and language lists read well.
#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QListView>
#include <QMenu>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/KavoriSession.h"
#include "app/LanguageTable.h"
#include "app/Project.h"
#include "app/SegmentData.h"
#include "app/SegmentTexts.h"
#include "ui/SegmentTree.h"
#include "ui/SetSttFont.h"
#include "ui/UiTestApp.h"
#include "ui/UiText.h"
#include "ui/WindowFixture.h"

using namespace kavori;
using namespace kavori::ui;

namespace {

// Times are kept in days, so one second is 1 / 86400.
constexpr double kSecond = 1.0 / 86400;

class Editing : public test::WindowTest {
protected:
    void AddTwoClips() {
        AddFiles({test::UiClipAvi(), test::UiClipMp4()});
        ASSERT_EQ(window_->Session().Project().Count(), 2);
    }
    // Writes a subtitle file with one cue from 0.5 s to 1.5 s and returns its path; the same name
    // again rewrites the same file.
    QString Srt(const std::string& name) {
        const auto path = Path(name);
        std::ofstream(path) << "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n";
        return QString::fromStdString(path.string());
    }
    // Makes the index current and the only selected row, as a click would.
    void Select(const QModelIndex& index) {
        window_->TVSegments->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Returns the project's segment by reference, so tests can change it in place.
    TSegmentData& Seg(int i) { return window_->Session().Project().Segment(i); }
};

} // namespace

TEST_F(Editing, AddSubtitleChannelFromTheMenuActsOnTheSelectedVideoAndRefusesADuplicate) {
    AddTwoClips();
    // A right click on the second video earlier leaves no trace.
    delete window_->BuildContextMenu(Node(1));
    Select(Node(0));
    // The next open-files dialog answers with this list; the action then works on the selected
    // first video.
    openFilesAnswers_.push_back({Srt("a.srt")});
    window_->ActAddStt->trigger();
    EXPECT_EQ(Seg(0).Subtitles.Count(), 1);
    EXPECT_EQ(Seg(1).Subtitles.Count(), 0);
    // The same file again: a warning, no second channel.
    openFilesAnswers_.push_back({Srt("a.srt")});
    window_->ActAddStt->trigger();
    EXPECT_EQ(Seg(0).Subtitles.Count(), 1);
    ASSERT_EQ(warned_.size(), 1);
    EXPECT_EQ(warned_[0], "The subtitle file a.srt is already a channel of this video.");
    // From the context menu of the second video: that video, every file.
    QMenu* menu = window_->BuildContextMenu(Node(1, 1));
    // Three files in one pick with b.srt twice: only its first copy is added, and the repeat is
    // warned about.
    openFilesAnswers_.push_back({Srt("b.srt"), Srt("c.srt"), Srt("b.srt")});
    menu->actions().front()->trigger();
    delete menu;
    EXPECT_EQ(Seg(1).Subtitles.Count(), 2) << "b.srt once, c.srt";
    EXPECT_EQ(warned_.size(), 2);
}

TEST_F(Editing, AddChapterProposesATimeInsideTheClipAndRefusesOnePastItsEnd) {
    AddFiles({test::UiClipAvi()});  // 2 seconds
    const double duration = Seg(0).Duration;
    ASSERT_GT(duration, 1.5 * kSecond);
    double proposed = -1, answer = 0;
    // The hook stands in for the dialog: it records the proposed position, replaces it with answer
    // and returns true as for OK.
    window_->Dialogs.AddChapter = [&](double& position) {
        proposed = position;
        position = answer;
        return true;
    };
    Select(Node(0));
    answer = 10 * kSecond;
    window_->ActAddChapter->trigger();
    EXPECT_GE(proposed, 0);
    EXPECT_LT(proposed, duration) << "the usual 05:00 is past the end of a 2-second clip";
    // The clip already has one chapter, so the count staying at 1 means the 10-second one was
    // refused.
    EXPECT_EQ(Seg(0).Chapters.Count(), 1) << "10 s is past the end: refused";
    ASSERT_EQ(warned_.size(), 1);
    EXPECT_EQ(warned_[0], "The chapter at 00:10 is past the end of the video (00:02).");
    answer = 1 * kSecond;
    // One second lies inside the 2-second clip and is added.
    window_->ActAddChapter->trigger();
    EXPECT_EQ(Seg(0).Chapters.Count(), 2);
}

TEST(ChapterProposal, InsideTheClipBetweenTheLastChapterAndTheEnd) {
    struct TCase {
        double Duration, Proposed;
        std::vector<double> Chapters;
        double Expected;
    } cases[] = {
        {20, 300, {0}, 10},        // a 20-second clip: halfway
        {600, 300, {0}, 300},      // the usual proposal fits
        {400, 600, {0, 300}, 350}, // after the last chapter
        {0, 300, {0}, 300},        // unknown duration: as proposed
    };
    // In the third case the last chapter is at 300 and the end at 400, so 600 becomes (300 + 400)
    // / 2 = 350; a duration of 0 leaves the proposal as it is.
    for (const TCase& c : cases) {
        TSegmentData seg;
        seg.Duration = c.Duration * kSecond;
        // Chapters are inserted in order, each at its own index.
        for (size_t i = 0; i < c.Chapters.size(); ++i) seg.Chapters.Insert(int(i), c.Chapters[i] * kSecond);
        EXPECT_NEAR(ProposedChapterInside(seg, c.Proposed * kSecond) / kSecond, c.Expected, 1e-6) << c.Duration;
    }
}

TEST_F(Editing, MoveUpAndDownAreEnabledOnlyWhereTheVideosCanMove) {
    AddTwoClips();
    AddFiles({test::UiClipAvi()});
    // Up is on when some selected row has an unselected row above it, and Down when one has an
    // unselected row below: {0, 2} turns on both, {0, 1} only Down, and all three rows neither.
    struct TCase {
        std::set<int> Rows;
        bool Up, Down;
    } cases[] = {{{0}, false, true}, {{1}, true, true}, {{2}, true, false}, {{0, 1}, false, true},
                 {{1, 2}, true, false}, {{0, 2}, true, true}, {{0, 1, 2}, false, false}};
    for (const TCase& c : cases) {
        window_->TVSegments->clearSelection();
        for (int r : c.Rows)
            window_->TVSegments->selectionModel()->select(Node(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The message shows the first selected row and how many rows were selected.
        EXPECT_EQ(window_->ActUp->isEnabled(), c.Up) << *c.Rows.begin() << " of " << c.Rows.size();
        EXPECT_EQ(window_->ActDown->isEnabled(), c.Down) << *c.Rows.begin() << " of " << c.Rows.size();
    }
    // After moving the last video to the top, up is disabled.
    Select(Node(2));
    // Two moves up take the video from row 2 to row 0.
    window_->ActUp->trigger();
    window_->ActUp->trigger();
    Select(Node(0));
    EXPECT_FALSE(window_->ActUp->isEnabled());
}

TEST(StreamTexts, NumericCodecTagsArePrintedInHex) {
    struct TCase {
        const char* In;
        const char* Out;
    } cases[] = {
        {"Audio: mp3 (U[0][0][0] / 0x0055), 44100 Hz, stereo", "Audio: mp3 (0x0055), 44100 Hz, stereo"},
        {"Audio: ac3 ([0] [0][0] / 0x2000), 48000 Hz", "Audio: ac3 (0x2000), 48000 Hz"},
        {"Audio: pcm_s16le ([1][0][0][0] / 0x0001), 48000 Hz", "Audio: pcm_s16le (0x0001), 48000 Hz"},
        {"Video: h264 (High) (avc1 / 0x31637661), yuv420p", "Video: h264 (High) (avc1 / 0x31637661), yuv420p"},
        {"Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46)", "Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46)"},
    };
    // A tag of unprintable bytes, written as [0] and the like, shrinks to its hex value, while a
    // printable four-letter tag keeps its letters before the hex.
    for (const TCase& c : cases) EXPECT_EQ(ReadableCodecTags(c.In), c.Out) << c.In;
}

TEST_F(Editing, EveryLanguageIsListedOnce) {
    AddFiles({test::UiClipAvi()});
    // Every stream of the clip gets the code iw.
    Seg(0).Languages.assign(Seg(0).Streams.size(), "iw");  // the old code of Hebrew
    window_->TVSegments->expand(Node(0));
    window_->TVSegments->expand(Node(0, 0));
    Select(Node(0, 0, 0));
    // Opens the inline language editor, a combo box placed on the row.
    window_->TVSegments->EditNode(Node(0, 0, 0));
    auto* box = qobject_cast<QComboBox*>(window_->TVSegments->indexWidget(Node(0, 0, 0)));
    ASSERT_NE(box, nullptr);
    auto* view = qobject_cast<QListView*>(box->view());
    ASSERT_NE(view, nullptr);
    // Hidden rows are left out, and among the visible ones each name must appear only once.
    std::multiset<QString> shown;
    for (int row = 0; row < box->count(); ++row)
        if (!view->isRowHidden(row)) shown.insert(box->itemText(row));
    for (const QString& name : shown) EXPECT_EQ(shown.count(name), 1u) << name.toStdString();
    EXPECT_EQ(shown.count("Hebrew"), 1u);
    EXPECT_EQ(shown.count("Indonesian"), 1u);
    EXPECT_FALSE(view->isRowHidden(box->currentIndex())) << "an old code selects the language's listed row";
    EXPECT_EQ(box->currentText(), "Hebrew");
    // The code "in" leads to the same first row as "id", the one that is listed.
    EXPECT_EQ(FirstRowOfLanguage(LanguageRowByCode("in")), LanguageRowByCode("id"));
}

TEST_F(Editing, TheStyleEditorsRowFitsItAndAFontThatIsNotInstalledIsReplacedByOneThatIs) {
    // The window is made wide enough for the whole style editor to fit inside the tree.
    window_->resize(1100, 720);
    AddFiles({test::UiClipAvi()});
    openFilesAnswers_.push_back({Srt("a.srt")});
    Select(Node(0));
    window_->ActAddStt->trigger();
    ASSERT_EQ(Seg(0).Subtitles.Count(), 1);
    const TStt stt = Seg(0).Subtitles.Items(0);
    // Sets the channel's font to one that is not installed and its size to 16, keeping the other
    // values.
    window_->Session().Project().ChangeSubtitle(0, 0, stt.Language, "NoSuchFontKavori", "16", stt.Style, stt.Colour,
                                                stt.CodePage);
    TSegmentTreeView* tree = window_->TVSegments;
    tree->expandAll();
    const QModelIndex entry = Node(0, 1, 0);
    Select(entry);
    ASSERT_TRUE(tree->EditNode(entry));
    auto* editor = qobject_cast<TFrame_SetSttFont*>(tree->indexWidget(entry));
    ASSERT_NE(editor, nullptr);
    // The condition never holds, so this spends the full 100 ms before the geometry is measured.
    test::WaitUntil([] { return false; }, 100);
    // The whole editor in the tree, its row as tall as it, the next row below it.
    const QRect shown = editor->geometry();
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), tree->viewport()->width() - 1);
    EXPECT_GE(shown.width(), editor->sizeHint().width()) << "nothing of it is cut off at this size";
    EXPECT_GE(tree->visualRect(entry).height(), editor->height());
    // The next row starts at or below the editor's bottom edge, so the editor covers none of it.
    EXPECT_GE(tree->visualRect(Node(0, 2)).top(), shown.bottom());
    // An installed font is shown in place of the missing one.
    auto* font = editor->findChild<QComboBox*>("stt_font_name");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(QFontDatabase::families().contains(font->currentText())) << font->currentText().toStdString();
    EXPECT_EQ(font->currentText(), InstalledFontFor("NoSuchFontKavori"));
    EXPECT_EQ(InstalledFontFor("dejavu sans"), "DejaVu Sans") << "an installed family is itself";
    // Closes the editor that EditNode opened on the row.
    tree->EndEditing();
}
