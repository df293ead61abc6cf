/*
 * Tests TExtensionFilter, which keeps file extensions with captions, masks and groups, builds
 * "caption|patterns" filter strings for open dialogs, and matches file names. MakeVideoFilter and
 * MakeSubtitleFilter build the main window's filters, whose text is checked whole. BuildFilter is
 * driven by a mask, a sort mode, a group key and flags that pick grouping, an "All supported
 * files" entry, an "Any files" entry and patterns shown in the caption. QtFilterText turns such a
 * string into Qt's "caption (patterns);;" form.
 */
#include <gtest/gtest.h>

#include "app/ExtensionFilter.h"

namespace kavori {
namespace {

// The all-supported list sorts patterns without regard to case ("*.Divx" between "*.avi" and
// "*.m4a"), and "Any file" comes last.
TEST(ExtensionFilter, MainWindowVideoFilterText) {
    EXPECT_EQ(VideoFilterText(MakeVideoFilter()),
              "All supported files|*.3gp; *.avi; *.Divx; *.m4a; *.mkv; *.mov; *.mp4; *.mpeg; *.mpg; *.ps; *.ts; "
              "*.vob; *.wmv; *.xvid|"
              "Audio Video Interleave files (*.avi)|*.avi|"
              "DVB (Sat) packetized MPEG (*.ps; *.ts)|*.ps; *.ts|"
              "DVD Packetized MPEG (*.vob)|*.vob|"
              "Matroska (*.mkv)|*.mkv|"
              "Quicktime (*.3gp; *.m4a; *.mov; *.mp4)|*.3gp; *.m4a; *.mov; *.mp4|"
              "Raw MPEG (*.mpeg; *.mpg)|*.mpeg; *.mpg|"
              "Windows Media (*.wmv)|*.wmv|"
              "Xvid (*.Divx; *.xvid)|*.Divx; *.xvid|"
              "Any file (*.*)|*.*");
}

TEST(ExtensionFilter, MainWindowSubtitleFilterText) {
    EXPECT_EQ(SubtitleFilterText(MakeSubtitleFilter()),
              "All supported files|*.srt|SubRip (*.srt)|*.srt|Any file (*.*)|*.*");
}

// The translation function wraps each caption, which shows that only captions pass through it;
// patterns and the "(*.srt)" part do not.
TEST(ExtensionFilter, TranslatedCaptions) {
    auto tr = [](const std::string& s) { return "<" + s + ">"; };
    EXPECT_EQ(SubtitleFilterText(MakeSubtitleFilter(tr)),
              "<All supported files>|*.srt|<SubRip> (*.srt)|*.srt|<Any file> (*.*)|*.*");
}

// Matching looks only at the extension after the file name's last dot, ignoring case;
// "/a.avi/noext" has a dot only in a folder, and "x." has an empty extension.
TEST(ExtensionFilter, FileNameMatching) {
    TExtensionFilter video = MakeVideoFilter(), subtitles = MakeSubtitleFilter();
    struct Case {
        const char* name;
        bool video;
        bool subtitle;
    } cases[] = {
        {"clip.AVI", true, false},     {"/a/b/clip.avi", true, false}, {"movie.srt", false, true},
        {"movie.SRT", false, true},    {"noextension", false, false},  {"/a.avi/noext", false, false},
        {"archive.avi.zip", false, false}, {"x.divx", true, false},    {"x.mpg", true, false},
        {"x.mp", false, false},        {"x.mpgx", false, false},       {"x.", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(video.Matches(c.name), c.video) << c.name;
        EXPECT_EQ(subtitles.Matches(c.name), c.subtitle) << c.name;
    }
}

// "?" stands for exactly one character and "*" for any tail, an empty one too ("a.ts" matches
// "ts*").
TEST(ExtensionFilter, Wildcards) {
    TExtensionFilter f;
    f.AddEntry("r?v", "", false, -1, 0);
    f.AddEntry("ts*", "", false, -1, 0);
    EXPECT_TRUE(f.Matches("a.rmv"));
    EXPECT_TRUE(f.Matches("a.RAV"));
    EXPECT_FALSE(f.Matches("a.rv"));
    EXPECT_FALSE(f.Matches("a.rmvb"));
    EXPECT_TRUE(f.Matches("a.ts"));
    EXPECT_TRUE(f.Matches("a.ts001"));
    EXPECT_FALSE(f.Matches("a.t"));
}

// Two groups added as Zeta then Alpha, with entries whose masks are the bits 8, 2, 4 and 1; an
// entry without a description is captioned "<extension> files".
TEST(ExtensionFilter, MasksKeysFlagsAndSortModes) {
    TExtensionFilter f;
    int g1 = f.AddGroup("Zeta", 1);
    int g2 = f.AddGroup("Alpha", 2);
    f.AddEntry("zz", "Zed", false, g1, 8);
    f.AddEntry("bb", "Bee", false, g1, 2);
    f.AddEntry("aa", "Ay", false, g2, 4);
    f.AddEntry("any", "", false, -1, 0);  // mask 0: always
    f.AddEntry("cc", "", false, g2, 1);

    struct Case {
        uint32_t mask;
        int sort;
        int key;
        uint32_t flags;
        const char* text;
    } cases[] = {
        // mask 6 leaves out the mask-8 and mask-1 entries; mask 0 ones stay
        {6, 0, 0, 0, "Bee|*.bb|Ay|*.aa|any files|*.any"},
        // mask 0 means 15: everything
        {0, 0, 0, 0, "Zed|*.zz|Bee|*.bb|Ay|*.aa|any files|*.any|Alpha|*.cc"},
        {6, 1, 0, 0, "any files|*.any|Ay|*.aa|Bee|*.bb"},
        {15, 0, 0, EF_GROUPED, "Zeta|*.zz; *.bb|Alpha|*.aa; *.cc|any files|*.any"},
        {15, 3, 0, EF_GROUPED, "Zeta|*.bb; *.zz|Alpha|*.aa; *.cc|any files|*.any"},
        {15, 2, 0, EF_GROUPED, "Alpha|*.aa; *.cc|any files|*.any|Zeta|*.zz; *.bb"},
        // a key selects one group and leaves the entries without group out
        {15, 1, 2, EF_GROUPED | EF_PATTERNS, "Alpha (*.aa; *.cc)|*.aa; *.cc"},
        // a group without taking-part entries is skipped
        {8, 0, 2, EF_GROUPED | EF_ALLSUPPORTED | EF_ANYFILE, "Any files (*.*)|*.*"},
        {8, 0, 0, EF_ALLSUPPORTED | EF_ANYFILE, "All supported files|*.zz; *.any|Zed|*.zz|any files|*.any|Any files (*.*)|*.*"},
        {2, 1, 0, EF_ALLSUPPORTED | EF_PATTERNS, "All supported files|*.any; *.bb|any files (*.any)|*.any|Bee (*.bb)|*.bb"},
    };
    // The message shows all four inputs, since the expected text alone does not say which case
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(f.BuildFilter(c.mask, c.sort, c.key, c.flags), c.text)
            << "mask " << c.mask << " sort " << c.sort << " key " << c.key << " flags " << c.flags;
}

// Adding an extension already present, in any case, returns the existing index and keeps the first
// description unless the replace flag is set.
TEST(ExtensionFilter, ReplaceFlagAndGroupCounts) {
    TExtensionFilter f;
    int g = f.AddGroup("G", 0);
    EXPECT_EQ(f.AddEntry("avi", "one", false, g, 0), 0);
    EXPECT_EQ(f.AddEntry("AVI", "two", false, -1, 0), 0);
    EXPECT_EQ(f.Entries()[0].Description, "one");
    EXPECT_EQ(f.Groups()[0].Count, 1);
    // Replacing also takes the new group (-1, none) and mask, so the old group's count drops to 0.
    f.AddEntry("Avi", "three", true, -1, 4);
    EXPECT_EQ(f.Entries().size(), 1u);
    EXPECT_EQ(f.Entries()[0].Description, "three");
    EXPECT_EQ(f.Entries()[0].Mask, 4u);
    EXPECT_EQ(f.Groups()[0].Count, 0);
}

// "; " between patterns becomes a space, pairs are joined by ";;", and "*.*" becomes "*"; a
// caption that already shows its patterns does not get them twice.
TEST(ExtensionFilter, QtDialogText) {
    EXPECT_EQ(QtFilterText(SubtitleFilterText(MakeSubtitleFilter())),
              "All supported files (*.srt);;SubRip (*.srt);;Any file (*)");
    std::string video = QtFilterText(VideoFilterText(MakeVideoFilter()));
    EXPECT_EQ(video.substr(0, video.find(";;")),
              "All supported files (*.3gp *.avi *.Divx *.m4a *.mkv *.mov *.mp4 *.mpeg *.mpg *.ps *.ts *.vob *.wmv "
              "*.xvid)");
    EXPECT_NE(video.find(";;DVB (Sat) packetized MPEG (*.ps *.ts);;"), std::string::npos);
    EXPECT_EQ(QtFilterText("Pictures|*.png; *.jpg"), "Pictures (*.png *.jpg)");
    EXPECT_EQ(QtFilterText(""), "");
}

} // namespace
} // namespace kavori
