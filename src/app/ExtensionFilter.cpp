/*
 * Keeps a list of groups and a list of entries, where each entry refers to its group by index.
 * From them it renders the "|"-separated filter text of an open dialog, and QtFilterText turns
 * that text into the ";;"-joined form a Qt dialog takes. A group must be added before the entries
 * that name its index, because an index out of range is stored as -1. Extensions are compared
 * without regard to ASCII case throughout. The two make functions fill the main window's fixed
 * filters, and the text functions render them with their constants.
 */
#include "app/ExtensionFilter.h"

#include <algorithm>
#include <cctype>

namespace kavori {

namespace {

std::string UpperAscii(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values, such as UTF-8 bytes.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Sorts patterns and lines without regard to case.
bool LessNoCase(const std::string& a, const std::string& b) { return UpperAscii(a) < UpperAscii(b); }

std::string Join(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// Compares position by position: "?" matches any one character and "*" matches whatever remains,
// even nothing. For example, "mp?" matches "MP4", but "mpg" against "mpeg" fails at the third
// character.
bool ExtensionMatches(const std::string& pattern, const std::string& ext) {
    std::string p = UpperAscii(pattern), e = UpperAscii(ext);
    size_t i = 0;
    for (; i < p.size(); ++i) {
        if (p[i] == '*') return true;
        if (i >= e.size()) return false;
        if (p[i] != '?' && p[i] != e[i]) return false;
    }
    // Reached when the pattern holds no "*": the lengths must then be equal, so "mp" does not
    // match "mp4".
    return i == e.size();
}

std::string Translated(const TTranslateFn& translate, const std::string& text) {
    return translate ? translate(text) : text;
}

} // namespace

int TExtensionFilter::AddGroup(const std::string& name, int key) {
    groups_.push_back(TExtensiongroup{name, key, 0});
    return int(groups_.size()) - 1;
}

int TExtensionFilter::AddEntry(const std::string& extension, const std::string& description, bool replace,
                               int group, uint32_t mask) {
    // An index outside the groups becomes -1, so the entry is counted in no group.
    if (group < -1 || group >= int(groups_.size())) group = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        TExtensionEntry& e = entries_[i];
        // "AVI" finds an existing "avi" entry.
        if (UpperAscii(e.Extension) != UpperAscii(extension)) continue;
        if (replace) {
            // The old group loses one and the new group gains one, so each Count stays equal to
            // the number of entries pointing at that group.
            if (e.Group >= 0) --groups_[size_t(e.Group)].Count;
            e.Description = description;
            e.Group = group;
            e.Mask = mask;
            if (group >= 0) ++groups_[size_t(group)].Count;
        }
        // Without replace, the existing entry is left untouched, its index is returned, and no
        // second entry is added.
        return int(i);
    }
    entries_.push_back(TExtensionEntry{extension, description, mask, group});
    if (group >= 0) ++groups_[size_t(group)].Count;
    return int(entries_.size()) - 1;
}

std::string TExtensionFilter::BuildFilter(uint32_t mask, int sortMode, int key, uint32_t flags) const {
    if (mask == 0) mask = 15;
    const bool sortPatterns = sortMode == EF_SORT_ALL || sortMode == EF_SORT_PATTERNS;
    const bool sortLines = sortMode == EF_SORT_ALL || sortMode == EF_SORT_LINES;
    // An entry takes part when its mask is 0 or shares at least one bit with the requested mask.
    auto takesPart = [&](const TExtensionEntry& e) { return e.Mask == 0 || (e.Mask & mask) != 0; };
    auto pattern = [](const TExtensionEntry& e) { return "*." + e.Extension; };

    struct Line {
        std::string description;
        std::string pattern;
    };
    std::vector<Line> lines;
    std::vector<std::string> all;

    // Grouped mode gives one line per group, described by the group's name, with its entries'
    // patterns joined by "; ". A group with no entry taking part gets no line.
    if (flags & EF_GROUPED) {
        for (size_t g = 0; g < groups_.size(); ++g) {
            // A nonzero key keeps only the groups with that key and, through the key == 0 test
            // below, leaves out the ungrouped entries as well.
            if (key != 0 && groups_[g].Key != key) continue;
            std::vector<std::string> exts;
            for (const TExtensionEntry& e : entries_)
                if (e.Group == int(g) && takesPart(e)) exts.push_back(pattern(e));
            if (exts.empty()) continue;
            if (sortPatterns) std::stable_sort(exts.begin(), exts.end(), LessNoCase);
            lines.push_back(Line{groups_[g].Name, Join(exts, "; ")});
            all.insert(all.end(), exts.begin(), exts.end());
        }
        if (key == 0) {
            for (const TExtensionEntry& e : entries_) {
                if (e.Group >= 0 || !takesPart(e)) continue;
                // Ungrouped entries keep a line of their own; an empty description of "srt"
                // becomes "srt files".
                std::string description = e.Description.empty() ? e.Extension + " files" : e.Description;
                lines.push_back(Line{description, pattern(e)});
                all.push_back(pattern(e));
            }
        }
    } else {
        for (const TExtensionEntry& e : entries_) {
            if (!takesPart(e)) continue;
            std::string description = e.Description;
            // The description falls back first to the entry's own text, then to its group's name,
            // then to "<extension> files".
            if (description.empty())
                description = e.Group >= 0 ? groups_[size_t(e.Group)].Name : e.Extension + " files";
            lines.push_back(Line{description, pattern(e)});
            all.push_back(pattern(e));
        }
    }
    // A stable sort keeps lines with equal descriptions, such as entries that fall back to one
    // group name, in insertion order.
    if (sortLines)
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Line& a, const Line& b) { return LessNoCase(a.description, b.description); });

