#pragma once
// Every persistent option of the program: defaults, then the values of
// settings.ini over them. Written back only by Save (options dialog, update
// prompt). The engine and burn layers never see this class: the conversion
// job hands them the plain values they need.
#include <cstdint>
#include <string>
#include <vector>

#include "support/Status.h"
#include "support/ThreadPriority.h"

namespace kavori {

enum e_video_standard : uint8_t { vs_automatic, vs_forcepal, vs_forcentsc };
enum e_tv_screen : uint8_t { tvs_automatic, tvs_forcefull, tvs_forcewide };
enum e_resize : uint8_t { r_automatic, r_letterbox, r_panscan };
enum e_audio_format : uint8_t { af_automatic, af_ac3, af_mpeg1, af_pcm };
// TThreadPriority (tpIdle .. tpTimeCritical) comes from support/ThreadPriority.h.

// Font styles as a set: bit n is the style with ordinal n.
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t;
constexpr TFontStyles FontStyleBit(TFontStyle s) { return TFontStyles(1u << s); }

// A time of day in days: assigning keeps only the part below one day
// (25 hours is stored as 1 hour).
class TTimeOfDay {
public:
    TTimeOfDay(double days = 0) { *this = days; }
    TTimeOfDay& operator=(double days);
    operator double() const { return value_; }

private:
    double value_ = 0;
};

// How a setting is kept in settings.ini.
enum class TSettingKind : uint8_t {
    sk_text,         // text
    sk_boolean,      // "True" / "False"
    sk_integer,      // 32-bit integer
    sk_byte,         // 32-bit integer 0..255
    sk_character,    // 32-bit integer: the 8-bit code of the character, 0 for none
    sk_datetime,     // 10 bytes: 80-bit extended precision, little-endian
    sk_enumeration,  // the value's name
    sk_set,          // member names joined by "," (empty text: empty set)
};

struct TSettingInfo {
    std::string Name;                 // the stored value name
    TSettingKind Kind;
    std::vector<std::string> Values;  // names of the enumeration or set members
};

// The values a setting may hold: one table for every door a value comes
// through (settings.ini, kavori-cli's --set, the options dialog and the
// project file), so that what one accepts no other refuses. Settings without
// an entry take every value of their kind.
enum class TSettingRule : uint8_t {
    sr_range,          // a whole number from Low to High
    sr_range_or_zero,  // 0 (none), or a whole number from Low to High
    sr_seconds,        // a time of Low to High seconds
    sr_language,       // a two-letter code of the language table, or empty
    sr_not_empty,      // any text but the empty one
    sr_burn_speed,     // empty (the fastest), "Max" or a speed such as "8x"
};

struct TSettingLimit {
    const char* Name;   // the stored name
    TSettingRule Rule;
    int64_t Low = 0;
    int64_t High = 0;
    const char* Unit = "";  // of the range in messages: "MB", "bit/s", ...
};

// The table, in the settings' declaration order.
const std::vector<TSettingLimit>& SettingLimits();
// The entry of a setting (names compared without regard to case); null when
// the setting has none.
const TSettingLimit* SettingLimitOf(const std::string& name);
// The allowed values in words: "0 to 100 (%)", "0 or 180000 to 4000000
// (bit/s)", "a two-letter code of the language table, or empty", ...
std::string SettingLimitText(const TSettingLimit& limit);

class TKavoriSettings;
// Fine when the setting's value is allowed (or it has no entry); otherwise
// a failure saying so with the allowed values: "Stt_relative_position must
// be 0 to 100 (%), not 101".
TStatus CheckSettingValue(const TKavoriSettings& settings, const std::string& name);
// A number or time outside its range is brought to the nearest end of it
// (a minimum bit rate between 0 and its range to the range's low end). True
// when the value is allowed afterwards; texts are left as they are.
bool ClampSettingValue(TKavoriSettings& settings, const std::string& name);

class TKavoriSettings {
public:
    // Sets the defaults and loads settings.ini of the config folder.
    TKavoriSettings();
    // The same over the given INI file (tests, other front ends).
    explicit TKavoriSettings(const std::string& iniPath);
    // Defaults only; nothing is read. Load/Save then use iniPath.
    struct NoLoad {};
    TKavoriSettings(const std::string& iniPath, NoLoad);

