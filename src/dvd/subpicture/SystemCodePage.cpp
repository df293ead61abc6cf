/*
 * Maps a locale's language to a Windows 8-bit code page. The lookup goes by the lowercase ISO
 * 639-1 code in a fixed table, with Chinese split by script. The "C" locale, any language and
 * unlisted codes give 1252. SystemAnsiCodePage applies this to the system locale.
 */
#include "dvd/subpicture/SystemCodePage.h"

#include <QLocale>
#include <QString>

namespace kavori {

int AnsiCodePageForLocale(const QLocale& locale) {
    // These pseudo-languages are answered before any code lookup.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return 1252;
    // A language without a two-letter code yields an empty string, which matches no entry and so
    // gives 1252.
    const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1).toLower();
    if (code == QLatin1String("zh")) {
        // Traditional script (Taiwan, Hong Kong, Macau) uses Big5, simplified GBK.
        return locale.script() == QLocale::TraditionalChineseScript ? 950 : 936;
    }
    struct Entry {
        const char* code;
        int codePage;
    };
    static const Entry kCodePages[] = {
        {"cs", 1250}, {"pl", 1250}, {"hu", 1250}, {"sk", 1250}, {"sl", 1250}, {"hr", 1250},
        {"ro", 1250}, {"sq", 1250}, {"bs", 1250},
        {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"mk", 1251}, {"sr", 1251},
        {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"ba", 1251}, {"tg", 1251},
        {"el", 1253},
        {"tr", 1254}, {"az", 1254}, {"uz", 1254},
        {"he", 1255}, {"yi", 1255},
        {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"ps", 1256}, {"sd", 1256}, {"ug", 1256},
        {"et", 1257}, {"lv", 1257}, {"lt", 1257},
        {"vi", 1258},
        {"th", 874}, {"lo", 874},
        {"ja", 932},
        {"ko", 949},
    };
    // A linear scan: the first matching code wins.
    for (const Entry& e : kCodePages)
        if (code == QLatin1String(e.code)) return e.codePage;
    return 1252;
}

int SystemAnsiCodePage() { return AnsiCodePageForLocale(QLocale::system()); }

} // namespace kavori
