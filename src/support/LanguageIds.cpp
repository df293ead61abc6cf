/*
 * Maps between language identifiers, their English names and POSIX locale names. kLanguages pairs
 * identifiers with names; it is exposed through LanguageIdTable and searched by LanguageIdName.
 * kLocales maps locale strings to identifiers for LocaleToLanguageId. UserDefaultLanguageId reads
 * the locale environment variables in order of precedence. SystemDefaultLanguageId reads the
 * system locale files and falls back to the user's setting. Apart from those environment and file
 * reads, the functions only look things up in constant tables.
 */
#include "support/LanguageIds.h"

#include <cstdlib>
#include <fstream>

namespace kavori {

namespace {

// Order matters in two places. LanguageIdName returns the first match, and ScanLanguages lists
// packs in this order. An identifier's low 10 bits are its primary language, so every French entry
// shares 0x00C: for example 0x0C0C & 0x3FF = 0x00C.
const TLangIdName kLanguages[] = {
    {0x0000, "Language Neutral"},
    {0x0400, "Process Default Language"},
    {0x0436, "Afrikaans"},
    {0x041c, "Albanian"},
    {0x0401, "Arabic (Saudi Arabia)"},
    {0x0801, "Arabic (Iraq)"},
    {0x0c01, "Arabic (Egypt)"},
    {0x1001, "Arabic (Libya)"},
    {0x1401, "Arabic (Algeria)"},
    {0x1801, "Arabic (Morocco)"},
    {0x1c01, "Arabic (Tunisia)"},
    {0x2001, "Arabic (Oman)"},
    {0x2401, "Arabic (Yemen)"},
    {0x2801, "Arabic (Syria)"},
    {0x2c01, "Arabic (Jordan)"},
    {0x3001, "Arabic (Lebanon)"},
    {0x3401, "Arabic (Kuwait)"},
    {0x3801, "Arabic (U.A.E.)"},
    {0x3c01, "Arabic (Bahrain)"},
    {0x4001, "Arabic (Qatar)"},
    {0x042b, "Armenian"},
    {0x044d, "Assamese"},
    {0x042c, "Azeri (Latin)"},
    {0x082c, "Azeri (Cyrillic)"},
    {0x042d, "Basque"},
    {0x0423, "Belarusian"},
    {0x0445, "Bengali"},
    {0x0402, "Bulgarian"},
    {0x0455, "Burmese"},
    {0x0403, "Catalan"},
    {0x0404, "Chinese (Taiwan)"},
    {0x0804, "Chinese (PRC)"},
    {0x0c04, "Chinese (Hong Kong SAR, PRC)"},
    {0x1004, "Chinese (Singapore)"},
    {0x1404, "Chinese (Macau SAR)"},
    {0x041a, "Croatian"},
    {0x0405, "Czech"},
    {0x0406, "Danish"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0813, "Dutch (Belgium)"},
    {0x0409, "English (United States)"},
    {0x0809, "English (United Kingdom)"},
    {0x0c09, "English (Australian)"},
    {0x1009, "English (Canadian)"},
    {0x1409, "English (New Zealand)"},
    {0x1809, "English (Ireland)"},
    {0x1c09, "English (South Africa)"},
    {0x2009, "English (Jamaica)"},
    {0x2409, "English (Caribbean)"},
    {0x2809, "English (Belize)"},
    {0x2c09, "English (Trinidad)"},
    {0x3009, "English (Zimbabwe)"},
    {0x3409, "English (Philippines)"},
    {0x0425, "Estonian"},
    {0x0438, "Faeroese"},
    {0x0429, "Farsi"},
    {0x040b, "Finnish"},
    {0x040c, "French (Standard)"},
    {0x080c, "French (Belgian)"},
    {0x0c0c, "French (Canadian)"},
    {0x100c, "French (Switzerland)"},
    {0x140c, "French (Luxembourg)"},
    {0x180c, "French (Monaco)"},
    {0x0456, "Galician"},
    {0x0437, "Georgian"},
    {0x0407, "German (Standard)"},
    {0x0807, "German (Switzerland)"},
    {0x0c07, "German (Austria)"},
    {0x1007, "German (Luxembourg)"},
    {0x1407, "German (Liechtenstein)"},
    {0x0408, "Greek"},
    {0x0447, "Gujarati"},
    {0x040d, "Hebrew"},
    {0x0439, "Hindi"},
    {0x040e, "Hungarian"},
    {0x040f, "Icelandic"},
    {0x0421, "Indonesian"},
    {0x0410, "Italian (Standard)"},
    {0x0810, "Italian (Switzerland)"},
    {0x0411, "Japanese"},
    {0x044b, "Kannada"},
    {0x0860, "Kashmiri (India)"},
    {0x043f, "Kazakh"},
    {0x0457, "Konkani"},
    {0x0412, "Korean"},
    {0x0812, "Korean (Johab)"},
    {0x0426, "Latvian"},
    {0x0427, "Lithuanian"},
    {0x0827, "Lithuanian (Classic)"},
    {0x042f, "Macedonian"},
    {0x043e, "Malay (Malaysian)"},
    {0x083e, "Malay (Brunei Darussalam)"},
    {0x044c, "Malayalam"},
    {0x0458, "Manipuri"},
    {0x044e, "Marathi"},
    {0x0861, "Nepali (India)"},
    {0x0414, "Norwegian (Bokmal)"},
    {0x0814, "Norwegian (Nynorsk)"},
    {0x0448, "Oriya"},
    {0x0415, "Polish"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0816, "Portuguese (Standard)"},
    {0x0446, "Punjabi"},
    {0x0418, "Romanian"},
    {0x0419, "Russian"},
    {0x044f, "Sanskrit"},
    {0x0c1a, "Serbian (Cyrillic)"},
    {0x081a, "Serbian (Latin)"},
    {0x0459, "Sindhi"},
    {0x041b, "Slovak"},
    {0x0424, "Slovenian"},
    {0x040a, "Spanish (Traditional Sort)"},
    {0x080a, "Spanish (Mexican)"},
    {0x0c0a, "Spanish (Modern Sort)"},
    {0x100a, "Spanish (Guatemala)"},
    {0x140a, "Spanish (Costa Rica)"},
    {0x180a, "Spanish (Panama)"},
    {0x1c0a, "Spanish (Dominican Republic)"},
    {0x200a, "Spanish (Venezuela)"},
    {0x240a, "Spanish (Colombia)"},
    {0x280a, "Spanish (Peru)"},
    {0x2c0a, "Spanish (Argentina)"},
    {0x300a, "Spanish (Ecuador)"},
    {0x340a, "Spanish (Chile)"},
    {0x380a, "Spanish (Uruguay)"},
    {0x3c0a, "Spanish (Paraguay)"},
    {0x400a, "Spanish (Bolivia)"},
    {0x440a, "Spanish (El Salvador)"},
    {0x480a, "Spanish (Honduras)"},
    {0x4c0a, "Spanish (Nicaragua)"},
    {0x500a, "Spanish (Puerto Rico)"},
    {0x0430, "Sutu"},
    {0x0441, "Swahili (Kenya)"},
    {0x041d, "Swedish"},
    {0x081d, "Swedish (Finland)"},
    {0x0449, "Tamil"},
    {0x0444, "Tatar (Tatarstan)"},
    {0x044a, "Telugu"},
    {0x041e, "Thai"},
    {0x041f, "Turkish"},
    {0x0422, "Ukrainian"},
    {0x0420, "Urdu (Pakistan)"},
    {0x0820, "Urdu (India)"},
    {0x0443, "Uzbek (Latin)"},
    {0x0843, "Uzbek (Cyrillic)"},
    {0x042a, "Vietnamese"},
};
// Any insertion or removal must update this count, or the build stops.
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 146);

// Locales are compared as whole strings, so case and spelling must match exactly what the
// environment supplies.
struct LocaleId {
    const char* Locale; // "ll_CC" or "ll"; the first entry of a language is its default
    uint16_t Id;
};

// Several locales can share one id: bn_IN and bn_BD both give 0x0445, and nb_NO and no_NO both
// give 0x0414. The language-only fallback returns the first entry with a given prefix. So "en"
// alone gives en_US 0x0409, and "es" alone gives es_ES 0x0c0a.
const LocaleId kLocales[] = {
    {"af_ZA", 0x0436}, {"sq_AL", 0x041c}, {"ar_SA", 0x0401}, {"ar_IQ", 0x0801}, {"ar_EG", 0x0c01},
    {"ar_LY", 0x1001}, {"ar_DZ", 0x1401}, {"ar_MA", 0x1801}, {"ar_TN", 0x1c01}, {"ar_OM", 0x2001},
    {"ar_YE", 0x2401}, {"ar_SY", 0x2801}, {"ar_JO", 0x2c01}, {"ar_LB", 0x3001}, {"ar_KW", 0x3401},
    {"ar_AE", 0x3801}, {"ar_BH", 0x3c01}, {"ar_QA", 0x4001}, {"hy_AM", 0x042b}, {"as_IN", 0x044d},
    {"az_AZ", 0x042c}, {"eu_ES", 0x042d}, {"be_BY", 0x0423}, {"bn_IN", 0x0445}, {"bn_BD", 0x0445},
    {"bg_BG", 0x0402}, {"my_MM", 0x0455}, {"ca_ES", 0x0403}, {"zh_TW", 0x0404}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0c04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404}, {"hr_HR", 0x041a}, {"cs_CZ", 0x0405},
    {"da_DK", 0x0406}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"en_US", 0x0409}, {"en_GB", 0x0809},
    {"en_AU", 0x0c09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1c09},
    {"en_JM", 0x2009}, {"en_AG", 0x2409}, {"en_BZ", 0x2809}, {"en_TT", 0x2c09}, {"en_ZW", 0x3009},
    {"en_PH", 0x3409}, {"et_EE", 0x0425}, {"fo_FO", 0x0438}, {"fa_IR", 0x0429}, {"fi_FI", 0x040b},
    {"fr_FR", 0x040c}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c}, {"fr_LU", 0x140c},
    {"fr_MC", 0x180c}, {"gl_ES", 0x0456}, {"ka_GE", 0x0437}, {"de_DE", 0x0407}, {"de_CH", 0x0807},
    {"de_AT", 0x0c07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"el_GR", 0x0408}, {"gu_IN", 0x0447},
    {"he_IL", 0x040d}, {"hi_IN", 0x0439}, {"hu_HU", 0x040e}, {"is_IS", 0x040f}, {"id_ID", 0x0421},
    {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"ja_JP", 0x0411}, {"kn_IN", 0x044b}, {"ks_IN", 0x0860},
    {"kk_KZ", 0x043f}, {"kok_IN", 0x0457}, {"ko_KR", 0x0412}, {"lv_LV", 0x0426}, {"lt_LT", 0x0427},
    {"mk_MK", 0x042f}, {"ms_MY", 0x043e}, {"ms_BN", 0x083e}, {"ml_IN", 0x044c}, {"mni_IN", 0x0458},
    {"mr_IN", 0x044e}, {"ne_IN", 0x0861}, {"nb_NO", 0x0414}, {"no_NO", 0x0414}, {"nn_NO", 0x0814},
    {"or_IN", 0x0448}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pa_IN", 0x0446},
    {"ro_RO", 0x0418}, {"ru_RU", 0x0419}, {"sa_IN", 0x044f}, {"sr_RS", 0x0c1a}, {"sr_ME", 0x0c1a},
    {"sd_IN", 0x0459}, {"sk_SK", 0x041b}, {"sl_SI", 0x0424}, {"es_ES", 0x0c0a}, {"es_MX", 0x080a},
    {"es_GT", 0x100a}, {"es_CR", 0x140a}, {"es_PA", 0x180a}, {"es_DO", 0x1c0a}, {"es_VE", 0x200a},
    {"es_CO", 0x240a}, {"es_PE", 0x280a}, {"es_AR", 0x2c0a}, {"es_EC", 0x300a}, {"es_CL", 0x340a},
    {"es_UY", 0x380a}, {"es_PY", 0x3c0a}, {"es_BO", 0x400a}, {"es_SV", 0x440a}, {"es_HN", 0x480a},
    {"es_NI", 0x4c0a}, {"es_PR", 0x500a}, {"st_ZA", 0x0430}, {"sw_KE", 0x0441}, {"sv_SE", 0x041d},
    {"sv_FI", 0x081d}, {"ta_IN", 0x0449}, {"tt_RU", 0x0444}, {"te_IN", 0x044a}, {"th_TH", 0x041e},
    {"tr_TR", 0x041f}, {"uk_UA", 0x0422}, {"ur_PK", 0x0420}, {"ur_IN", 0x0820}, {"uz_UZ", 0x0443},
    {"vi_VN", 0x042a},
};

