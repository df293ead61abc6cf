#include "app/CmdLine.h"

#include "support/FileUtils.h"
#include "support/LogEvent.h"
#include "support/TextUtils.h"

namespace kavori {

namespace {

std::string trimSpaces(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerCaseLetter(a[i]) != LowerCaseLetter(b[i])) return false;
    return true;
}

} // namespace

TCmdLine::TCmdLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    parse(std::move(args));
}

TCmdLine::TCmdLine(const std::vector<std::string>& args) { parse(args); }

void TCmdLine::parse(std::vector<std::string> args) {
    items_ = std::move(args);
    // First pass: drop empty items, split name=value. The value is inserted
    // right after the name and skipped, so a value holding "=" stays whole.
    size_t i = 0;
    while (i < items_.size()) {
        std::string item = trimSpaces(items_[i]);
        if (item.empty()) {
            items_.erase(items_.begin() + std::ptrdiff_t(i));
            continue;
        }
        // Only an "=" after the first character splits: a leading "=" is the
        // option prefix.
        size_t eq = item.find('=', 1);
        if (eq != std::string::npos) {
            std::string value = item.substr(eq + 1, MaxJoinedValue);
            items_[i] = item.substr(0, eq);
            items_.insert(items_.begin() + std::ptrdiff_t(i + 1), value);
            i += 2;
        } else {
            items_[i] = item;
            ++i;
        }
    }
    // Second pass: one leading "-", "/" or "=" is removed from every item,
    // values included ("-5" becomes "5"). A leading "/" is also the root of an
    // absolute path here: it marks an option only when nothing after it looks
    // like a path ("/file", "/auto"), so "/v/a.avi" and "/a.avi" stay whole.
    for (auto& item : items_) {
        item = trimSpaces(item);
        if (item.empty()) continue;
        if (item[0] == '-' || item[0] == '=' ||
            (item[0] == '/' && item.find_first_of("/.", 1) == std::string::npos))
            item.erase(0, 1);
    }
}

int TCmdLine::indexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (sameText(items_[i], name)) return int(i);
    return -1;
}

bool TCmdLine::HasOption(const std::string& name) const { return indexOf(name) >= 0; }

std::string TCmdLine::OptionValue(const std::string& name) const {
    int i = indexOf(name);
    if (i < 0 || size_t(i) + 1 >= items_.size()) return {};
    return items_[size_t(i) + 1];
}

std::vector<std::string> CmdLinePendingFiles(
    const TCmdLine& cmdLine, const std::function<bool(const std::string&)>& fileExists,
    const std::function<bool(const std::string&, std::vector<std::string>&)>& readLines) {
    std::vector<std::string> files;
    if (cmdLine.HasOption("file")) {
        files.push_back(cmdLine.OptionValue("file"));
    } else if (cmdLine.HasOption("fl")) {
        std::vector<std::string> lines;
        bool ok = readLines ? readLines(cmdLine.OptionValue("fl"), lines)
                            : ReadListFile(cmdLine.OptionValue("fl"), lines).Ok();
        if (ok) files = std::move(lines);
    } else {
        for (const auto& item : cmdLine.Items())
            if (fileExists ? fileExists(item) : FileExists(item)) files.push_back(item);
    }
    return files;
}

TStatus ReadListFile(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::string bytes;
    if (TStatus read = ReadOrdinaryFile(path, MaxListFileBytes, bytes); !read)
        return TStatus::Failed(
            FormatOrRaw("The list file \"%s\" cannot be read: %s", Args(MessageValue(path), read.Cause())));
    lines = DecodeTextLines(bytes);
    return {};
}

bool CmdLineAutoConvert(const TCmdLine& cmdLine) {
    return cmdLine.HasOption("auto") && sameText(cmdLine.OptionValue("auto"), "TRUE");
}

} // namespace kavori
