/*
 * Saves a project as a JSON file and loads one back into a TProject. Saving goes
 * ProjectDocumentOf, then ProjectFileText, then WriteFileSafely: the segments and disc settings
 * are copied into a TProjectDocument with absolute paths, written as indented JSON with paths
 * relative to the project file's folder where possible, and stored through a temporary file that
 * is renamed over the target. Loading goes ReadProjectFile, then ParseProjectText, then
 * LoadProjectDocument: the JSON is checked key by key, and the first fault throws a TParseFault
 * that becomes the error text. Each segment's media file is then probed again, and the stored
 * choices are laid over the fresh record. TProjectFileState keeps the saved path and text, so
 * Modified can build the text again and compare.
 */
#include "app/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

#include "app/LanguageTable.h"
#include "app/SessionChecks.h"
#include "app/Project.h"
#include "app/SegmentData.h"
#include "engine/AvInputfile.h"
#include "support/FileUtils.h"
#include "support/LogEvent.h"
#include "support/TextUtils.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// Ranges a project file's values must keep.
constexpr int kMaxDelayMs = 3600000;                    // an hour either way
// Highest stream number an audio entry may name; entries below 0 are refused as well.
constexpr int kMaxStreamIndex = 1023;
constexpr int kMaxCodePage = 65535;
constexpr int kMaxChapters = 999;          // chapters a DVD title can hold
constexpr double kMaxChapterSeconds = 8640000;  // 100 days
constexpr int kMaxSplitParts = 999;
// 64 MiB. A bigger file is refused before it is read into memory.
constexpr uintmax_t kMaxProjectFileBytes = 64u << 20;
constexpr double kSecondsPerDay = 86400.0;

// Position in each table is the enum value: writers index the table with the value, and Name
// returns the matching position as the value. Reordering a table changes the meaning of stored
// files.
const char* const kVideoStandards[] = {"vs_automatic", "vs_forcepal", "vs_forcentsc"};
const char* const kTvScreens[] = {"tvs_automatic", "tvs_forcefull", "tvs_forcewide"};
const char* const kResizes[] = {"r_automatic", "r_letterbox", "r_panscan"};
const char* const kAudioFormats[] = {"af_automatic", "af_ac3", "af_mpeg1", "af_pcm"};
const char* const kStyleNames[] = {"bold", "italic", "underline", "strikeout"};

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Lowers each character with LowerCaseLetter; used for case-insensitive comparison of extensions.
std::string Lower(std::string s) {
    for (char& c : s) c = LowerCaseLetter(c);
    return s;
}

// When fs::absolute fails, the path is used as given. lexically_normal only removes "." and ".."
// textually; symbolic links are not resolved.
fs::path AbsoluteNormal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    return p.lexically_normal();
}

// The folder a project file's relative paths start from.
fs::path FolderOfProjectFile(const std::string& projectPath) { return AbsoluteNormal(projectPath).parent_path(); }

// Example: folder /p, file /p/v/x.ts gives "v/x.ts"; file /q/y.ts gives "../q/y.ts", which starts
// with "..", so "/q/y.ts" is stored absolute. An empty relative path (no common root) also keeps
// the absolute form. generic_string writes '/' separators.
std::string StoredPath(const std::string& file, const fs::path& folder) {
    const fs::path abs = AbsoluteNormal(file);
    const fs::path rel = abs.lexically_relative(folder);
    if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) return rel.generic_string();
    return abs.string();
}

// The further files of a recording split by the recorder: name.ts.001, ...
std::vector<std::string> SplitParts(const std::string& file) {
    std::vector<std::string> parts;
    if (Lower(ExtractFileExt(file)) != ".ts") return parts;
    for (int n = 1; n <= kMaxSplitParts; ++n) {
        // ".%03d" with n at most 999 takes 4 characters plus the terminator.
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        if (!FileExists(file + suffix)) break;
        parts.push_back(file + suffix);
    }
    return parts;
}

// A chapter time kept in days as the file writes it: seconds, chosen so that
// reading them back (seconds / 86400) gives exactly the same double (whole
// milliseconds when they do). Some products of the chapter interval have no
// such seconds; those are written as {"days": value}, which reads back
// exactly. The multiplexer compares chapter times with VOBU times exactly,
// so a loaded project must carry the very same numbers.
QJsonValue ChapterTimeValue(double days) {
    // Example: days 0.5 gives plain 43200, which is already whole milliseconds; 43200 / 86400 ==
    // 0.5, so 43200 is written.
    const double plain = days * kSecondsPerDay;
    // Rounding to whole milliseconds first keeps the file readable whenever that rounding still
    // reads back exactly.
    const double ms = std::round(plain * 1000.0) / 1000.0;
    if (ms / kSecondsPerDay == days) return ms;
    if (plain / kSecondsPerDay == days) return plain;
    // Then up to 8 neighbouring doubles are tried in each direction, nearest first, checking each
    // with the same division the reader uses.
    double up = plain, down = plain;
    for (int i = 0; i < 8; ++i) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        if (up / kSecondsPerDay == days) return up;
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        if (down / kSecondsPerDay == days) return down;
    }
    // No seconds value reads back exactly; the days value itself is written, and ReadSegment
    // accepts this object form.
    QJsonObject exact;
    exact["days"] = days;
    return exact;
}

