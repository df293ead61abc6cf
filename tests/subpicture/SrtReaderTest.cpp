// Reading SRT files: entries, time lines, code pages and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/SrtReader.h"

namespace kavori {
namespace {

struct Logged {
    TSeverity severity;
    std::string text;
};

// Reads `text` and returns the entries handed over, the count and the messages.
struct ReadResult {
    int count = 0;
    std::vector<TSrtEntry> entries;
    std::vector<Logged> log;
    int warnings() const {
        int n = 0;
        for (const Logged& l : log) n += l.severity == EVT_WARNING;
        return n;
    }
};

ReadResult Read(const std::string& text, int codePage = 1252) {
    ReadResult result;
    TCodePageConverter converter(codePage);
    TSrtReader reader(converter, [&](TSrtEntry& e) { result.entries.push_back(e); });
    reader.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        result.log.push_back({s, FormatOrRaw(f, a)});
    };
    result.count = reader.Read(text, "test.srt");
    return result;
}

TEST(SrtTime, ParsesTheLongTimeFormat) {
    struct Case {
        const char* text;
        int64_t ms;
    };
    const Case cases[] = {
        {"00:00:01,000", 1000},
        {"01:02:03,456", 3723456},
        {" 00:00:03,500 ", 3500},
        {"00:00:03.500", 3500},
        {"00:00:03,5", 3500},   // a fraction of a second
        {"00:00:03,05", 3050},
        {"12:34", 45240000},   // seconds may be left out
        {"99:59:59,999", 359999999},
        {"00:60:00,000", 0},   // impossible minutes
        {"00:00:60,000", 0},   // impossible seconds
        {"00:00:01,0000", 0},  // more than 999 ms
        {"00:00:01,", 0},
        {"-0:00:01,000", 0},
        {"00:00:01,000 x", 0},
        {"garbage", 0},
        {"", 0},
        {"99999999999999999999:00", 0}, // no overflow
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSrtTime(c.text), c.ms) << c.text;
}

TEST(SrtNumber, ParsesIntegersOrGivesZero) {
    EXPECT_EQ(ParseSrtNumber("12"), 12);
    EXPECT_EQ(ParseSrtNumber(" 7 "), 7);
    EXPECT_EQ(ParseSrtNumber("-3"), -3);
    EXPECT_EQ(ParseSrtNumber("1a"), 0);
    EXPECT_EQ(ParseSrtNumber(""), 0);
    EXPECT_EQ(ParseSrtNumber("99999999999999999999"), 0);
}

TEST(SrtLines, SplitsAtCrLfLfAndCr) {
    const std::vector<std::string_view> lines = SplitLines("a\r\nb\nc\rd\r\n\r\ne");
    const std::vector<std::string_view> expected = {"a", "b", "c", "d", "", "e"};
    EXPECT_EQ(lines, expected);
}

TEST(SrtReader, ReadsEntriesWithTimesAndLines) {
    const ReadResult r = Read("1\r\n00:00:01,000 --> 00:00:03,500\r\nHello\r\nWorld\r\n\r\n"
                              "2\r\n00:01:00,250 --> 00:01:02,000\r\nSecond\r\n");
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].StartMs, 1000);
    EXPECT_EQ(r.entries[0].EndMs, 3500);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Hello", "World"}));
    EXPECT_EQ(r.entries[1].StartMs, 60250);
    EXPECT_EQ(r.entries[1].Lines, (std::vector<std::string>{"Second"}));
    EXPECT_EQ(r.warnings(), 0);
}

TEST(SrtReader, OnlyTheLastBlankLineOfAnEntryIsRemoved) {
    const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\nText\n\n\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Text", ""}));
}

TEST(SrtReader, ATextLineMadeOfTheNextNumberStartsANewEntry) {
    const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\n2\n00:00:03,000 --> 00:00:04,000\nB\n");
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(r.entries.size(), 1u); // entry 1 has no text
    EXPECT_EQ(r.entries[0].StartMs, 3000);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"B"}));
}

TEST(SrtReader, TimeLinesWithOtherSpacing) {
    struct Case {
        const char* line;
        int64_t start, end;
    };
    const Case cases[] = {
        {"00:00:01,000 --> 00:00:03,500", 1000, 3500},
        {"00:00:01,000-->00:00:03,500", 1000, 3500},
        {"00:00:01,000   -->   00:00:03,500", 1000, 3500},
        {"0:00:01,000 --> 0:00:03,500", 1000, 3500},
        {"00:00:01,000 --> 00:00:03,500 X1:10 X2:20 Y1:5 Y2:9", 1000, 3500},
        {"00:00:01.000 --> 00:00:03.500", 1000, 3500},
    };
    for (const Case& c : cases) {
        const ReadResult r = Read(std::string("1\n") + c.line + "\nText\n");
        ASSERT_EQ(r.entries.size(), 1u) << c.line;
        EXPECT_EQ(r.entries[0].StartMs, c.start) << c.line;
        EXPECT_EQ(r.entries[0].EndMs, c.end) << c.line;
    }
}

