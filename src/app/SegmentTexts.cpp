/*
 * Builds the texts of a segment's tree: one level-0 node for the file, four level-1 groups (audio,
 * subtitles, chapters, source details) and the level-2 entries under each. Translatable templates
 * go through the optional translate function and are then filled by FormatOrRaw. NearestFraction
 * gives the aspect-ratio fraction for the details, and ReadableCodecTags shortens unreadable codec
 * tags in the audio entries and detail lines.
 */
#include "app/SegmentTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/KavoriSettings.h"  // SpanText
#include "support/LogEvent.h"

namespace kavori {

namespace {
// With no translate function the English text is used as it is, so every text works without
// translation.
std::string Tr(const TTranslateFn& tr, const std::string& text) { return tr ? tr(text) : text; }
} // namespace

void NearestFraction(double value, int max, int& num, int& den) {
    num = 0;
    den = 1;
    // A non-finite value or a non-positive max leaves the result at 0/1.
    if (!std::isfinite(value) || max <= 0) return;
    bool negative = value < 0;
    double x = std::fabs(value);
    // Convergents h/k of the continued fraction; keep the last one within max,
    // then try the best semi-convergent below the next one.
    long long h0 = 0, k0 = 1, h1 = 1, k1 = 0;
    double rest = x;
    for (int i = 0; i < 64; ++i) {
        double a = std::floor(rest);
        // A partial quotient this large would overflow the products below, so the convergent
        // reached so far is kept.
        if (a > 1e12) break;
        long long ai = (long long)a;
        long long h2 = ai * h1 + h0, k2 = ai * k1 + k0;
        // For 16:9 held as a float, the convergents run 1/1, 2/1, 7/4, 16/9; the next one passes
        // 100, and the semi-convergent 87/49 lies farther off, so 16/9 stays.
        if (h2 > max || k2 > max) {
            // t is the largest multiplier that keeps both numerator and denominator within max;
            // when h1 is 0 (a value below 1), only the denominator bounds it.
            long long t = h1 ? (max - h0) / h1 : ai;
            if (k1) t = std::min(t, (max - k0) / k1);
            if (t > 0) {
                long long hs = t * h1 + h0, ks = t * k1 + k0;
                if (std::fabs(double(hs) / double(ks) - x) < std::fabs(double(h1) / double(k1) - x)) {
                    h1 = hs;
                    k1 = ks;
                }
            }
            break;
        }
        h0 = h1;
        k0 = k1;
        h1 = h2;
        k1 = k2;
        double frac = rest - a;
        if (frac < 1e-12) break;
        rest = 1.0 / frac;
    }
    // Reached only when the first quotient exceeds 1e12. A smaller value above max, for example
    // 150 with max 100, ends as 100/1 through the semi-convergent branch.
    if (k1 == 0) {  // value beyond max
        num = max;
        den = 1;
    } else {
        num = int(h1);
        den = int(k1);
    }
    // The sign goes on the numerator only; the denominator stays positive.
    if (negative) num = -num;
}

std::string FileTitle(const std::string& path) {
    // Only '/' separates folders, and only the last dot is cut: "a/b.c.mkv" gives "b.c".
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string SegmentNodeText(const TSegmentData& seg, const TTranslateFn& tr) {
    // Duration is in days, and the added 30 seconds rounds to the nearest minute: 0.0625 days is
    // 5400 s, (5400 + 30) / 60 = 90.5, shown as 90. Anything under half a minute still shows 1.
    long long minutes = (long long)std::trunc((seg.Duration * 86400.0 + 30.0) / 60.0);
    if (minutes < 1) minutes = 1;
    return FormatOrRaw(Tr(tr, "%s - (~ %d min.)"), Args(FileTitle(seg.File), minutes));
}

std::string AudioGroupText(const TSegmentData& seg, const TTranslateFn& tr) {
    int n = seg.AudioStreamCount();
    // Zero and one stream both take the singular word.
    return FormatOrRaw(Tr(tr, "Audio (%d %s)"), Args(n, Tr(tr, n <= 1 ? "stream" : "streams")));
}

std::string SubtitlesGroupText(const TSegmentData& seg, const TTranslateFn& tr) {
    return FormatOrRaw(Tr(tr, "Subtitles (%d streams)"), Args(seg.Subtitles.Count()));
}

std::string ChaptersGroupText(const TSegmentData& seg, const TTranslateFn& tr) {
    return FormatOrRaw(Tr(tr, "Chapters (%d)"), Args(seg.Chapters.Count()));
}

std::string SourceDetailsGroupText(const TTranslateFn& tr) { return Tr(tr, "Source Details"); }

std::string ReadableCodecTags(const std::string& description) {
    // FFmpeg writes a tag as its four bytes, "[n]" for a byte that is no
    // printable character, then " / 0x" and the tag's number.
    static const std::string kSeparator = " / 0x";
    std::string out = description;
    // Each separator is examined once; the search resumes after it, or at the cut when a tag was
    // shortened.
    size_t at = out.find(kSeparator);
    while (at != std::string::npos) {
        size_t start = at;
        bool numeric = false;
        int bytes = 0;
        // Walks back over the four tag bytes, with a bracketed "[n]" counting as one byte: in
        // "U[0][0][0] / 0x0055" the three brackets and the 'U' make four.
        while (bytes < 4 && start > 0) {
            if (out[start - 1] == ']') {
                const size_t open = out.rfind('[', start - 1);
                if (open == std::string::npos) break;
                start = open;
                numeric = true;
            } else {
                --start;
            }
            ++bytes;
        }
        // A tag is shortened only when all four bytes were found and at least one was bracketed,
        // so a tag of four readable characters stays whole.
        if (bytes == 4 && numeric) {
            // The cut ends three characters into the separator, just past " / ", so "0x" and its
            // digits remain.
            out.erase(start, at + 3 - start);  // keeps "0x..."
            at = out.find(kSeparator, start);
        } else {
            at = out.find(kSeparator, at + kSeparator.size());
        }
    }
    return out;
}

std::string AudioEntryText(const TSegmentData& seg, int k) {
    int index = seg.AudioStreamIndex(k);
    // A k beyond the audio streams gives an empty text.
    if (index < 0) return {};
    std::string description = ReadableCodecTags(seg.Streams[size_t(index)].Description);
    static const std::string kPrefix = "Audio: ";
    if (description.compare(0, kPrefix.size(), kPrefix) == 0) description.erase(0, kPrefix.size());
    // The description is capped at 255 bytes.
    if (description.size() > 255) description.resize(255);
    // A stream without a language code shows an empty language before the dash.
    std::string language = size_t(index) < seg.Languages.size() ? seg.Languages[size_t(index)] : std::string();
    return FormatOrRaw("%s - %s", Args(language, description));
}

std::string SubtitleEntryText(const TStt& stt) { return FormatOrRaw("%s - %s", Args(stt.Language, FileTitle(stt.File))); }

std::string ChapterEntryText(int index, double position) {
    // Chapters are shown numbered from 1.
    return FormatOrRaw("#%d - %s", Args(index + 1, SpanText(position)));
}

std::vector<std::string> DetailTexts(const TSegmentData& seg, const TTranslateFn& tr) {
    std::vector<std::string> lines;
    lines.push_back(FormatOrRaw(Tr(tr, "Input file type: %s"), Args(seg.FileType)));
    lines.push_back(FormatOrRaw(Tr(tr, "Duration: %s"), Args(SpanText(seg.Duration, true))));
    int num = 0, den = 1;
    // The fraction for a 1.7778 ratio comes out as 16:9, with both terms at most 100.
    NearestFraction(seg.AspectRatio, 100, num, den);
    lines.push_back(FormatOrRaw(Tr(tr, "Aspect ratio: %1.4f (%d:%d)"), Args(double(seg.AspectRatio), num, den)));
    lines.push_back(FormatOrRaw(Tr(tr, "Automatic size: %s"),
                                Args(Tr(tr, seg.AspectRatio > 1.5f ? "WideScreen (16:9)" : "FullScreen (4:3)"))));
    lines.push_back(FormatOrRaw(Tr(tr, "Stream count: %d"), Args(seg.Streams.size())));
    for (size_t i = 0; i < seg.Streams.size(); ++i)
        lines.push_back(FormatOrRaw("#%d - %s", Args(i + 1, ReadableCodecTags(seg.Streams[i].Description))));
    return lines;
}

std::vector<TTreeNodeText> SegmentTreeTexts(const TSegmentData& seg, const TTranslateFn& tr) {
    std::vector<TTreeNodeText> nodes;
    // Only the segment node carries a hint, the input file's path.
    nodes.push_back({0, SegmentNodeText(seg, tr), seg.File});
    nodes.push_back({1, AudioGroupText(seg, tr), {}});
    // Audio entries follow the audio order of AudioStreamIndex, so entry k names the k-th stream
    // with sound.
    for (int k = 0; k < seg.AudioStreamCount(); ++k) nodes.push_back({2, AudioEntryText(seg, k), {}});
    nodes.push_back({1, SubtitlesGroupText(seg, tr), {}});
    for (int i = 0; i < seg.Subtitles.Count(); ++i) nodes.push_back({2, SubtitleEntryText(seg.Subtitles.Items(i)), {}});
    nodes.push_back({1, ChaptersGroupText(seg, tr), {}});
    for (int i = 0; i < seg.Chapters.Count(); ++i) nodes.push_back({2, ChapterEntryText(i, seg.Chapters.Items(i)), {}});
    nodes.push_back({1, SourceDetailsGroupText(tr), {}});
    for (const std::string& line : DetailTexts(seg, tr)) nodes.push_back({2, line, {}});
    return nodes;
}

} // namespace kavori
