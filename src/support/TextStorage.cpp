/*
 * Keeps each designed text both as a current line and as a fixed key. A map from each case-folded
 * key to its first position lets Translate find the current line for an English text after
 * ReplaceLines has swapped the lines.
 */
#include "support/TextStorage.h"

#include "support/FileUtils.h"

namespace kavori {

std::string FoldCase(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = LowerCaseLetter(c);
    return out;
}

TTextStorage::TTextStorage(std::vector<std::string> items) {
    for (const std::string& text : items) Add(text);
}

int TTextStorage::Add(const std::string& text) {
    int position = int(items_.size());
    items_.push_back(text);
    keys_.push_back(text);
    // emplace leaves an existing entry alone, so a duplicate text still maps to the position it
    // first got.
    index_.emplace(FoldCase(text), position);
    return position;
}

void TTextStorage::ReplaceLines(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size() && i < items_.size(); ++i) items_[i] = lines[i];
}

int TTextStorage::IndexOfKey(const std::string& text) const {
    auto it = index_.find(FoldCase(text));
    return it == index_.end() ? -1 : it->second;
}

std::string TTextStorage::Translate(const std::string& text) const {
    int i = IndexOfKey(text);
    return i < 0 ? text : items_[size_t(i)];
}

} // namespace kavori
