#include "dvd/subpicture/SrtReader.h"

#include <algorithm>
#include <optional>

#include "dvd/subpicture/CodePageConverter.h"

namespace kavori {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Reads 1..maxDigits digits at `pos`.
std::optional<int64_t> digits(std::string_view s, size_t& pos, size_t maxDigits) {
    const size_t start = pos;
    int64_t v = 0;
    while (pos < s.size() && isDigit(s[pos]) && pos - start < maxDigits) v = v * 10 + (s[pos++] - '0');
    if (pos == start) return std::nullopt;
    return v;
}

std::string_view substr(std::string_view s, size_t pos, size_t n) {
    if (pos >= s.size()) return {};
    return s.substr(pos, n);
}

// "time --> time" with any blanks around the arrow; what follows the second
// time (display coordinates) is ignored.
bool parseTimeLine(std::string_view line, int64_t& start, int64_t& end) {
    auto token = [&](size_t& pos) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        const size_t b = pos;
        while (pos < line.size() && (isDigit(line[pos]) || line[pos] == ':' || line[pos] == ',' || line[pos] == '.'))
            ++pos;
        return line.substr(b, pos - b);
    };
    size_t pos = 0;
    const std::string_view first = token(pos);
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    if (substr(line, pos, 3) != "-->") return false;
    pos += 3;
    const std::string_view second = token(pos);
    if (pos < line.size() && !isBlank(line[pos])) return false;
    if (first.find(':') == std::string_view::npos || second.find(':') == std::string_view::npos) return false;
    const std::optional<int64_t> s = ParseValidSrtTime(first), e = ParseValidSrtTime(second);
    if (!s || !e) return false; // a token that is not a valid time
    start = *s;
    end = *e;
    return true;
}

// The first side of an arrow line ("a --> b") that is not a valid time, as
// written (at most 40 characters); empty when the line has no arrow or both
// sides are times. Such a line was meant as a time line, and its entry
// cannot be placed.
std::string_view invalidTimeOfArrowLine(std::string_view line) {
    const size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) return {};
    std::string_view second = trim(line.substr(arrow + 3));
    const size_t blank = second.find_first_of(" \t");
    if (blank != std::string_view::npos) second = second.substr(0, blank); // display coordinates follow
    for (std::string_view side : {trim(line.substr(0, arrow)), second})
        if (!ParseValidSrtTime(side)) return side.empty() ? std::string_view("(nothing)") : side.substr(0, 40);
    return {};
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Index of a style switch's letter ("i", "b", "u"), -1 for any other name.
int styleIndex(std::string_view name) {
    if (name.size() != 1) return -1;
    switch (lowerAscii(name[0])) {
    case 'b': return 0;
    case 'i': return 1;
    case 'u': return 2;
    default: return -1;
    }
}

// The end (one past ">") of the tag that starts at line[pos] == '<', or 0
// when the "<" there is text.
size_t tagEnd(std::string_view line, size_t pos, bool& closing, std::string_view& name) {
    size_t i = pos + 1;
    closing = i < line.size() && line[i] == '/';
    if (closing) ++i;
    if (i >= line.size() || !isAsciiLetter(line[i])) return 0;
    const size_t nameStart = i;
    while (i < line.size() && (isAsciiLetter(line[i]) || isDigit(line[i]))) ++i;
    name = line.substr(nameStart, i - nameStart);
    if (i >= line.size() || !(line[i] == '>' || line[i] == '/' || isBlank(line[i]))) return 0;
    for (; i < line.size(); ++i) {
        if (line[i] == '>') return i + 1;
        if (line[i] == '<') return 0;
    }
    return 0;
}

// Applies the \i, \b and \u switches of an override block's content.
void applyOverrides(std::string_view block, int (&depth)[3]) {
    size_t i = 0;
    while ((i = block.find('\\', i)) != std::string_view::npos) {
        const size_t nameStart = ++i;
        while (i < block.size() && isAsciiLetter(block[i])) ++i;
        const int style = styleIndex(block.substr(nameStart, i - nameStart));
        const size_t valueStart = i;
        while (i < block.size() && isDigit(block[i])) ++i;
        if (style < 0 || i == valueStart) continue;
        const bool on = block.substr(valueStart, i - valueStart).find_first_not_of('0') != std::string_view::npos;
        if (!on) depth[style] = 0;
        else if (depth[style] == 0) depth[style] = 1;
    }
}

} // namespace

