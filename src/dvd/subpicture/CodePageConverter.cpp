/*
 * Converts text in a numbered code page to UTF-8 through iconv, and checks text for valid UTF-8 or
 * for bytes above ASCII. The constructor maps the number to an iconv name once. If that conversion
 * cannot be opened, ToUtf8 keeps ASCII bytes and replaces each other byte with U+FFFD. Undecodable
 * input never stops a conversion: each bad spot yields one replacement character.
 */
#include "dvd/subpicture/CodePageConverter.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace kavori {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
} // namespace

// Known numbers get fixed names, and 28591..28606 become ISO-8859-1..16, so 28605 gives
// ISO-8859-15. Any other number becomes CP plus the number, so 1252 gives CP1252.
std::string TCodePageConverter::IconvName(int codePage) {
    switch (codePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    case 20932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 936: return "CP936";
    default: break;
    }
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// A number of zero or below, or a name iconv cannot open, leaves handle_ null, and ToUtf8 then
// uses the ASCII fallback.
TCodePageConverter::TCodePageConverter(int codePage) : codePage_(codePage) {
    if (codePage <= 0) return;
    iconv_t h = iconv_open("UTF-8", IconvName(codePage).c_str());
    if (h != iconv_t(-1)) handle_ = h;
}

TCodePageConverter::~TCodePageConverter() {
    if (handle_) iconv_close(iconv_t(handle_));
}

std::string TCodePageConverter::ToUtf8(std::string_view bytes) const {
    std::string out;
    if (!handle_) {
        out.reserve(bytes.size());
        for (unsigned char c : bytes) {
            if (c < 0x80) out.push_back(char(c));
            else out.append(kReplacement);
        }
        return out;
    }
    iconv_t h = iconv_t(handle_);
    // Every call reuses the same handle, so any shift state left by earlier text is cleared first.
    iconv(h, nullptr, nullptr, nullptr, nullptr); // reset the shift state
    out.reserve(bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(h, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (r != size_t(-1)) continue;
        // E2BIG only means buf is full. Its bytes were already appended, so conversion resumes
        // where iconv stopped.
        if (errno == E2BIG) continue;
        // EILSEQ (a byte the code page does not define) or EINVAL (the text
        // ends inside a sequence): one replacement character, skip one byte.
        // UTF-16 moves on by one code unit so that the text stays aligned.
        const size_t skip = std::min(inLeft, size_t(codePage_ == 1200 || codePage_ == 1201 ? 2 : 1));
        out.append(kReplacement);
        in += skip;
        inLeft -= skip;
        // After the skip the state is reset, so the next byte is decoded from the initial shift
        // state.
        iconv(h, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    // Null input makes iconv write any closing shift sequence of a stateful encoding.
    iconv(h, nullptr, nullptr, &o, &oLeft); // flush
    out.append(buf, size_t(o - buf));
    return out;
}

// Example: E0 80 80 fails, because after E0 the second byte must lie in A0..BF. A lead byte with
// too few bytes after it also fails, and the empty string is valid.
bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;  // over-long
            if (c == 0xED) high = 0x9F; // UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;  // over-long
            if (c == 0xF4) high = 0x8F; // above U+10FFFF
        } else {
            return false; // continuation byte, C0, C1 or F5..FF
        }
        if (n - i < length) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += length;
    }
    return true;
}

// Returns false for the empty string.
bool HasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace kavori
