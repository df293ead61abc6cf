// Reading SRT files: entries, time lines, code pages, UTF-8 without a mark,
// style tags and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/SrtReader.h"

namespace kavori {
namespace {

// Tests drive the SRT reader through Read, which builds a converter for the requested code page
// and hands it to a TSrtReader. The reader's callback copies every entry it delivers, and each log
// message is stored with its severity. Read returns the reader's own count alongside both lists,
// so a test can see entries that were found but skipped, such as ones with impossible times or no
// text. The parsing helpers, the UTF-8 and UTF-16 detectors, the markup parser and the converter
// are also checked on their own through tables of cases.
struct Logged {
    TSeverity severity;
    std::string text;
};

// Reads `text` and returns the entries handed over, the count and the messages.
struct ReadResult {
    // Holds what TSrtReader::Read returns. It counts entries found, including ones later skipped,
    // so it can exceed entries.size(): three found but one delivered when two have impossible
    // times.
    int count = 0;
    // Copies of each entry handed to the callback, in delivery order; skipped entries never appear
    // here.
    std::vector<TSrtEntry> entries;
    // Every message of any severity, in logging order; tests read log[0] when they expect a
    // warning to be the first message.
    std::vector<Logged> log;
    // Counts only EVT_WARNING, so informational notes such as "read as UTF-8" do not disturb the
    // warning counts the tests expect.
    int warnings() const {
        int n = 0;
        // The comparison gives a bool, which adds 0 or 1.
        for (const Logged& l : log) n += l.severity == EVT_WARNING;
        return n;
    }
};

// The defaults read the text in Windows-1252 with detection of unmarked UTF-8 off, so that
// detection happens only where a test turns it on.
ReadResult Read(const std::string& text, int codePage = 1252, bool detectUtf8 = false) {
    ReadResult result;
    // Declared before the reader, so it is destroyed after it; the reader holds this converter for
    // the whole Read call.
    TCodePageConverter converter(codePage);
    // The lambda captures result by reference, and push_back copies the entry, so each stored
    // entry is independent of the reader's own TSrtEntry.
    TSrtReader reader(converter, [&](TSrtEntry& e) { result.entries.push_back(e); });
    // Set before Read so the setting is in force for the whole call.
    reader.DetectUtf8 = detectUtf8;
    // The first argument is ignored; format and arguments go through FormatOrRaw, so tests compare
    // finished sentences.
    reader.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        result.log.push_back({s, FormatOrRaw(f, a)});
    };
    result.count = reader.Read(text, "test.srt");
    return result;
}

// Each string is parsed alone, and 0 marks rejection. 01:02:03,456 is 1*3600000 + 2*60000 + 3*1000
// + 456 = 3723456 ms. With seconds left out, 12:34 is read as hours and minutes: 12*3600000 +
// 34*60000 = 45240000. A short fraction is a decimal part of a second, so ",5" gives 500 ms and
// ",05" gives 50 ms.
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
    // Streaming the input names the failing case in the message.
    for (const Case& c : cases) EXPECT_EQ(ParseSrtTime(c.text), c.ms) << c.text;
}

// Invalid text and a value too large both give 0, so the return alone cannot tell "0" from bad
// input.
TEST(SrtNumber, ParsesIntegersOrGivesZero) {
    EXPECT_EQ(ParseSrtNumber("12"), 12);
    EXPECT_EQ(ParseSrtNumber(" 7 "), 7);
    EXPECT_EQ(ParseSrtNumber("-3"), -3);
    EXPECT_EQ(ParseSrtNumber("1a"), 0);
    EXPECT_EQ(ParseSrtNumber(""), 0);
    EXPECT_EQ(ParseSrtNumber("99999999999999999999"), 0);
}

// CR LF counts as one break, and a lone CR or LF as one each, so "d\r\n\r\ne" yields "d", "", "e".
// No empty line is added after the final "e".
TEST(SrtLines, SplitsAtCrLfLfAndCr) {
    const std::vector<std::string_view> lines = SplitLines("a\r\nb\nc\rd\r\n\r\ne");
    const std::vector<std::string_view> expected = {"a", "b", "c", "d", "", "e"};
    EXPECT_EQ(lines, expected);
}

