// Text storages and the language pack reader: every revision read by
// position, the failures, and the header fields.
#include <gtest/gtest.h>

#include <fstream>

#include "common/Fixtures.h"
#include "support/Error.h"
#include "support/LanguageRecord.h"
#include "support/TextStorage.h"
#include "support/Version.h"
#include "ui/LangPackFixtures.h"

namespace kavori {
namespace {

using test::IntRecord;
using test::PackStart;
using test::TempDir;
using test::TextRecord;

// Traces one storage through a full pack, a shorter pack and a restore. The fourth replacement
// line has no key to sit beside, so it is dropped and Count stays at 3.
TEST(TextStorage, TranslatesByTheKeysPositionWithoutRegardToCase) {
    TTextStorage texts({"Converting", "Burning", "Operation complete."});
    EXPECT_EQ(texts.Translate("Burning"), "Burning");
    texts.ReplaceLines({"Conversion", "Gravure", "Opération terminée.", "a line too many"});
    EXPECT_EQ(texts.Count(), 3);
    EXPECT_EQ(texts.Translate("Burning"), "Gravure");
    EXPECT_EQ(texts.Translate("BURNING"), "Gravure");
    EXPECT_EQ(texts.Translate("operation COMPLETE."), "Opération terminée.");
    // A text that matches no key comes back unchanged.
    EXPECT_EQ(texts.Translate("Not a key"), "Not a key");
    EXPECT_EQ(texts.Keys()[1], "Burning") << "keys never change";
    // A shorter pack changes only its lines.
    texts.ReplaceLines({"Conversion en cours"});
    EXPECT_EQ(texts.Translate("Converting"), "Conversion en cours");
    EXPECT_EQ(texts.Translate("Burning"), "Gravure");
    // RestoreDesign brings back the key texts, so Burning translates to itself again.
    texts.RestoreDesign();
    EXPECT_EQ(texts.Translate("Burning"), "Burning");
    // A text added twice keeps its first position.
    EXPECT_EQ(texts.Add("burning"), 3);
    EXPECT_EQ(texts.IndexOfKey("Burning"), 1);
}

// An empty string gives no lines at all. CRLF, a bare LF and a bare CR each end a line, and a
// trailing break adds no empty last line. Joining always uses CRLF.
TEST(PackLines, SplitAndJoinKeepEveryLine) {
    EXPECT_EQ(SplitPackLines(""), std::vector<std::string>{});
    EXPECT_EQ(SplitPackLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitPackLines("a\nb\rc\r\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(JoinPackLines({"x", "", "y"}), "x\r\n\r\ny");
}

// Records every call a pack makes on its target.
class RecordingTarget : public TPackTarget {
public:
    // Names that IsListed accepts. An entry whose name is absent here is never handed to
    // ApplyEntry.
    std::vector<std::string> listed;
    // Entries in the order ApplyEntry received them.
    std::vector<TPackEntry> applied;
    // Copy of the header given to BeginPack.
    TPackHeader header;
    // Set only by EndPack, so the tests can tell that the reader got through the whole pack.
    bool ended = false;
    void BeginPack(const TPackHeader& h) override { header = h; }
    bool IsListed(const std::string& name) override {
        // A linear search with exact, case-sensitive string comparison.
        for (const std::string& n : listed)
            if (n == name) return true;
        return false;
    }
    void ApplyEntry(const TPackEntry& e, const TPackHeader&) override { applied.push_back(e); }
    void EndPack(const TPackHeader&) override { ended = true; }
};

// Writes a pack with WritePack and reads it back with ReadPack, then compares header fields and
// entries.
TEST(PackReader, NewestRevisionRoundTrip) {
    TempDir dir;
    const std::string path = (dir / "KVR_0000040C.SPK").string();
    TPackHeader h;
    h.LanguageId = 0x040C;
    h.ListName = "Français";
    h.Caption = "Français (France)";
    h.EnglishName = "French";
    h.TextLines = {"made by hand", "second line"};
    h.Flag = {'B', 'M', 1, 2, 3};
    h.ProgramVersion = FileVersionInt("3.0.2.118");
    h.InputMethod = "ibus";
    h.FontName = "DejaVu Sans";
    h.CharSet = 0;
    h.MinFontSize = 8;
    std::vector<TPackEntry> entries = {test::Entry("Frm_Options", "Options"),
                                       test::Entry("Frm_Options.Cb", "", "astuce", "un\r\ndeux")};
    entries[1].Alignment = 2;
    TLanguageRecord::WritePack(path, h, entries);

    TPackHeader back;
    std::vector<TPackEntry> read;
    ASSERT_TRUE(TLanguageRecord::ReadPack(path, back, read));
    // Revision was never set on the written header, yet it reads back as 4.
    EXPECT_EQ(back.Revision, 4);
    EXPECT_EQ(back.LanguageId, 0x040C);
    EXPECT_EQ(back.TextLines, h.TextLines);
    EXPECT_EQ(back.Flag, h.Flag);
    EXPECT_EQ(back.InputMethod, "ibus");
    EXPECT_EQ(back.FontName, "DejaVu Sans");
    EXPECT_EQ(back.CharSet, 0);
    EXPECT_EQ(back.MinFontSize, 8);
    // The list name, the program version in brackets and the English name, joined in that order.
    EXPECT_EQ(back.DisplayName(), "Français [3.0.2.118] - French");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].Alignment, 2);
    EXPECT_TRUE(read[1].Hint.Translated());
    EXPECT_FALSE(read[1].Caption.Translated());
    EXPECT_EQ(SplitPackLines(read[1].Items.Text), (std::vector<std::string>{"un", "deux"}));
}

// Builds raw packs record by record for revisions 1 to 4 and checks that the same values land in
// the same fields.
TEST(PackReader, EveryRevisionIsReadByPosition) {
    TempDir dir;
    for (uint16_t revision : {1, 2, 3, 4}) {
        SCOPED_TRACE(revision);
        std::vector<test::RawRecord> r = PackStart(0x0407, revision, "Deutsch", "Deutsch", "German");
        r.push_back(IntRecord(512, FileVersionInt("3.0.1.5")));
        // From revision 2, three records sit between the version record and the font records. Read
        // by position, they fill the kept fields, so the 77 tagged 516 never becomes the minimum
        // font size.
        if (revision >= 2) {
            r.push_back(IntRecord(516, 77));
            r.push_back(TextRecord(517, "kept"));
            r.push_back(TextRecord(518, "kept too"));
        }
        r.push_back(TextRecord(513, "00000407"));
        r.push_back(TextRecord(514, "Tahoma"));
        r.push_back(IntRecord(515, 0x1FF)); // character set in the low byte
        // Only revision 4 carries the minimum font size after the character set. Without it the
        // size stays at 9.
        if (revision == 4) r.push_back(IntRecord(516, 11));
        // Each entry is a name record tagged 530, then from revision 3 an alignment record tagged
        // 768, then three value records, of which the first is the caption.
        auto entry = [&](const std::string& name, uint32_t captionTag, const std::string& caption) {
            r.push_back(TextRecord(528 + 2, name));
            if (revision >= 3) r.push_back(IntRecord(768, 1));
            r.push_back(TextRecord(captionTag, caption));
            r.push_back(TextRecord(0, ""));
            r.push_back(TextRecord(0, ""));
        };
        // This name is not listed, so the reader must skip its value records too and stay aligned
        // on the next name.
        entry("Frm_Options.Skipped", 0x21, "übersprungen");
        entry("Frm_Options.BtOk", 0x21, "OK!");
        // Tagging the caption 1 instead of 0x21 leaves it untranslated.
        entry("Frm_Options.BtCancel", 1, "not marked");
        const std::string path = (dir / ("rev" + std::to_string(revision) + ".SPK")).string();
        test::WriteRawPack(path, r);

        RecordingTarget target;
        target.listed = {"Frm_Options.BtOk", "Frm_Options.BtCancel"};
        TLanguageRecord record;
        ASSERT_TRUE(record.ApplyPack(path, target));
        EXPECT_TRUE(target.ended);
        EXPECT_EQ(target.header.Revision, revision);
        EXPECT_EQ(target.header.FontName, "Tahoma");
        EXPECT_EQ(target.header.CharSet, 0xFF);
        EXPECT_EQ(target.header.MinFontSize, revision == 4 ? 11 : 9);
        EXPECT_EQ(target.header.Kept517, revision >= 2 ? "kept" : "");
        EXPECT_EQ(target.header.DisplayName(), "Deutsch [3.0.1.5] - German");
        ASSERT_EQ(target.applied.size(), 2u) << "the unlisted entry is skipped with its value records";
        EXPECT_EQ(target.applied[0].Name, "Frm_Options.BtOk");
        EXPECT_TRUE(target.applied[0].Caption.Translated());
        EXPECT_EQ(target.applied[0].Caption.Text, "OK!");
        // The alignment record exists only from revision 3, so earlier revisions leave Alignment
        // at 0.
        EXPECT_EQ(target.applied[0].Alignment, revision >= 3 ? 1 : 0);
        EXPECT_FALSE(target.applied[1].Caption.Translated());
    }
}

// In revision 0, the tag on the name record sets how many value records follow: 6 and 13 take two,
// 11 takes three, and 12 takes one, which goes to Items.
TEST(PackReader, RevisionZeroEntriesByKind) {
    TempDir dir;
    std::vector<test::RawRecord> r = PackStart(0x040C, 0, "Français", "Français", "French");
    r.push_back(TextRecord(6, "Frm_Options"));
    r.push_back(TextRecord(0, "Réglages"));
    r.push_back(TextRecord(0, ""));
    r.push_back(TextRecord(11, "Frm_Options.Cb"));
    r.push_back(TextRecord(0, ""));
    r.push_back(TextRecord(0, "astuce"));
    r.push_back(TextRecord(0, "un\r\ndeux"));
    r.push_back(TextRecord(12, "Frm_Options.Texts"));
    r.push_back(TextRecord(0, "premier"));
    r.push_back(TextRecord(13, "Frm_Options.MnuItem"));
    r.push_back(TextRecord(0, "Menu"));
    r.push_back(TextRecord(0, ""));
    const std::string path = (dir / "rev0.SPK").string();
    test::WriteRawPack(path, r);
    RecordingTarget target;
    target.listed = {"Frm_Options", "Frm_Options.Cb", "Frm_Options.Texts", "Frm_Options.MnuItem"};
    TLanguageRecord record;
    ASSERT_TRUE(record.ApplyPack(path, target));
    ASSERT_EQ(target.applied.size(), 4u);
    // This pack has no program version record, so the bracketed version is left out.
    EXPECT_EQ(target.header.DisplayName(), "Français - French");
    EXPECT_TRUE(target.applied[0].Caption.Translated());
    EXPECT_FALSE(target.applied[0].Hint.Translated()) << "an empty value does not apply";
    EXPECT_TRUE(target.applied[1].Items.Translated());
    EXPECT_EQ(target.applied[2].Items.Text, "premier");
    EXPECT_EQ(target.applied[3].Caption.Text, "Menu");
}

TEST(PackReader, FilesThatAreNotUsablePacks) {
    TempDir dir;
    const std::string dirPath = dir.path().string() + "/";
    RecordingTarget target;
    TLanguageRecord record;
    std::string problem;
    TPackHeader h;

    // A missing file makes both ApplyPack and ReadHeader return false.
    EXPECT_FALSE(record.ApplyPack(dirPath + "missing.SPK", target));
    EXPECT_FALSE(TLanguageRecord::ReadHeader(dirPath + "missing.SPK", h, &problem));

    std::vector<test::RawRecord> five = PackStart(0x040C, 4, "a", "b", "c");
    // PackStart yields six records, so dropping the last one leaves five.
    five.pop_back();
    test::WriteRawPack(dirPath + "five.SPK", five);
    EXPECT_FALSE(record.ApplyPack(dirPath + "five.SPK", target));
    EXPECT_FALSE(TLanguageRecord::ReadHeader(dirPath + "five.SPK", h, &problem));
    EXPECT_EQ(problem, "fewer than 6 records");

    // The same records written under a different identifying text are refused.
    test::WriteRawPack(dirPath + "foreign.SPK", PackStart(0x040C, 4, "a", "b", "c"), "SOME OTHER FILE!!");
    EXPECT_FALSE(TLanguageRecord::ReadHeader(dirPath + "foreign.SPK", h, &problem));
    EXPECT_EQ(problem, "not a language file");

    // An unknown revision throws a KavoriError rather than returning false.
    test::WriteRawPack(dirPath + "rev9.SPK", PackStart(0x040C, 9, "a", "b", "c"));
    try {
        record.ApplyPack(dirPath + "rev9.SPK", target);
        ADD_FAILURE() << "no exception";
    } catch (const KavoriError& e) {
        EXPECT_STREQ(e.what(), "Format not supported in this revision");
    }

    // A payload shorter than 4 bytes in record 1 means revision 0.
    std::vector<test::RawRecord> shortFirst = PackStart(0x040C, 4, "a", "b", "c");
    // The two bytes still give LanguageId 0x040C, read low byte first.
    shortFirst[0] = {0, std::string("\x0C\x04", 2)};
    test::WriteRawPack(dirPath + "short.SPK", shortFirst);
    ASSERT_TRUE(TLanguageRecord::ReadHeader(dirPath + "short.SPK", h));
    EXPECT_EQ(h.Revision, 0);
    EXPECT_EQ(h.LanguageId, 0x040C);

    // Random bytes and a file cut short are refused or read up to the cut, never a crash.
    {
        std::ofstream junk(dirPath + "junk.SPK", std::ios::binary);
        // 4000 bytes from a fixed formula, so the file is the same on every run.
        for (int i = 0; i < 4000; ++i) junk.put(char((i * 7919 + 13) & 0xFF));
    }
    EXPECT_FALSE(record.ApplyPack(dirPath + "junk.SPK", target));
    // A complete revision 4 pack: eight header records tagged 512 to 519, then 50 entries. Each
    // entry has a name, an alignment and three translated values.
    std::vector<test::RawRecord> full = PackStart(0x040C, 4, "a", "b", "c");
    for (int i = 0; i < 8; ++i) full.push_back(IntRecord(512 + uint32_t(i), 0));
    for (int i = 0; i < 50; ++i) {
        full.push_back(TextRecord(531, "Frm_Options.X" + std::to_string(i)));
        full.push_back(IntRecord(768, 0));
        for (int v = 0; v < 3; ++v) full.push_back(TextRecord(0x21, "texte"));
    }
    test::WriteRawPack(dirPath + "whole.SPK", full);
    std::ifstream in(dirPath + "whole.SPK", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Cuts the file at 30 bytes, at half its size and 3 bytes before its end.
    for (size_t cut : {size_t(30), bytes.size() / 2, bytes.size() - 3}) {
        std::ofstream out(dirPath + "cut.SPK", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(cut));
        out.close();
        RecordingTarget t;
        t.listed = {"Frm_Options.X1"};
        TLanguageRecord r2;
        bool ok = r2.ApplyPack(dirPath + "cut.SPK", t);
        // A cut past 200 bytes must still succeed, using what was read up to the cut. The 30-byte
        // cut, which ends inside the header, must fail.
        EXPECT_TRUE(cut > 200 ? ok : !ok) << cut;
    }
}

} // namespace
} // namespace kavori
