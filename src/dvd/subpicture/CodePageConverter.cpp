#include "dvd/subpicture/CodePageConverter.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace kavori {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
} // namespace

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
        if (errno == E2BIG) continue;
        // EILSEQ (a byte the code page does not define) or EINVAL (the text
        // ends inside a sequence): one replacement character, skip one byte.
        // UTF-16 moves on by one code unit so that the text stays aligned.
        const size_t skip = std::min(inLeft, size_t(codePage_ == 1200 || codePage_ == 1201 ? 2 : 1));
        out.append(kReplacement);
        in += skip;
        inLeft -= skip;
        iconv(h, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(h, nullptr, nullptr, &o, &oLeft); // flush
    out.append(buf, size_t(o - buf));
    return out;
}

} // namespace kavori