TEST(SrtReader, ReadsEntriesWithTimesAndLines) {
    // CRLF line ends throughout. The last entry has no trailing blank line; the end of input still
    // closes it. 00:01:00,250 is 60000 + 250 = 60250 ms.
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

// Of the blank lines after "Text", only the final one is taken as the entry's end; the one before
// it stays as an empty text line.
TEST(SrtReader, OnlyTheLastBlankLineOfAnEntryIsRemoved) {
    const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\nText\n\n\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Text", ""}));
}

// Entry 1's only line after its time line is "2", which the reader takes as the next entry's
// number because a time line follows it. Entry 1 is left with no text, so it is counted but not
// delivered: count 2, one entry starting at 3000 ms.
TEST(SrtReader, ATextLineMadeOfTheNextNumberStartsANewEntry) {
    const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\n2\n00:00:03,000 --> 00:00:04,000\nB\n");
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(r.entries.size(), 1u); // entry 1 has no text
    EXPECT_EQ(r.entries[0].StartMs, 3000);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"B"}));
}

// Each line is placed in a one-entry file. Spacing around the arrow does not matter, a one-digit
// hour is accepted, a dot may replace the comma, and coordinates after the end time are ignored.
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
        // Number, time line and one text line, with no trailing blank line.
        const ReadResult r = Read(std::string("1\n") + c.line + "\nText\n");
        ASSERT_EQ(r.entries.size(), 1u) << c.line;
        EXPECT_EQ(r.entries[0].StartMs, c.start) << c.line;
        EXPECT_EQ(r.entries[0].EndMs, c.end) << c.line;
    }
}

// Numbers run 1, 5, 2. One warning is given, and it names 5, yet each number still opens its own
// entry, so B and C stay apart from the entry before them.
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

// The first entry ends before it starts, and the second has 99 minutes in its end time. Both are
// counted, neither is delivered, and each gives one warning.
TEST(SrtReader, ImpossibleTimesAreSkippedAndLogged) {
    const ReadResult r = Read("1\n00:00:05,000 --> 00:00:02,000\nBackwards\n\n"
                              "2\n00:00:05,000 --> 00:99:02,000\nBad end\n\n"
                              "3\n00:00:07,000 --> 00:00:08,000\nGood\n");
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Good"}));
    EXPECT_EQ(r.warnings(), 2);
}

// A time line whose times cannot be read places its entry nowhere: the entry
// is skipped with a warning naming the line, never shown from 0 s.
TEST(SrtReader, GarbledTimesSkipTheirEntryAndNameTheLine) {
    struct Case {
        const char* timeLine;
        const char* named; // the time the warning quotes
    };
    // The last case is the control: coordinates after valid times keep both entries and log
    // nothing.
    const Case cases[] = {
        {"99:99:99,999 --> 00:00:05,000", "99:99:99,999"},
        {"00:61:00,000 --> 00:00:05,000", "00:61:00,000"},
        {"00:00:0x,000 --> 00:00:05,000", "00:00:0x,000"},
        {"00:00:01,000 --> 00:00:0x,000", "00:00:0x,000"},
        {"00:00:01,000 --> 00:00:05,000 X1:0 X2:9", nullptr}, // coordinates after the times: a valid line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeLine);
        // The bad entry carries two text lines, so the test sees the skip pass over the whole
        // entry while entry 2 keeps only its own line.
        const ReadResult r = Read(std::string("1\n") + c.timeLine + "\nBad\nSecond line\n\n"
                                  "2\n00:00:07,000 --> 00:00:08,000\nGood\n");
        // Both entries are counted whether or not the first is skipped.
        EXPECT_EQ(r.count, 2);
        if (!c.named) {
            ASSERT_EQ(r.entries.size(), 2u);
            EXPECT_EQ(r.warnings(), 0);
            continue;
        }
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].StartMs, 7000);
        EXPECT_EQ(r.entries[0].Lines, (std::vector<std::string>{"Good"}));
        ASSERT_EQ(r.warnings(), 1);
        EXPECT_EQ(r.log[0].text, std::string("Subtitle file test.srt, line 2: \"") + c.named +
                                     "\" is not a valid time, entry skipped");
    }
    // Without numbers, and with an entry number out of order after the bad
    // one, the next valid time line starts the next entry.
    const ReadResult unnumbered = Read("00:61:00,000 --> 00:00:05,000\nBad\n\n"
                                       "00:00:07,000 --> 00:00:08,000\nGood\n");
    // With no entry numbers, the bad entry's text and blank line are passed over, and the next
    // valid time line opens a new entry.
    ASSERT_EQ(unnumbered.entries.size(), 1u);
    EXPECT_EQ(unnumbered.entries[0].Lines, (std::vector<std::string>{"Good"}));
    const ReadResult outOfOrder = Read("1\n00:61:00,000 --> 00:00:05,000\nBad\n\n"
                                       "7\n00:00:07,000 --> 00:00:08,000\nGood\n");
    ASSERT_EQ(outOfOrder.entries.size(), 1u);
    // The delivered entry keeps the number written in the file, 7, even though it does not follow
    // 1.
    EXPECT_EQ(outOfOrder.entries[0].Number, 7);
    EXPECT_EQ(outOfOrder.entries[0].Lines, (std::vector<std::string>{"Good"}));
}

