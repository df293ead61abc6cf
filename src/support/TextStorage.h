#pragma once
// A window's table of run-time texts (messages, status texts, formats). The
// texts are written in English; a copy of them is kept as the keys. A language
// pack replaces the lines by position; the keys never change, so the English
// text always finds the current line. Used on the thread that owns the window.
#include <string>
#include <unordered_map>
#include <vector>

namespace kavori {

class TTextStorage {
public:
    TTextStorage() = default;
    // The designed texts: they become the lines and the keys.
    explicit TTextStorage(std::vector<std::string> items);

    // Adds a designed text (line and key); returns its position. A text that
    // is already a key keeps its first position.
    int Add(const std::string& text);

    const std::vector<std::string>& Items() const { return items_; }
    const std::vector<std::string>& Keys() const { return keys_; }
    int Count() const { return int(items_.size()); }

    // Replaces the lines by position; lines beyond the existing entries are
    // ignored.
    void ReplaceLines(const std::vector<std::string>& lines);
    // Puts the designed texts back.
    void RestoreDesign() { items_ = keys_; }

    // Position of a key, compared without regard to case; -1 when absent.
    int IndexOfKey(const std::string& text) const;
    // The current line at the key's position; the text itself when it is not
    // a key.
    std::string Translate(const std::string& text) const;

private:
    std::vector<std::string> items_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, int> index_; // folded key -> first position
};

// ASCII letters folded to lower case; other bytes (UTF-8 included) unchanged.
std::string FoldCase(const std::string& text);

} // namespace kavori