// The stored int has red in the low byte, then green, then blue in bits 16–23; the top byte is
// ignored. Example: 0x00FF8000 gives "#0080FF". Colour() does the reverse.
std::string ColourText(int32_t bgr) {
    const uint32_t v = uint32_t(bgr);
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return buf;
}

// --- writing ---

QJsonObject DiscObject(const TProjectDiscValues& d) {
    QJsonObject menu;
    menu["auto_start"] = d.AutoStart;
    menu["loop_playback"] = d.LoopPlayback;
    QJsonObject disc;
    disc["target_size_mb"] = d.TargetSizeMb;
    disc["video_standard"] = kVideoStandards[d.VideoStandard];
    disc["tv_screen"] = kTvScreens[d.TvScreen];
    disc["resize"] = kResizes[d.Resize];
    disc["menu"] = menu;
    disc["audio_auto_select"] = d.AudioAutoSelect;
    disc["subtitle_auto_select"] = d.SubtitleAutoSelect;
    disc["subtitle_position"] = int(d.SubtitlePosition);
    return disc;
}

// Style bits 0–3 become the names in kStyleNames; any higher bit is not written.
QJsonObject SubtitleObject(const TStt& stt, const fs::path& folder) {
    QJsonArray style;
    for (int bit = 0; bit < 4; ++bit)
        if (stt.Style & (1u << bit)) style.append(kStyleNames[bit]);
    QJsonObject font;
    font["name"] = Q(stt.FontName);
    font["size"] = stt.FontSize;
    font["style"] = style;
    font["colour"] = Q(ColourText(stt.Colour));
    QJsonObject o;
    o["file"] = Q(StoredPath(stt.File, folder));
    o["language"] = Q(stt.Language);
    o["font"] = font;
    o["code_page"] = stt.CodePage;
    return o;
}

// An AudioFormat of 4 or more is written as af_automatic, as ProjectDocumentOf also does.
QJsonObject SegmentObject(const TProjectSegmentEntry& seg, const fs::path& folder) {
    QJsonArray parts, audio, subtitles, times;
    for (const std::string& part : seg.Parts) parts.append(Q(StoredPath(part, folder)));
    for (const TProjectAudioEntry& a : seg.Audio) {
        QJsonObject o;
        o["stream"] = a.Stream;
        o["language"] = Q(a.Language);
        o["delay_ms"] = a.DelayMs;
        audio.append(o);
    }
    for (const TStt& stt : seg.Subtitles) subtitles.append(SubtitleObject(stt, folder));
    for (double t : seg.Chapters) times.append(ChapterTimeValue(t));
    QJsonObject chapters;
    chapters["automatic"] = seg.ChaptersAutomatic;
    chapters["times"] = times;
    QJsonObject o;
    o["file"] = Q(StoredPath(seg.File, folder));
    o["parts"] = parts;
    o["audio_format"] = kAudioFormats[seg.AudioFormat < 4 ? seg.AudioFormat : 0];
    o["audio"] = audio;
    o["subtitles"] = subtitles;
    o["chapters"] = chapters;
    return o;
}

// --- reading ---

// The first fault of a file, with the place it was found at.
struct TParseFault {
    std::string Text;
};

// The place is left off when empty, which is how top-level faults in ReadDocument are raised.
[[noreturn]] void Fault(const std::string& where, const std::string& what) {
    throw TParseFault{where.empty() ? what : where + ": " + what};
}

// Builds fault places: Join("disc", "menu") gives "disc.menu"; At("segments", 2) gives
// "segments[2]".
std::string Join(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }
std::string At(const std::string& where, int index) { return where + "[" + std::to_string(index) + "]"; }

// Every key present, no other.
void ExpectKeys(const QJsonObject& o, const std::string& where, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (!o.contains(key)) Fault(Join(where, key), "missing");
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string key = S(it.key());
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
            Fault(Join(where, key), "unknown key");
    }
}