// Text read in a code page that does not fit it is said in the log: bytes the
// code page does not define, and letters of another script.
TEST(SrtReader, TextThatDoesNotFitItsCodePageIsReported) {
    // "Привет, как дела? Это проверка субтитров." in Windows-1251.
    const std::string russian1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0? "
                                    "\xDD\xF2\xEE \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 "
                                    "\xF1\xF3\xE1\xF2\xE8\xF2\xF0\xEE\xE2.";
    // French text in Windows-1252 whose letters that code page defines, so reading it in 1252 must
    // give no warning.
    const std::string french1252 = "Il \xE9tait d\xE9j\xE0 l\xE0, \xE0 c\xF4t\xE9 de l'\xE9glise o\xF9 "
                                   "l'on f\xEAtait No\xEBl, tr\xE8s t\xF4t, \xE7" "a va \xEAtre \xE9t\xE9.";
    struct Case {
        const char* name;
        std::string line;
        int codePage;
        const char* warning; // part of the one warning expected, or nullptr for none
    };
    // Warning texts are matched as parts, so the rest of each message may vary. The Cyrillic bytes
    // decode in 1252 without error but do not read as text there. The last case has two undefined
    // bytes, and its message counts them as 2.
    const Case cases[] = {
        {"Windows-1251 read as 1252", russian1251, 1252, "does not look like text in code page 1252"},
        {"Windows-1251 read as 1251", russian1251, 1251, nullptr},
        {"French in 1252", french1252, 1252, nullptr},
        {"bytes 1252 leaves undefined", "A\x81" "B\x8D" "C", 1252,
         "does not decode cleanly in code page 1252: 2 character(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the code page varies between cases; UTF-8 detection stays off.
        const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\n" + c.line + "\n", c.codePage);
        ASSERT_EQ(r.entries.size(), 1u);
        if (!c.warning) {
            // Prints the first message, if any, when a warning appears that should not.
            EXPECT_EQ(r.warnings(), 0) << (r.log.empty() ? "" : r.log[0].text);
            continue;
        }
        ASSERT_EQ(r.warnings(), 1);
        EXPECT_NE(r.log[0].text.find(c.warning), std::string::npos) << r.log[0].text;
    }
}

// Fifty lines that are not a time line come before the time line. The log holds kMaxSkipMessages
// messages plus one summary. With one message per skipped line, the summary's 40 is 50 minus
// kMaxSkipMessages, so changing either number changes the expected text.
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
    // The UTF-8 mark wins over the 1252 passed in. A count of 1 shows the mark does not spoil the
    // number on the first line.
    const ReadResult r = Read("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n", 1252);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].Lines[0], "\xC3\xA9t\xC3\xA9"); // "été", not "Ã©tÃ©"
}

