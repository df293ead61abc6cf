// kavori-completion: makes the bash completion of kavori-cli from its template.
//
//   kavori-completion TEMPLATE OUTPUT
//
// Fills in what the program itself knows, so that the completion never
// drifts from it:
//   @KAVORI_SETTING_NAMES@   the stored names of the settings, one per line
//   @KAVORI_SETTING_VALUES@  case arms giving the value names of the
//                            enumerations, sets and Booleans
//   @KAVORI_VIDEO_PATTERNS@  case patterns of the video file extensions of
//                            the Add dialog's filter, in lower case
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/ExtensionFilter.h"
#include "app/KavoriSettings.h"

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void ReplaceAll(std::string& text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavori-completion TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kavori-completion: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();

    std::string names, values;
    for (const kavori::TSettingInfo& info : kavori::TKavoriSettings::Infos()) {
        names += info.Name + "\n";
        std::string list;
        if (info.Kind == kavori::TSettingKind::sk_boolean) list = "True False";
        for (const std::string& v : info.Values) list += (list.empty() ? "" : " ") + v;
        if (!list.empty()) values += "        " + info.Name + ") values=\"" + list + "\" ;;\n";
    }
    std::string patterns;
    for (const kavori::TExtensionEntry& e : kavori::MakeVideoFilter().Entries())
        patterns += (patterns.empty() ? "" : "|") + std::string("*.") + Lower(e.Extension);

    ReplaceAll(text, "@KAVORI_SETTING_NAMES@\n", names);
    ReplaceAll(text, "@KAVORI_SETTING_VALUES@\n", values);
    ReplaceAll(text, "@KAVORI_VIDEO_PATTERNS@", patterns);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "kavori-completion: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