std::vector<TSrtTextLine> ParseSrtMarkup(const std::vector<std::string>& lines) {
    static constexpr uint8_t kStyleBits[3] = {ts_bold, ts_italic, ts_underline};
    int depth[3] = {0, 0, 0}; // open <b>, <i>, <u> tags
    std::vector<TSrtTextLine> result;
    result.reserve(lines.size());
    for (const std::string& text : lines) {
        const std::string_view line = text;
        TSrtTextLine& out = result.emplace_back();
        auto append = [&](std::string_view piece) {
            if (piece.empty()) return;
            uint8_t style = 0;
            for (int k = 0; k < 3; ++k)
                if (depth[k] > 0) style |= kStyleBits[k];
            if (out.empty() || out.back().Style != style) out.push_back(TSrtTextRun{std::string(), style});
            out.back().Text.append(piece);
        };
        size_t textStart = 0;
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            size_t end = 0;
            if (c == '<') {
                bool closing = false;
                std::string_view name;
                end = tagEnd(line, i, closing, name);
                if (end) {
                    append(line.substr(textStart, i - textStart));
                    const int style = styleIndex(name);
                    const bool selfClosing = line[end - 2] == '/';
                    if (style >= 0 && closing) {
                        if (depth[style] > 0) --depth[style];
                    } else if (style >= 0 && !selfClosing) {
                        ++depth[style];
                    }
                }
            } else if (c == '{' && i + 1 < line.size() && line[i + 1] == '\\') {
                const size_t close = line.find('}', i);
                if (close != std::string_view::npos) {
                    append(line.substr(textStart, i - textStart));
                    applyOverrides(line.substr(i + 1, close - i - 1), depth);
                    end = close + 1;
                }
            }
            if (end) {
                i = textStart = end;
            } else {
                ++i;
            }
        }
        append(line.substr(textStart));
    }
    return result;
}

std::optional<int64_t> ParseValidSrtTime(std::string_view text) {
    const std::string_view s = trim(text);
    size_t pos = 0;
    const auto h = digits(s, pos, 6);
    if (!h || pos >= s.size() || s[pos] != ':') return std::nullopt;
    ++pos;
    const auto m = digits(s, pos, 2);
    if (!m || *m >= 60) return std::nullopt;
    int64_t sec = 0, ms = 0;
    if (pos < s.size()) {
        if (s[pos] != ':') return std::nullopt;
        ++pos;
        const auto sv = digits(s, pos, 2);
        if (!sv || *sv >= 60) return std::nullopt;
        sec = *sv;
        if (pos < s.size()) {
            if (s[pos] != ',' && s[pos] != '.') return std::nullopt;
            ++pos;
            const size_t b = pos;
            const auto z = digits(s, pos, 3);
            if (!z) return std::nullopt;
            ms = *z;
            for (size_t n = pos - b; n < 3; ++n) ms *= 10; // a fraction of a second
        }
    }
    if (pos != s.size()) return std::nullopt;
    return ((*h * 60 + *m) * 60 + sec) * 1000 + ms;
}

int64_t ParseSrtTime(std::string_view text) { return ParseValidSrtTime(text).value_or(0); }

int64_t ParseSrtNumber(std::string_view text) {
    const std::string_view s = trim(text);
    size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
    const auto v = digits(s, pos, 9);
    if (!v || pos != s.size()) return 0;
    return negative ? -*v : *v;
}

std::vector<std::string_view> SplitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

int Utf16WithoutMark(std::string_view bytes) {
    // Text in an 8-bit code page or UTF-8 has no NUL bytes; UTF-16 text that
    // is mostly ASCII (digits, arrows and blanks of the time lines) has a NUL
    // in every other byte: the high bytes, odd places for little-endian, even
    // places for big-endian.
    const size_t pairs = std::min<size_t>(bytes.size() / 2, 4096);
    if (pairs < 4) return 0;
    size_t oddNul = 0, evenNul = 0;
    for (size_t i = 0; i < pairs; ++i) {
        const bool even = bytes[2 * i] == '\0', odd = bytes[2 * i + 1] == '\0';
        if (odd && !even) ++oddNul;
        if (even && !odd) ++evenNul;
    }
    if (oddNul * 3 >= pairs && evenNul * 20 <= oddNul) return 1200;
    if (evenNul * 3 >= pairs && oddNul * 20 <= evenNul) return 1201;
    return 0;
}