// Without a mark, a file is UTF-8 when every byte outside ASCII belongs to a
// well-formed sequence; text in an 8-bit code page is not.
TEST(SrtReader, WellFormedUtf8WithoutAMarkIsReadAsUtf8WhenAllowed) {
    const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // Привет in UTF-8
    const std::string latin = "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0";                        // Café déjà in UTF-8
    struct Case {
        const char* name;
        std::string line;
        int codePage;
        bool detect;
        std::string expected;
        bool logged; // "read as UTF-8"
    };
    // With detection on, the UTF-8 texts are read as UTF-8 and logged. The 8-bit texts are not
    // valid UTF-8, so they are converted from their code page without that message, and ASCII-only
    // text gets no message either. With detection off, the chosen code page is applied even to
    // valid UTF-8.
    const Case cases[] = {
        {"Cyrillic", cyrillic, 1252, true, cyrillic, true},
        {"accented Latin", latin, 1251, true, latin, true},
        {"code page chosen", cyrillic, 1252, false, "\xC3\x90\xC5\xB8\xC3\x91\xE2\x82\xAC\xC3\x90\xC2\xB8"
                                                    "\xC3\x90\xC2\xB2\xC3\x90\xC2\xB5\xC3\x91\xE2\x80\x9A",
         false}, // ÐŸÑ€Ð¸Ð²ÐµÑ‚, as the user asked
        {"Windows-1252 text", "Caf\xE9 d\xE9j\xE0", 1252, true, latin, false},
        {"Windows-1251 text", "\xCF\xF0\xE8\xE2\xE5\xF2", 1251, true, cyrillic, false},
        {"ASCII", "Plain", 1251, true, "Plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = Read("1\n00:00:01,000 --> 00:00:02,000\n" + c.line + "\n", c.codePage, c.detect);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].Lines[0], c.expected);
        bool logged = false;
        // Looks for the exact info message among all messages.
        for (const Logged& l : r.log)
            logged |= l.severity == EVT_INFO && l.text == "Subtitle file test.srt is UTF-8 text: read as UTF-8";
        EXPECT_EQ(logged, c.logged);
    }
    // One stray byte anywhere in the file keeps the code page for all of it.
    const ReadResult mixed =
        Read("1\n00:00:01,000 --> 00:00:02,000\n" + latin + "\n\n2\n00:00:03,000 --> 00:00:04,000\n\xE9\n", 1252, true);
    // Detection decides for the whole file. The lone byte in entry 2 is not valid UTF-8, so entry
    // 1's UTF-8 bytes are also read in 1252, each byte becoming a character of its own.
    ASSERT_EQ(mixed.entries.size(), 2u);
    EXPECT_EQ(mixed.entries[0].Lines[0], "Caf\xC3\x83\xC2\xA9 d\xC3\x83\xC2\xA9j\xC3\x83\xC2\xA0");
    EXPECT_EQ(mixed.entries[1].Lines[0], "\xC3\xA9");
}

// Valid sequences of one to four bytes pass, and so does empty input. Over-long forms, surrogates,
// values above U+10FFFF, five-byte leads, truncation and bad continuation bytes fail.
TEST(CodePages, WellFormedUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"ASCII only", true},
        {"\xC3\xA9", true},                 // é
        {"\xE2\x82\xAC", true},             // €
        {"\xF0\x9F\x98\x80", true},         // U+1F600
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
        {"\xE9t\xE9", false},               // Windows-1252 été
        {"\x80", false},                     // stray continuation
        {"\xC3", false},                     // truncated
        {"\xE2\x82", false},                 // truncated
        {"\xC0\x80", false},                 // over-long NUL
        {"\xE0\x80\x80", false},             // over-long
        {"\xF0\x80\x80\x80", false},         // over-long
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},     // five bytes
        {"\xC3\xA9\xC3(", false},            // bad continuation
    };
    // PrintToString shows the bytes escaped when a case fails.
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(HasNonAscii("plain\ttext"));
    // 0x7F is still ASCII; 0x80 is the first byte that is not.
    EXPECT_TRUE(HasNonAscii("\x7F\x80"));
}

