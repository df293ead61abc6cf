#pragma once
// Groups of file extensions with descriptions: builds the filter text of an
// open dialog ("Description|*.a; *.b|...") and tells whether a file name has
// one of the extensions.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavori {

struct TExtensiongroup {
    std::string Name;
    int Key = 0;
    int Count = 0;  // number of entries of the group
};

struct TExtensionEntry {
    std::string Extension;    // without the dot; "?" and "*" are wildcards
    std::string Description;  // may be empty
    uint32_t Mask = 0;        // 0: takes part in every text
    int Group = -1;           // index into the groups, -1 for none
};

// Flags of BuildFilter.
enum : uint32_t {
    EF_ALLSUPPORTED = 1,  // first line: every extension of the text
    EF_ANYFILE = 2,       // last line: "*.*"
    EF_GROUPED = 4,       // one line per group instead of one per entry
    EF_PATTERNS = 8,      // descriptions followed by " (" + patterns + ")"
};

// Sort modes of BuildFilter: 0 none, 1 lines and patterns, 2 lines only,
// 3 patterns only.
enum : int { EF_SORT_NONE = 0, EF_SORT_ALL = 1, EF_SORT_LINES = 2, EF_SORT_PATTERNS = 3 };

class TExtensionFilter {
public:
    std::string AllSupportedCaption = "All supported files";
    std::string AnyFileCaption = "Any files";

    // Adds a group; returns its index.
    int AddGroup(const std::string& name, int key);
    // Adds an entry. When the extension (compared without regard to case) is
    // already there, `replace` overwrites that entry's description, group and
    // mask, otherwise the old entry stays as it is. Returns the entry's index.
    int AddEntry(const std::string& extension, const std::string& description, bool replace, int group,
                 uint32_t mask);

    // The dialog filter text: pairs of description and patterns, all joined
    // by "|". mask 0 means 15; key 0 means every group.
    std::string BuildFilter(uint32_t mask, int sortMode, int key, uint32_t flags) const;
    // True when the text after the last "." of fileName matches an entry's
    // extension (upper-cased; "?" matches one character, "*" the rest).
    bool Matches(const std::string& fileName) const;

    const std::vector<TExtensiongroup>& Groups() const { return groups_; }
    const std::vector<TExtensionEntry>& Entries() const { return entries_; }

private:
    std::vector<TExtensiongroup> groups_;
    std::vector<TExtensionEntry> entries_;
};

// The filter text as a Qt file dialog takes it: lines joined by ";;", each
// "Description (*.a *.b)". The "(patterns)" suffix of a description is
// replaced; "*.*" becomes "*" (names without a dot are files too).
std::string QtFilterText(const std::string& filterText);

using TTranslateFn = std::function<std::string(const std::string&)>;

// The two filters of the main window and their build parameters; captions,
// group names and descriptions pass through `translate` (identity when empty).
TExtensionFilter MakeVideoFilter(const TTranslateFn& translate = {});
TExtensionFilter MakeSubtitleFilter(const TTranslateFn& translate = {});
constexpr uint32_t VideoFilterMask = 6, VideoFilterFlags = 15;
constexpr int VideoFilterSort = EF_SORT_ALL;
constexpr uint32_t SubtitleFilterMask = 8, SubtitleFilterFlags = 11;
constexpr int SubtitleFilterSort = EF_SORT_ALL;
// BuildFilter of each with its parameters.
std::string VideoFilterText(const TExtensionFilter& videoFilter);
std::string SubtitleFilterText(const TExtensionFilter& subtitleFilter);

} // namespace kavori
