#include "dvd/subpicture/SrtReader.h"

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
    const int64_t s = ParseSrtTime(first), e = ParseSrtTime(second);
    if ((s == 0 && first.find_first_of("123456789") != std::string_view::npos) ||
        (e == 0 && second.find_first_of("123456789") != std::string_view::npos))
        return false; // a token that is not a valid time
    start = s;
    end = e;
    return true;
}

} // namespace

int64_t ParseSrtTime(std::string_view text) {
    const std::string_view s = trim(text);
    size_t pos = 0;
    const auto h = digits(s, pos, 6);
    if (!h || pos >= s.size() || s[pos] != ':') return 0;
    ++pos;
    const auto m = digits(s, pos, 2);
    if (!m || *m >= 60) return 0;
    int64_t sec = 0, ms = 0;
    if (pos < s.size()) {
        if (s[pos] != ':') return 0;
        ++pos;
        const auto sv = digits(s, pos, 2);
        if (!sv || *sv >= 60) return 0;
        sec = *sv;
        if (pos < s.size()) {
            if (s[pos] != ',' && s[pos] != '.') return 0;
            ++pos;
            const size_t b = pos;
            const auto z = digits(s, pos, 3);
            if (!z) return 0;
            ms = *z;
            for (size_t n = pos - b; n < 3; ++n) ms *= 10; // a fraction of a second
        }
    }
    if (pos != s.size()) return 0;
    return ((*h * 60 + *m) * 60 + sec) * 1000 + ms;
}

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

int TSrtReader::Read(std::string_view bytes, const std::string& name) {
    skipCount_ = 0;
    name_ = name;
    std::optional<TCodePageConverter> utf8;
    std::string decoded; // the whole text in UTF-8, for UTF-16 files
    int wide = 0;        // 1200 little-endian, 1201 big-endian
    if (bytes.substr(0, 2) == "\xFF\xFE") wide = 1200;
    else if (bytes.substr(0, 2) == "\xFE\xFF") wide = 1201;
    else if (converter_.CodePage() == 1200 || converter_.CodePage() == 1201) wide = converter_.CodePage();
    if (wide) {
        // UTF-16 cannot be split into lines byte-wise: the whole text is converted first.
        if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") bytes.remove_prefix(2);
        decoded = TCodePageConverter(wide).ToUtf8(bytes);
        bytes = decoded;
        utf8.emplace(65001);
        if (converter_.CodePage() != wide && OnLogMessage)
            OnLogMessage(this, EVT_INFO, "Subtitle file %s starts with a UTF-16 byte order mark: read as UTF-16",
                         Args(name));
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        utf8.emplace(65001);
        if (converter_.CodePage() != 65001 && OnLogMessage)
            OnLogMessage(this, EVT_INFO, "Subtitle file %s starts with a UTF-8 byte order mark: read as UTF-8",
                         Args(name));
    }
    const TCodePageConverter& conv = utf8 ? *utf8 : converter_;

    const std::vector<std::string_view> lines = SplitLines(bytes);
    int64_t expected = 1;
    int resynced = 0;
    TSrtEntry pending;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t lineNo = i + 1;
        if (ParseSrtNumber(line) == expected) {
            finish(pending);
            pending = TSrtEntry{};
            pending.Number = int(expected);
            ++expected;
            continue;
        }
        int64_t start = 0, end = 0;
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
            pending.Lines.push_back(conv.ToUtf8(line));
            continue;
        }
        // The time line: "hh:nn:ss,zzz --> hh:nn:ss,zzz".
        if (!parseTimeLine(line, start, end)) {
            start = ParseSrtTime(substr(line, 0, 12));
            end = ParseSrtTime(substr(line, 17, 12));
        }
        pending.StartMs = start;
        pending.EndMs = end;
        if (start == 0 && end == 0 && !trim(line).empty()) warn("Subtitle file %s, line %d: not a time line, skipped", Args(name, int64_t(lineNo)));
    }
    finish(pending);
    if (skipCount_ > kMaxSkipMessages && OnLogMessage)
        OnLogMessage(this, EVT_WARNING, "Subtitle file %s: %d more problem(s) not listed",
                     Args(name, skipCount_ - kMaxSkipMessages));
    return int(expected - 1) + resynced;
}

} // namespace kavori
