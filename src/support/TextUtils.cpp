/*
 * Formats byte counts with units, encodes one code point as UTF-8, and cuts long texts on a
 * character boundary; MessageValue builds on Utf8Prefix so that quoted values stay short.
 */
#include "support/TextUtils.h"

#include <cstdio>
#include <string>

namespace kavori {

std::string SizeText(uint64_t bytes) {
    char buf[64];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%-4llu %s", static_cast<unsigned long long>(bytes), "b.");
        return buf;
    }
    static const char* const kUnits[] = {"Kb.", "Mb.", "Gb.", "Tb."};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Example: 1536 bytes gives 1.5, already below 1024, so "1.5 Kb."; unit stops at 3, so counts
    // of 1024 Tb. and more stay in Tb.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // From 999.5 on, %.3g would round to "1e+03", so such values are printed as a whole number,
    // cut by the cast (1000.7 gives 1000).
    if (value < 999.5) std::snprintf(buf, sizeof buf, "%.3g %s", value, kUnits[unit]);
    else std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(value), kUnits[unit]);
    return buf;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string MessageValue(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    return Utf8Prefix(text, maxBytes) + "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
}

} // namespace kavori
