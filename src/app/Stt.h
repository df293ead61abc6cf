#pragma once
// A subtitle channel of a segment (an SRT file with its language and style)
// and the owning list of a segment's channels.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavori {

// The 16 colours a subtitle may take: the disc's subpicture palette, each
// 0xAARRGGBB.
const std::array<uint32_t, 16>& SubtitleColours();
// True when texts of Windows code page `codePage` can be read here.
bool CodePageReadable(int codePage);
// The lines of a text in code page `codePage`, as UTF-8 (what cannot be read
// becomes U+FFFD).
std::vector<std::string> CodePageLinesToUtf8(int codePage, const std::vector<std::string>& lines);

struct TStt {
    std::string File;       // full path of the subtitle file
    std::string Language;   // two-letter code
    std::string FontName;
    int32_t FontSize = 18;  // points
    uint8_t Style = 0;      // bit 0 bold, bit 1 italic
    int32_t Colour = 0xFFFFFF;  // 0x00BBGGRR
    int32_t CodePage = 1252;    // 8-bit code page of the file's text
};

class TSttList {
public:
    TSttList() = default;
    TSttList(const TSttList& other) { other.CopyTo(*this); }
    TSttList& operator=(const TSttList& other) {
        if (this != &other) other.CopyTo(*this);
        return *this;
    }

    TStt& Add(const TStt& stt);
    void Delete(int index);  // out of range: nothing happens
    TStt& Items(int index);  // throws KavoriError when out of range
    const TStt& Items(int index) const;
    int Count() const { return int(items_.size()); }
    void Clear() { items_.clear(); }
    // Replaces the content of `dest` by copies of every channel.
    void CopyTo(TSttList& dest) const;
    // True when a channel has this file path (compared without regard to case).
    bool Contains(const std::string& file) const;

private:
    std::vector<std::unique_ptr<TStt>> items_;
};

// Paths compared without regard to case (Unicode case folding).
bool SamePathNoCase(const std::string& a, const std::string& b);

} // namespace kavori