// Only a line that begins exactly with "LANG=" counts: a leading space or "export " prevents a
// match. The first such line wins. One pair of matching quotes is removed: LANG="de_DE.UTF-8"
// gives de_DE.UTF-8, and an unmatched quote is kept. Returns empty when the file cannot be opened
// or has no such line.
std::string readLangFromFile(const char* path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("LANG=", 0) != 0) continue;
        std::string v = line.substr(5);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

} // namespace

// The span views a static array, so it stays valid for the program's lifetime.
std::span<const TLangIdName> LanguageIdTable() { return kLanguages; }

// Tries the exact id first, then an entry whose id equals the low 10 bits. Returns empty when
// neither matches.
std::string LanguageIdName(uint16_t id) {
    for (const auto& e : kLanguages)
        if (e.Id == id) return e.Name;
    for (const auto& e : kLanguages)
        if (e.Id == (id & 0x3FF)) return e.Name;
    return {};
}

uint16_t LocaleToLanguageId(const std::string& localeName) {
    // ll[_CC][.codeset][@modifier]
    std::string name = localeName;
    std::string modifier;
    // The modifier comes after the codeset, so it is removed first. "sr_RS.UTF-8@latin" gives
    // modifier "latin" and name "sr_RS.UTF-8".
    if (size_t at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.resize(at);
    }
    if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    // An empty name, "C" and "POSIX" map to 0x0409.
    if (name.empty() || name == "C" || name == "POSIX") return 0x0409;
    // With no "_", find returns npos and substr keeps the whole name, so "pt" stays "pt".
    std::string lang = name.substr(0, name.find('_'));
    // Script modifiers are checked before the table because table keys carry none. Without a
    // modifier, "sr_RS" finds the table's 0x0c1a.
    if (modifier == "latin") {
        if (lang == "sr") return 0x081a;
        if (lang == "uz") return 0x0443;
    }
    if (modifier == "cyrillic") {
        if (lang == "uz") return 0x0843;
        if (lang == "az") return 0x082c;
    }
    for (const auto& e : kLocales)
        if (name == e.Locale) return e.Id;
    // Matches on the language part alone. "pt" gives the first pt entry, pt_BR 0x0416. "kok_IN"
    // splits as "kok", so three-letter codes work too. An unknown language gives 0x0000.
    for (const auto& e : kLocales) {
        std::string l = e.Locale;
        if (l.substr(0, l.find('_')) == lang) return e.Id;
    }
    return 0x0000;
}

uint16_t UserDefaultLanguageId() {
    // LC_ALL overrides LC_MESSAGES, which overrides LANG. The first non-empty variable decides,
    // even if it maps to 0x0000; later variables are not tried.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return LocaleToLanguageId(v);
    }
    // With no locale set, the "C" rule gives 0x0409.
    return LocaleToLanguageId("C");
}

uint16_t SystemDefaultLanguageId() {
    // /etc/default/locale is read before /etc/locale.conf. A missing file or one without a LANG
    // line moves on to the next. If neither gives a value, the user's environment decides.
    for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::string v = readLangFromFile(path);
        if (!v.empty()) return LocaleToLanguageId(v);
    }
    return UserDefaultLanguageId();
}

} // namespace kavori
