/*
 * Tests the language table and its lookups. Row 0 stands for no language, and the other rows hold
 * unique, sorted, lowercase two-letter codes with short names. Rows are found by code, by locale
 * identifier, or from a QLocale through LcidForLocale, and a QLocale also maps to an ANSI code
 * page.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <set>

#include "app/LanguageTable.h"
#include "dvd/subpicture/SystemCodePage.h"

namespace kavori {
namespace {

TEST(LanguageTable, RowsAreWellFormed) {
    EXPECT_EQ(LanguageRow(0).Lcid, 0u);
    EXPECT_EQ(LanguageCode(0), "");
    EXPECT_EQ(LanguageName(0), "Unspecified");
    std::set<std::string> codes;
    int placeholders = 0;
    // Rows start at 1 because row 0 is the empty-code Unspecified row checked above.
    for (int i = 1; i < LanguageCount; ++i) {
        const TLanguageRow& row = LanguageRow(i);
        std::string code = row.Code;
        ASSERT_EQ(code.size(), 2u) << i;
        EXPECT_TRUE(std::islower(code[0]) && std::islower(code[1])) << code;
        EXPECT_TRUE(codes.insert(code).second) << "duplicate " << code;
        // Codes rise strictly, so the table is sorted as well as free of duplicates.
        if (i > 1) EXPECT_LT(std::string(LanguageRow(i - 1).Code), code) << "order at " << code;
        // The limit counts QString units, not UTF-8 bytes, so an accented name like Français is
        // not penalised.
        EXPECT_LE(QString::fromUtf8(row.Name).size(), 16) << row.Name;
        if (row.Lcid == NoLocaleLcid) ++placeholders;
    }
    EXPECT_EQ(codes.size(), 142u);
    EXPECT_EQ(placeholders, 65);
    // An index out of range in either direction reads row 0 instead of failing.
    EXPECT_EQ(LanguageCode(LanguageCount), "");  // out of range reads row 0
    EXPECT_EQ(LanguageCode(-1), "");
}

TEST(LanguageTable, LookupByCode) {
    struct Case {
        const char* code;
        const char* expectedCode;
        const char* expectedName;
    } cases[] = {
        {"en", "en", "English"},   {"EN", "en", "English"},     {"fr", "fr", "Français"},
        {"in", "in", "Indonesian"}, {"id", "id", "Indonesian"}, {"iw", "iw", "Hebrew"},
        {"he", "he", "Hebrew"},     {"ji", "ji", "Yiddish"},    {"yi", "yi", "Yiddish"},
        {"bn", "bn", "Bengali; Bangla"}, {"om", "om", "(Afan) Oromo"}, {"zh", "zh", "Chinese"},
        {"", "", "Unspecified"},    {"xx", "", "Unspecified"},  {"eng", "", "Unspecified"},
    };
    // Lookup ignores case. Old and new codes for one language (in and id, iw and he, ji and yi)
    // are separate rows with the same name, and an unknown or three-letter code falls back to row
    // 0.
    for (const Case& c : cases) {
        int row = LanguageRowByCode(c.code);
        EXPECT_EQ(LanguageCode(row), c.expectedCode) << c.code;
        EXPECT_EQ(LanguageName(row), c.expectedName) << c.code;
    }
    EXPECT_NE(LanguageRowByCode("in"), LanguageRowByCode("id"));
}

TEST(LanguageTable, LookupByLocaleIdentifier) {
    struct Case {
        uint32_t lcid;
        const char* code;
    } cases[] = {{0x409, "en"}, {0x40C, "fr"}, {0x407, "de"}, {0xC0A, "es"}, {0x804, "zh"},
                 {0x411, "ja"}, {0x419, "ru"}, {0x809, ""},   {1, ""} /* the placeholder */,       {0, ""}};
    // An identifier with no row, zero and the placeholder value all give row 0's empty code.
    for (const Case& c : cases) EXPECT_EQ(LanguageCode(LanguageRowByLcid(c.lcid)), c.code) << std::hex << c.lcid;
}

TEST(LanguageTable, UserLocaleMapsToTheLanguagesRow) {
    struct Case {
        const char* locale;
        const char* code;
    } cases[] = {
        {"fr_FR", "fr"}, {"fr_CA", "fr"}, {"en_GB", "en"}, {"en_US", "en"}, {"de_AT", "de"},
        {"nb_NO", "no"}, {"pt_BR", "pt"}, {"zh_TW", "zh"}, {"he_IL", "he"},
        {"C", "en"}, {"POSIX", "en"}, {"C.UTF-8", "en"},  // the untranslated locale is English
        {"aa_ET", ""},  // Afar: a row without locale identifier matches no user locale
        {"zu_ZA", ""},  // not in the table
    };
    // LcidForLocale returns a real identifier even for locales without a row, so the empty code
    // comes only from the row lookup; C and POSIX count as English.
    for (const Case& c : cases) {
        uint32_t lcid = LcidForLocale(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_NE(lcid, NoLocaleLcid) << c.locale;
        EXPECT_EQ(LanguageCode(LanguageRowByLcid(lcid)), c.code) << c.locale;
    }
}

TEST(LanguageTable, AnsiCodePages) {
    struct Case {
        const char* locale;
        int codePage;
    } cases[] = {{"en_US", 1252}, {"fr_FR", 1252}, {"pl_PL", 1250}, {"ru_RU", 1251}, {"el_GR", 1253},
                 {"tr_TR", 1254}, {"he_IL", 1255}, {"ar_EG", 1256}, {"lt_LT", 1257}, {"vi_VN", 1258},
                 {"th_TH", 874},  {"ja_JP", 932},  {"ko_KR", 949},  {"zh_CN", 936},  {"zh_TW", 950},
                 {"C", 1252}};
    // The C locale gives the same code page as en_US.
    for (const Case& c : cases)
        EXPECT_EQ(AnsiCodePageForLocale(QLocale(QString::fromLatin1(c.locale))), c.codePage) << c.locale;
}

} // namespace
} // namespace kavori
