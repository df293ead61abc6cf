/*
 * Reads, writes, checks and converts the program settings, kept in one group of an INI file
 * through QSettings. The template Visit names each setting with its kind and field, and five
 * visitors walk that one list: LoadVisitor reads the file, SaveVisitor writes it, InfoVisitor
 * lists names and kinds, TextVisitor renders values as text, and AssignVisitor parses text into
 * one field. A setting added to Visit therefore reaches loading, saving, listing, text display and
 * assignment together. SettingLimits adds range and form rules on top, which Load enforces by
 * falling back to defaults. Times of day are fractions of a day, saved as ten-byte extended
 * floats.
 */
#include "app/KavoriSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/BurnDialogModel.h"
#include "app/LanguageTable.h"
#include "support/Error.h"

namespace kavori {

namespace {

// The position of each name is the stored enumeration value, so the order must match the enum's
// order. SaveVisitor and TextVisitor index these vectors with at(), which throws for a value past
// the end.
const std::vector<std::string> kVideoStandardNames = {"vs_automatic", "vs_forcepal", "vs_forcentsc"};
const std::vector<std::string> kTvScreenNames = {"tvs_automatic", "tvs_forcefull", "tvs_forcewide"};
const std::vector<std::string> kResizeNames = {"r_automatic", "r_letterbox", "r_panscan"};
const std::vector<std::string> kAudioFormatNames = {"af_automatic", "af_ac3", "af_mpeg1", "af_pcm"};
// Seven names, matching the 0..6 priority range.
const std::vector<std::string> kPriorityNames = {"tpIdle",   "tpLowest",  "tpLower",       "tpNormal",
                                                 "tpHigher", "tpHighest", "tpTimeCritical"};
// Each name's index is its bit in TFontStyles: fsBold is bit 0, fsStrikeOut bit 3.
const std::vector<std::string> kFontStyleNames = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// Text a value can hold in the file to mean "no value". Readers then keep the field as it is and
// record no rejection.
constexpr const char* kNullValue = "NULL_VALUE";

// Goes through QString so the case folding is Unicode-aware. The enumeration names, "True"/"False"
// and setting names are all matched through this.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Only blanks and tabs are stripped; an all-blank string becomes empty.
std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Base 10 with nothing left over: "  42 " gives 42, while "42x" and "" fail. Out-of-range values
// such as "3000000000" fail instead of wrapping. On failure `out` is left untouched.
bool ParseInt32(const std::string& text, int32_t& out) {
    std::string t = Trimmed(text);
    if (t.empty()) return false;
    // strtoll reports overflow only through errno, so it is cleared first.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end != t.c_str() + t.size()) return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

// Only the words True and False, in any case, are accepted. "1", "yes" and "" fail without
// touching `out`.
bool ParseBoolean(const std::string& text, bool& out) {
    std::string t = Trimmed(text);
    if (EqualNoCase(t, "True")) out = true;
    else if (EqualNoCase(t, "False")) out = false;
    else return false;
    return true;
}

// On success `out` is the index of the matched name, compared case-insensitively after trimming.
bool ParseEnumeration(const std::string& text, const std::vector<std::string>& names, int& out) {
    std::string t = Trimmed(text);
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualNoCase(t, names[i])) {
            out = int(i);
            return true;
        }
    return false;
}

// Accepts "fsBold, fsItalic" with or without surrounding brackets and gives bits 0b11 = 3. An
// empty text or "[]" gives 0. One unknown member fails the whole text and leaves `out` unchanged.
bool ParseSet(const std::string& text, const std::vector<std::string>& names, uint32_t& out) {
    std::string t = Trimmed(text);
    // A leading '[' must be paired with a trailing ']', otherwise the text is refused.
    if (!t.empty() && t.front() == '[') {
        if (t.back() != ']') return false;
        t = Trimmed(t.substr(1, t.size() - 2));
    }
    uint32_t bits = 0;
    if (!t.empty()) {
        size_t p = 0;
        while (true) {
            size_t comma = t.find(',', p);
            std::string member = Trimmed(t.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
            int index = 0;
            if (!ParseEnumeration(member, names, index)) return false;
            // A name repeated in the list just sets the same bit again.
            bits |= 1u << index;
            if (comma == std::string::npos) break;
            p = comma + 1;
        }
    }
    out = bits;
    return true;
}

// Inverse of ParseSet, without brackets: bits 3 gives "fsBold,fsItalic", and 0 gives "".
std::string SetText(uint32_t bits, const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        if (bits & (1u << i)) {
            if (!out.empty()) out += ",";
            out += names[i];
        }
    return out;
}

// "hh:nn:ss" or "hh:nn:ss.zzz" (hours of any length) as days.
bool ParseTime(const std::string& text, double& days) {
    // Example: "00:05:00" gives 300000 ms / 86400000 = 0.0034722 days (five minutes). "1:2:3" is
    // accepted because %2u allows one digit. "12:60:00" fails the minute check.
    std::string t = Trimmed(text);
    unsigned h = 0, m = 0, s = 0, ms = 0;
    int consumed = 0;
    // %n records how many characters the three fields used, so the rest can be checked for exactly
    // ".zzz".
    if (std::sscanf(t.c_str(), "%u:%2u:%2u%n", &h, &m, &s, &consumed) != 3) return false;
    std::string rest = t.substr(size_t(consumed));
    if (!rest.empty()) {
        // Milliseconds must be exactly three digits after a dot: ".5" and ".50" fail.
        if (rest.size() != 4 || rest[0] != '.') return false;
        for (size_t i = 1; i < 4; ++i)
            if (rest[i] < '0' || rest[i] > '9') return false;
        ms = unsigned(std::atoi(rest.c_str() + 1));
    }
    // The digits before each ':' must really be digits (sscanf skips blanks and signs).
    for (char c : t.substr(0, size_t(consumed)))
        if (c != ':' && (c < '0' || c > '9')) return false;
    if (m > 59 || s > 59) return false;
    // The hour count has no upper bound here; the day fraction can exceed 1.
    days = (double(h) * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
    return true;
}

std::string QStr(const QString& s) { return s.toStdString(); }

// Loading from the INI file. A value that is there but does not convert is
// noted with its stored text (a value of another kind as "(binary)").
struct LoadVisitor {
    // Collects (setting name, stored text) for each value that is present but cannot be used; Load
    // turns these into warnings.
    QSettings& store;
    std::vector<std::pair<std::string, std::string>> rejected;

    // Renders the raw stored value for a warning. Kinds other than text, lists and integers show
    // as "(binary)".
    static std::string Shown(const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::QString: return QStr(v.toString());
        case QMetaType::QStringList: return QStr(v.toStringList().join(','));
        case QMetaType::Int:
        case QMetaType::LongLong: return std::to_string(v.toLongLong());
        default: return "(binary)";
        }
    }
    void reject(const std::string& name) {
        rejected.emplace_back(name, Shown(store.value(QString::fromStdString(name))));
    }
    // False when the value is missing or "NULL_VALUE" (nothing to say) and
    // when it is no text (noted).
    bool readText(const std::string& name, std::string& text) {
        QString key = QString::fromStdString(name);
        if (!store.contains(key)) return false;
        QVariant v = store.value(key);
        switch (v.typeId()) {
        case QMetaType::QString: text = QStr(v.toString()); break;
        case QMetaType::QStringList: text = QStr(v.toStringList().join(',')); break;
        default: reject(name); return false;  // binary or other kinds
        }
        return text != kNullValue;
    }
    // False when missing; a value that is there but is no 32-bit integer is
    // noted.
    bool readInt(const std::string& name, int32_t& out) {
        QString key = QString::fromStdString(name);
        if (!store.contains(key)) return false;
        QVariant v = store.value(key);
        bool ok = false;
        switch (v.typeId()) {
        case QMetaType::QString:
            // The null marker means "keep the field" and is not a rejection.
            if (QStr(v.toString()) == kNullValue) return false;
            ok = ParseInt32(QStr(v.toString()), out);
            break;
        case QMetaType::Int: out = v.toInt(); ok = true; break;
        case QMetaType::LongLong: {
            qlonglong ll = v.toLongLong();
            ok = ll >= INT32_MIN && ll <= INT32_MAX;
            if (ok) out = int32_t(ll);
            break;
        }
        default: break;
        }
        if (!ok) reject(name);
        return ok;
    }

    // Any text value is taken as it is; only a missing, non-text or null value keeps the old
    // field.
    void text(const std::string& name, std::string& field) {
        std::string t;
        if (readText(name, t)) field = t;
    }
    void boolean(const std::string& name, bool& field) {
        std::string t;
        bool b;
        if (!readText(name, t)) return;
        if (ParseBoolean(t, b)) field = b;
        else reject(name);
    }
    void integer(const std::string& name, int32_t& field) {
        int32_t v;
        if (readInt(name, v)) field = v;
    }
    // The 0..255 check comes after the 32-bit read, so "300" is noted as rejected rather than
    // wrapped.
    void byte(const std::string& name, uint8_t& field) {
        int32_t v;
        if (!readInt(name, v)) return;
        if (v >= 0 && v <= 255) field = uint8_t(v);
        else reject(name);
    }
    // Stored as the number of the character's byte, not as the character itself (compare
    // AssignVisitor::character, which also takes a letter).
    void character(const std::string& name, char& field) {
        int32_t v;
        if (!readInt(name, v)) return;
        if (v >= 0 && v <= 255) field = char(uint8_t(v));
        else reject(name);
    }
    // Only a byte array of exactly ten bytes that decodes to a finite double is accepted. Text
    // such as "00:05:00" in the file is rejected here, unlike the text path of TrySetByStoredName.
    void datetime(const std::string& name, TTimeOfDay& field) {
        QString key = QString::fromStdString(name);
        if (!store.contains(key)) return;
        QVariant v = store.value(key);
        if (v.typeId() == QMetaType::QString && QStr(v.toString()) == kNullValue) return;
        QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
        double d;
        if (bytes.size() == 10 && DecodeExtended(reinterpret_cast<const uint8_t*>(bytes.constData()), d)) field = d;
        else reject(name);
    }
    template <typename E>
    void enumeration(const std::string& name, E& field, const std::vector<std::string>& names) {
        std::string t;
        int index;
        if (!readText(name, t)) return;
        if (ParseEnumeration(t, names, index)) field = E(index);
        else reject(name);
    }
    void set(const std::string& name, TFontStyles& field, const std::vector<std::string>& names) {
        std::string t;
        uint32_t bits;
        if (!readText(name, t)) return;
        if (ParseSet(t, names, bits)) field = TFontStyles(bits);
        else reject(name);
    }
};

// Writes every field through QSettings. Booleans, enumerations and sets become text; integers,
// bytes and characters become ints; times become ten raw bytes.
struct SaveVisitor {
    QSettings& store;
    void put(const std::string& name, const QVariant& v) { store.setValue(QString::fromStdString(name), v); }
    void text(const std::string& name, std::string& field) { put(name, QString::fromStdString(field)); }
    void boolean(const std::string& name, bool& field) { put(name, QString(field ? "True" : "False")); }
    void integer(const std::string& name, int32_t& field) { put(name, int(field)); }
    void byte(const std::string& name, uint8_t& field) { put(name, int(field)); }
    void character(const std::string& name, char& field) { put(name, int(uint8_t(field))); }
    // Writes the full double through EncodeExtended, so a reload through DecodeExtended gives back
    // the same value.
    void datetime(const std::string& name, TTimeOfDay& field) {
        uint8_t bytes[10];
        EncodeExtended(field, bytes);
        put(name, QByteArray(reinterpret_cast<const char*>(bytes), 10));
    }
    template <typename E>
    void enumeration(const std::string& name, E& field, const std::vector<std::string>& names) {
        put(name, QString::fromStdString(names.at(size_t(field))));
    }
    void set(const std::string& name, TFontStyles& field, const std::vector<std::string>& names) {
        put(name, QString::fromStdString(SetText(field, names)));
    }
};

// Builds the name, kind and (for enumerations and sets) member-name list of each setting, in Visit
// order.
struct InfoVisitor {
    std::vector<TSettingInfo> infos;
    void text(const std::string& n, std::string&) { infos.push_back({n, TSettingKind::sk_text, {}}); }
    void boolean(const std::string& n, bool&) { infos.push_back({n, TSettingKind::sk_boolean, {}}); }
    void integer(const std::string& n, int32_t&) { infos.push_back({n, TSettingKind::sk_integer, {}}); }
    void byte(const std::string& n, uint8_t&) { infos.push_back({n, TSettingKind::sk_byte, {}}); }
    void character(const std::string& n, char&) { infos.push_back({n, TSettingKind::sk_character, {}}); }
    void datetime(const std::string& n, TTimeOfDay&) { infos.push_back({n, TSettingKind::sk_datetime, {}}); }
    template <typename E>
    void enumeration(const std::string& n, E&, const std::vector<std::string>& names) {
        infos.push_back({n, TSettingKind::sk_enumeration, names});
    }
    void set(const std::string& n, TFontStyles&, const std::vector<std::string>& names) {
        infos.push_back({n, TSettingKind::sk_set, names});
    }
};

// The stored text of one named setting (exact = full precision for times,
// used for comparisons).
struct TextVisitor {
    // With a name, only that setting's text is kept in result; with an empty name, every value is
    // appended to `all` in Visit order.
    std::string wanted;
    // With exact off, a time shows as "hh:nn:ss", rounded to the second.
    bool exact = false;
    bool found = false;
    std::string result;
    std::vector<std::string> all;  // every value when wanted is empty

    bool take(const std::string& name) { return wanted.empty() || EqualNoCase(name, wanted); }
    void putText(const std::string& text) {
        found = true;
        if (wanted.empty()) all.push_back(text);
        else result = text;
    }
    void text(const std::string& n, std::string& f) {
        if (take(n)) putText(f);
    }
    void boolean(const std::string& n, bool& f) {
        if (take(n)) putText(f ? "True" : "False");
    }
    void integer(const std::string& n, int32_t& f) {
        if (take(n)) putText(std::to_string(f));
    }
    void byte(const std::string& n, uint8_t& f) {
        if (take(n)) putText(std::to_string(int(f)));
    }
    void character(const std::string& n, char& f) {
        if (take(n)) putText(std::to_string(int(uint8_t(f))));
    }
    void datetime(const std::string& n, TTimeOfDay& f) {
        if (!take(n)) return;
        if (exact) {
            char buf[40];
            // %.17g prints enough digits to tell any two distinct doubles apart.
            std::snprintf(buf, sizeof buf, "%.17g", double(f));
            putText(buf);
        } else {
            putText(TimeText(f));
        }
    }
    template <typename E>
    void enumeration(const std::string& n, E& f, const std::vector<std::string>& names) {
        if (take(n)) putText(names.at(size_t(f)));
    }
    void set(const std::string& n, TFontStyles& f, const std::vector<std::string>& names) {
        if (take(n)) putText(SetText(f, names));
    }
};

// Parses one text into the first setting whose name matches case-insensitively. found says the
// name exists; ok says the text parsed. A failed parse leaves the field unchanged, because each
// Parse helper writes only on success.
struct AssignVisitor {
    std::string wanted;
    std::string value;
    bool found = false;
    bool ok = false;

    bool take(const std::string& n) {
        // Once a setting has matched, later settings are skipped even if their names also match.
        if (found || !EqualNoCase(n, wanted)) return false;
        found = true;
        return true;
    }
    void text(const std::string& n, std::string& f) {
        if (!take(n)) return;
        f = value;
        ok = true;
    }
    void boolean(const std::string& n, bool& f) {
        if (take(n)) ok = ParseBoolean(value, f);
    }
    void integer(const std::string& n, int32_t& f) {
        if (take(n)) ok = ParseInt32(value, f);
    }
    void byte(const std::string& n, uint8_t& f) {
        if (!take(n)) return;
        int32_t v;
        if (ParseInt32(value, v) && v >= 0 && v <= 255) {
            f = uint8_t(v);
            ok = true;
        }
    }
    // A single non-digit is taken as the letter itself, upper-cased: "d" becomes 'D'. Anything
    // else must be a number 0..255, so "5" is the byte 5 and not the character '5'.
    void character(const std::string& n, char& f) {
        if (!take(n)) return;
        std::string t = Trimmed(value);
        int32_t v;
        if (t.size() == 1 && (t[0] < '0' || t[0] > '9')) {
            char c = t[0];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            f = c;
            ok = true;
        } else if (ParseInt32(t, v) && v >= 0 && v <= 255) {
            f = char(uint8_t(v));
            ok = true;
        }
    }
    // Times are given as "hh:nn:ss[.zzz]" text here, while the INI file holds the ten-byte form.
    void datetime(const std::string& n, TTimeOfDay& f) {
        if (!take(n)) return;
        double d;
        if (ParseTime(value, d)) {
            f = d;
            ok = true;
        }
    }
    template <typename E>
    void enumeration(const std::string& n, E& f, const std::vector<std::string>& names) {
        if (!take(n)) return;
        int index;
        if (ParseEnumeration(value, names, index)) {
            f = E(index);
            ok = true;
        }
    }
    void set(const std::string& n, TFontStyles& f, const std::vector<std::string>& names) {
        if (!take(n)) return;
        uint32_t bits;
        if (ParseSet(value, names, bits)) {
            f = TFontStyles(bits);
            ok = true;
        }
    }
};

} // namespace

// Rules on top of each setting's kind, checked by CheckSettingValue and enforced by Load.
// Low/High/Unit matter only for the ranged rules; the seconds limits cover one day less one
// second.
const std::vector<TSettingLimit>& SettingLimits() {
    static const std::vector<TSettingLimit> limits = {
        {"Chap_Duration", TSettingRule::sr_seconds, 0, 86399, "seconds"},
        {"Chap_minimum_segment_duration", TSettingRule::sr_seconds, 0, 86399, "seconds"},
        {"Burn_Speed", TSettingRule::sr_burn_speed},
        {"Stt_default_language", TSettingRule::sr_language},
        {"Stt_font_name", TSettingRule::sr_not_empty},
        {"Stt_font_size", TSettingRule::sr_range, 1, 500, "points"},
        {"Stt_relative_position", TSettingRule::sr_range, 0, 100, "%"},
        {"Aud_default_language", TSettingRule::sr_language},
        {"Enc_min_bitrate", TSettingRule::sr_range_or_zero, 180000, 4000000, "bit/s"},
        {"Enc_max_bitrate", TSettingRule::sr_range, 1000000, 9100000, "bit/s"},
        {"Enc_target_size", TSettingRule::sr_range, 1, 8500, "MB"},
    };
    return limits;
}

// Name lookup is trimmed and case-insensitive. Settings without a rule give null, which callers
// treat as always valid.
const TSettingLimit* SettingLimitOf(const std::string& name) {
    for (const TSettingLimit& limit : SettingLimits())
        if (EqualNoCase(Trimmed(name), limit.Name)) return &limit;
    return nullptr;
}

// The range text is built for every rule, but only the range and seconds rules return it. Example:
// "0 or 180000 to 4000000 (bit/s)" for Enc_min_bitrate.
std::string SettingLimitText(const TSettingLimit& limit) {
    const std::string range = std::to_string(limit.Low) + " to " + std::to_string(limit.High) + " (" + limit.Unit + ")";
    switch (limit.Rule) {
    case TSettingRule::sr_range:
    case TSettingRule::sr_seconds: return range;
    case TSettingRule::sr_range_or_zero: return "0 or " + range;
    case TSettingRule::sr_language: return "a two-letter code of the language table, or empty";
    case TSettingRule::sr_not_empty: return "a font name";
    case TSettingRule::sr_burn_speed: return "Max or a writing speed such as 8x";
    }
    return range;
}

namespace {
// The value of a ranged setting as a number (seconds for times).
double NumberOf(const TKavoriSettings& s, const TSettingLimit& limit) {
    // Each name here must be matched by hand to its field; a ranged name missing from this list
    // would be checked as 0. Times become seconds: 5/1440 days × 86400 gives 300.
    const std::string name = limit.Name;
    if (name == "Chap_Duration") return double(s.Chap_Duration) * 86400.0;
    if (name == "Chap_minimum_segment_duration") return double(s.Chap_minimum_segment_duration) * 86400.0;
    if (name == "Stt_font_size") return s.Stt_font_size;
    if (name == "Stt_relative_position") return s.Stt_relative_position;
    if (name == "Enc_min_bitrate") return s.Enc_min_bitrate;
    if (name == "Enc_max_bitrate") return s.Enc_max_bitrate;
    if (name == "Enc_target_size") return s.Enc_target_size;
    return 0;
}

bool Allowed(const TSettingLimit& limit, double v) {
    const double low = double(limit.Low), high = double(limit.High);
    switch (limit.Rule) {
    case TSettingRule::sr_range_or_zero: return v == 0 || (v >= low && v <= high);
    // Fractions below the next whole second pass: 86399.5 is allowed, 86400 is not; NaN and
    // infinities fail.
    case TSettingRule::sr_seconds: return std::isfinite(v) && v >= low && v < high + 1;  // below one day
    default: return v >= low && v <= high;
    }
}
} // namespace

// Success is the empty TStatus, which callers test as true. A name without a rule always passes.
TStatus CheckSettingValue(const TKavoriSettings& settings, const std::string& name) {
    const TSettingLimit* limit = SettingLimitOf(name);
    if (!limit) return {};
    // StoredText throws for a name that is not a setting, so every name in SettingLimits must also
    // be in Visit.
    const std::string text = settings.StoredText(limit->Name);
    std::string shown = text;
    bool ok = true;
    switch (limit->Rule) {
    case TSettingRule::sr_range:
    case TSettingRule::sr_range_or_zero:
        ok = Allowed(*limit, NumberOf(settings, *limit));
        break;
    case TSettingRule::sr_seconds: {
        const double seconds = NumberOf(settings, *limit);
        ok = Allowed(*limit, seconds);
        char buf[40];
        // The failure message shows the time as seconds, e.g. "not 90000", rather than as the
        // stored hh:nn:ss.
        std::snprintf(buf, sizeof buf, "%g", seconds);
        shown = buf;
        break;
    }
    case TSettingRule::sr_language:
        // An empty code is allowed; otherwise it must be two characters and found in the language
        // table (row 0 counts as not found).
        ok = text.empty() || (text.size() == 2 && LanguageRowByCode(text) != 0);
        shown = "\"" + text + "\"";
        break;
    case TSettingRule::sr_not_empty:
        ok = !Trimmed(text).empty();
        shown = "\"" + text + "\"";
        break;
    case TSettingRule::sr_burn_speed:
        // The burn-speed check builds its own message; an empty speed means the default and
        // passes.
        if (!text.empty()) return CheckBurnSpeedText(text);
        break;
    }
    if (ok) return {};
    return TStatus::Failed(std::string(limit->Name) + " must be " + SettingLimitText(*limit) + ", not " + shown);
}

// Pulls a ranged or seconds value into its range and writes it back through the text path.
// Language, font and speed rules cannot be clamped and give false when invalid. Returns true when
// the value already passed or now passes.
bool ClampSettingValue(TKavoriSettings& settings, const std::string& name) {
    const TSettingLimit* limit = SettingLimitOf(name);
    if (!limit) return true;
    if (CheckSettingValue(settings, name)) return true;
    if (limit->Rule != TSettingRule::sr_range && limit->Rule != TSettingRule::sr_range_or_zero &&
        limit->Rule != TSettingRule::sr_seconds)
        return false;
    const double v = NumberOf(settings, *limit);
    double low = double(limit->Low);
    // For range-or-zero, a value at or below zero (or NaN) clamps to 0; a positive one clamps into
    // the range. For example 100000 gives 180000, and -5 gives 0.
    if (limit->Rule == TSettingRule::sr_range_or_zero && !(v > 0)) low = 0;
    // A non-finite value becomes the low end instead of going through clamp.
    const double clamped = std::isfinite(v) ? std::clamp(v, low, double(limit->High)) : low;
    char buf[40];
    if (limit->Rule == TSettingRule::sr_seconds) {
        // Seconds go back as hh:nn:ss because AssignVisitor parses times in that form: 3725 gives
        // "01:02:05", and the fraction of a second is dropped.
        const long long secs = (long long)clamped;
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld", (long long)clamped);
    }
    return settings.TrySetByStoredName(limit->Name, buf).Ok() && CheckSettingValue(settings, name).Ok();
}

// Keeps only the part after the whole days: 1.25 becomes 0.25. The sign stays, so -1.25 becomes
// -0.25.
TTimeOfDay& TTimeOfDay::operator=(double days) {
    value_ = days - std::trunc(days);
    return *this;
}

// The one list of settings: each visitor gets the stored name, the field by reference and, for
// enumerations and sets, the member names. The order fixes the order of Infos, of the file's keys
// and of TextVisitor::all.
template <typename V>
void TKavoriSettings::Visit(V& v) {
    v.text("Gen_Workingfolder", Gen_Workingfolder);
    v.boolean("Gen_CheckForUpdate", Gen_CheckForUpdate);
    v.boolean("Gen_AddOriginalFilesToDvd", Gen_AddOriginalFilesToDvd);
    v.boolean("Gen_BypassPromptForUpdateDialog", Gen_BypassPromptForUpdateDialog);
    v.text("Gen_Theme", Gen_Theme);
    v.boolean("Gen_FlipPreview", Gen_FlipPreview);
    v.boolean("Chap_AutoInsertChapter", Chap_AutoInsertChapter);
    v.datetime("Chap_Duration", Chap_Duration);
    v.boolean("Chap_dont_insert_in_small_segments", Chap_dont_insert_in_small_segments);
    v.datetime("Chap_minimum_segment_duration", Chap_minimum_segment_duration);
    v.boolean("Auth_Auto_Start", Auth_Auto_Start);
    v.boolean("Auth_Loop_Playback", Auth_Loop_Playback);
    v.enumeration("TvFmt_Video_Standard", TvFmt_Video_Standard, kVideoStandardNames);
    v.enumeration("TvFmt_TV_Screen", TvFmt_TV_Screen, kTvScreenNames);
    v.enumeration("TvFmt_Resize", TvFmt_Resize, kResizeNames);
    v.boolean("Burn_On_Dvd", Burn_On_Dvd);
    v.character("Burn_Writer", Burn_Writer);
    v.text("Burn_Speed", Burn_Speed);
    v.boolean("Burn_delete_files", Burn_delete_files);
    v.boolean("Burn_Send_Stats", Burn_Send_Stats);
    v.boolean("Burn_Dont_Eject_At_Completion", Burn_Dont_Eject_At_Completion);
    v.text("Stt_default_language", Stt_default_language);
    v.text("Stt_font_name", Stt_font_name);
    v.integer("Stt_font_size", Stt_font_size);
    v.set("Stt_font_style", Stt_font_style, kFontStyleNames);
    v.boolean("Stt_auto_select_on_dvd", Stt_auto_select_on_dvd);
    v.byte("Stt_relative_position", Stt_relative_position);
    v.text("Aud_default_language", Aud_default_language);
    v.enumeration("Aud_format", Aud_format, kAudioFormatNames);
    v.boolean("Aud_auto_select_on_dvd", Aud_auto_select_on_dvd);
    v.integer("Enc_min_bitrate", Enc_min_bitrate);
    v.integer("Enc_max_bitrate", Enc_max_bitrate);
    v.integer("Enc_target_size", Enc_target_size);
    v.enumeration("Enc_Conversion_priority", Enc_Conversion_priority, kPriorityNames);
}

// Uses the settings file from ConfigDir and loads it.
TKavoriSettings::TKavoriSettings() : TKavoriSettings(DefaultIniPath()) {}

TKavoriSettings::TKavoriSettings(const std::string& iniPath) : iniPath_(iniPath) {
    ResetToDefaults();
    Load();
}

// Defaults only, with no file read; Load and Infos use this form for reference values.
TKavoriSettings::TKavoriSettings(const std::string& iniPath, NoLoad) : iniPath_(iniPath) { ResetToDefaults(); }

void TKavoriSettings::ResetToDefaults() {
    // The default working folder is "Kavori" inside the documents folder, or inside the home
    // folder when no documents location is known.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) docs = QDir::homePath();
    if (!docs.endsWith('/')) docs += '/';
    Gen_Workingfolder = QStr(docs) + "Kavori";
    Gen_CheckForUpdate = true;
    Gen_AddOriginalFilesToDvd = true;
    Gen_BypassPromptForUpdateDialog = false;
    Gen_Theme = "Default";
    Gen_FlipPreview = false;
    Chap_AutoInsertChapter = true;
    // Times are fractions of a day: 5/1440 is five minutes and 15/1440 is fifteen.
    Chap_Duration = 5.0 / 1440.0;
    Chap_dont_insert_in_small_segments = true;
    Chap_minimum_segment_duration = 15.0 / 1440.0;
    Auth_Auto_Start = true;
    Auth_Loop_Playback = true;
    TvFmt_Video_Standard = vs_automatic;
    TvFmt_TV_Screen = tvs_automatic;
    TvFmt_Resize = r_automatic;
    Burn_On_Dvd = true;
    Burn_Writer = '\0';
    Burn_Speed.clear();
    Burn_delete_files = true;
    Burn_Send_Stats = true;
    Burn_Dont_Eject_At_Completion = false;
    // Both default languages follow the user's language row; the audio default copies the subtitle
    // one set just above.
    Stt_default_language = LanguageCode(UserLanguageRow());
    Stt_font_name = "Tahoma";
    Stt_font_size = 18;
    Stt_font_style = FontStyleBit(fsBold);
    Stt_auto_select_on_dvd = false;
    Stt_relative_position = 90;
    Aud_default_language = Stt_default_language;
    Aud_format = af_automatic;
    Aud_auto_select_on_dvd = true;
    Enc_min_bitrate = 0;
    Enc_max_bitrate = 9100000;
    Enc_target_size = 4300;
    Enc_Conversion_priority = tpNormal;
}

// A missing file is no problem: the current values stay. Every value present is read over them,
// and invalid values are reported in loadWarnings_.
void TKavoriSettings::Load() {
    loadProblem_.clear();
    loadWarnings_.clear();
    fileMalformed_ = false;
    QString path = QString::fromStdString(iniPath_);
    QFileInfo info(path);
    if (!info.exists()) return;
    // An unreadable path or a directory is reported, and the values are left as they were.
    if (!info.isFile() || !info.isReadable()) {
        loadProblem_ = "Cannot open file " + iniPath_;
        return;
    }
    QSettings store(path, QSettings::IniFormat);
    if (store.status() != QSettings::NoError) {
        loadProblem_ = store.status() == QSettings::FormatError ? "Malformed settings file " + iniPath_
                                                                 : "Cannot open file " + iniPath_;
        // Only a parse error marks the file malformed, which lets Save replace it.
        fileMalformed_ = store.status() == QSettings::FormatError;
        return;
    }
    // Every setting lives under the KeyPath group.
    store.beginGroup(KeyPath);
    LoadVisitor v{store, {}};
    Visit(v);
    // Each value that did not convert keeps the value it had (the default
    // when loading at construction): say which, and what is used instead.
    for (const auto& [name, text] : v.rejected)
        loadWarnings_.push_back("The stored value \"" + text + "\" of the setting " + name +
                                " is not valid; the default " + StoredTextOrEmpty(name) + " is used");
    // A value of the right kind that no other door would take: the default,
    // so that every project saved with these settings loads again.
    const TKavoriSettings defaults(std::string(), NoLoad{});
    // Each value that fails its rule is set back to its default through the text path, and the old
    // stored text goes into the warning.
    for (const TSettingLimit& limit : SettingLimits()) {
        if (CheckSettingValue(*this, limit.Name)) continue;
        const std::string stored = StoredText(limit.Name);
        (void)TrySetByStoredName(limit.Name, defaults.StoredText(limit.Name));
        loadWarnings_.push_back("The stored value \"" + stored + "\" of the setting " + limit.Name +
                                " is not valid (it must be " + SettingLimitText(limit) + "); the default " +
                                StoredTextOrEmpty(limit.Name) + " is used");
    }
    // A pair that passed its own ranges can still be inconsistent, for example min 4000000 with
    // max 1000000. Only the minimum is reset, to its default of 0.
    if (Enc_min_bitrate > Enc_max_bitrate) {
        const std::string stored = StoredText("Enc_min_bitrate");
        Enc_min_bitrate = defaults.Enc_min_bitrate;
        loadWarnings_.push_back("The stored value \"" + stored +
                                "\" of the setting Enc_min_bitrate is not valid (it is above Enc_max_bitrate); the default " +
                                StoredTextOrEmpty("Enc_min_bitrate") + " is used");
    }
}

// Throws KavoriError if the folder cannot be made, a malformed file cannot be removed, or
// QSettings fails to write. Only on success are the malformed flag and the load problem cleared.
void TKavoriSettings::Save() {
    QString path = QString::fromStdString(iniPath_);
    QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) throw KavoriError("Cannot create file " + iniPath_);
    // A file that could not be parsed is replaced as a whole when the user saves.
    if (fileMalformed_ && info.exists() && !QFile::remove(path)) throw KavoriError("Cannot create file " + iniPath_);
    {
        // The inner scope destroys the QSettings before the flags below are reset.
        QSettings store(path, QSettings::IniFormat);
        if (store.status() == QSettings::FormatError) {
            // Drops whatever the unreadable file contained, so only these settings are written.
            store.clear();
        }
        store.beginGroup(KeyPath);
        SaveVisitor v{store};
        Visit(v);
        store.endGroup();
        // sync writes now so that status() reflects the write; without it a write error would not
        // be seen before the throw check.
        store.sync();
        if (store.status() != QSettings::NoError) throw KavoriError("Cannot create file " + iniPath_);
    }
    fileMalformed_ = false;
    loadProblem_.clear();
}

// Built once per process from a default object, in Visit order, and shared by every caller.
const std::vector<TSettingInfo>& TKavoriSettings::Infos() {
    static const std::vector<TSettingInfo> infos = [] {
        TKavoriSettings dummy(std::string(), NoLoad{});
        InfoVisitor v;
        dummy.Visit(v);
        return v.infos;
    }();
    return infos;
}

// Visit is not const, so const is cast away. TextVisitor only reads the fields. An unknown name
// throws KavoriError.
std::string TKavoriSettings::StoredText(const std::string& name) const {
    TextVisitor v;
    v.wanted = name;
    const_cast<TKavoriSettings*>(this)->Visit(v);
    if (!v.found) throw KavoriError("Unknown setting \"" + name + "\"");
    return v.result;
}

// An empty value shows as "(empty)"; an unknown name gives "" and does not throw.
std::string TKavoriSettings::StoredTextOrEmpty(const std::string& name) const {
    TextVisitor v;
    v.wanted = name;
    const_cast<TKavoriSettings*>(this)->Visit(v);
    return v.found ? (v.result.empty() ? "(empty)" : v.result) : std::string();
}

// The name is trimmed and matched case-insensitively; an empty name is reported as unknown without
// visiting. The two failures have distinct messages: unknown setting and invalid value.
TStatus TKavoriSettings::TrySetByStoredName(const std::string& name, const std::string& text) {
    AssignVisitor v;
    v.wanted = Trimmed(name);
    v.value = text;
    if (!v.wanted.empty()) Visit(v);
    if (!v.found) return TStatus::Failed("Unknown setting \"" + name + "\"");
    if (!v.ok) return TStatus::Failed("Invalid value \"" + text + "\" for setting " + v.wanted);
    return {};
}

// Throwing form of TrySetByStoredName, with the same cause text.
void TKavoriSettings::SetByStoredName(const std::string& name, const std::string& text) {
    if (TStatus set = TrySetByStoredName(name, text); !set) throw KavoriError(set.Cause());
}

// Order of choice: KAVORI_CONFIG_DIR as it is, then $XDG_CONFIG_HOME/kavori, then
// $HOME/.config/kavori. Qt's home path is used when HOME is unset or empty.
std::string TKavoriSettings::ConfigDir() {
    if (const char* dir = std::getenv("KAVORI_CONFIG_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/kavori";
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : QStr(QDir::homePath());
    return h + "/.config/kavori";
}

std::string TKavoriSettings::DefaultIniPath() { return ConfigDir() + "/settings.ini"; }

// Compares every setting in Infos order by its stored text. Times are compared through their
// ten-byte encoding instead, because their text is rounded to the second.
bool operator==(const TKavoriSettings& a, const TKavoriSettings& b) {
    for (const TSettingInfo& info : TKavoriSettings::Infos()) {
        if (info.Kind == TSettingKind::sk_datetime) {
            // exact comparison of the times
            uint8_t ea[10], eb[10];
            double da = 0, db = 0;
            // Visit shows exactly two time settings, so the else branch is
            // Chap_minimum_segment_duration.
            if (info.Name == "Chap_Duration") da = a.Chap_Duration, db = b.Chap_Duration;
            else da = a.Chap_minimum_segment_duration, db = b.Chap_minimum_segment_duration;
            EncodeExtended(da, ea);
            EncodeExtended(db, eb);
            if (std::memcmp(ea, eb, 10) != 0) return false;
        } else if (a.StoredText(info.Name) != b.StoredText(info.Name)) {
            return false;
        }
    }
    return true;
}

// Ten bytes, low byte first: eight bytes of significand with an explicit top bit, then sign and a
// 15-bit exponent biased by 16383. Example: 1.0 gives frexp 0.5 × 2^1, significand
// 0x8000000000000000, exponent 1 - 1 + 16383 = 0x3FFF, so the bytes end ... 80 FF 3F.
void EncodeExtended(double value, uint8_t out[10]) {
    std::memset(out, 0, 10);
    uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    double mag = std::fabs(value);
    uint64_t significand = 0;
    uint16_t exponent = 0;
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        // NaN is written with exponent all ones and the top two significand bits set; infinity has
        // only the top bit.
        significand = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        significand = 0x8000000000000000ull;
    } else if (mag != 0) {
        int e = 0;
        double m = std::frexp(mag, &e);  // mag = m * 2^e, m in [0.5, 1)
        // m has at most 53 significant bits: m * 2^64 is exact.
        significand = uint64_t(std::ldexp(m, 64));
        exponent = uint16_t(e - 1 + 16383);
    }
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(significand >> (8 * i));
    uint16_t se = uint16_t(sign | exponent);
    out[8] = uint8_t(se & 0xFF);
    out[9] = uint8_t(se >> 8);
}

// Inverse of EncodeExtended. Returns false for an all-ones exponent (infinity or NaN) and for a
// magnitude too large for a double. Example: significand 2^63 with exponent 0x3FFF gives 2^63 ×
// 2^(16383 - 16383 - 63) = 1.0.
bool DecodeExtended(const uint8_t in[10], double& value) {
    uint64_t significand = 0;
    for (int i = 0; i < 8; ++i) significand |= uint64_t(in[i]) << (8 * i);
    uint16_t se = uint16_t(in[8] | (in[9] << 8));
    bool negative = (se & 0x8000) != 0;
    int exponent = se & 0x7FFF;
    if (exponent == 0x7FFF) return false;
    double mag;
    // With a zero exponent, the bias is applied as for an exponent of 1.
    if (exponent == 0) mag = std::ldexp(double(significand), -16382 - 63);  // denormal
    else mag = std::ldexp(double(significand), exponent - 16383 - 63);
    value = negative ? -mag : mag;
    return std::isfinite(value);
}

namespace {
// Rounds to the millisecond and wraps into one day, so a negative time counts back from midnight:
// 1.25 days gives "06:00:00", and -0.25 gives "18:00:00".
std::string FormatTime(double days, bool withMs) {
    double ms = std::round(days * 86400000.0);
    ms = std::fmod(ms, 86400000.0);
    if (ms < 0) ms += 86400000.0;
    auto total = static_cast<long long>(ms);
    int h = int(total / 3600000), n = int(total / 60000 % 60), s = int(total / 1000 % 60), z = int(total % 1000);
    char buf[32];
    if (withMs) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, z);
    else std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
    return buf;
}
} // namespace

std::string TimeText(double days) { return FormatTime(days, false); }
std::string TimeTextMs(double days) { return FormatTime(days, true); }

// Unlike FormatTime, hours are not wrapped: 1.25 days gives "30:00:00". Negative and non-finite
// spans show as zero.
std::string SpanText(double days, bool withMs) {
    // A length or a position in a title is no time of day: 25 hours stay 25.
    double ms = std::round(days * 86400000.0);
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    const auto total = static_cast<long long>(ms);
    char buf[48];
    if (withMs)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", total / 3600000, total / 60000 % 60,
                      total / 1000 % 60, total % 1000);
    else
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", total / 3600000, total / 60000 % 60, total / 1000 % 60);
    return buf;
}

} // namespace kavori
