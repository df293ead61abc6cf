#pragma once
// Conversion of 8-bit text in a Windows code page to UTF-8 (through iconv).
#include <string>
#include <string_view>

namespace kavori {

class TCodePageConverter {
public:
    // Opens a converter for Windows code page `codePage` (1252, 1251, 932,
    // 65001 for UTF-8, ...). Use Ok() to learn whether iconv knows it.
    explicit TCodePageConverter(int codePage);
    ~TCodePageConverter();
    TCodePageConverter(const TCodePageConverter&) = delete;
    TCodePageConverter& operator=(const TCodePageConverter&) = delete;

    bool Ok() const { return handle_ != nullptr; }
    int CodePage() const { return codePage_; }

    // Converts bytes to UTF-8. Bytes that the code page does not define, and
    // incomplete sequences, become U+FFFD. Without a converter the bytes are
    // returned with everything outside ASCII replaced by U+FFFD.
    std::string ToUtf8(std::string_view bytes) const;

    // The iconv name of a Windows code page ("CP1252", "UTF-8", "ISO-8859-5", ...).
    static std::string IconvName(int codePage);

private:
    int codePage_;
    void* handle_ = nullptr; // iconv_t
};

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no
// truncated, over-long or surrogate sequences, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// True when a byte is outside 7-bit ASCII.
bool HasNonAscii(std::string_view bytes);

} // namespace kavori
