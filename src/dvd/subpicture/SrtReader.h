#pragma once
// Reading SRT subtitle files: numbered entries, a time line
// "hh:nn:ss,zzz --> hh:nn:ss,zzz" and text lines in an 8-bit code page or
// UTF-8, with the style tags <i>, <b> and <u>.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/LogEvent.h"

namespace kavori {

class TCodePageConverter;

// One finished entry: times in milliseconds, text lines in UTF-8.
struct TSrtEntry {
    int Number = 0;      // the entry number that opened it (0 before the first one)
    int64_t StartMs = 0;
    int64_t EndMs = 0;
    std::vector<std::string> Lines;
};

// Parses "hh:nn:ss,zzz" (blanks around it allowed; "." accepted for ","; the
// seconds and milliseconds parts may be left out). Returns milliseconds, or 0
// for text that is not a valid time (minutes or seconds of 60 and more, more
// than 999 milliseconds, other characters).
int64_t ParseSrtTime(std::string_view text);
// The same, with no value for text that is not a valid time (where
// ParseSrtTime gives 0).
std::optional<int64_t> ParseValidSrtTime(std::string_view text);

// Parses a line as a decimal integer (blanks around it allowed); 0 when it is not one.
int64_t ParseSrtNumber(std::string_view text);

// Splits bytes into lines at CR LF, LF or CR.
std::vector<std::string_view> SplitLines(std::string_view bytes);

// 1200 (little-endian) or 1201 (big-endian) when bytes without a byte order
// mark are UTF-16 text, told by the NUL bytes of its ASCII characters; 0 otherwise.
int Utf16WithoutMark(std::string_view bytes);

// Styles that SRT markup gives to text, added to those of the font (the same
// bits as a subtitle channel's style, plus underline).
enum TTextStyle : uint8_t { ts_bold = 1, ts_italic = 2, ts_underline = 4 };

// A piece of a text line in one style (UTF-8).
struct TSrtTextRun {
    std::string Text;
    uint8_t Style = 0; // TTextStyle bits
    bool operator==(const TSrtTextRun&) const = default;
};
using TSrtTextLine = std::vector<TSrtTextRun>;

// Reads the markup of one entry's lines (UTF-8). <i>, <b>, <u> and their
// closing tags, in any case, style the text they enclose; they may nest, and
// a style still open at the end of a line goes on in the next one until the
// entry ends. Every other tag (<font color="...">, <s>, ...) is dropped, and
// so are override blocks such as {\an8}, whose \i, \b and \u switches (1 on,
// 0 off) are honoured. A "<" that does not open a tag ("a < b", "<3") stays
// text: a tag is "<" or "</", a letter, letters or digits, then ">" or a blank
// or "/" and the rest up to the next ">" on the line, without another "<".
// Runs are never empty; neighbouring runs differ in style; a line without
// text is an empty vector.
std::vector<TSrtTextLine> ParseSrtMarkup(const std::vector<std::string>& lines);

class TSrtReader {
public:
    // Entries are handed to `onEntry` as they are finished. Text lines are
    // converted with `converter`; a UTF-8 byte order mark at the start of the
    // file makes the file read as UTF-8 whatever the converter, a UTF-16 one (or
    // the code pages 1200/1201) as UTF-16, converted as a whole before reading;
    // so is UTF-16 text without a mark (see Utf16WithoutMark).
    // With DetectUtf8 set, a file without a mark that is well-formed UTF-8 and
    // holds bytes outside ASCII is read as UTF-8 too (text in an 8-bit code
    // page is practically never well-formed UTF-8).
    using TEntryHandler = std::function<void(TSrtEntry& entry)>;

    TSrtReader(const TCodePageConverter& converter, TEntryHandler onEntry)
        : converter_(converter), onEntry_(std::move(onEntry)) {}

    // Reads the whole text. `name` is used in messages. Returns the number of
    // entries recognised.
    int Read(std::string_view bytes, const std::string& name);

    TLogMessageEvent OnLogMessage;
    bool DetectUtf8 = false;

    // The code page the last Read took the text lines in: the converter's,
    // or 65001 when the file was found to be UTF-8 or UTF-16.
    int CodePageRead() const { return codePageRead_; }

    static constexpr int kMaxSkipMessages = 10; // per file, then one summary line

private:
    // Prepares the text for reading line by line: UTF-16 converted whole into
    // `decoded` (and `bytes` pointed at it), a UTF-8 mark dropped, each choice
    // said in the log. Returns the converter of its lines: the reader's own,
    // or UTF-8 (made in `utf8`).
    const TCodePageConverter& decodeText(std::string_view& bytes, std::string& decoded,
                                         std::optional<TCodePageConverter>& utf8);
    // What the text lines of a file hold, to tell whether its code page fits.
    struct TDecodingTally {
        int AsciiLetters = 0;
        int HighLetters = 0; // bytes 0xC0 and up: letters in the Latin code pages
        int Replaced = 0;    // U+FFFD in the converted text: bytes the code page does not define
        void Add(std::string_view bytes, std::string_view utf8);
    };
    // Warns (once) when the text does not decode cleanly in `conv`'s code page.
    void reportDecoding(const TCodePageConverter& conv, const TDecodingTally& tally);
    void info(const std::string& format);  // `format` with the file name
    void finish(TSrtEntry& entry);
    void warn(const std::string& format, const TLogArgs& args); // at most kMaxSkipMessages per file

    const TCodePageConverter& converter_;
    TEntryHandler onEntry_;
    int skipCount_ = 0;
    int codePageRead_ = 0;
    std::string name_;
};

} // namespace kavori
