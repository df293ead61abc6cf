#pragma once
// The Windows 8-bit code page that goes with a locale's language, and the
// system's current one (that of the user's locale). A subtitle channel's code
// page starts as the system's current one; the subtitle reader needs it to tell
// that default from a code page the user chose.
class QLocale;

namespace kavori {

// 1250 for Central European languages, 1251 for Cyrillic, 1253 Greek, 1254
// Turkish, 1255 Hebrew, 1256 Arabic, 1257 Baltic, 1258 Vietnamese, 874 Thai,
// 932 Japanese, 949 Korean, 936 / 950 simplified / traditional Chinese; 1252
// for every other language and the "C" locale.
int AnsiCodePageForLocale(const QLocale& locale);
// The system's current 8-bit code page: that of the user's locale.
int SystemAnsiCodePage();

} // namespace kavori
