/*
 * Builds, once, the list of code pages offered for subtitle files, from a fixed table of Windows
 * code page numbers with descriptive names. Only entries for which CodePageReadable returns true
 * are kept, in table order. CodePageText finds the display text for a number in that list.
 */
#include "ui/SetSttFontCodePages.h"

#include "app/Stt.h"

namespace kavori {

namespace {

struct TKnownCodePage {
    int CodePage;
    const char* Name;
};

// Windows code pages with their descriptive names.
const TKnownCodePage kKnown[] = {
    {437, "437   (OEM - United States)"},
    {737, "737   (OEM - Greek 437G)"},
    {775, "775   (OEM - Baltic)"},
    {850, "850   (OEM - Multilingual Latin I)"},
    {852, "852   (OEM - Latin II)"},
    {855, "855   (OEM - Cyrillic)"},
    {857, "857   (OEM - Turkish)"},
    {860, "860   (OEM - Portuguese)"},
    {861, "861   (OEM - Icelandic)"},
    {862, "862   (OEM - Hebrew)"},
    {863, "863   (OEM - Canadian French)"},
    {864, "864   (OEM - Arabic)"},
    {865, "865   (OEM - Nordic)"},
    {866, "866   (OEM - Russian)"},
    {869, "869   (OEM - Modern Greek)"},
    {874, "874   (ANSI/OEM - Thai)"},
    {932, "932   (ANSI/OEM - Japanese Shift-JIS)"},
    {936, "936   (ANSI/OEM - Simplified Chinese GBK)"},
    {949, "949   (ANSI/OEM - Korean)"},
    {950, "950   (ANSI/OEM - Traditional Chinese Big5)"},
    {1250, "1250  (ANSI - Central Europe)"},
    {1251, "1251  (ANSI - Cyrillic)"},
    {1252, "1252  (ANSI - Latin I)"},
    {1253, "1253  (ANSI - Greek)"},
    {1254, "1254  (ANSI - Turkish)"},
    {1255, "1255  (ANSI - Hebrew)"},
    {1256, "1256  (ANSI - Arabic)"},
    {1257, "1257  (ANSI - Baltic)"},
    {1258, "1258  (ANSI/OEM - Viet Nam)"},
    {20866, "20866 (Russian - KOI8)"},
    {21866, "21866 (Ukrainian - KOI8-U)"},
    {28591, "28591 (ISO 8859-1 Latin I)"},
    {28592, "28592 (ISO 8859-2 Central Europe)"},
    {28595, "28595 (ISO 8859-5 Cyrillic)"},
    {28597, "28597 (ISO 8859-7 Greek)"},
    {28599, "28599 (ISO 8859-9 Latin 5)"},
    {28605, "28605 (ISO 8859-15 Latin 9)"},
    {65001, "65001 (UTF-8)"},
};

// The name without its leading number and the blanks around it.
QString entryText(const char* name) {
    // Drops the leading digits, then trims the blanks: "1252  (ANSI - Latin I)" gives "(ANSI -
    // Latin I)".
    QString text = QString::fromLatin1(name);
    int i = 0;
    while (i < text.size() && text[i].isDigit()) ++i;
    return text.mid(i).trimmed();
}

} // namespace

const std::vector<TCodePageEntry>& CodePageList() {
    // A function-local static, built on the first call only. Every later call returns the same
    // vector, so CodePageReadable runs once per table entry.
    static const std::vector<TCodePageEntry> list = [] {
        std::vector<TCodePageEntry> out;
        for (const TKnownCodePage& cp : kKnown)
            if (CodePageReadable(cp.CodePage)) out.push_back({cp.CodePage, entryText(cp.Name)});
        return out;
    }();
    return list;
}

QString CodePageText(int codePage) {
    // A linear search over the filtered list. Code pages that were filtered out give an empty
    // string, like unknown ones.
    for (const TCodePageEntry& e : CodePageList())
        if (e.CodePage == codePage) return e.Text;
    return {};
}

} // namespace kavori