QJsonObject Object(const QJsonValue& v, const std::string& where) {
    if (!v.isObject()) Fault(where, "an object was expected");
    return v.toObject();
}

QJsonArray Array(const QJsonValue& v, const std::string& where) {
    if (!v.isArray()) Fault(where, "a list was expected");
    return v.toArray();
}

bool Bool(const QJsonValue& v, const std::string& where) {
    if (!v.isBool()) Fault(where, "true or false was expected");
    return v.toBool();
}

std::string Text(const QJsonValue& v, const std::string& where) {
    if (!v.isString()) Fault(where, "a text was expected");
    return S(v.toString());
}

std::string RangeText(double value, double low, double high) {
    std::ostringstream s;
    s.precision(17);
    s << value << " is out of range (" << low << " to " << high << ")";
    return s.str();
}

// JSON numbers arrive as doubles. 2.5 fails as not whole, NaN and infinity fail likewise, and the
// range is checked before the cast, so the conversion to int64_t never overflows.
int64_t Integer(const QJsonValue& v, const std::string& where, int64_t low, int64_t high) {
    if (!v.isDouble()) Fault(where, "a number was expected");
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d)) Fault(where, "a whole number was expected");
    if (d < double(low) || d > double(high)) Fault(where, RangeText(d, double(low), double(high)));
    return int64_t(d);
}

// Both bounds are inclusive; a non-finite value is reported with the range text.
double Number(const QJsonValue& v, const std::string& where, double low, double high) {
    if (!v.isDouble()) Fault(where, "a number was expected");
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < low || d > high) Fault(where, RangeText(d, low, high));
    return d;
}

// Returns the matching position in the table. For an unknown text the fault lists every allowed
// name, separated by commas. Fault never returns, so no return follows it.
template <size_t N> int Name(const QJsonValue& v, const std::string& where, const char* const (&names)[N]) {
    const std::string text = Text(v, where);
    for (size_t i = 0; i < N; ++i)
        if (text == names[i]) return int(i);
    std::string list;
    for (size_t i = 0; i < N; ++i) list += (i ? ", " : "") + std::string(names[i]);
    Fault(where, "\"" + MessageValue(text) + "\" is not one of " + list);
}

// A number a setting takes, in the range of the settings' table.
int64_t SettingNumber(const QJsonValue& v, const std::string& where, const char* setting) {
    const TSettingLimit& limit = *SettingLimitOf(setting);
    return Integer(v, where, limit.Low, limit.High);
}

// An empty code is allowed and means no language. Any other code must be two characters with a
// table row other than 0, and the table's code for that row is returned in place of the text as
// written.
std::string Language(const QJsonValue& v, const std::string& where) {
    const std::string code = Text(v, where);
    if (code.empty()) return code;
    const int row = LanguageRowByCode(code);
    if (code.size() != 2 || row == 0)
        Fault(where, "\"" + MessageValue(code) + "\" is not a language code of the language table");
    return LanguageCode(row);
}

// Relative names are resolved against the project file's folder and normalised, so the document
// always holds absolute paths when the folder is absolute. A NUL byte could not be passed on to
// the file system calls.
std::string PathValue(const QJsonValue& v, const std::string& where, const fs::path& folder) {
    const std::string text = Text(v, where);
    if (text.empty()) Fault(where, "a file name was expected");
    if (text.find('\0') != std::string::npos) Fault(where, "not a file name");
    fs::path p(text);
    if (p.is_relative()) p = folder / p;
    return p.lexically_normal().string();
}

// Exactly '#' and six hex digits. Example: "#0080FF" gives r 0x00, g 0x80, b 0xFF, stored as
// 0x00FF8000.
int32_t Colour(const QJsonValue& v, const std::string& where) {
    const std::string text = Text(v, where);
    bool hex = text.size() == 7 && text[0] == '#' &&
               std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!hex) Fault(where, "\"" + MessageValue(text) + "\" is no colour (#RRGGBB)");
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return int32_t(r | (g << 8) | (b << 16));
}

