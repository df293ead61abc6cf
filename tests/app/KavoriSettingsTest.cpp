/*
 * Tests the settings object: its defaults on a fresh store, its fixed table of 34 settings, the
 * text and binary forms Save writes to an INI file through QSettings, and how loading accepts,
 * replaces or warns about each stored value. Each test builds a TKavoriSettings on a settings.ini
 * inside its own TempDir, often after Store has planted raw values there. It then checks the
 * fields, StoredText, LoadWarnings and LoadProblem. Times are day fractions kept as 10-byte
 * extended-precision binaries, checked through the settings and through EncodeExtended and
 * DecodeExtended directly. The last tests check the choice of config folder and that --set,
 * settings.ini and project files refuse the same out-of-range values.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstring>
#include <fstream>
#include <regex>

#include "app/KavoriSettings.h"
#include "app/LanguageTable.h"
#include "app/ProjectFile.h"
#include "app/SessionChecks.h"
#include "common/Fixtures.h"
#include "support/Error.h"

namespace kavori {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

// Every test keeps its store in a fresh TempDir, so no run sees another's file.
std::string IniPath(const TempDir& dir) { return (dir / "settings.ini").string(); }

// Writes raw values into the store the way another program (or an older
// version) would have left them.
void Store(const std::string& path, const std::vector<std::pair<std::string, QVariant>>& values) {
    QSettings s(QString::fromStdString(path), QSettings::IniFormat);
    // Values go under KeyPath, the same group the settings object reads and Save writes, so
    // loading finds them as if an earlier save had left them.
    s.beginGroup(TKavoriSettings::KeyPath);
    for (const auto& [name, value] : values) s.setValue(QString::fromStdString(name), value);
    s.endGroup();
    // sync flushes the file to disk before the settings object opens the same path.
    s.sync();
}

TEST(KavoriSettings, FreshStoreGivesTheDefaults) {
    TempDir dir;
    // Constructing with only a path loads at once; a missing file is no problem, so LoadProblem
    // stays empty.
    TKavoriSettings s(IniPath(dir));
    EXPECT_EQ(s.LoadProblem(), "");
    // The working folder depends on the environment, so only its last component is checked.
    EXPECT_TRUE(s.Gen_Workingfolder.size() > 7 && s.Gen_Workingfolder.substr(s.Gen_Workingfolder.size() - 7) == "/Kavori")
        << s.Gen_Workingfolder;
    EXPECT_TRUE(s.Gen_CheckForUpdate);
    EXPECT_TRUE(s.Gen_AddOriginalFilesToDvd);
    EXPECT_FALSE(s.Gen_BypassPromptForUpdateDialog);
    EXPECT_EQ(s.Gen_Theme, "Default");
    EXPECT_FALSE(s.Gen_FlipPreview);
    EXPECT_TRUE(s.Chap_AutoInsertChapter);
    // Times are fractions of a day: 5.0 / 1440 is five minutes, which StoredText shows as 00:05:00
    // in the later tests.
    EXPECT_DOUBLE_EQ(s.Chap_Duration, 5.0 / 1440);
    EXPECT_TRUE(s.Chap_dont_insert_in_small_segments);
    EXPECT_DOUBLE_EQ(s.Chap_minimum_segment_duration, 15.0 / 1440);
    EXPECT_TRUE(s.Auth_Auto_Start);
    EXPECT_TRUE(s.Auth_Loop_Playback);
    EXPECT_EQ(s.TvFmt_Video_Standard, vs_automatic);
    EXPECT_EQ(s.TvFmt_TV_Screen, tvs_automatic);
    EXPECT_EQ(s.TvFmt_Resize, r_automatic);
    EXPECT_TRUE(s.Burn_On_Dvd);
    // The writer defaults to the zero character, whose stored text is 0.
    EXPECT_EQ(s.Burn_Writer, '\0');
    EXPECT_EQ(s.Burn_Speed, "");
    EXPECT_TRUE(s.Burn_delete_files);
    EXPECT_TRUE(s.Burn_Send_Stats);
    EXPECT_FALSE(s.Burn_Dont_Eject_At_Completion);
    // The default language follows the user's locale through the language table, and the audio
    // default equals the subtitle one.
    EXPECT_EQ(s.Stt_default_language, LanguageCode(UserLanguageRow()));
    EXPECT_EQ(s.Stt_font_name, "Tahoma");
    EXPECT_EQ(s.Stt_font_size, 18);
    // Font style is a set of flag bits built with FontStyleBit; the default holds only bold.
    EXPECT_EQ(s.Stt_font_style, FontStyleBit(fsBold));
    EXPECT_FALSE(s.Stt_auto_select_on_dvd);
    EXPECT_EQ(s.Stt_relative_position, 90);
    EXPECT_EQ(s.Aud_default_language, s.Stt_default_language);
    EXPECT_EQ(s.Aud_format, af_automatic);
    EXPECT_TRUE(s.Aud_auto_select_on_dvd);
    EXPECT_EQ(s.Enc_min_bitrate, 0);
    EXPECT_EQ(s.Enc_max_bitrate, 9100000);
    EXPECT_EQ(s.Enc_target_size, 4300);
    EXPECT_EQ(s.Enc_Conversion_priority, tpNormal);
    // Nothing is written until Save.
    EXPECT_FALSE(std::filesystem::exists(IniPath(dir)));
}

TEST(KavoriSettings, DeclarationOrderAndKinds) {
    const auto& infos = TKavoriSettings::Infos();
    // Infos lists every setting once, in declaration order; Save writes one key per entry, which
    // is why a save leaves 34 keys.
    ASSERT_EQ(infos.size(), 34u);
    EXPECT_EQ(infos.front().Name, "Gen_Workingfolder");
    EXPECT_EQ(infos[7].Name, "Chap_Duration");
    EXPECT_EQ(infos[16].Name, "Burn_Writer");
    EXPECT_EQ(infos.back().Name, "Enc_Conversion_priority");
    // Integers, bytes and characters count together because all three are stored as numbers.
    // Datetimes are the two binary times, and every other kind, booleans and enums included, is
    // stored as text.
    int integers = 0, binaries = 0, texts = 0;
    for (const auto& info : infos) {
        switch (info.Kind) {
        case TSettingKind::sk_integer:
        case TSettingKind::sk_byte:
        case TSettingKind::sk_character: ++integers; break;
        case TSettingKind::sk_datetime: ++binaries; break;
        default: ++texts;
        }
    }
    EXPECT_EQ(integers, 6);
    EXPECT_EQ(binaries, 2);
    EXPECT_EQ(texts, 26);
}

TEST(KavoriSettings, SaveWritesTheStoredForms) {
    TempDir dir;
    TKavoriSettings s(IniPath(dir));
    s.Burn_Writer = 'E';
    s.Stt_font_style = FontStyleBit(fsBold) | FontStyleBit(fsItalic);
    s.Save();

    QSettings raw(QString::fromStdString(IniPath(dir)), QSettings::IniFormat);
    raw.beginGroup(TKavoriSettings::KeyPath);
    EXPECT_EQ(raw.childKeys().size(), 34);
    // A character is stored as its code: 'E' becomes 69.
    EXPECT_EQ(raw.value("Burn_Writer").toString(), "69");
    EXPECT_EQ(raw.value("Stt_font_size").toString(), "18");
    EXPECT_EQ(raw.value("Gen_CheckForUpdate").toString(), "True");
    EXPECT_EQ(raw.value("Gen_FlipPreview").toString(), "False");
    EXPECT_EQ(raw.value("TvFmt_Video_Standard").toString(), "vs_automatic");
    EXPECT_EQ(raw.value("Enc_Conversion_priority").toString(), "tpNormal");
    // A set of flags is stored as its member names joined by commas.
    EXPECT_EQ(raw.value("Stt_font_style").toString(), "fsBold,fsItalic");
    QVariant duration = raw.value("Chap_Duration");
    // A time is not text but a binary of exactly 10 bytes that decodes back to the same double.
    ASSERT_EQ(duration.typeId(), QMetaType::QByteArray);
    QByteArray bytes = duration.toByteArray();
    ASSERT_EQ(bytes.size(), 10);
    double back = 0;
    ASSERT_TRUE(DecodeExtended(reinterpret_cast<const uint8_t*>(bytes.constData()), back));
    EXPECT_EQ(back, 5.0 / 1440);
}

TEST(KavoriSettings, RoundTripOfEveryProperty) {
    TempDir dir;
    TKavoriSettings s(IniPath(dir));
    // The UTF-8 bytes and the comma check that text needing escapes in the INI file comes back
    // unchanged.
    s.Gen_Workingfolder = "/media/vid\xC3\xA9os/out, with comma";
    s.Gen_CheckForUpdate = false;
    s.Gen_AddOriginalFilesToDvd = false;
    s.Gen_BypassPromptForUpdateDialog = true;
    s.Gen_Theme = "OfficeXP";
    s.Gen_FlipPreview = true;
    s.Chap_AutoInsertChapter = false;
    s.Chap_Duration = 7.5 / 1440;
    s.Chap_dont_insert_in_small_segments = false;
    s.Chap_minimum_segment_duration = 1.0 / 3;
    s.Auth_Auto_Start = false;
    s.Auth_Loop_Playback = false;
    s.TvFmt_Video_Standard = vs_forcentsc;
    s.TvFmt_TV_Screen = tvs_forcewide;
    s.TvFmt_Resize = r_panscan;
    s.Burn_On_Dvd = false;
    s.Burn_Writer = 'F';
    s.Burn_Speed = "2.4x";
    s.Burn_delete_files = false;
    s.Burn_Send_Stats = false;
    s.Burn_Dont_Eject_At_Completion = true;
    s.Stt_default_language = "fr";
    s.Stt_font_name = "DejaVu Sans";
    s.Stt_font_size = 36;
    s.Stt_font_style = 0;
    s.Stt_auto_select_on_dvd = true;
    s.Stt_relative_position = 100;
    s.Aud_default_language = "de";
    s.Aud_format = af_pcm;
    s.Aud_auto_select_on_dvd = false;
    s.Enc_min_bitrate = 180000;
    s.Enc_max_bitrate = 8500000;
    s.Enc_target_size = 8150;
    s.Enc_Conversion_priority = tpTimeCritical;
    s.Save();

    TKavoriSettings loaded(IniPath(dir));
    EXPECT_EQ(loaded.LoadProblem(), "");
    for (const auto& info : TKavoriSettings::Infos())
        EXPECT_EQ(loaded.StoredText(info.Name), s.StoredText(info.Name)) << info.Name;
    EXPECT_TRUE(loaded == s);
    EXPECT_EQ(loaded.Chap_minimum_segment_duration, 1.0 / 3);  // all 64 bits survive

    // NoLoad skips reading the file and gives pure defaults to compare against.
    TKavoriSettings defaults(IniPath(dir), TKavoriSettings::NoLoad{});
    EXPECT_FALSE(loaded == defaults);
    // ResetToDefaults must reach the same state as a settings object that never loaded.
    loaded.ResetToDefaults();
    EXPECT_TRUE(loaded == defaults);
}

TEST(KavoriSettings, SaveKeepsForeignValues) {
    TempDir dir;
    {
        QSettings s(QString::fromStdString(IniPath(dir)), QSettings::IniFormat);
        // Keys under the same path but outside the 34 settings, nested or not, must survive a Save
        // untouched.
        s.setValue("Software/Qel/Kavori/NetUpdate/LastCheck", "2026-12-01");
        s.setValue("Software/Qel/Kavori/Unknown_Value", "kept");
    }
    TKavoriSettings settings(IniPath(dir));
    settings.Save();
    QSettings s(QString::fromStdString(IniPath(dir)), QSettings::IniFormat);
    EXPECT_EQ(s.value("Software/Qel/Kavori/NetUpdate/LastCheck").toString(), "2026-12-01");
    EXPECT_EQ(s.value("Software/Qel/Kavori/Unknown_Value").toString(), "kept");
    EXPECT_EQ(s.value("Software/Qel/Kavori/Gen_Theme").toString(), "Default");
}

// Each stored value loads or is ignored; an ignored one that was there (not
// missing, not "NULL_VALUE") is a warning naming the setting, what was stored
// and the value used instead.
TEST(KavoriSettings, LoadCases) {
    // expected is also the value the warning names as used instead, so for a partly valid set like
    // fsBold,fsHeavy the warning says fsBold, the part kept, rather than the plain default.
    struct Case {
        const char* name;
        QVariant stored;
        const char* expected;  // StoredText after loading
        const char* warned;    // the stored text the warning shows; null: no warning
    } cases[] = {
        {"TvFmt_Video_Standard", QString("vs_forcentsc"), "vs_forcentsc", nullptr},
        {"TvFmt_Video_Standard", QString("ntsc"), "vs_automatic", "ntsc"},
        {"TvFmt_Video_Standard", QString("NULL_VALUE"), "vs_automatic", nullptr},
        {"Stt_font_style", QString("fsBold,fsItalic"), "fsBold,fsItalic", nullptr},
        {"Stt_font_style", QString(""), "", nullptr},
        {"Stt_font_style", QString("fsBold,fsHeavy"), "fsBold", "fsBold,fsHeavy"},
        {"Gen_Theme", QString("NULL_VALUE"), "Default", nullptr},
        {"Gen_Theme", QString("Whidbey"), "Whidbey", nullptr},
        {"Gen_CheckForUpdate", QString("False"), "False", nullptr},
        {"Gen_CheckForUpdate", QString("Nope"), "True", "Nope"},
        {"Enc_Conversion_priority", QString("tpIdle"), "tpIdle", nullptr},
        {"Aud_format", QString("af_mpeg1"), "af_mpeg1", nullptr},
        {"Stt_font_size", 24, "24", nullptr},
        {"Enc_target_size", QString("NULL_VALUE"), "4300", nullptr},
        // wrong kind or size: ignored, and said
        {"Enc_target_size", QString("abc"), "4300", "abc"},
        {"Stt_font_size", QString("big"), "18", "big"},
        {"Stt_font_size", QByteArray("\x01\x02\x03\x04", 4), "18", "(binary)"},
        {"Enc_max_bitrate", QString("99999999999"), "9100000", "99999999999"},
        {"Stt_relative_position", 300, "90", "300"},
        {"Stt_relative_position", -1, "90", "-1"},
        {"Burn_Writer", 69, "69", nullptr},
        {"Burn_Writer", 4096, "0", "4096"},
        {"Gen_Theme", QByteArray("Whidbey"), "Default", "(binary)"},
        {"Chap_Duration", QString("00:10:00"), "00:05:00", "00:10:00"},
        {"Chap_Duration", QByteArray(9, '\0'), "00:05:00", "(binary)"},
    };
    // NULL_VALUE and missing values take the default quietly. Wrong text, numbers outside a
    // setting's range, numbers too big for the writer's character, and a binary where text belongs
    // each give exactly one warning. A time loads only from a 10-byte binary, so the text 00:10:00
    // and a 9-byte binary are both refused. Free text accepts any string but not a binary, which
    // the warning shows as (binary).
    for (const Case& c : cases) {
        TempDir dir;
        // Each case gets its own store, so warnings from one case cannot leak into the next.
        Store(IniPath(dir), {{c.name, c.stored}});
        TKavoriSettings s(IniPath(dir));
        const std::string what = std::string(c.name) + " = " + c.stored.toString().toStdString();
        EXPECT_EQ(s.StoredText(c.name), c.expected) << what;
        // Invalid values never count as a load problem; that is kept for a file that cannot be
        // read or parsed.
        EXPECT_EQ(s.LoadProblem(), "") << what;
        if (!c.warned) {
            EXPECT_TRUE(s.LoadWarnings().empty()) << what << ": " << s.LoadWarnings().front();
            continue;
        }
        ASSERT_EQ(s.LoadWarnings().size(), 1u) << what;
        EXPECT_EQ(s.LoadWarnings()[0], std::string("The stored value \"") + c.warned + "\" of the setting " + c.name +
                                           " is not valid; the default " + c.expected + " is used");
    }
}

TEST(KavoriSettings, TimesLoadFromExtendedPrecision) {
    struct Case {
        double stored;
        const char* expected;
    } cases[] = {
        {10.0 / 1440, "00:10:00"},
        {25.0 / 24, "01:00:00"},  // only the part below one day is kept
        {0, "00:00:00"},
    };
    // 10.0 / 1440 is ten minutes. 25.0 / 24 is one day and one hour, and loading drops the whole
    // day, leaving 01:00:00.
    for (const Case& c : cases) {
        TempDir dir;
        uint8_t bytes[10];
        EncodeExtended(c.stored, bytes);
        Store(IniPath(dir), {{"Chap_minimum_segment_duration", QByteArray(reinterpret_cast<char*>(bytes), 10)}});
        TKavoriSettings s(IniPath(dir));
        EXPECT_EQ(s.StoredText("Chap_minimum_segment_duration"), c.expected) << c.stored;
    }
    // An infinity stored in the 10 bytes is not a time.
    TempDir dir;
    // Loading rejects these ten bytes as a time, so the five-minute default remains.
    const uint8_t inf[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
    Store(IniPath(dir), {{"Chap_Duration", QByteArray(reinterpret_cast<const char*>(inf), 10)}});
    EXPECT_EQ(TKavoriSettings(IniPath(dir)).StoredText("Chap_Duration"), "00:05:00");
}

// Checks the encoder against fixed byte patterns in both directions, then round-trips values the
// patterns do not cover. Equality is exact because the 80-bit format holds every double.
TEST(KavoriSettings, ExtendedPrecisionBytes) {
    struct Case {
        double value;
        uint8_t bytes[10];
    } cases[] = {
        {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-2.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
        {0.5, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
        {3.0, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[10];
        EncodeExtended(c.value, out);
        EXPECT_EQ(std::memcmp(out, c.bytes, 10), 0) << c.value;
        // Starting at 99 means a decode that never writes back cannot pass by chance on the 0.0
        // case.
        double back = 99;
        EXPECT_TRUE(DecodeExtended(c.bytes, back));
        EXPECT_EQ(back, c.value);
    }
    for (double v : {5.0 / 1440, 1.0 / 3, 1e-300, 123456.789}) {
        uint8_t out[10];
        EncodeExtended(v, out);
        double back = 0;
        ASSERT_TRUE(DecodeExtended(out, back));
        EXPECT_EQ(back, v);
    }
}

TEST(KavoriSettings, MalformedFileKeepsDefaultsAndIsNotOverwritten) {
    TempDir dir;
    // An unclosed section header, an unclosed quote and control bytes together make the file
    // unparseable.
    const std::string garbage = "[Software\nGen_Theme=\"unterminated\n\x01\x02\xFF=\n[[[";
    {
        std::ofstream out(IniPath(dir), std::ios::binary);
        out << garbage;
    }
    TKavoriSettings s(IniPath(dir));
    // A nonempty LoadProblem means nothing from the file was used.
    EXPECT_NE(s.LoadProblem(), "");
    EXPECT_EQ(s.Gen_Theme, "Default");  // nothing of the broken file is taken
    EXPECT_EQ(ReadFile(IniPath(dir)), garbage);  // loading never writes
    s.Gen_Theme = "Saved";
    s.Save();
    // Save replaces the broken file, and a fresh load reads the new value back.
    EXPECT_EQ(TKavoriSettings(IniPath(dir)).Gen_Theme, "Saved");
}

TEST(KavoriSettings, UnreadableStoreKeepsDefaults) {
    TempDir dir;
    // A folder at the file's path makes both reading and writing fail: loading reports a problem
    // and Save throws.
    std::filesystem::create_directory(IniPath(dir));  // a folder where the file should be
    TKavoriSettings s(IniPath(dir));
    EXPECT_NE(s.LoadProblem(), "");
    EXPECT_EQ(s.Gen_Theme, "Default");
    EXPECT_THROW(s.Save(), KavoriError);
}

TEST(KavoriSettings, TimeOfDayAssignment) {
    // An empty path with NoLoad gives a settings object that touches no file.
    TKavoriSettings s("", TKavoriSettings::NoLoad{});
    s.Chap_Duration = 25.0 / 24;
    // Assigning a time keeps only the part below one day, so 25/24 becomes 1/24. The check is near
    // because taking that fraction is not exact in doubles, while 2.0 wraps to exactly 0.
    EXPECT_NEAR(s.Chap_Duration, 1.0 / 24, 1e-12);
    s.Chap_minimum_segment_duration = 2.0;
    EXPECT_EQ(double(s.Chap_minimum_segment_duration), 0.0);
}

TEST(KavoriSettings, SetByStoredName) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;  // StoredText afterwards; nullptr: refused
    } cases[] = {
        {"Gen_CheckForUpdate", "False", "False"},
        {"gen_checkforupdate", "true", "True"},
        {"Gen_CheckForUpdate", "0", nullptr},
        {"TvFmt_Video_Standard", "vs_forcepal", "vs_forcepal"},
        {"TvFmt_Video_Standard", "pal", nullptr},
        {"Stt_font_style", "fsItalic,fsUnderline", "fsItalic,fsUnderline"},
        {"Stt_font_style", "", ""},
        {"Stt_font_style", "fsBold,bold", nullptr},
        {"Enc_target_size", "8150", "8150"},
        {"Enc_target_size", "8150MB", nullptr},
        {"Enc_target_size", "", nullptr},
        {"Stt_relative_position", "100", "100"},
        {"Stt_relative_position", "256", nullptr},
        {"Burn_Writer", "69", "69"},
        {"Burn_Writer", "e", "69"},
        {"Burn_Writer", "0", "0"},
        {"Chap_Duration", "00:07:30", "00:07:30"},
        {"Chap_Duration", "25:00:00", "01:00:00"},
        {"Chap_Duration", "7:30", nullptr},
        {"Chap_Duration", "00:61:00", nullptr},
        {"Gen_Workingfolder", "/srv/dvd", "/srv/dvd"},
        {"Burn_Speed", "8x", "8x"},
    };
    // Names match without regard to case, and accepted text is stored in canonical form: true
    // becomes True, and e becomes 69 like E. A boolean needs True or False, not 0. An empty flag
    // set is allowed but an empty integer is not. A time needs hh:mm:ss with two digits each and
    // minutes below 60; hours past a day wrap, so 25:00:00 becomes 01:00:00.
    for (const Case& c : cases) {
        TKavoriSettings s("", TKavoriSettings::NoLoad{});
        std::string before = s.StoredText(c.name);
        const TStatus set = s.TrySetByStoredName(c.name, c.text);
        const bool ok = set.Ok();
        const std::string& error = set.Cause();
        if (c.expected) {
            EXPECT_TRUE(ok) << c.name << "=" << c.text << ": " << error;
            EXPECT_EQ(s.StoredText(c.name), c.expected) << c.name << "=" << c.text;
        } else {
            EXPECT_FALSE(ok) << c.name << "=" << c.text;
            // A refusal's cause quotes the refused text and leaves the value as it was.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            EXPECT_EQ(s.StoredText(c.name), before) << c.name;
        }
    }
    TKavoriSettings s("", TKavoriSettings::NoLoad{});
    try {
        // Unlike TrySetByStoredName, SetByStoredName throws for an unknown name, and the message
        // names it.
        s.SetByStoredName("Gen_Colour", "red");
        FAIL() << "no error for an unknown name";
    } catch (const KavoriError& e) {
        EXPECT_NE(std::string(e.what()).find("Gen_Colour"), std::string::npos);
    }
    // StoredText also throws on a name that is not in the table.
    EXPECT_THROW(s.StoredText("nope"), KavoriError);
}

TEST(KavoriSettings, ConfigFolder) {
    struct Case {
        const char* kavori;
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/cfg/k", "/xdg", "/home/u", "/cfg/k/settings.ini"},
        {nullptr, "/xdg", "/home/u", "/xdg/kavori/settings.ini"},
        {"", "", "/home/u", "/home/u/.config/kavori/settings.ini"},
        {nullptr, nullptr, "/home/v", "/home/v/.config/kavori/settings.ini"},
    };
    // KAVORI_CONFIG_DIR wins, then XDG_CONFIG_HOME with a kavori subfolder, then
    // HOME/.config/kavori; the third case shows that an empty variable counts as unset.
    for (const Case& c : cases) {
        ScopedEnv k("KAVORI_CONFIG_DIR", c.kavori), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(TKavoriSettings::DefaultIniPath(), c.path);
    }
}

// Every setting with a range or a set of values refuses the same values at
// every door: kavori-cli's --set says what is allowed, settings.ini gives the
// default with a load warning, and a project file that carries the value
// refuses it. (The options dialog is the fourth door: tests/ui.) No door
// lets in what another refuses, so every project saved loads again.
TEST(KavoriSettings, ValuesOutOfTheTableAreRefusedAtEveryDoor) {
    // project is a regular expression for the value's place in the saved project text, and
    // replaced is the out-of-range text written there. Settings a project does not carry skip that
    // door.
    const struct {
        const char* name;
        const char* text;
        const char* allowed;   // in the --set refusal
        const char* project;   // the value's place in a project file (a regular expression); null: not carried
        const char* replaced;  // what takes its place there
    } cases[] = {
        {"Stt_relative_position", "101", "0 to 100", "\"subtitle_position\": \\d+", "\"subtitle_position\": 101"},
        {"Stt_font_size", "0", "1 to 500", "\"size\": \\d+", "\"size\": 0"},
        {"Stt_font_size", "9999", "1 to 500", "\"size\": \\d+", "\"size\": 9999"},
        {"Aud_default_language", "xx", "two-letter code", "\"language\": \"en\"", "\"language\": \"xx\""},
        {"Stt_default_language", "qq", "two-letter code", "\"language\": \"fr\"", "\"language\": \"qq\""},
        {"Stt_font_name", "", "font name", "\"name\": \"Arial\"", "\"name\": \"\""},
        {"Enc_target_size", "0", "1 to 8500", "\"target_size_mb\": \\d+", "\"target_size_mb\": 0"},
        {"Enc_target_size", "8501", "1 to 8500", "\"target_size_mb\": \\d+", "\"target_size_mb\": 8501"},
        {"Enc_min_bitrate", "50", "0 or 180000 to 4000000", nullptr, nullptr},
        {"Enc_min_bitrate", "6000000", "0 or 180000 to 4000000", nullptr, nullptr},
        {"Enc_max_bitrate", "500", "1000000 to 9100000", nullptr, nullptr},
        {"Enc_max_bitrate", "9800000", "1000000 to 9100000", nullptr, nullptr},
        {"Burn_Speed", "fast", "fast", nullptr, nullptr},
    };
    // A project file with one sound stream ("en") and one subtitle channel
    // ("fr", Arial), as a save writes it.
    TProjectDocument doc;
    TProjectSegmentEntry seg;
    seg.File = "/videos/a.avi";
    seg.Audio.push_back({1, "en", 0});
    TStt stt;
    stt.File = "/videos/a.srt";
    stt.Language = "fr";
    stt.FontName = "Arial";
    seg.Subtitles.push_back(stt);
    seg.Chapters = {0};
    doc.Segments.push_back(seg);
    // good is the text a save writes, and it is checked to parse, so any later parse failure comes
    // from the one replaced value.
    const std::string good = ProjectFileText(doc, "/videos/p.kavori");
    ASSERT_TRUE(ParseProjectText(good, "/videos/p.kavori").Ok);

    for (const auto& c : cases) {
        const std::string what = std::string(c.name) + "=" + c.text;
        TKavoriSettings defaults("", TKavoriSettings::NoLoad{});
        // --set
        TKavoriSettings set("", TKavoriSettings::NoLoad{});
        // ApplySettingTexts is the --set door; its refusal must name the allowed range or form.
        const TStatus applied = ApplySettingTexts(set, {{c.name, c.text}});
        EXPECT_FALSE(applied.Ok()) << what;
        EXPECT_NE(applied.Cause().find(c.allowed), std::string::npos) << what << ": " << applied.Cause();
        // settings.ini
        TempDir dir;
        Store(IniPath(dir), {{c.name, QString::fromUtf8(c.text)}});
        TKavoriSettings loaded(IniPath(dir));
        // From settings.ini the value gives way to the default, with exactly one warning naming
        // the setting.
        EXPECT_EQ(loaded.StoredText(c.name), defaults.StoredText(c.name)) << what;
        ASSERT_EQ(loaded.LoadWarnings().size(), 1u) << what;
        EXPECT_NE(loaded.LoadWarnings()[0].find("of the setting " + std::string(c.name) + " is not valid"),
                  std::string::npos)
            << loaded.LoadWarnings()[0];
        // the project file
        if (!c.project) continue;
        const std::string bad = std::regex_replace(good, std::regex(c.project), c.replaced);
        // Guards against a pattern that no longer matches, which would leave the text unchanged
        // and test nothing.
        ASSERT_NE(bad, good) << what << ": the fixture did not change";
        EXPECT_FALSE(ParseProjectText(bad, "/videos/p.kavori").Ok) << what;
    }
    // The two rates out of order in settings.ini: the minimum gives way.
    TempDir dir;
    // Each rate alone is in range and only the pair is out of order: the minimum is reset to 0,
    // the maximum stays, and one warning is given.
    Store(IniPath(dir), {{"Enc_min_bitrate", 4000000}, {"Enc_max_bitrate", 2000000}});
    TKavoriSettings loaded(IniPath(dir));
    EXPECT_EQ(loaded.Enc_min_bitrate, 0);
    EXPECT_EQ(loaded.Enc_max_bitrate, 2000000);
    EXPECT_EQ(loaded.LoadWarnings().size(), 1u);
}

// A time below zero stored by another program is no chapter interval.
TEST(KavoriSettings, ANegativeStoredTimeGivesTheDefault) {
    TempDir dir;
    uint8_t bytes[10];
    // -10.0 / 1440 is minus ten minutes; loading refuses it, keeps 00:05:00 and warns once.
    EncodeExtended(-10.0 / 1440, bytes);
    Store(IniPath(dir), {{"Chap_Duration", QByteArray(reinterpret_cast<char*>(bytes), 10)}});
    TKavoriSettings loaded(IniPath(dir));
    EXPECT_EQ(loaded.StoredText("Chap_Duration"), "00:05:00");
    EXPECT_EQ(loaded.LoadWarnings().size(), 1u);
}

} // namespace
} // namespace kavori
