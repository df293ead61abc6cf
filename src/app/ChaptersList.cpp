/*
 * Keeps chapter positions in a vector of doubles with checked indexes: reading or replacing a bad
 * index throws KavoriError, while Insert appends at the end and Delete ignores it.
 */
#include "app/ChaptersList.h"

#include <algorithm>
#include <string>

#include "support/Error.h"

namespace kavori {

double TChaptersList::Items(int index) const {
    if (index < 0 || index >= Count()) throw KavoriError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[size_t(index)];
}

void TChaptersList::Replace(int index, double position) {
    if (index < 0 || index >= Count()) throw KavoriError("List index out of bounds (" + std::to_string(index) + ")");
    if (items_[size_t(index)] != position) items_[size_t(index)] = position;
}

void TChaptersList::Insert(int index, double position) {
    if (index < 0 || index > Count()) index = Count();
    items_.insert(items_.begin() + index, position);
}

void TChaptersList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

// A linear search with exact equality, so a stored 0.3 is not found by asking for 0.1 + 0.2.
int TChaptersList::IndexOf(double position) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == position) return int(i);
    return -1;
}

// Sorts ascending; stable_sort keeps equal positions in the order they had.
void TChaptersList::Sort() { std::stable_sort(items_.begin(), items_.end()); }

} // namespace kavori