void TSrtReader::warn(const std::string& format, const TLogArgs& args) {
    ++skipCount_;
    if (skipCount_ > kMaxSkipMessages) return;
    if (OnLogMessage) OnLogMessage(this, EVT_WARNING, format, args);
}

void TSrtReader::finish(TSrtEntry& entry) {
    if (!entry.Lines.empty() && trim(entry.Lines.back()).empty()) entry.Lines.pop_back();
    if (entry.Lines.empty()) return;
    if (entry.EndMs <= entry.StartMs) {
        warn("Subtitle file %s: entry %d skipped, its end time is not after its start time",
             Args(name_, entry.Number));
        return;
    }
    if (onEntry_) onEntry_(entry);
}

void TSrtReader::TDecodingTally::Add(std::string_view bytes, std::string_view utf8) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (isAsciiLetter(c)) ++AsciiLetters;
        else if (b >= 0xC0) ++HighLetters;
    }
    for (size_t p = 0; (p = utf8.find("\xEF\xBF\xBD", p)) != std::string_view::npos; p += 3) ++Replaced;
}

void TSrtReader::reportDecoding(const TCodePageConverter& conv, const TDecodingTally& tally) {
    if (!OnLogMessage) return;
    const int cp = conv.CodePage();
    if (tally.Replaced > 0)
        OnLogMessage(this, EVT_WARNING,
                     "Subtitle file %s does not decode cleanly in code page %d: %d character(s) are shown as "
                     "\"\xEF\xBF\xBD\"; choose the file's code page in the subtitle style",
                     Args(name_, cp, tally.Replaced));
    // In the Latin code pages bytes from 0xC0 up are accented letters, which
    // stand among plain ones in real text. Words made of them alone are text
    // of another script (Cyrillic, Greek) read in the wrong code page.
    const bool latin = cp == 1250 || cp == 1252 || cp == 1254 || cp == 1257 || (cp >= 28591 && cp <= 28594);
    if (tally.Replaced == 0 && latin && tally.HighLetters >= 20 && tally.HighLetters > tally.AsciiLetters)
        OnLogMessage(this, EVT_WARNING,
                     "Subtitle file %s does not look like text in code page %d: most of its letters are accented; "
                     "if it shows wrong, choose the file's code page in the subtitle style (Cyrillic: 1251, Greek: 1253)",
                     Args(name_, cp));
}

void TSrtReader::info(const std::string& format) {
    if (OnLogMessage) OnLogMessage(this, EVT_INFO, format, Args(name_));
}

const TCodePageConverter& TSrtReader::decodeText(std::string_view& bytes, std::string& decoded,
                                                 std::optional<TCodePageConverter>& utf8) {
    const bool markLe = bytes.substr(0, 2) == "\xFF\xFE", markBe = bytes.substr(0, 2) == "\xFE\xFF";
    const int own = converter_.CodePage();
    int wide = markLe ? 1200 : markBe ? 1201 : own == 1200 || own == 1201 ? own : 0; // little / big-endian
    if (wide) {
        if (markLe || markBe) bytes.remove_prefix(2);
        if (own != wide) info("Subtitle file %s starts with a UTF-16 byte order mark: read as UTF-16");
    } else if ((wide = Utf16WithoutMark(bytes)) != 0) {
        info("Subtitle file %s is UTF-16 text without a byte order mark: read as UTF-16");
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        utf8.emplace(65001);
        if (own != 65001) info("Subtitle file %s starts with a UTF-8 byte order mark: read as UTF-8");
    } else if (DetectUtf8 && own != 65001 && HasNonAscii(bytes) && IsValidUtf8(bytes)) {
        utf8.emplace(65001);
        info("Subtitle file %s is UTF-8 text: read as UTF-8");
    }
    if (wide) {
        // UTF-16 cannot be split into lines byte-wise: the whole text is converted first.
        decoded = TCodePageConverter(wide).ToUtf8(bytes);
        bytes = decoded;
        utf8.emplace(65001);
    }
    return utf8 ? *utf8 : converter_;
}

