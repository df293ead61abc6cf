/*
 * Turns a tab-separated text file into a map from English texts to translations, and uses that map
 * to fill a template's pack entries. ReadTranslationTable unescapes both sides of each line into
 * the table. LookUpTranslation tries a text as it is and then without its mnemonic markers.
 * TranslateEntries applies that lookup to each caption, hint and item line, tagging what it
 * changed and collecting what it could not find.
 */
#include "support/LanguageRecordTable.h"

#include <fstream>
#include <set>

namespace kavori {

namespace {

// A backslash before t, n, r or another backslash becomes that character. Before anything else
// both characters are kept, so "\x" stays "\x", and a backslash at the very end is kept as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        if (n == 't') out += '\t';
        else if (n == 'n') out += '\n';
        else if (n == 'r') out += '\r';
        else if (n == '\\') out += '\\';
        else {
            out += '\\';
            out += n;
        }
    }
    return out;
}

// "&&" becomes a single "&" and any other "&" is dropped: "&Save && Exit" gives "Save & Exit".
std::string withoutMnemonics(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (s[i] != '&') {
            out += s[i];
        }
    }
    return out;
}

constexpr uint32_t kTranslated = packtag::Translated;

} // namespace

bool ReadTranslationTable(const std::string& path, TTranslationTable& table, std::string* problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (problem) *problem = "Cannot open file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Lines are counted from 1 before any are skipped, so `problem` points at the file's own
        // line; the CR of a CR LF ending is dropped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            if (problem) *problem = path + ":" + std::to_string(number) + ": no tab between the texts";
            return false;
        }
        // Only the first tab splits, so a translation may hold further tabs. A repeated English
        // text replaces the earlier one, and entries add to what `table` already holds. A line
        // without a tab stops the read, and the lines before it stay added.
        table[unescape(line.substr(0, tab))] = unescape(line.substr(tab + 1));
    }
    return true;
}

bool LookUpTranslation(const TTranslationTable& table, const std::string& english, std::string& translation) {
    auto it = table.find(english);
    if (it == table.end()) it = table.find(withoutMnemonics(english));
    if (it == table.end()) return false;
    translation = it->second;
    return true;
}

std::vector<std::string> TranslateEntries(std::vector<TPackEntry>& entries, const TTranslationTable& table,
                                          bool identity) {
    std::vector<std::string> missing;
    std::set<std::string> seen;
    auto miss = [&](const std::string& text) {
        // `seen` keeps each missing text once, in the order first met.
        if (seen.insert(text).second) missing.push_back(text);
    };
    auto one = [&](TPackValue& v) {
        // Values with tag 0 or empty text are left as they are and never counted as missing.
        if (v.Tag == 0 || v.Text.empty()) return;
        std::string t;
        if (identity) {
            // OR-ing in the bit keeps the other tag bits: the template hint tag 18 becomes 50,
            // still asking for hints.
            v.Tag |= kTranslated;
        } else if (LookUpTranslation(table, v.Text, t)) {
            v.Text = t;
            v.Tag |= kTranslated;
        } else {
            miss(v.Text);
        }
    };
    for (TPackEntry& e : entries) {
        one(e.Caption);
        one(e.Hint);
        // Items are translated line by line. The tag gets the translated bit when at least one
        // line was found, and lines without a translation keep their English.
        if (e.Items.Tag == 0) continue;
        if (identity) {
            e.Items.Tag |= kTranslated;
            continue;
        }
        std::vector<std::string> lines = SplitPackLines(e.Items.Text);
        bool any = false;
        for (std::string& line : lines) {
            std::string t;
            if (LookUpTranslation(table, line, t)) {
                line = t;
                any = true;
            } else {
                miss(line);
            }
        }
        if (any) {
            e.Items.Text = JoinPackLines(lines);
            e.Items.Tag |= kTranslated;
        }
    }
    return missing;
}

} // namespace kavori
