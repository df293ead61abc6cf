/*
 * Maps between row numbers of a fixed language table and the table's two-letter codes, display
 * names, Windows identifiers and container language tags. Every lookup is a linear scan over
 * kRows. A miss gives row 0, "Unspecified", so callers always get a usable index. A locale is
 * turned into a row in three steps: TableCodeOf gives a two-letter code, LanguageRowByCode gives
 * the row, and that row gives the identifier. A tag first loses its region, then a three-letter
 * code goes through a sorted alias list to its two-letter code.
 */
#include "app/LanguageTable.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>

namespace kavori {

namespace {

// The row number is the position in this array, so inserting a row shifts every later row. A name
// may appear on two rows ("he"/"iw", "id"/"in", "yi"/"ji"), and FirstRowOfLanguage returns the
// earlier one. Rows without an identifier carry NoLocaleLcid. The array size is fixed at
// LanguageCount: extra initializers fail to compile, and missing ones leave trailing rows with
// null Code and Name pointers.
const std::array<TLanguageRow, LanguageCount> kRows = {{
    {0, "", "Unspecified"},
    {1, "aa", "Afar"},
    {1, "ab", "Abkhazian"},
    {0x436, "af", "Afrikaans"},
    {1, "am", "Amharic"},
    {0x401, "ar", "Arabic"},
    {1, "as", "Assamese"},
    {1, "ay", "Aymara"},
    {0x42C, "az", "Azerbaijani"},
    {1, "ba", "Bashkir"},
    {0x423, "be", "Byelorussian"},
    {0x402, "bg", "Bulgarian"},
    {1, "bh", "Bihari"},
    {1, "bi", "Bislama"},
    {0x445, "bn", "Bengali; Bangla"},
    {1, "bo", "Tibetan"},
    {1, "br", "Breton"},
    {0x403, "ca", "Català"},
    {1, "co", "Corsican"},
    {0x405, "cs", "Czech(Ceske)"},
    {0x452, "cy", "Welsh"},
    {0x406, "da", "Dansk"},
    {0x407, "de", "Deutsch"},
    {1, "dz", "Bhutani"},
    {0x408, "el", "Greek"},
    {0x409, "en", "English"},
    {1, "eo", "Esperanto"},
    {0xC0A, "es", "Español"},
    {0x425, "et", "Estonian"},
    {0x42D, "eu", "Basque"},
    {0x429, "fa", "Persian"},
    {0x40B, "fi", "Suomi"},
    {1, "fj", "Fiji"},
    {0x438, "fo", "Faroese"},
    {0x40C, "fr", "Français"},
    {1, "fy", "Frisian"},
    {1, "ga", "Irish"},
    {0x43C, "gd", "Scots Gaelic"},
    {0x456, "gl", "Galician"},
    {1, "gn", "Guarani"},
    {0x447, "gu", "Gujarati"},
    {1, "ha", "Hausa"},
    {0x40D, "he", "Hebrew"},
    {0x439, "hi", "Hindi"},
    {0x41A, "hr", "Hrvatski"},
    {0x40E, "hu", "Magyar"},
    {0x42B, "hy", "Armenian"},
    {1, "ia", "Interlingua"},
    {0x421, "id", "Indonesian"},
    {1, "ie", "Interlingue"},
    {1, "ik", "Inupiak"},
    {1, "in", "Indonesian"},
    {0x40F, "is", "Islenska"},
    {0x410, "it", "Italiano"},
    {1, "iu", "Inuktitut"},
    {1, "iw", "Hebrew"},
    {0x411, "ja", "Japanese"},
    {1, "ji", "Yiddish"},
    {1, "jv", "Javanese"},
    {1, "jw", "Javanese"},
    {0x437, "ka", "Georgian"},
    {0x43F, "kk", "Kazakh"},
    {1, "kl", "Greenlandic"},
    {1, "km", "Cambodian"},
    {0x44B, "kn", "Kannada"},
    {0x412, "ko", "Korean"},
    {1, "ks", "Kashmiri"},
    {1, "ku", "Kurdish"},
    {0x440, "ky", "Kirghiz"},
    {1, "la", "Latin"},
    {1, "ln", "Lingala"},
    {1, "lo", "Laothian"},
    {0x427, "lt", "Lithuanian"},
    {0x426, "lv", "Latvian, Lettish"},
    {1, "mg", "Malagasy"},
    {0x481, "mi", "Maori"},
    {0x42F, "mk", "Macedonian"},
    {0x44C, "ml", "Malayalam"},
    {0x450, "mn", "Mongolian"},
    {1, "mo", "Moldavian"},
    {0x44E, "mr", "Marathi"},
    {0x43E, "ms", "Malay"},
    {0x43A, "mt", "Maltese"},
    {1, "my", "Burmese"},
    {1, "na", "Nauru"},
    {0x461, "ne", "Nepali"},
    {0x413, "nl", "Nederlands"},
    {0x414, "no", "Norsk"},
    {1, "oc", "Occitan"},
    {1, "om", "(Afan) Oromo"},
    {0x448, "or", "Oriya"},
    {0x446, "pa", "Punjabi"},
    {0x415, "pl", "Polish"},
    {1, "ps", "Pashto, Pushto"},
    {0x816, "pt", "Portugues"},
    {0x46B, "qu", "Quechua"},
    {0x417, "rm", "Rhaeto-Romance"},
    {1, "rn", "Kirundi"},
    {0x418, "ro", "Romanian"},
    {0x419, "ru", "Russian"},
    {1, "rw", "Kinyarwanda"},
    {0x44F, "sa", "Sanskrit"},
    {1, "sd", "Sindhi"},
    {1, "sg", "Sangho"},
    {1, "sh", "Serbo-Croatian"},
    {1, "si", "Sinhalese"},
    {0x41B, "sk", "Slovak"},
    {0x424, "sl", "Slovenian"},
    {1, "sm", "Samoan"},
    {1, "sn", "Shona"},
    {1, "so", "Somali"},
    {0x41C, "sq", "Albanian"},
    {0xC1A, "sr", "Serbian"},
    {1, "ss", "Siswati"},
    {1, "st", "Sesotho"},
    {1, "su", "Sundanese"},
    {0x41D, "sv", "Svenska"},
    {0x441, "sw", "Swahili"},
    {0x449, "ta", "Tamil"},
    {0x44A, "te", "Telugu"},
    {1, "tg", "Tajik"},
    {0x41E, "th", "Thai"},
    {1, "ti", "Tigrinya"},
    {1, "tk", "Turkmen"},
    {1, "tl", "Tagalog"},
    {0x432, "tn", "Setswana"},
    {1, "to", "Tonga"},
    {0x41F, "tr", "Turkish"},
    {1, "ts", "Tsonga"},
    {0x444, "tt", "Tatar"},
    {1, "tw", "Twi"},
    {1, "ug", "Uighur"},
    {0x422, "uk", "Ukrainian"},
    {0x420, "ur", "Urdu"},
    {0x443, "uz", "Uzbek"},
    {0x42A, "vi", "Vietnamese"},
    {1, "vo", "Volapuk"},
    {1, "wo", "Wolof"},
    {0x434, "xh", "Xhosa"},
    {0x43D, "yi", "Yiddish"},
    {1, "yo", "Yoruba"},
    {1, "za", "Zhuang"},
    {0x804, "zh", "Chinese"},
}};

// Each byte goes through unsigned char before tolower, so bytes 128..255 of multi-byte UTF-8 text
// are passed as 128..255 rather than as negative values.
std::string LowerAscii(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Two-letter code of a locale's language as used by the table ("nb" and "nn"
// are the two written forms of Norwegian, row "no"). The C (POSIX) locale is
// the system's untranslated one, English: its defaults are English ones.
std::string TableCodeOf(const QLocale& locale) {
    // The C locale comes back with QLocale::C as its language, which is not a table language; it
    // is answered with "en" here.
    if (locale.language() == QLocale::C) return "en";
    // An empty code finds no row, so LcidForLocale returns 0 for such a locale.
    if (locale.language() == QLocale::AnyLanguage) return {};
    // The ISO 639-1 form is empty for a language without a two-letter code; that case also ends at
    // row 0.
    std::string code = LowerAscii(QLocale::languageToCode(locale.language(), QLocale::ISO639Part1).toStdString());
    // Bokmal and Nynorsk share the single "no" row.
    if (code == "nb" || code == "nn") code = "no";
    return code;
}

} // namespace

// Out-of-range input is clamped rather than rejected, so the returned reference always points into
// kRows. For example, -1 or 143 both give the "Unspecified" row.
const TLanguageRow& LanguageRow(int row) {
    if (row < 0 || row >= LanguageCount) row = 0;
    return kRows[size_t(row)];
}

// Both functions copy the row's text into a std::string; row 0 gives an empty code.
std::string LanguageCode(int row) { return LanguageRow(row).Code; }
std::string LanguageName(int row) { return LanguageRow(row).Name; }

// Scans only the rows before `row` and compares names as text. For example, the "iw" row finds the
// earlier "he" row named "Hebrew" and returns its index. A row with a unique name returns itself,
// and an out-of-range row gives 0.
int FirstRowOfLanguage(int row) {
    if (row < 0 || row >= LanguageCount) return 0;
    const std::string name = LanguageName(row);
    for (int i = 0; i < row; ++i)
        if (name == LanguageRow(i).Name) return i;
    return row;
}

// The search starts at row 1 so that the empty code of row 0 is never matched. The comparison is
// on the whole string, so "eng" or "en-US" find nothing here; LanguageRowByTag handles those.
int LanguageRowByCode(const std::string& code) {
    if (code.empty()) return 0;
    std::string lower = LowerAscii(code);
    for (int i = 1; i < LanguageCount; ++i)
        if (lower == kRows[size_t(i)].Code) return i;
    return 0;
}

// Without the early return, identifier 1 would match the first placeholder row, "aa". Row 0 has
// identifier 0, so lcid 0 also gives row 0.
int LanguageRowByLcid(uint32_t lcid) {
    if (lcid == NoLocaleLcid) return 0;  // the placeholder stands for "no locale"
    for (int i = 0; i < LanguageCount; ++i)
        if (kRows[size_t(i)].Lcid == lcid) return i;
    return 0;
}

// Only the language is used. A language whose row holds the placeholder, such as "aa" (row 1,
// identifier 1), therefore gives 0, the same result as an unknown language.
uint32_t LcidForLocale(const QLocale& locale) {
    int row = LanguageRowByCode(TableCodeOf(locale));
    if (row == 0) return 0;
    uint32_t lcid = kRows[size_t(row)].Lcid;
    return lcid == NoLocaleLcid ? 0 : lcid;
}

uint32_t UserDefaultLcid() { return LcidForLocale(QLocale::system()); }

// Because the lookup goes through the identifier, a user language that has a row but only the
// placeholder identifier ends at row 0.
int UserLanguageRow() { return LanguageRowByLcid(UserDefaultLcid()); }

// The tag is trimmed on the left, cut at the first region separator and lowercased. Two letters
// are then looked up directly; three letters go through the alias list. Any other length gives 0.
int LanguageRowByTag(const std::string& tag) {
    // ISO 639-2 codes, bibliographic and terminology forms, of the languages
    // of the table, sorted; Norwegian Bokmal and Nynorsk are Norwegian, the
    // withdrawn scr/scc are Croatian and Serbian.
    struct Alias {
        // Three-letter ISO 639-2 code, lower case; this is the sort key of kIso639_2.
        const char* three;
        // The two-letter table code that this alias maps to.
        const char* two;
    };
    // Must stay sorted ascending by `three` in plain character order, because lower_bound relies
    // on it; an entry out of order can be missed.
    static const Alias kIso639_2[] = {
        {"aar", "aa"}, {"abk", "ab"}, {"afr", "af"}, {"alb", "sq"}, {"amh", "am"}, {"ara", "ar"}, {"arm", "hy"},
        {"asm", "as"}, {"aym", "ay"}, {"aze", "az"}, {"bak", "ba"}, {"baq", "eu"}, {"bel", "be"}, {"ben", "bn"},
        {"bih", "bh"}, {"bis", "bi"}, {"bod", "bo"}, {"bre", "br"}, {"bul", "bg"}, {"bur", "my"}, {"cat", "ca"},
        {"ces", "cs"}, {"chi", "zh"}, {"cos", "co"}, {"cym", "cy"}, {"cze", "cs"}, {"dan", "da"}, {"deu", "de"},
        {"dut", "nl"}, {"dzo", "dz"}, {"ell", "el"}, {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"eus", "eu"},
        {"fao", "fo"}, {"fas", "fa"}, {"fij", "fj"}, {"fin", "fi"}, {"fra", "fr"}, {"fre", "fr"}, {"fry", "fy"},
        {"geo", "ka"}, {"ger", "de"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"gre", "el"}, {"grn", "gn"},
        {"guj", "gu"}, {"hau", "ha"}, {"heb", "he"}, {"hin", "hi"}, {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"},
        {"ice", "is"}, {"iku", "iu"}, {"ile", "ie"}, {"ina", "ia"}, {"ind", "id"}, {"ipk", "ik"}, {"isl", "is"},
        {"ita", "it"}, {"jav", "jv"}, {"jpn", "ja"}, {"kal", "kl"}, {"kan", "kn"}, {"kas", "ks"}, {"kat", "ka"},
        {"kaz", "kk"}, {"khm", "km"}, {"kin", "rw"}, {"kir", "ky"}, {"kor", "ko"}, {"kur", "ku"}, {"lao", "lo"},
        {"lat", "la"}, {"lav", "lv"}, {"lin", "ln"}, {"lit", "lt"}, {"mac", "mk"}, {"mal", "ml"}, {"mao", "mi"},
        {"mar", "mr"}, {"may", "ms"}, {"mkd", "mk"}, {"mlg", "mg"}, {"mlt", "mt"}, {"mol", "mo"}, {"mon", "mn"},
        {"mri", "mi"}, {"msa", "ms"}, {"mya", "my"}, {"nau", "na"}, {"nep", "ne"}, {"nld", "nl"}, {"nno", "no"},
        {"nob", "no"}, {"nor", "no"}, {"oci", "oc"}, {"ori", "or"}, {"orm", "om"}, {"pan", "pa"}, {"per", "fa"},
        {"pol", "pl"}, {"por", "pt"}, {"pus", "ps"}, {"que", "qu"}, {"roh", "rm"}, {"ron", "ro"}, {"rum", "ro"},
        {"run", "rn"}, {"rus", "ru"}, {"sag", "sg"}, {"san", "sa"}, {"scc", "sr"}, {"scr", "hr"}, {"sin", "si"},
        {"slk", "sk"}, {"slo", "sk"}, {"slv", "sl"}, {"smo", "sm"}, {"sna", "sn"}, {"snd", "sd"}, {"som", "so"},
        {"sot", "st"}, {"spa", "es"}, {"sqi", "sq"}, {"srp", "sr"}, {"ssw", "ss"}, {"sun", "su"}, {"swa", "sw"},
        {"swe", "sv"}, {"tam", "ta"}, {"tat", "tt"}, {"tel", "te"}, {"tgk", "tg"}, {"tgl", "tl"}, {"tha", "th"},
        {"tib", "bo"}, {"tir", "ti"}, {"ton", "to"}, {"tsn", "tn"}, {"tso", "ts"}, {"tuk", "tk"}, {"tur", "tr"},
        {"twi", "tw"}, {"uig", "ug"}, {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"vie", "vi"}, {"vol", "vo"},
        {"wel", "cy"}, {"wol", "wo"}, {"xho", "xh"}, {"yid", "yi"}, {"yor", "yo"}, {"zha", "za"}, {"zho", "zh"},
    };
    std::string code = tag;
    // A tag made only of blanks makes find_first_not_of return npos, and erase then empties the
    // string; it ends at the size check and gives 0.
    code.erase(0, code.find_first_not_of(" \t"));
    // When no separator is present, find_first_of returns npos and substr keeps the whole rest.
    // For example, " pt_BR" becomes "pt" and "ENG" becomes "eng".
    code = LowerAscii(code.substr(0, code.find_first_of("-_ \t")));  // "en-US", "pt_BR": the language
    // The Norwegian mapping runs before the length test, so "nb-NO" reaches the two-letter lookup
    // as "no".
    if (code == "nb" || code == "nn") code = "no";
    if (code.size() == 2) return LanguageRowByCode(code);
    // Empty, one-letter and longer codes such as "latn" have no row.
    if (code.size() != 3) return 0;
    // lower_bound returns the first alias not less than the code, which is not necessarily equal
    // to it. For example, "und" lands on "urd" and "mul" lands on "mya", so the equality test on
    // the next line is what rejects them.
    auto it = std::lower_bound(std::begin(kIso639_2), std::end(kIso639_2), code,
                               [](const Alias& a, const std::string& c) { return a.three < c; });
    // A match is resolved through its two-letter code, so "ger" and "deu" both become "de", and
    // the withdrawn "scc" becomes "sr".
    return it != std::end(kIso639_2) && code == it->three ? LanguageRowByCode(it->two) : 0;
}


} // namespace kavori