// ParseSrtMarkup takes all of an entry's lines at once and returns, per line, runs of text with
// style bits; neighbouring runs of one style are merged. Each of b, i and u keeps its own open
// count: after "<i>a<i>b</i>", c is still italic. A closing tag ends only its own style, and stray
// closings are ignored. Styles stay open across lines. A "<" that starts no complete tag is kept
// as text. Brace blocks with a backslash set styles and are dropped; braces without one stay as
// text.
TEST(SrtMarkup, TagsBecomeStylesAndOtherMarkupIsDropped) {
    using L = TSrtTextLine;
    constexpr uint8_t B = ts_bold, I = ts_italic, U = ts_underline;
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<L> out;
    };
    const Case cases[] = {
        {"italic", {"<i>Italic</i> cue"}, {L{{"Italic", I}, {" cue", 0}}}},
        {"nested", {"<b>bold <i>both</i> bold</b> plain"},
         {L{{"bold ", B}, {"both", B | I}, {" bold", B}, {" plain", 0}}}},
        {"any case, underline", {"<I>a</I><U>b</u>c"}, {L{{"a", I}, {"b", U}, {"c", 0}}}},
        {"crossed closing order", {"<b><i>x</b>y</i>z"}, {L{{"x", B | I}, {"y", I}, {"z", 0}}}},
        {"same tag twice", {"<i>a<i>b</i>c</i>d"}, {L{{"abc", I}, {"d", 0}}}},
        {"open to the entry's end", {"<i>one", "two", "three</i> four"},
         {L{{"one", I}}, L{{"two", I}}, L{{"three", I}, {" four", 0}}}},
        {"stray closing tags", {"</i>plain</b>"}, {L{{"plain", 0}}}},
        {"font", {"<font color=\"#ff0000\">Red</font> text"}, {L{{"Red text", 0}}}},
        {"font with face and size", {"<FONT face='Arial' size=\"4\">x</FONT>"}, {L{{"x", 0}}}},
        {"other tags", {"<s>x</s> <span class=a>y</span><br/>z"}, {L{{"x yz", 0}}}},
        {"self-closing style tag", {"<i/>x"}, {L{{"x", 0}}}},
        {"only tags", {"<i></i>", "text"}, {L{}, L{{"text", 0}}}},
        {"text, not tags", {"a < b", "x<3", "1 <2 and 3> 0", "<<i>z</i>", "<i unclosed", "< i>", "a<>b"},
         {L{{"a < b", 0}}, L{{"x<3", 0}}, L{{"1 <2 and 3> 0", 0}}, L{{"<", 0}, {"z", I}}, L{{"<i unclosed", 0}},
          L{{"< i>", 0}}, L{{"a<>b", 0}}}},
        {"a tag is not ended after another <", {"<i a<b>c"}, {L{{"<i a", 0}, {"c", B}}}},
        {"override blocks", {"{\\an8}{\\i1}up{\\i0} {\\b1\\bord2}here", "{no backslash} {\\u1}u"},
         {L{{"up", I}, {" ", 0}, {"here", B}}, L{{"{no backslash} ", B}, {"u", B | U}}}},
        {"UTF-8 around tags", {"<i>\xC3\xA9t\xC3\xA9</i> \xD0\x9F"}, {L{{"\xC3\xA9t\xC3\xA9", I}, {" \xD0\x9F", 0}}}},
    };
    // Each case compares every line's runs at once.
    for (const Case& c : cases) EXPECT_EQ(ParseSrtMarkup(c.in), c.out) << c.name;
}

// Both byte orders, each with its mark. The Cyrillic letters arrive as UTF-8 even though 1252 is
// passed in.
TEST(SrtReader, Utf16FilesAreReadAsAWhole) {
    // "1\n00:00:01,000 --> 00:00:02,000\nПри\n" in UTF-16, both byte orders, with a mark.
    const std::u16string text = u"1\r\n00:00:01,000 --> 00:00:02,000\r\n\u041f\u0440\u0438\r\n";
    for (bool little : {true, false}) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t c : text) {
            // Each UTF-16 unit is split into its low and high byte, written low-first for
            // little-endian and high-first for big-endian.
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

// Entries written without numbers: a time line, the text, a blank line.
TEST(SrtReader, EntriesWithoutNumbersAreRead) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> lines;
    };
    // In "time line as text", the second time line follows a text line with no blank line in
    // between, so it stays text and only one entry results.
    const Case cases[] = {
        {"plain",
         "00:00:01,000 --> 00:00:02,000\nOne\n\n00:00:03,000 --> 00:00:04,500\nTwo\nlines\n\n"
         "00:00:05,000 --> 00:00:06,000\nThree\n",
         {{"One"}, {"Two", "lines"}, {"Three"}}},
        {"crlf, no blank line at the end",
         "00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n00:00:03,000 --> 00:00:04,500\r\nTwo\r\nlines\r\n\r\n"
         "00:00:05,000 --> 00:00:06,000\r\nThree",
         {{"One"}, {"Two", "lines"}, {"Three"}}},
        {"numbered ones first",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n00:00:03,000 --> 00:00:04,500\nTwo\nlines\n\n"
         "00:00:05,000 --> 00:00:06,000\nThree\n\n",
         {{"One"}, {"Two", "lines"}, {"Three"}}},
        // A time line inside an entry's text (no blank line before it) stays text.
        {"time line as text",
         "00:00:01,000 --> 00:00:02,000\nOne\n00:00:03,000 --> 00:00:04,500\n",
         {{"One", "00:00:03,000 --> 00:00:04,500"}}},
    };
    for (const Case& c : cases) {
        const ReadResult r = Read(c.text);
        // Nothing is skipped here, so the count equals the entries delivered.
        EXPECT_EQ(r.count, int(c.lines.size())) << c.name;
        ASSERT_EQ(r.entries.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(r.entries[i].Lines, c.lines[i]) << c.name << " " << i;
        EXPECT_EQ(r.warnings(), 0) << c.name;
    }
    // Times from the first case: 00:00:04,500 gives 4000 + 500 = 4500 ms.
    const ReadResult r = Read(cases[0].text);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[1].StartMs, 3000);
    EXPECT_EQ(r.entries[1].EndMs, 4500);
    EXPECT_EQ(r.entries[2].StartMs, 5000);
}