int TSrtReader::Read(std::string_view bytes, const std::string& name) {
    skipCount_ = 0;
    name_ = name;
    std::optional<TCodePageConverter> utf8;
    std::string decoded; // the whole text in UTF-8, for UTF-16 files
    const TCodePageConverter& conv = decodeText(bytes, decoded, utf8);
    codePageRead_ = conv.CodePage();

    const std::vector<std::string_view> lines = SplitLines(bytes);
    TDecodingTally tally;
    int64_t expected = 1;
    int resynced = 0;
    int unnumbered = 0; // entries opened by their time line alone
    TSrtEntry pending;
    bool skipping = false; // the pending entry's time line was no valid time: its text is dropped
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t lineNo = i + 1;
        if (ParseSrtNumber(line) == expected) {
            if (!skipping) finish(pending);
            skipping = false;
            pending = TSrtEntry{};
            pending.Number = int(expected);
            ++expected;
            continue;
        }
        int64_t start = 0, end = 0;
        if (skipping) {
            // Its text goes with it, up to the next entry: its number (above),
            // or a valid time line after a blank line or a number.
            const std::string_view previous = trim(lines[i - 1]);
            if ((previous.empty() || ParseSrtNumber(previous) > 0) && parseTimeLine(line, start, end)) {
                skipping = false;
                pending = TSrtEntry{};
                pending.Number = int(ParseSrtNumber(previous));
                pending.StartMs = start;
                pending.EndMs = end;
                ++(pending.Number > 0 ? resynced : unnumbered);
            }
            continue;
        }
        if (pending.StartMs != 0 || pending.EndMs != 0) {
            // An entry number out of order followed by its time line: close the
            // pending entry there instead of taking both lines as its text.
            if (!pending.Lines.empty() && parseTimeLine(line, start, end)) {
                const int64_t number = ParseSrtNumber(pending.Lines.back());
                if (number > 0) {
                    pending.Lines.pop_back();
                    finish(pending);
                    warn("Subtitle file %s, line %d: entry number %d out of order (expected %d)",
                         Args(name, int64_t(lineNo) - 1, number, expected));
                    pending = TSrtEntry{};
                    pending.Number = int(number);
                    pending.StartMs = start;
                    pending.EndMs = end;
                    ++resynced;
                    continue;
                }
            }
            // Entries without numbers: a time line after a blank line opens
            // the next entry.
            if (!pending.Lines.empty() && trim(pending.Lines.back()).empty() && parseTimeLine(line, start, end)) {
                finish(pending);
                pending = TSrtEntry{};
                pending.StartMs = start;
                pending.EndMs = end;
                ++unnumbered;
                continue;
            }
            pending.Lines.push_back(conv.ToUtf8(line));
            tally.Add(line, pending.Lines.back());
            continue;
        }
        // The time line: "hh:nn:ss,zzz --> hh:nn:ss,zzz".
        if (!parseTimeLine(line, start, end)) {
            // A time line whose times cannot be read ("00:61:00,000",
            // "00:00:0x,000") places its entry nowhere: skipped, not shown at 0.
            if (const std::string_view bad = invalidTimeOfArrowLine(line); !bad.empty()) {
                warn("Subtitle file %s, line %d: \"%s\" is not a valid time, entry skipped",
                     Args(name, int64_t(lineNo), std::string(bad)));
                skipping = true;
                continue;
            }
            start = ParseSrtTime(substr(line, 0, 12));
            end = ParseSrtTime(substr(line, 17, 12));
        }
        pending.StartMs = start;
        pending.EndMs = end;
        if (start == 0 && end == 0 && !trim(line).empty()) warn("Subtitle file %s, line %d: not a time line, skipped", Args(name, int64_t(lineNo)));
        else if (pending.Number == 0 && (start != 0 || end != 0)) ++unnumbered; // no number before it
    }
    if (!skipping) finish(pending);
    reportDecoding(conv, tally);
    if (skipCount_ > kMaxSkipMessages && OnLogMessage)
        OnLogMessage(this, EVT_WARNING, "Subtitle file %s: %d more problem(s) not listed",
                     Args(name, skipCount_ - kMaxSkipMessages));
    return int(expected - 1) + resynced + unnumbered;
}

} // namespace kavori