    // --- the 34 properties, in declaration order (stored under these names) ---
    std::string Gen_Workingfolder;
    bool Gen_CheckForUpdate;
    bool Gen_AddOriginalFilesToDvd;
    bool Gen_BypassPromptForUpdateDialog;
    std::string Gen_Theme;
    bool Gen_FlipPreview;
    bool Chap_AutoInsertChapter;
    TTimeOfDay Chap_Duration;
    bool Chap_dont_insert_in_small_segments;
    TTimeOfDay Chap_minimum_segment_duration;
    bool Auth_Auto_Start;
    bool Auth_Loop_Playback;
    e_video_standard TvFmt_Video_Standard;
    e_tv_screen TvFmt_TV_Screen;
    e_resize TvFmt_Resize;
    bool Burn_On_Dvd;
    char Burn_Writer;  // drive letter, '\0' for none
    std::string Burn_Speed;
    bool Burn_delete_files;
    bool Burn_Send_Stats;
    bool Burn_Dont_Eject_At_Completion;
    std::string Stt_default_language;
    std::string Stt_font_name;
    int32_t Stt_font_size;
    TFontStyles Stt_font_style;
    bool Stt_auto_select_on_dvd;
    uint8_t Stt_relative_position;
    std::string Aud_default_language;
    e_audio_format Aud_format;
    bool Aud_auto_select_on_dvd;
    int32_t Enc_min_bitrate;
    int32_t Enc_max_bitrate;
    int32_t Enc_target_size;
    TThreadPriority Enc_Conversion_priority;

    // Reads settings.ini over the current values. A missing file, a missing
    // value or "NULL_VALUE" keeps the value; a value of the wrong kind or size
    // or a text that does not convert is ignored; a value the table of
    // SettingLimits does not allow, and a minimum bit rate above the maximum,
    // give way to the default. Each is a load warning. An unreadable or
    // malformed file keeps every value (see LoadProblem()).
    void Load();
    // Writes every property; other values of the file stay. Throws KavoriError
    // when the file cannot be written.
    void Save();
    // Assigns every default again (the file is not touched).
    void ResetToDefaults();

    // Empty after a clean Load; otherwise why the file was not read.
    const std::string& LoadProblem() const { return loadProblem_; }
    // One text per stored value that did not convert (a number that is none,
    // an unknown name, a value of the wrong kind) or is not allowed: the
    // setting, the stored text and the value used instead.
    const std::vector<std::string>& LoadWarnings() const { return loadWarnings_; }
    const std::string& IniPath() const { return iniPath_; }

    // The 34 settings in declaration order.
    static const std::vector<TSettingInfo>& Infos();
    // A setting's value in its stored text form: Booleans "True"/"False",
    // enumerations and sets by names, numbers in decimal (a character as its
    // code), times as "hh:nn:ss". Throws KavoriError for an unknown name.
    std::string StoredText(const std::string& name) const;
    // Assigns a setting from such a text (a character also as the letter
    // itself; a time also as "hh:nn:ss.zzz"). Names compare without regard to
    // case. Throws KavoriError naming the bad name or value.
    void SetByStoredName(const std::string& name, const std::string& text);
    // The same without exceptions: a failure names the bad name or value.
    TStatus TrySetByStoredName(const std::string& name, const std::string& text);

    // The folder of settings.ini: $KAVORI_CONFIG_DIR, else $XDG_CONFIG_HOME/kavori,
    // else ~/.config/kavori.
    static std::string ConfigDir();
    static std::string DefaultIniPath();
    // The key path (INI group) of the settings.
    static constexpr const char* KeyPath = "Software/Qel/Kavori";

private:
    template <typename V> void Visit(V& visitor);
    std::string iniPath_;
    std::string StoredTextOrEmpty(const std::string& name) const;
    std::string loadProblem_;
    std::vector<std::string> loadWarnings_;
    bool fileMalformed_ = false;
};

bool operator==(const TKavoriSettings& a, const TKavoriSettings& b);

// Encodes a double as 10 bytes of 80-bit extended precision, little-endian,
// and back. Decoding gives false for infinities and NaNs.
void EncodeExtended(double value, uint8_t out[10]);
bool DecodeExtended(const uint8_t in[10], double& value);

// "hh:nn:ss" of a time in days (hours wrap at 24; milliseconds rounded first),
// and "hh:nn:ss.zzz".
std::string TimeText(double days);
std::string TimeTextMs(double days);
// The same for a duration or a position in a title: the hours do not wrap
// ("25:00:00" for 25 hours); negative values and NaN give zero.
std::string SpanText(double days, bool withMs = false);

} // namespace kavori