// UTF-16 without a byte order mark is told by the NUL bytes of its ASCII
// characters; 8-bit and UTF-8 text never is.
TEST(SrtReader, Utf16WithoutAMarkIsToldByItsNulBytes) {
    // Built the same way as the marked UTF-16 test, but with no byte order mark.
    const std::u16string text = u"1\r\n00:00:01,000 --> 00:00:02,000\r\n\u041f\u0440\u0438 \u00e9t\u00e9\r\n";
    for (bool little : {true, false}) {
        std::string bytes;
        for (char16_t c : text) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            bytes += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        // Utf16WithoutMark gives 1200 for the little-endian bytes, 1201 for the big-endian ones,
        // and 0 when neither layout is found.
        EXPECT_EQ(Utf16WithoutMark(bytes), little ? 1200 : 1201);
        const ReadResult r = Read(bytes, 1252);
        EXPECT_EQ(r.count, 1) << little;
        ASSERT_EQ(r.entries.size(), 1u) << little;
        EXPECT_EQ(r.entries[0].StartMs, 1000);
        EXPECT_EQ(r.entries[0].EndMs, 2000);
        EXPECT_EQ(r.entries[0].Lines[0], "\xD0\x9F\xD1\x80\xD0\xB8 \xC3\xA9t\xC3\xA9") << little;
        ASSERT_FALSE(r.log.empty());
        // This message is the first one logged.
        EXPECT_EQ(r.log[0].text, "Subtitle file test.srt is UTF-16 text without a byte order mark: read as UTF-16");
    }
    // ASCII and UTF-8 text have no NUL bytes, so both give 0.
    EXPECT_EQ(Utf16WithoutMark("1\n00:00:01,000 --> 00:00:02,000\nHello\n"), 0);
    EXPECT_EQ(Utf16WithoutMark("1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n"), 0);
    // Two bytes are too few to decide, even though one of them is NUL.
    EXPECT_EQ(Utf16WithoutMark(std::string("a\0", 2)), 0); // too short to tell
}

TEST(SrtReader, BinaryGarbageAndHugeLinesGiveWhatCanBeParsed) {
    std::string garbage;
    // Fills 20000 bytes with a fixed pattern, i*7919 + i/13 kept to its low eight bits. Only a
    // non-negative count is required.
    for (int i = 0; i < 20000; ++i) garbage.push_back(char((i * 7919 + i / 13) & 0xFF));
    const ReadResult g = Read(garbage);
    EXPECT_GE(g.count, 0);

    // A 100000-character text line reaches the entry whole, with no length cap.
    const std::string huge(100000, 'x');
    const ReadResult h = Read("1\n00:00:01,000 --> 00:00:02,000\n" + huge + "\n");
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0].Lines[0].size(), huge.size());
}

// An undefined byte and a truncated UTF-8 sequence each become U+FFFD, which is the three bytes EF
// BF BD in UTF-8. An unknown code page reports !Ok() but still converts: ASCII passes through and
// the higher byte becomes U+FFFD.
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
        // Each listed code page must be available before its conversion is checked.
        ASSERT_TRUE(conv.Ok()) << c.codePage;
        EXPECT_EQ(conv.ToUtf8(c.bytes), c.utf8) << c.codePage;
    }
    TCodePageConverter unknown(99999);
    EXPECT_FALSE(unknown.Ok());
    EXPECT_EQ(unknown.ToUtf8("ab\xE9"), "ab\xEF\xBF\xBD");
}

} // namespace
} // namespace kavori
