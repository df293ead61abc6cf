/*
 * Implements the subtitle helpers and the owning channel list. Code page work goes through
 * TCodePageConverter. The list keeps each channel behind its own unique_ptr, so a reference from
 * Add or Items stays valid while more channels are added, until that channel is deleted or the
 * list cleared.
 */
#include "app/Stt.h"

#include <QString>

#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/Palette.h"
#include "support/Error.h"

namespace kavori {

const std::array<uint32_t, 16>& SubtitleColours() { return DefaultPalette; }

bool CodePageReadable(int codePage) { return TCodePageConverter(codePage).Ok(); }

// One converter serves every line, and the result has one line per input line, in the same order.
std::vector<std::string> CodePageLinesToUtf8(int codePage, const std::vector<std::string>& lines) {
    TCodePageConverter converter(codePage);
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) out.push_back(converter.ToUtf8(line));
    return out;
}

bool SamePathNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

TStt& TSttList::Add(const TStt& stt) {
    items_.push_back(std::make_unique<TStt>(stt));
    return *items_.back();
}

void TSttList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

TStt& TSttList::Items(int index) {
    if (index < 0 || index >= Count()) throw KavoriError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[size_t(index)];
}

// Uses the range check of the non-const overload, so it throws the same KavoriError.
const TStt& TSttList::Items(int index) const { return const_cast<TSttList*>(this)->Items(index); }

void TSttList::CopyTo(TSttList& dest) const {
    // Copying into itself returns at once; otherwise Clear would empty the source before it is
    // read.
    if (&dest == this) return;
    dest.Clear();
    for (const auto& item : items_) dest.Add(*item);
}

bool TSttList::Contains(const std::string& file) const {
    for (const auto& item : items_)
        if (SamePathNoCase(item->File, file)) return true;
    return false;
}

} // namespace kavori