// Target size and subtitle position are held to the same limits the settings table sets for
// Enc_target_size and Stt_relative_position.
TProjectDiscValues ReadDisc(const QJsonValue& value) {
    const std::string where = "disc";
    const QJsonObject o = Object(value, where);
    ExpectKeys(o, where,
               {"target_size_mb", "video_standard", "tv_screen", "resize", "menu", "audio_auto_select",
                "subtitle_auto_select", "subtitle_position"});
    TProjectDiscValues d;
    d.TargetSizeMb = int32_t(SettingNumber(o["target_size_mb"], Join(where, "target_size_mb"), "Enc_target_size"));
    d.VideoStandard = e_video_standard(Name(o["video_standard"], Join(where, "video_standard"), kVideoStandards));
    d.TvScreen = e_tv_screen(Name(o["tv_screen"], Join(where, "tv_screen"), kTvScreens));
    d.Resize = e_resize(Name(o["resize"], Join(where, "resize"), kResizes));
    const std::string menuWhere = Join(where, "menu");
    const QJsonObject menu = Object(o["menu"], menuWhere);
    ExpectKeys(menu, menuWhere, {"auto_start", "loop_playback"});
    d.AutoStart = Bool(menu["auto_start"], Join(menuWhere, "auto_start"));
    d.LoopPlayback = Bool(menu["loop_playback"], Join(menuWhere, "loop_playback"));
    d.AudioAutoSelect = Bool(o["audio_auto_select"], Join(where, "audio_auto_select"));
    d.SubtitleAutoSelect = Bool(o["subtitle_auto_select"], Join(where, "subtitle_auto_select"));
    d.SubtitlePosition = uint8_t(SettingNumber(o["subtitle_position"], Join(where, "subtitle_position"), "Stt_relative_position"));
    return d;
}

// Style names are ORed into bits, so their order does not matter and a repeated name adds nothing.
// The font name must not be empty, and the code page must be 1 to 65535.
TStt ReadSubtitle(const QJsonValue& value, const std::string& where, const fs::path& folder) {
    const QJsonObject o = Object(value, where);
    ExpectKeys(o, where, {"file", "language", "font", "code_page"});
    TStt stt;
    stt.File = PathValue(o["file"], Join(where, "file"), folder);
    stt.Language = Language(o["language"], Join(where, "language"));
    const std::string fontWhere = Join(where, "font");
    const QJsonObject font = Object(o["font"], fontWhere);
    ExpectKeys(font, fontWhere, {"name", "size", "style", "colour"});
    stt.FontName = Text(font["name"], Join(fontWhere, "name"));
    if (stt.FontName.empty()) Fault(Join(fontWhere, "name"), "a font name was expected");
    stt.FontSize = int32_t(SettingNumber(font["size"], Join(fontWhere, "size"), "Stt_font_size"));
    const QJsonArray style = Array(font["style"], Join(fontWhere, "style"));
    stt.Style = 0;
    for (int i = 0; i < style.size(); ++i) {
        const int bit = Name(style[i], At(Join(fontWhere, "style"), i), kStyleNames);
        stt.Style = uint8_t(stt.Style | (1u << bit));
    }
    stt.Colour = Colour(font["colour"], Join(fontWhere, "colour"));
    stt.CodePage = int32_t(Integer(o["code_page"], Join(where, "code_page"), 1, kMaxCodePage));
    return stt;
}

TProjectSegmentEntry ReadSegment(const QJsonValue& value, const std::string& where, const fs::path& folder) {
    const QJsonObject o = Object(value, where);
    ExpectKeys(o, where, {"file", "parts", "audio_format", "audio", "subtitles", "chapters"});
    TProjectSegmentEntry seg;
    seg.File = PathValue(o["file"], Join(where, "file"), folder);
    const QJsonArray parts = Array(o["parts"], Join(where, "parts"));
    // Same limit SplitParts searches up to.
    if (parts.size() > kMaxSplitParts) Fault(Join(where, "parts"), "more than 999 files");
    for (int i = 0; i < parts.size(); ++i) seg.Parts.push_back(PathValue(parts[i], At(Join(where, "parts"), i), folder));
    seg.AudioFormat = uint8_t(Name(o["audio_format"], Join(where, "audio_format"), kAudioFormats));

    const std::string audioWhere = Join(where, "audio");
    const QJsonArray audio = Array(o["audio"], audioWhere);
    // Stream numbers must strictly increase, which also refuses duplicates; ProjectDocumentOf
    // writes them in AudioStreamCount order.
    int lastStream = -1;
    for (int k = 0; k < audio.size(); ++k) {
        const std::string w = At(audioWhere, k);
        const QJsonObject a = Object(audio[k], w);
        ExpectKeys(a, w, {"stream", "language", "delay_ms"});
        TProjectAudioEntry entry;
        entry.Stream = int(Integer(a["stream"], Join(w, "stream"), 0, kMaxStreamIndex));
        if (entry.Stream <= lastStream) Fault(Join(w, "stream"), "the audio streams must be listed in file order");
        lastStream = entry.Stream;
        entry.Language = Language(a["language"], Join(w, "language"));
        entry.DelayMs = int32_t(Integer(a["delay_ms"], Join(w, "delay_ms"), -kMaxDelayMs, kMaxDelayMs));
        // k counts list positions, not stream numbers. Beyond the first MaxAudioDelays entries
        // only a delay of 0 is accepted.
        if (k >= MaxAudioDelays && entry.DelayMs != 0)
            Fault(Join(w, "delay_ms"), "only the first 8 audio streams can have a delay");
        seg.Audio.push_back(entry);
    }

    const QJsonArray subtitles = Array(o["subtitles"], Join(where, "subtitles"));
    for (int i = 0; i < subtitles.size(); ++i)
        seg.Subtitles.push_back(ReadSubtitle(subtitles[i], At(Join(where, "subtitles"), i), folder));

    const std::string chaptersWhere = Join(where, "chapters");
    const QJsonObject chapters = Object(o["chapters"], chaptersWhere);
    ExpectKeys(chapters, chaptersWhere, {"automatic", "times"});
    seg.ChaptersAutomatic = Bool(chapters["automatic"], Join(chaptersWhere, "automatic"));
    const QJsonArray times = Array(chapters["times"], Join(chaptersWhere, "times"));
    if (times.size() > kMaxChapters) Fault(Join(chaptersWhere, "times"), "more than 999 chapters");
    for (int i = 0; i < times.size(); ++i) {
        const std::string w = At(Join(chaptersWhere, "times"), i);
        double days = 0;
        // The object form holds days as written by ChapterTimeValue; its bound is the same 100
        // days expressed in days.
        if (times[i].isObject()) {
            const QJsonObject exact = times[i].toObject();
            ExpectKeys(exact, w, {"days"});
            days = Number(exact["days"], Join(w, "days"), 0, kMaxChapterSeconds / kSecondsPerDay);
        } else {
            // Plain seconds are divided by 86400, the very division ChapterTimeValue verified when
            // writing.
            days = Number(times[i], w, 0, kMaxChapterSeconds) / kSecondsPerDay;
        }
        seg.Chapters.push_back(days);
    }
    return seg;
}