TEST(SrtReader, NumbersOutOfOrderKeepTheirEntriesApart) {
    const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\nA\n\n"
                              "5\n00:00:03,000 --> 00:00:04,000\nB\n\n"
                              "2\n00:00:05,000 --> 00:00:06,000\nC\n");
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"A"}));
    EXPECT_EQ(r.entries[1].Lines, (std::vector<std::string>{"B"}));
    EXPECT_EQ(r.entries[1].StartMs, 3000);
    EXPECT_EQ(r.entries[2].Lines, (std::vector<std::string>{"C"}));
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.warnings(), 1);
    EXPECT_NE(r.log[0].text.find("entry number 5 out of order"), std::string::npos) << r.log[0].text;
}

TEST(SrtReader, ImpossibleTimesAreSkippedAndLogged) {
    const ReadResult r = Read("1\n00:00:05,000 --> 00:00:02,000\nBackwards\n\n"
                              "2\n00:00:05,000 --> 00:99:02,000\nBad end\n\n"
                              "3\n00:00:07,000 --> 00:00:08,000\nGood\n");
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Good"}));
    EXPECT_EQ(r.warnings(), 2);
}

TEST(SrtReader, GarbageLinesBeforeATimeLineAreSkippedWithALimitedLog) {
    std::string text = "1\n";
    for (int i = 0; i < 50; ++i) text += "not a time line\n";
    text += "00:00:01,000 --> 00:00:02,000\nText\n";
    const ReadResult r = Read(text);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Text"}));
    ASSERT_EQ(r.log.size(), size_t(TSrtReader::kMaxSkipMessages) + 1);
    EXPECT_NE(r.log.back().text.find("40 more problem(s)"), std::string::npos) << r.log.back().text;
}

TEST(SrtReader, ByteOrderMarkMeansUtf8) {
    const ReadResult r = Read("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n", 1252);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines[0], "\xC3\xA9t\xC3\xA9"); // "été", not "Ã©tÃ©"
}

TEST(SrtReader, Utf16FilesAreReadAsAWhole) {
    // "1\n00:00:01,000 --> 00:00:02,000\nПри\n" in UTF-16, both byte orders, with a mark.
    const std::u16string text = u"1\r\n00:00:01,000 --> 00:00:02,000\r\n\u041f\u0440\u0438\r\n";
    for (bool little : {true, false}) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t c : text) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            bytes += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        const ReadResult r = Read(bytes, 1252);
        EXPECT_EQ(r.count, 1) << little;
        ASSERT_EQ(r.entries.size(), 1u) << little;
        EXPECT_EQ(r.entries[0].StartMs, 1000);
        EXPECT_EQ(r.entries[0].Lines[0], "\xD0\x9F\xD1\x80\xD0\xB8") << little;
    }
}

TEST(SrtReader, BinaryGarbageAndHugeLinesGiveWhatCanBeParsed) {
    std::string garbage;
    for (int i = 0; i < 20000; ++i) garbage.push_back(char((i * 7919 + i / 13) & 0xFF));
    const ReadResult g = Read(garbage);
    EXPECT_GE(g.count, 0);

    const std::string huge(100000, 'x');
    const ReadResult h = Read("1\n00:00:01,000 --> 00:00:02,000\n" + huge + "\n");
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0].Lines[0].size(), huge.size());
}

TEST(CodePages, ConvertsWindowsCodePagesToUtf8) {
    struct Case {
        int codePage;
        const char* bytes;
        const char* utf8;
    };
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}, // Привет
        {1252, "Caf\xE9 d\xE9j\xE0 \x80", "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"},       // Café déjà €
        {1252, "a\x81" "b", "a\xEF\xBF\xBD" "b"},  // undefined byte
        {65001, "\xC3\xA9\xC3", "\xC3\xA9\xEF\xBF\xBD"}, // truncated sequence
        {28595, "\xBF", "\xD0\x9F"},               // ISO-8859-5
    };
    for (const Case& c : cases) {
        TCodePageConverter conv(c.codePage);
        ASSERT_TRUE(conv.Ok()) << c.codePage;
        EXPECT_EQ(conv.ToUtf8(c.bytes), c.utf8) << c.codePage;
    }
    TCodePageConverter unknown(99999);
    EXPECT_FALSE(unknown.Ok());
    EXPECT_EQ(unknown.ToUtf8("ab\xE9"), "ab\xEF\xBF\xBD");
}

} // namespace
} // namespace kavori