    std::string text;
    // Gathers the patterns of every line below it. It is sorted only when patterns are sorted, and
    // it is left out when no entry takes part.
    if ((flags & EF_ALLSUPPORTED) && !all.empty()) {
        if (sortPatterns) std::stable_sort(all.begin(), all.end(), LessNoCase);
        text += AllSupportedCaption + "|" + Join(all, "; ") + "|";
    }
    for (const Line& line : lines) {
        text += line.description;
        if (flags & EF_PATTERNS) text += " (" + line.pattern + ")";
        // Each pair ends with "|": a "Matroska" line with EF_PATTERNS adds "Matroska
        // (*.mkv)|*.mkv|".
        text += "|" + line.pattern + "|";
    }
    if (flags & EF_ANYFILE) text += AnyFileCaption + " (*.*)|*.*|";
    // Drops the single trailing "|" so that no empty last field remains; when no line was produced
    // the result is "".
    if (!text.empty() && text.back() == '|') text.pop_back();
    return text;
}

bool TExtensionFilter::Matches(const std::string& fileName) const {
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = fileName.substr(dot + 1);
    for (const TExtensionEntry& e : entries_)
        if (ExtensionMatches(e.Extension, ext)) return true;
    return false;
}

std::string QtFilterText(const std::string& filterText) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" test lets an empty final field, after a trailing "|" or in an empty string, still
    // become a part.
    while (start <= filterText.size()) {
        size_t bar = filterText.find('|', start);
        if (bar == std::string::npos) bar = filterText.size();
        parts.push_back(filterText.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> lines;
    // Parts are read as description and pattern pairs; an odd part at the end has no partner and
    // is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        const std::string& patterns = parts[i + 1];
        const std::string suffix = " (" + patterns + ")";
        // Strips the " (patterns)" suffix that EF_PATTERNS adds, so the patterns are not shown
        // twice: "Any file (*.*)" with "*.*" becomes "Any file (*)".
        if (description.size() >= suffix.size() &&
            description.compare(description.size() - suffix.size(), suffix.size(), suffix) == 0)
            description.erase(description.size() - suffix.size());
        std::vector<std::string> qtPatterns;
        size_t p = 0;
        while (p < patterns.size()) {
            size_t semi = patterns.find(';', p);
            if (semi == std::string::npos) semi = patterns.size();
            std::string one = patterns.substr(p, semi - p);
            // Blanks around each pattern are trimmed, so "*.avi; *.mkv" gives "*.avi *.mkv".
            one.erase(0, one.find_first_not_of(' '));
            while (!one.empty() && one.back() == ' ') one.pop_back();
            if (one == "*.*") one = "*";
            if (!one.empty()) qtPatterns.push_back(one);
            p = semi + 1;
        }
        lines.push_back(description + " (" + Join(qtPatterns, " ") + ")");
    }
    return Join(lines, ";;");
}

TExtensionFilter MakeVideoFilter(const TTranslateFn& translate) {
    struct Row {
        const char* group;
        std::vector<const char*> extensions;
        const char* description;
    };
    static const Row kRows[] = {
        {"Audio Video Interleave files", {"avi"}, "Windows AVI"},
        {"DVB (Sat) packetized MPEG", {"ps"}, "DVB MPEG PS"},
        {"DVB (Sat) packetized MPEG", {"ts"}, "DVB MPEG TS"},
        {"DVD Packetized MPEG", {"vob"}, "DVD VOB"},
        {"Matroska", {"mkv"}, "Matroska"},
        {"Raw MPEG", {"mpeg", "mpg"}, "MPEG"},
        {"Quicktime", {"mov", "mp4", "m4a", "3gp"}, "Quicktime"},
        {"Windows Media", {"wmv"}, "Windows Media Video"},
        {"Xvid", {"xvid", "Divx"}, "Xvid"},
    };
    TExtensionFilter filter;
    filter.AllSupportedCaption = Translated(translate, "All supported files");
    filter.AnyFileCaption = Translated(translate, "Any file");
    int group = -1;
    std::string lastGroup;
    for (const Row& row : kRows) {
        // A new group starts only when the name differs from the previous row's group, so the two
        // consecutive DVB rows share one group.
        if (row.group != lastGroup) {
            group = filter.AddGroup(Translated(translate, row.group), 0);
            lastGroup = row.group;
        }
        // Each extension of a row gets the row's description; because replace is true, an
        // extension listed again later would take the later row's group and description.
        for (const char* ext : row.extensions)
            filter.AddEntry(ext, Translated(translate, row.description), true, group, VideoFilterMask);
    }
    return filter;
}

TExtensionFilter MakeSubtitleFilter(const TTranslateFn& translate) {
    TExtensionFilter filter;
    filter.AllSupportedCaption = Translated(translate, "All supported files");
    filter.AnyFileCaption = Translated(translate, "Any file");
    int group = filter.AddGroup(Translated(translate, "Text-based subtitles"), 0);
    filter.AddEntry("srt", Translated(translate, "SubRip"), true, group, SubtitleFilterMask);
    return filter;
}

std::string VideoFilterText(const TExtensionFilter& videoFilter) {
    return videoFilter.BuildFilter(VideoFilterMask, VideoFilterSort, 0, VideoFilterFlags);
}

std::string SubtitleFilterText(const TExtensionFilter& subtitleFilter) {
    return subtitleFilter.BuildFilter(SubtitleFilterMask, SubtitleFilterSort, 0, SubtitleFilterFlags);
}

} // namespace kavori