TProjectDocument ReadDocument(const QJsonObject& top, const fs::path& folder) {
    // The format and version first: a newer file is told apart from a damaged one.
    if (!top.contains("format") || !top["format"].isString() || S(top["format"].toString()) != ProjectFormatName)
        Fault("", "this is not a Kavori project file (no \"format\": \"kavori-project\")");
    // Format and version are checked before ExpectKeys, so a file of another version gets the
    // version message and not an unknown-key fault.
    if (!top.contains("version")) Fault("version", "missing");
    if (!top["version"].isDouble()) Fault("version", "a number was expected");
    const double version = top["version"].toDouble();
    // Compared as a double, so 1.0 and 1 are the same version but 1.5 is not.
    if (version != ProjectFormatVersion) {
        std::ostringstream s;
        s.precision(17);
        s << "version " << version << " is not known; this program reads version " << ProjectFormatVersion;
        Fault("", s.str());
    }
    ExpectKeys(top, "", {"format", "version", "disc", "segments"});
    TProjectDocument doc;
    doc.Disc = ReadDisc(top["disc"]);
    const QJsonArray segments = Array(top["segments"], "segments");
    for (int i = 0; i < segments.size(); ++i) doc.Segments.push_back(ReadSegment(segments[i], At("segments", i), folder));
    return doc;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Flushes the folder's entries so a completed rename persists after a crash. A folder that cannot
// be opened is skipped silently.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// The path must be longer than the extension, so a bare ".ext" does not count. Only the path's end
// is lowered, so the constant must be lower case to match.
bool IsProjectFileName(const std::string& path) {
    const std::string ext = ProjectFileExtension;
    return path.size() > ext.size() && Lower(path.substr(path.size() - ext.size())) == ext;
}

// From and ApplyTo copy the same nine fields in opposite directions.
TProjectDiscValues TProjectDiscValues::From(const TKavoriSettings& s) {
    TProjectDiscValues d;
    d.TargetSizeMb = s.Enc_target_size;
    d.VideoStandard = s.TvFmt_Video_Standard;
    d.TvScreen = s.TvFmt_TV_Screen;
    d.Resize = s.TvFmt_Resize;
    d.AutoStart = s.Auth_Auto_Start;
    d.LoopPlayback = s.Auth_Loop_Playback;
    d.AudioAutoSelect = s.Aud_auto_select_on_dvd;
    d.SubtitleAutoSelect = s.Stt_auto_select_on_dvd;
    d.SubtitlePosition = s.Stt_relative_position;
    return d;
}

void TProjectDiscValues::ApplyTo(TKavoriSettings& s) const {
    s.Enc_target_size = TargetSizeMb;
    s.TvFmt_Video_Standard = VideoStandard;
    s.TvFmt_TV_Screen = TvScreen;
    s.TvFmt_Resize = Resize;
    s.Auth_Auto_Start = AutoStart;
    s.Auth_Loop_Playback = LoopPlayback;
    s.Aud_auto_select_on_dvd = AudioAutoSelect;
    s.Stt_auto_select_on_dvd = SubtitleAutoSelect;
    s.Stt_relative_position = SubtitlePosition;
}

// Parts are not kept in the segment; they are looked up on disk at each call, so new split files
// change the document.
TProjectDocument ProjectDocumentOf(const TProject& project, const TKavoriSettings& settings) {
    TProjectDocument doc;
    doc.Disc = TProjectDiscValues::From(settings);
    for (int i = 0; i < project.Count(); ++i) {
        const TSegmentData& seg = project.Segment(i);
        TProjectSegmentEntry e;
        e.File = AbsoluteNormal(seg.File).string();
        e.Parts = SplitParts(e.File);
        e.AudioFormat = seg.AudioFormat < 4 ? seg.AudioFormat : 0;
        for (int k = 0; k < seg.AudioStreamCount(); ++k) {
            const int index = seg.AudioStreamIndex(k);
            TProjectAudioEntry a;
            a.Stream = index;
            // Languages is indexed by stream number, not position; a stream beyond its size gets
            // no language.
            a.Language = size_t(index) < seg.Languages.size() ? seg.Languages[size_t(index)] : std::string();
            // Delays are indexed by position k; streams past MaxAudioDelays are written with 0.
            a.DelayMs = k < MaxAudioDelays ? seg.AudioDelays[size_t(k)] : 0;
            e.Audio.push_back(a);
        }
        for (int s = 0; s < seg.Subtitles.Count(); ++s) {
            TStt stt = seg.Subtitles.Items(s);
            stt.File = AbsoluteNormal(stt.File).string();
            e.Subtitles.push_back(stt);
        }
        e.ChaptersAutomatic = seg.ChaptersAutomatic;
        e.Chapters = seg.Chapters.Values();
        doc.Segments.push_back(std::move(e));
    }
    return doc;
}

// projectPath only sets the folder relative paths are written against, so the same document saved
// to another place gives different text. Output is deterministic, which Modified relies on.
std::string ProjectFileText(const TProjectDocument& document, const std::string& projectPath) {
    const fs::path folder = FolderOfProjectFile(projectPath);
    QJsonArray segments;
    for (const TProjectSegmentEntry& seg : document.Segments) segments.append(SegmentObject(seg, folder));
    QJsonObject top;
    top["format"] = ProjectFormatName;
    top["version"] = ProjectFormatVersion;
    top["disc"] = DiscObject(document.Disc);
    top["segments"] = segments;
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Three stages fail separately: bad JSON (with byte offset), JSON that is not an object, and a
// structure fault. Path and Ok are set only when all succeed.
TProjectParse ParseProjectText(const std::string& bytes, const std::string& projectPath) {
    TProjectParse result;
    const std::string name = MessageValue(ExtractFileName(projectPath));
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        result.Error = FormatOrRaw("The project file \"%s\" is damaged: %s at byte %d.",
                                   Args(name, S(error.errorString()), int(error.offset)));
        return result;
    }
    if (!json.isObject()) {
        result.Error = FormatOrRaw("The project file \"%s\" is damaged: it holds no project.", Args(name));
        return result;
    }
    try {
        result.Document = ReadDocument(json.object(), FolderOfProjectFile(projectPath));
        result.Document.Path = AbsoluteNormal(projectPath).string();
        result.Ok = true;
    } catch (const TParseFault& fault) {
        result.Error = FormatOrRaw("The project file \"%s\" cannot be used: %s.", Args(name, fault.Text));
    }
    return result;
}

// The file is opened before the size check, so errno describes the failed open. When file_size
// itself fails the size check is skipped and the file is read anyway.
TProjectParse ReadProjectFile(const std::string& projectPath) {
    std::ifstream in(projectPath, std::ios::binary);
    if (!in) {
        TProjectParse r;
        r.Error = FormatOrRaw("The project file \"%s\" cannot be opened: %s.",
                              Args(MessageValue(projectPath), ErrnoText(errno)));
        return r;
    }
    // A project of 99 segments takes a few hundred kilobytes; anything far
    // bigger is no project file and is not read into memory.
    std::error_code ec;
    const uintmax_t size = fs::file_size(projectPath, ec);
    if (!ec && size > kMaxProjectFileBytes) {
        TProjectParse r;
        r.Error = FormatOrRaw("The project file \"%s\" is damaged: it is too big to be a project file.",
                              Args(MessageValue(ExtractFileName(projectPath))));
        return r;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        TProjectParse r;
        r.Error = FormatOrRaw("The project file \"%s\" cannot be read.", Args(MessageValue(projectPath)));
        return r;
    }
    return ParseProjectText(bytes, projectPath);
}

// tr may be empty, in which case the English texts are used. A loaded project with nothing missing
// and no problems gives an empty text.
std::string TProjectLoadReport::MessageText(const std::function<std::string(const std::string&)>& tr) const {
    auto t = [&](const char* text) { return tr ? tr(text) : std::string(text); };
    if (!Loaded) return t("The project was not loaded.") + "\n" + Error;
    std::string text;
    if (!MissingFiles.empty()) {
        text += t("These files were not found; what needs them was left out:");
        for (const std::string& f : MissingFiles) text += "\n" + MessageValue(f);
    }
    if (!Problems.empty()) {
        if (!text.empty()) text += "\n\n";
        text += t("Some parts of the project were left out:");
        for (const std::string& p : Problems) text += "\n" + p;
    }
    return text;
}

// Refused before anything is touched while a conversion runs. Otherwise the disc values are
// applied and the project cleared first, so a document whose files are all missing still leaves an
// empty project with Loaded true.
TProjectLoadReport LoadProjectDocument(TProject& project, TKavoriSettings& settings, const TProjectDocument& document) {
    TProjectLoadReport report;
    if (project.Converting) {
        report.Error = "A conversion runs; the project cannot be replaced now.";
        return report;
    }
    document.Disc.ApplyTo(settings);
    project.Clear();
    report.Loaded = true;
    for (const TProjectSegmentEntry& entry : document.Segments) {
        bool missing = false;
        if (!FileExists(entry.File)) {
            report.MissingFiles.push_back(entry.File);
            missing = true;
        }
        for (const std::string& part : entry.Parts)
            if (!FileExists(part)) {
                report.MissingFiles.push_back(part);
                missing = true;
            }
        // A segment is left out when its file or any of its parts is missing; each missing name is
        // listed.
        if (missing) continue;

        // Probed on the calling thread, with the same codec list and log as a dropped file.
        TProbedFile probed = TProject::ProbeFile(entry.File, project.UnsupportedCodecs, project.OnLogMessage);
        // An accepted file that is a picture, or that has no input, cannot be a segment and is
        // reported as unsupported.
        if (!probed.Accepted() || probed.IsPicture || !probed.Input) {
            const std::string why = probed.Accepted() ? FormatOrRaw("File \"%s\" is unsupported or not A/V file",
                                                                    Args(MessageValue(entry.File)))
                                                      : FormatOrRaw(probed.RejectFormat, probed.RejectArgs);
            report.Problems.push_back(why);
            continue;
        }
        auto seg = std::make_unique<TSegmentData>();
        project.PushProbed(std::move(probed.Input));
        if (!project.InitSegment(*seg)) continue;

        // The stored choices over what the probe and the settings gave.
        seg->AudioFormat = entry.AudioFormat;
        // Stored languages and delays are applied only when the probe finds the same stream
        // numbers in the same order. Example: saved 1, 2 but the file now has 1, 3 leaves
        // InitSegment's defaults and adds a problem.
        bool streamsMatch = int(entry.Audio.size()) == seg->AudioStreamCount();
        for (int k = 0; streamsMatch && k < int(entry.Audio.size()); ++k)
            streamsMatch = seg->AudioStreamIndex(k) == entry.Audio[size_t(k)].Stream;
        if (streamsMatch) {
            for (int k = 0; k < int(entry.Audio.size()); ++k) {
                const TProjectAudioEntry& a = entry.Audio[size_t(k)];
                seg->Languages[size_t(a.Stream)] = a.Language;
                if (k < MaxAudioDelays) seg->AudioDelays[size_t(k)] = a.DelayMs;
            }
        } else {
            report.Problems.push_back(FormatOrRaw(
                "\"%s\" has other sound streams than when the project was saved: their languages and delays are the defaults",
                Args(MessageValue(entry.File))));
        }
        // The subtitle channels InitSegment set up are dropped; only stored channels whose files
        // still exist and are ordinary files are added.
        seg->Subtitles.Clear();
        for (const TStt& stt : entry.Subtitles) {
            if (!FileExists(stt.File)) {
                report.MissingFiles.push_back(stt.File);
                continue;
            }
            // Read by the conversion: a FIFO or a device would hold it.
            if (const std::string kind = NonFileKind(stt.File); !kind.empty()) {
                report.Problems.push_back(FormatOrRaw("The subtitle file \"%s\" is %s, not an ordinary file; it is left out",
                                                      Args(MessageValue(stt.File), kind)));
                continue;
            }
            seg->Subtitles.Add(stt);
        }
        // Example: stored [300, 60] is sorted to [60, 300], and 0 is put in front: [0, 60, 300].
        // An empty list stays empty.
        seg->Chapters.Clear();
        for (double t : entry.Chapters) seg->Chapters.Push(t);
        seg->Chapters.Sort();
        if (seg->Chapters.Count() > 0 && seg->Chapters.Items(0) > 0) seg->Chapters.Insert(0, 0);
        seg->ChaptersAutomatic = entry.ChaptersAutomatic;
        project.AddSegmentRecord(std::move(seg));
        ++report.Segments;
    }
    // The document's Path, which ParseProjectText sets to the absolute project file path.
    project.FileName = document.Path;
    project.UpdateSummary();
    return report;
}

// When reading fails, neither the project nor the settings are changed.
TProjectLoadReport LoadProjectFile(TProject& project, TKavoriSettings& settings, const std::string& projectPath) {
    TProjectParse parse = ReadProjectFile(projectPath);
    if (!parse.Ok) {
        TProjectLoadReport report;
        report.Error = parse.Error;
        return report;
    }
    return LoadProjectDocument(project, settings, parse.Document);
}

// Writes to a temporary file in the target's folder, flushes it, then renames it over the target.
// The old file stays whole until the rename, and both names are on one file system.
TStatus WriteFileSafely(const std::string& path, const std::string& bytes) {
    const fs::path target = AbsoluteNormal(path);
    const fs::path folder = target.parent_path();
    // Only an ordinary file is replaced: the rename would put a file in the
    // place of a device, a FIFO, a socket or a folder, and of a symbolic
    // link, whose file would then no longer be the one saved.
    if (struct stat node {}; ::lstat(target.c_str(), &node) == 0 && !S_ISREG(node.st_mode)) {
        struct stat to {};
        const bool linkToOther = S_ISLNK(node.st_mode) && ::stat(target.c_str(), &to) == 0 && !S_ISREG(to.st_mode);
        return TStatus::Failed(FormatOrRaw("Cannot save the project as %s: it is %s",
                                           Args(target.string(), NodeKind(linkToOther ? to.st_mode : node.st_mode))));
    }
    // Shared by all calls. The process id and counter make each temporary name distinct; O_EXCL
    // makes an existing name fail with EEXIST, which tries the next number, up to 100 times. Any
    // other error stops at once.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter++)))
                        .string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    // errno is still the one from the last failed open.
    if (fd < 0) return TStatus::Failed(FormatOrRaw("Cannot create file %s: %s", Args(temporary, ErrnoText(errno))));
    auto fail = [&](const std::string& what) {
        // errno is saved before close and unlink can change it.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return TStatus::Failed(FormatOrRaw("%s %s: %s", Args(what, target.string(), ErrnoText(err))));
    };
    // An existing file keeps its permissions.
    struct stat st {};
    // A new file gets 0666 less the umask; an existing one gets its old mode copied. An fchmod
    // failure is not checked.
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    size_t done = 0;
    // Loops over short writes and retries after EINTR.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Cannot write file");
        }
        done += size_t(n);
    }
    // Data reaches the disk before the rename, so the target name never points at a partly written
    // file.
    if (::fsync(fd) != 0) return fail("Cannot write file");
    if (::close(fd) != 0) {
        // fd is cleared before fail so the descriptor is not closed twice.
        fd = -1;
        return fail("Cannot write file");
    }
    fd = -1;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("Cannot replace file");
    SyncFolder(folder);
    return {};
}

// Builds the text for this path, so relative paths are written against the folder being saved to.
TStatus SaveProjectFile(const TProject& project, const TKavoriSettings& settings, const std::string& projectPath) {
    return WriteFileSafely(projectPath, ProjectFileText(ProjectDocumentOf(project, settings), projectPath));
}

// The text must be the one written to path for Modified to compare like with like.
void TProjectFileState::SetSaved(const std::string& path, const std::string& text) {
    path_ = path;
    text_ = text;
}

void TProjectFileState::Clear() {
    path_.clear();
    text_.clear();
}

// With no saved path, any segment counts as a change. Otherwise the text is rebuilt for the same
// path and compared byte for byte, so changed disc settings or new .ts parts on disk also count.
bool TProjectFileState::Modified(const TProject& project, const TKavoriSettings& settings) const {
    if (path_.empty()) return project.Count() > 0;
    return ProjectFileText(ProjectDocumentOf(project, settings), path_) != text_;
}

} // namespace kavori
