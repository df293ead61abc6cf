// kavori-cli check over real discs: one made by kavori-cli and one by the
// peer route (ffmpeg's DVD target and dvdauthor) must check without an
// error; copies damaged byte-wise must show the fault, each with its exit
// status. The discs are made once per run and shared by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "check/DiscChecker.h"
#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

// The DVD sector and pack size; IFO table addresses are sector numbers and are multiplied by this
// to reach a byte offset.
constexpr size_t kSector = 2048;

// Byte offsets inside the files, as the DVD-Video format places them.
constexpr size_t kDsiNextVobu = 1031 + 314;  // first navigation pack: DSI data at 1031
// Read with Be32 and multiplied by kSector to reach the table, as FirstTitlePgc does.
constexpr size_t kVtsPgcTable = 0xCC;        // sector of the title program chain table
constexpr size_t kPgcCellPlayback = 0xE8;    // offset of a program chain's cell playback table
// The audio attributes of the later damages are patched relative to this offset, in both the IFO
// and its backup.
constexpr size_t kVtsAudio = 0x204;          // first audio stream's attributes

// Big-endian read through at(), so an offset past the end throws std::out_of_range rather than
// reading outside the vector; bytes 00 00 01 02 give 258.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
// Big-endian 16-bit read with the same bounds checking as Be32.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }

// Calls `f` with the offset of each PES packet of a program stream, its
// stream id and (private stream 1) its substream id.
void ForEachPacket(std::vector<uint8_t>& b, const std::function<void(size_t at, uint8_t id, uint8_t sub)>& f) {
    // Only whole 2048-byte packs are walked; a trailing partial pack is skipped.
    for (size_t pack = 0; pack + kSector <= b.size(); pack += kSector) {
        // A pack header is 14 bytes plus a stuffing count in the low three bits of byte 13; byte
        // 13 = 0xF8 gives no stuffing, so the first packet starts at pack + 14.
        size_t pos = pack + 14 + (b[pack + 13] & 7);
        // Stops at the first bytes that are not a 00 00 01 prefix, or when fewer than the 9 fixed
        // PES header bytes fit in the pack.
        while (pos + 9 <= pack + kSector && b[pos] == 0 && b[pos + 1] == 0 && b[pos + 2] == 1) {
            const uint8_t id = b[pos + 3];
            // The PES length counts the bytes after the length field, so the next packet lies 6 +
            // length bytes on.
            const size_t length = size_t(b[pos + 4]) << 8 | b[pos + 5];
            // In private stream 1 the substream id is the first payload byte, after the optional
            // header whose length is byte 8; other streams report 0.
            const uint8_t sub = id == 0xBD ? b[pos + 9 + b[pos + 8]] : 0;
            // The length was read before `f` runs, so the walk is unaffected by edits that `f`
            // makes to the payload.
            f(pos, id, sub);
            pos += 6 + length;
        }
    }
}

// Sets a 33-bit time stamp (PTS or DTS), keeping its 4-bit prefix.
void SetTimeStamp(uint8_t* p, uint64_t v) {
    // The 33-bit value is split 3 + 15 + 15 bits, and each part is followed by a marker bit of 1;
    // here bits 32..30 go to bits 3..1.
    p[0] = uint8_t((p[0] & 0xF0) | (v >> 29 & 0x0E) | 1);
    // Bits 29..22, then bits 21..15 with a marker.
    p[1] = uint8_t(v >> 22);
    p[2] = uint8_t((v >> 14 & 0xFE) | 1);
    // Bits 14..7, then bits 6..0 with a marker; for example, adding 9000 ticks of the 90 kHz clock
    // moves a stamp 100 ms.
    p[3] = uint8_t(v >> 7);
    p[4] = uint8_t((v << 1 & 0xFE) | 1);
}
// The inverse of SetTimeStamp, with the marker bits dropped, so TimeStamp(SetTimeStamp(v)) == v
// for any v below 2^33.
uint64_t TimeStamp(const uint8_t* p) {
    return uint64_t(p[0] >> 1 & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 |
           uint64_t(p[4] >> 1);
}

// Changes bytes of a file in place.
void Patch(const fs::path& file, const std::function<void(std::vector<uint8_t>&)>& f);

// Truncates and rewrites the whole file; a fatal assertion here returns only from this helper, so
// the caller goes on after the failure is recorded.
void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

// Reads the whole file into memory; an empty read fails the assertion and returns before `f` runs
// or anything is written.
void Patch(const fs::path& file, const std::function<void(std::vector<uint8_t>&)>& f) {
    std::vector<uint8_t> b = ReadBytes(file);
    ASSERT_FALSE(b.empty()) << file;
    f(b);
    WriteBytes(file, b);
}

// Eight command bytes that the check reports as "JumpTT 9"; the own disc has one title, so the
// jump names a title that does not exist.
constexpr std::array<uint8_t, 8> kJumpToTitle9{0x30, 0x02, 0, 0, 0, 9, 0, 0};

// Changes the IFO and its backup alike.
void PatchIfoPair(const fs::path& videoTs, const std::string& stem, const std::function<void(std::vector<uint8_t>&)>& f) {
    // The IFO and its .BUP get the same change, so a "backup differs" warning does not appear in
    // place of the finding under test.
    for (const char* ext : {".IFO", ".BUP"}) {
        std::vector<uint8_t> b = ReadBytes(videoTs / (stem + ext));
        // More than one sector is required so that the header fields in the first sector and the
        // tables they point to exist.
        ASSERT_GT(b.size(), kSector) << stem << ext;
        f(b);
        WriteBytes(videoTs / (stem + ext), b);
    }
}

// A run of kavori-cli check.
struct TCheckRun {
    // -1 until a run fills it, so an unfilled result never passes as status 0.
    int Status = -1;
    std::string Out, Err;
};

// The discs are built once in SetUpTestSuite and shared through static members; each test copies a
// disc before damaging it, so the built discs stay as made.
class DiscCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The result of RunSuiteSetUp is kept in setUpError_, and each test hands it to
        // KAVORI_ASSERT_SUITE_READY in SetUp; the builders throw std::runtime_error to report a
        // failed step.
        setUpError_ = RunSuiteSetUp([] {
            // Allocated with new so it outlives every test; TearDownTestSuite deletes it.
            tmp_ = new TempDir();
            MakeOwnDisc();
            MakeFilmDisc();
            // The peer disc uses groups of 15 pictures; GroupOfSixtyPicturesIsFound builds a
            // second one with 60.
            MakePeerDisc(tmp_->path() / "peer", 15);
        });
    }
    static void TearDownTestSuite() {
        delete tmp_;
        // Nulled after delete so no later code can reach a freed object.
        tmp_ = nullptr;
    }
    void SetUp() override { KAVORI_ASSERT_SUITE_READY(setUpError_); }

    // kavori-cli converting a short small clip (with a language on its sound).
    static void MakeOwnDisc() {
        // A 3 s, 320x240, 25 fps clip with a 440 Hz tone tagged with the language "eng";
        // CleanDiscsCheckWithoutAnError relies on that tag to expect no language note.
        const fs::path clip = MakeClip("check_own.mp4",
                                       "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                       "sine=frequency=440:sample_rate=48000 -t 3 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                                       "-ac 2 -metadata:s:a:0 language=eng -shortest");
        const fs::path src = tmp_->path() / "own.mp4";
        // The clip is copied into the suite's folder, so the conversion reads from there.
        fs::copy_file(clip, src);
        // The conversion writes into the work folder; its output is then expected at tmp/own,
        // named after the source's stem.
        CliResult r = RunCli({"--workdir", tmp_->path().string(), src.string()}, tmp_->path() / "cfg");
        if (r.status != 0) throw std::runtime_error("kavori-cli conversion failed: " + r.err);
        own_ = tmp_->path() / "own";
        // A missing title VOB means no usable disc was made, so set-up fails here rather than in
        // every test.
        if (!fs::exists(own_ / "VIDEO_TS" / "VTS_01_1.VOB")) throw std::runtime_error("no VTS_01_1.VOB in " + own_.string());
    }

    // kavori-cli converting a 23.976 fps film clip with a subtitle file (an
    // NTSC title with 2:3 pulldown and a subpicture stream) and an NTSC clip:
    // two title sets.
    static void MakeFilmDisc() {
        // 640x360 at 24000/1001 fps with 44.1 kHz sound; the converter has to make an NTSC title
        // with pulldown from it.
        const fs::path film = MakeClip("check_film.mp4",
                                       "-f lavfi -i testsrc2=size=640x360:rate=24000/1001 -f lavfi -i "
                                       "sine=frequency=300:sample_rate=44100 -t 4 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                                       "-ac 2 -shortest");
        // A 29.97 fps AVI with MPEG-4 video and MP3 sound, so the second title set comes from a
        // different kind of source.
        const fs::path ntsc = MakeClip("check_ntsc.avi",
                                       "-f lavfi -i testsrc=size=640x480:rate=30000/1001 -f lavfi -i "
                                       "sine=frequency=500:sample_rate=48000 -t 3 -c:v mpeg4 -c:a libmp3lame -shortest");
        const fs::path dir = tmp_->path() / "filmsrc";
        fs::create_directories(dir);
        fs::copy_file(film, dir / "film.mp4");
        fs::copy_file(ntsc, dir / "ntsc.avi");
        // The SRT has the same stem as film.mp4 and two cues between 0.5 s and 3.5 s, which the
        // conversion turns into a subpicture stream.
        WriteFile(dir / "film.srt", "1\n00:00:00,500 --> 00:00:02,500\nHello there\n\n2\n00:00:02,600 --> 00:00:03,500\n"
                                    "Second line\n");
        // Two inputs in one run give one disc with two title sets.
        CliResult r = RunCli({"--workdir", tmp_->path().string(), (dir / "film.mp4").string(), (dir / "ntsc.avi").string()},
                             tmp_->path() / "cfg");
        if (r.status != 0) throw std::runtime_error("kavori-cli conversion failed: " + r.err);
        film_ = tmp_->path() / "film";
        // VTS_02_1.VOB only exists when the second title set was written.
        if (!fs::exists(film_ / "VIDEO_TS" / "VTS_02_1.VOB")) throw std::runtime_error("no VTS_02_1.VOB in " + film_.string());
    }

    // ffmpeg's DVD target and dvdauthor: one PAL title, groups of `gop` pictures.
    static void MakePeerDisc(const fs::path& out, int gop) {
        // The group length is part of the clip's name, so the 15- and 60-picture clips are
        // separate files.
        const fs::path clip = MakeClip("check_peer_g" + std::to_string(gop) + ".mpg",
                                       "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                                       "sine=frequency=440:sample_rate=48000 -t 3 -target pal-dvd -aspect 4:3 -b:v 2000k -g " +
                                           std::to_string(gop));
        std::string log;
        const std::string q = ShellQuote(out.string());
        // The first dvdauthor call adds the clip as a title (-t), and the second writes the video
        // manager (-T); "&&" skips the second if the first fails, and 2>&1 puts both calls' errors
        // in the log.
        const int rc = RunCommand("VIDEO_FORMAT=PAL dvdauthor -o " + q + " -t " + ShellQuote(clip.string()) +
                                      " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " + q + " -T 2>&1",
                                  &log);
        if (rc != 0) throw std::runtime_error("dvdauthor failed: " + log);
    }

    // Runs the CLI exactly as a user would, and keeps the status and both output streams for the
    // assertions.
    static TCheckRun Check(const fs::path& path) {
        CliResult r = RunCli({"check", path.string()}, tmp_->path() / "cfg");
        return {r.status, r.out, r.err};
    }

    // A copy of our disc to damage.
    fs::path CopyOwn(const std::string& name) {
        // Any leftover copy is removed first, so files from an earlier damage cannot mix in.
        const fs::path to = tmp_->path() / name;
        fs::remove_all(to);
        // The whole disc folder is copied, AUDIO_TS included, so only the damage under test
        // differs from the clean disc.
        fs::copy(own_, to, fs::copy_options::recursive);
        return to;
    }

    static fs::path ownVideoTs() { return own_ / "VIDEO_TS"; }

    // static inline lets the static builders and every test reach the shared state without
    // definitions outside the class.
    static inline std::string setUpError_;
    static inline TempDir* tmp_ = nullptr;
    static inline fs::path own_, film_;
};

// A line matches when it starts with "severity: " and contains `text`; an empty `text` matches any
// line of that severity, which the tests use to assert there is no error line at all.
bool HasLine(const std::string& out, const std::string& severity, const std::string& text) {
    for (const std::string& line : Lines(out))
        if (line.rfind(severity + ": ", 0) == 0 && line.find(text) != std::string::npos) return true;
    return false;
}

// Each disc is checked both as its top folder and, for the own disc, as its VIDEO_TS folder, so
// both ways of naming a disc are accepted.
TEST_F(DiscCheck, CleanDiscsCheckWithoutAnError) {
    // (the film disc's pulldown pictures carry no time stamps of their own:
    // the buffer model must time them as a decoder does)
    for (const fs::path& disc : {own_, own_ / "VIDEO_TS", film_, tmp_->path() / "peer"}) {
        const TCheckRun r = Check(disc);
        EXPECT_EQ(r.Status, 0) << disc << "\n" << r.Out << r.Err;
        // A clean disc needs status 0, no "error: " line, and a summary that counts 0 errors.
        EXPECT_FALSE(HasLine(r.Out, "error", "")) << r.Out;
        EXPECT_NE(r.Out.find("0 errors"), std::string::npos) << r.Out;
    }
    // Our disc declares the clip's language: no note about it.
    EXPECT_FALSE(HasLine(Check(own_).Out, "note", "without a language"));
}

// An empty folder, a missing path, and a video file that is no image must all give status 2 and
// the "no DVD-Video disc" message.
TEST_F(DiscCheck, NoDiscIsStatusTwo) {
    // Creating the folder again is harmless; create_directories only returns false when the folder
    // already exists.
    fs::create_directories(tmp_->path() / "empty");
    for (const fs::path& p : {tmp_->path() / "empty", tmp_->path() / "missing", tmp_->path() / "own.mp4"}) {
        const TCheckRun r = Check(p);
        EXPECT_EQ(r.Status, 2) << p << r.Out << r.Err;
        EXPECT_NE(r.Err.find("no DVD-Video disc"), std::string::npos) << r.Err;
    }
}

// One fault made byte-wise in a copy of our disc: the finding it must give.
struct TDamage {
    // Shown by SCOPED_TRACE, so a failed assertion names the damage.
    const char* Name;
    // Gets the VIDEO_TS folder of a fresh copy and changes its files in place.
    std::function<void(const fs::path& videoTs)> Make;
    const char* Severity; // of the line that must appear
    const char* Text;     // a part of that line
    // 1 when the expected line is an error and 0 for warnings and notes, as the tables below keep.
    int Status;
};

// Each entry damages one thing; the expected text is only a part of the line, so the same finding
// with other numbers still matches.
std::vector<TDamage> Damages() {
    return {
        {"cut VOB",
         [](const fs::path& v) {
             // Halved and rounded down to whole sectors, so the "partial sector" finding cannot
             // appear instead; for example, 20480 bytes become 10240.
             const uint64_t size = fs::file_size(v / "VTS_01_1.VOB");
             fs::resize_file(v / "VTS_01_1.VOB", size / 2 / kSector * kSector);
         },
         "error", "a VOB file is cut short", 1},
        {"broken next-VOBU link",
         [](const fs::path& v) {
             std::vector<uint8_t> b = ReadBytes(v / "VTS_01_1.VOB");
             // The top bit stays set and the offset becomes 3, which the check reports as sector
             // 3, inside the first VOBU.
             const uint32_t link = 0x80000000u | 3; // three sectors on: inside the first VOBU
             // Written big-endian: byte k gets bits 31 - 8k down to 24 - 8k, so 0x80000003 becomes
             // 80 00 00 03.
             for (int k = 0; k < 4; ++k) b.at(kDsiNextVobu + k) = uint8_t(link >> (24 - 8 * k));
             WriteBytes(v / "VTS_01_1.VOB", b);
         },
         "error", "the next-VOBU link points at sector 3, no navigation pack", 1},
        {"IFO cell time",
         [](const fs::path& v) {
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) {
                 // The title program chain table's sector times 2048 gives its byte offset.
                 const size_t table = size_t(Be32(b, kVtsPgcTable)) * kSector;
                 // The first chain's offset is stored 12 bytes into the table and counts from the
                 // table's start.
                 const size_t pgc = table + Be32(b, table + 8 + 4);
                 // The offset at pgc + 0xE8 counts from the chain's start and leads to the first
                 // cell's playback entry.
                 const size_t cell = pgc + Be16(b, pgc + kPgcCellPlayback);
                 // The playback time starts 4 bytes into the entry and its second byte is the
                 // minutes, so 2 minutes are declared for a 3 s clip; the check only warns.
                 b.at(cell + 4 + 1) = 0x02; // two minutes more than the packs hold
             });
         },
         "warning", "its navigation packs cover", 0},
        {"over-full video buffer",
         [](const fs::path& v) {
             // The packs sent one after the other at the full mux rate, as a
             // multiplexer that sends the stream too fast does: the video
             // arrives seconds before it is decoded.
             std::vector<uint8_t> b = ReadBytes(v / "VTS_01_1.VOB");
             // Every pack gets a new system clock reference, so the packs seem to arrive back to
             // back.
             for (size_t n = 0; n * kSector < b.size(); ++n) {
                 uint8_t* p = b.data() + n * kSector;
                 // One 2048-byte pack at 10.08 Mbit/s takes 2048 * 8 / 10080000 s = 1.625 ms,
                 // which is 146.3 ticks of the 90 kHz clock, rounded up to 147.
                 const uint64_t base = 1000 + n * 147; // 147 ticks: one pack at 10.08 Mbit/s
                 // The 33-bit base is spread as 3, 15 and 15 bits with markers; 0x44 holds the
                 // leading "01" and a marker bit, and bits 32..30 go to bits 5..3, bits 29..28 to
                 // bits 1..0.
                 p[4] = uint8_t(0x44 | (base >> 27 & 0x38) | (base >> 28 & 0x03));
                 p[5] = uint8_t(base >> 20);
                 // Bits 19..15 go to bits 7..3, a marker to bit 2, and bits 14..13 to bits 1..0.
                 p[6] = uint8_t((base >> 12 & 0xF8) | 0x04 | (base >> 13 & 0x03));
                 p[7] = uint8_t(base >> 5);
                 // Bits 4..0 go to bits 7..3, with a marker; the extension's high bits are 0.
                 p[8] = uint8_t((base << 3 & 0xF8) | 0x04);
                 // The last extension bit is 0, followed by the marker.
                 p[9] = 0x01;
             }
             WriteBytes(v / "VTS_01_1.VOB", b);
         },
         "error", "the video buffer (237568 bytes) runs over", 1},
        {"VOB over 1 GiB",
         [](const fs::path& v) {
             // a sparse file: the size without the disc space
             fs::resize_file(v / "VTS_01_1.VOB", (uint64_t(1) << 30) + 4 * kSector);
         },
         "error", "more than 1 GiB", 1},
        {"missing language",
         [](const fs::path& v) {
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) {
                 // The language-type bits are cleared, so the stream no longer claims a language.
                 b.at(kVtsAudio) &= uint8_t(~0x0C); // language type: none
                 // The two-byte language code is zeroed as well; the expected finding is only a
                 // note, with status 0.
                 b.at(kVtsAudio + 2) = b.at(kVtsAudio + 3) = 0;
             });
         },
         "note", "audio stream 1: the stream is declared without a language", 0},
        {"navigation pack's own address",
         [](const fs::path& v) { Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) { b.at(1031 + 4 + 3) = 5; }); },
         "error", "the navigation pack says it lies at sector 5", 1},
        {"navigation pack's VOB number",
         [](const fs::path& v) { Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) { b.at(1031 + 24 + 1) = 7; }); },
         "error", "the navigation pack says VOB 7 cell 1", 1},
        {"VOBU address map",
         [](const fs::path& v) {
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) {
                 // The VOBU address map's sector is read from 0xE4 and turned into a byte offset.
                 const size_t map = size_t(Be32(b, 0xE4)) * kSector;
                 // Sets the low byte of the first entry after the map's 4-byte header, so the
                 // entry names sector 3 when its upper bytes are zero.
                 b.at(map + 4 + 3) = 3;
             });
         },
         "error", "the VOBU address map names sector 3, no navigation pack", 1},
        {"mux rate",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // program_mux_rate counts 50-byte-per-second units: 20000 * 50 * 8 = 8,000,000
                 // bit/s, where 10,080,000 bit/s would be 25200.
                 const uint32_t rate = 20000; // 8 Mbit/s
                 // Only pack 5 is changed, so one pack alone must be enough to raise the warning.
                 uint8_t* p = b.data() + 5 * kSector;
                 // The 22-bit rate takes bits 21..14, then 13..6, then 5..0 followed by two marker
                 // bits set to 1.
                 p[10] = uint8_t(rate >> 14), p[11] = uint8_t(rate >> 6), p[12] = uint8_t((rate & 0x3F) << 2 | 3);
             });
         },
         "warning", "program_mux_rate 8000000 bit/s instead of 10,080,000", 0},
        {"backup differs",
         [](const fs::path& v) { Patch(v / "VTS_01_0.BUP", [](std::vector<uint8_t>& b) { b.at(0x300) ^= 0x55; }); },
         "warning", "the backup differs from VTS_01_0.IFO from byte 768", 0},
        {"backup missing", [](const fs::path& v) { fs::remove(v / "VIDEO_TS.BUP"); }, "warning",
         "the backup of VIDEO_TS.IFO is missing", 0},
        {"declared aspect ratio",
         [](const fs::path& v) { PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) { b.at(0x200) |= 0x0C; }); },
         "warning", "the video is 4:3; the IFO declares 16:9", 0},
        {"declared TV standard",
         [](const fs::path& v) { PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) { b.at(0x200) &= 0xCF; }); },
         "error", "the IFO declares NTSC", 1},
        {"declared audio format",
         [](const fs::path& v) {
             // The low five bits are kept and the top three become 100, which the expected message
             // reads as LPCM, while the VOBs carry another format.
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) { b.at(kVtsAudio) = uint8_t((b.at(kVtsAudio) & 0x1F) | 0x80); });
         },
         "error", "the IFO declares LPCM; the stream in the VOBs is another format", 1},
        {"first-play command",
         [](const fs::path& v) {
             PatchIfoPair(v, "VIDEO_TS", [](std::vector<uint8_t>& b) {
                 // This value is used as a byte offset without multiplying by kSector, unlike the
                 // other table addresses read here.
                 const size_t pgc = Be32(b, 0x84);
                 // The command table's offset at pgc + 0xE4 counts from the chain; skipping its
                 // 8-byte header reaches pre-command 1.
                 const size_t commands = pgc + Be16(b, pgc + 0xE4);
                 std::copy(kJumpToTitle9.begin(), kJumpToTitle9.end(), b.begin() + long(commands + 8));
             });
         },
         "error", "first play pre-command 1: JumpTT 9: the disc has 1 titles", 1},
        {"menu button command",
         [](const fs::path& v) {
             Patch(v / "VIDEO_TS.VOB", [](std::vector<uint8_t>& b) {
                 // Overwrites eight bytes in the first pack of the menu VOB; the expected finding
                 // names them as button 1's command in sector 0.
                 std::copy(kJumpToTitle9.begin(), kJumpToTitle9.end(), b.begin() + 45 + 142 + 10);
             });
         },
         "error", "VIDEO_TS.VOB sector 0 button 1: JumpTT 9", 1},
        {"subpicture control sequence",
         [](const fs::path& v) {
             Patch(v / "VIDEO_TS.VOB", [](std::vector<uint8_t>& b) {
                 // Only the first matching packet is changed; `done` makes the later calls return
                 // at once.
                 bool done = false;
                 ForEachPacket(b, [&](size_t at, uint8_t id, uint8_t sub) {
                     // Only substream 0x20 (subpicture stream 1) packets with the PTS flag set are
                     // used, so `at` is the start of a unit.
                     if (done || id != 0xBD || sub != 0x20 || !(b[at + 7] & 0x80)) return;
                     // The unit starts after the PES header and the one substream-id byte.
                     const size_t unit = at + 9 + b[at + 8] + 1;
                     // Bytes 2..3 of the unit get 0xFFF0 = 65520, an offset well past the unit's
                     // end.
                     b.at(unit + 2) = 0xFF, b.at(unit + 3) = 0xF0;
                     done = true;
                 });
                 // The menu must hold a subpicture unit, or the test fails here and the expected
                 // finding cannot appear.
                 ASSERT_TRUE(done) << "no subpicture unit in the menu";
             });
         },
         "error", "subpicture stream 1: the control sequence table's offset 65520 lies outside the unit", 1},
        {"sound late at the title's start",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 ForEachPacket(b, [&](size_t at, uint8_t id, uint8_t sub) {
                     // Every packet of substream 0x80 that carries a PTS is moved, so the sound as
                     // a whole starts later and the title's start, not a single frame, is
                     // affected.
                     if (id == 0xBD && sub == 0x80 && (b[at + 7] & 0x80))
                         SetTimeStamp(b.data() + at + 9, TimeStamp(b.data() + at + 9) + 9000); // 100 ms
                 });
             });
         },
         "warning", "after the first picture (more than a frame)", 0},
        {"a tenth title VOB",
         [](const fs::path& v) { fs::copy_file(v / "VTS_01_1.VOB", v / "VTS_01_10.VOB"); }, "error",
         "a title set has at most 9 title VOB files", 1},
    };
}

// The first program chain of a title set's IFO: its byte offset.
size_t FirstTitlePgc(const std::vector<uint8_t>& b) {
    // The same walk as the cell-time damage: the table's sector times 2048, plus the first chain's
    // offset stored 12 bytes into the table.
    const size_t table = size_t(Be32(b, kVtsPgcTable)) * kSector;
    return table + Be32(b, table + 8 + 4);
}

// The first start code `code` (00 00 01 code) at or after `from`.
size_t FindCode(const std::vector<uint8_t>& b, uint8_t code, size_t from) {
    // The four bytes of an MPEG start code with `code` as its last byte.
    const std::array<uint8_t, 4> pattern{0, 0, 1, code};
    auto at = std::search(b.begin() + long(from), b.end(), pattern.begin(), pattern.end());
    // On a miss the failure is recorded without stopping, and the returned offset equals b.size().
    EXPECT_NE(at, b.end()) << "no start code " << int(code);
    return size_t(at - b.begin());
}

// More faults: the tables' counts and addresses, the search information, the
// video and audio headers, the file set.
std::vector<TDamage> MoreDamages() {
    // The same form as Damages(), and run by MoreFaultsAreFoundWithTheirStatus.
    return {
        {"gap in the title VOBs",
         [](const fs::path& v) { fs::rename(v / "VTS_01_1.VOB", v / "VTS_01_2.VOB"); }, "error",
         "VTS_01_2.VOB: the title VOB files before it are missing", 1},
        {"partial sector",
         [](const fs::path& v) {
             // 100 bytes of 0xFF make the file's size no multiple of 2048.
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) { b.resize(b.size() + 100, 0xFF); });
         },
         "error", "is not a whole number of 2048-byte sectors", 1},
        {"stray file", [](const fs::path& v) { WriteFile(v / "README.TXT", "hello"); }, "note",
         "README.TXT: the file is no DVD-Video file", 0},
        {"IFO missing, backup there", [](const fs::path& v) { fs::remove(v / "VTS_01_0.IFO"); }, "error",
         "VTS_01_0.IFO: the file is missing; only its backup is there", 1},
        {"VOBU end address",
         [](const fs::path& v) { Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) { ++b.at(1031 + 8 + 3); }); },
         "error", "the VOBU is said to end at sector", 1},
        {"forward search link",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // 18 entries of 4 bytes after the start of the forward links; counting from 1,
                 // the check names it link 19.
                 const size_t at = 1031 + 238 + 18 * 4; // the 0.5 s step
                 // The top bit stays set and the offset becomes 3, which is not a navigation pack.
                 b.at(at) = 0x80, b.at(at + 1) = 0, b.at(at + 2) = 0, b.at(at + 3) = 3;
             });
         },
         "error", "the forward search link 19 points at sector 3, no navigation pack", 1},
        {"backward search link",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // The first VOBU's last sector is read from DSI offset 8; one more gives the next
                 // VOBU's first sector, and times 2048 its byte offset.
                 const size_t second = (size_t(Be32(b, 1031 + 8)) + 1) * kSector; // the next VOBU
                 const size_t at = second + 1031 + 322;                           // the 0.5 s step back
                 // Same form as the forward link: the top bit set and an offset of 1.
                 b.at(at) = 0x80, b.at(at + 1) = 0, b.at(at + 2) = 0, b.at(at + 3) = 1;
             });
         },
         "error", "the backward search link 1 points at sector", 1},
        {"cell's last VOBU",
         [](const fs::path& v) {
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) {
                 const size_t pgc = FirstTitlePgc(b);
                 // Adds one to the low byte of the cell entry's field at offset 16 in the first
                 // cell, the start of its last VOBU, so that sector holds no navigation pack.
                 ++b.at(pgc + Be16(b, pgc + kPgcCellPlayback) + 16 + 3);
             });
         },
         "error", "the cell's last VOBU is said to start at sector", 1},
        {"program chain time",
         [](const fs::path& v) {
             // The chain's own playback time (minutes byte at offset 5) becomes 2 minutes, while
             // its cells still sum to about 3 s.
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) { b.at(FirstTitlePgc(b) + 4 + 1) = 0x02; });
         },
         "warning", "is not the sum of its cells' times", 0},
        {"chapter count",
         [](const fs::path& v) {
             PatchIfoPair(v, "VIDEO_TS", [](std::vector<uint8_t>& b) {
                 // The manager's title table is found by the sector number at 0xC4.
                 const size_t table = size_t(Be32(b, 0xC4)) * kSector;
                 // Adds 5 to the low byte at offset 3 of the first title entry, which the check
                 // compares with the title set's chapters.
                 b.at(table + 8 + 3) = uint8_t(b.at(table + 8 + 3) + 5);
             });
         },
         "error", "chapters, the title set", 1},
        {"program map",
         [](const fs::path& v) {
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) {
                 const size_t pgc = FirstTitlePgc(b);
                 // The program map's offset at pgc + 0xE6 counts from the chain; its first entry
                 // is the cell where program 1 starts, now 2.
                 b.at(pgc + Be16(b, pgc + 0xE6)) = 2;
             });
         },
         "error", "program 1 starts at cell 2", 1},
        {"cell address table",
         [](const fs::path& v) {
             PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) {
                 // The cell address table's sector comes from 0xE0; after its 8-byte header comes
                 // the first entry.
                 const size_t table = size_t(Be32(b, 0xE0)) * kSector;
                 --b.at(table + 8 + 8 + 3); // the first cell's last sector
             });
         },
         "error", "the cell address table says", 1},
        {"packs faster than the mux rate",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // Bytes 4..9 of pack 9, its system clock reference, are copied into pack 10, so
                 // the two packs carry the same time and no time passes between them.
                 std::copy(b.begin() + 9 * kSector + 4, b.begin() + 9 * kSector + 10, b.begin() + 10 * kSector + 4);
             });
         },
         "warning", "less than one pack at the mux rate", 0},
        {"VOBU without an I picture first",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // The first VOBU's end sector plus one gives the second VOBU's first byte.
                 const size_t second = (size_t(Be32(b, 1031 + 8)) + 1) * kSector;
                 const size_t picture = FindCode(b, 0x00, second);
                 // After the 4-byte start code, byte 5 holds the two lowest bits of the temporal
                 // reference and then the 3-bit coding type; 0xC7 keeps the other bits, and 2 is a
                 // P picture.
                 b.at(picture + 5) = uint8_t((b.at(picture + 5) & 0xC7) | 2 << 3); // coded as a P picture
             });
         },
         "warning", "the VOBU's first picture is no I picture", 0},
        {"frame rate",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // The first sequence header of the title VOB.
                 const size_t sequence = FindCode(b, 0xB3, 0);
                 // Byte 7 is the aspect ratio in its high nibble and the frame rate code in its
                 // low nibble; code 1 is 24000/1001.
                 b.at(sequence + 7) = uint8_t((b.at(sequence + 7) & 0xF0) | 1); // 23.976
             });
         },
         "error", "frame rate code 1: a DVD has 25 or 29.97 frames a second", 1},
        {"profile and level",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 // The first extension start code after the sequence header, which is the sequence
                 // extension.
                 const size_t extension = FindCode(b, 0xB5, FindCode(b, 0xB3, 0));
                 // Byte 5's high nibble is the level part of profile_and_level_indication; with
                 // the main-profile nibble 4 already there, setting it to 4 gives 0x44 = 68.
                 b.at(extension + 5) = uint8_t((b.at(extension + 5) & 0x0F) | 0x40); // high level
             });
         },
         "error", "the video's profile and level code is 68", 1},
        {"audio sample rate",
         [](const fs::path& v) {
             Patch(v / "VTS_01_1.VOB", [](std::vector<uint8_t>& b) {
                 bool done = false;
                 ForEachPacket(b, [&](size_t at, uint8_t id, uint8_t sub) {
                     // The first packet of substream 0x80, the first AC-3 stream.
                     if (done || id != 0xBD || sub != 0x80) return;
                     // The AC-3 data starts after the PES header, the substream id and three more
                     // private-stream bytes, 4 in all.
                     const size_t payload = at + 9 + b[at + 8] + 4;
                     // The search stays inside this packet, whose end is at + 6 + its PES length,
                     // and leaves room to read byte i + 4.
                     for (size_t i = payload; i + 5 < at + 6 + (size_t(b[at + 4]) << 8 | b[at + 5]); ++i)
                         if (b[i] == 0x0B && b[i + 1] == 0x77) {
                             // After the 0x0B77 syncword and the 2-byte CRC, the top two bits of
                             // byte 4 are the sample rate code; 01 means 44.1 kHz.
                             b[i + 4] = uint8_t((b[i + 4] & 0x3F) | 0x40); // 44.1 kHz
                             done = true;
                             return;
                         }
                 });
                 // Without an AC-3 frame in any packet the damage was never made, and the test
                 // fails here.
                 ASSERT_TRUE(done) << "no AC-3 frame";
             });
         },
         "error", "the stream is sampled at 44100 Hz", 1},
        {"undeclared audio",
         [](const fs::path& v) { PatchIfoPair(v, "VTS_01_0", [](std::vector<uint8_t>& b) { b.at(0x203) = 0; }); },
         "warning", "the VOBs hold AC-3 stream 1, which the IFO does not declare", 0},
        {"subpicture unit too large",
         [](const fs::path& v) {
             Patch(v / "VIDEO_TS.VOB", [](std::vector<uint8_t>& b) {
                 bool done = false;
                 ForEachPacket(b, [&](size_t at, uint8_t id, uint8_t sub) {
                     // The same search as the control-sequence damage: the first subpicture-1
                     // packet that starts a unit.
                     if (done || id != 0xBD || sub != 0x20 || !(b[at + 7] & 0x80)) return;
                     const size_t unit = at + 9 + b[at + 8] + 1;
                     // The unit's first two bytes are its size, now 0xF000 = 61440, above the
                     // 53220 the check allows.
                     b.at(unit) = 0xF0, b.at(unit + 1) = 0x00;
                     done = true;
                 });
                 ASSERT_TRUE(done) << "no subpicture unit in the menu";
             });
         },
         "error", "subpicture stream 1: a unit of 61440 bytes; at most 53220", 1},
    };
}

TEST_F(DiscCheck, MoreFaultsAreFoundWithTheirStatus) {
    // Each damage gets a fresh copy of the own disc, so no two damages are ever combined.
    for (const TDamage& d : MoreDamages()) {
        SCOPED_TRACE(d.Name);
        const fs::path disc = CopyOwn("damaged");
        d.Make(disc / "VIDEO_TS");
        const TCheckRun r = Check(disc);
        EXPECT_EQ(r.Status, d.Status) << r.Out << r.Err;
        EXPECT_TRUE(HasLine(r.Out, d.Severity, d.Text)) << r.Out;
        // The copy is removed after each damage, so CopyOwn starts from an empty target next time.
        fs::remove_all(disc);
    }
}

TEST_F(DiscCheck, EachFaultIsFoundWithItsStatus) {
    for (const TDamage& d : Damages()) {
        SCOPED_TRACE(d.Name);
        const fs::path disc = CopyOwn("damaged");
        d.Make(disc / "VIDEO_TS");
        const TCheckRun r = Check(disc);
        EXPECT_EQ(r.Status, d.Status) << r.Out << r.Err;
        EXPECT_TRUE(HasLine(r.Out, d.Severity, d.Text)) << r.Out;
        fs::remove_all(disc);
    }
}

TEST_F(DiscCheck, GroupOfSixtyPicturesIsFound) {
    // With 60-picture groups at 25 fps, a group lasts 2.4 s and, at two fields a picture, shows
    // 120 fields.
    MakePeerDisc(tmp_->path() / "peer60", 60);
    const TCheckRun r = Check(tmp_->path() / "peer60");
    // A long group only gives warnings, so the status stays 0.
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_TRUE(HasLine(r.Out, "warning", "a group of 60 pictures shows 120 fields; at most 30")) << r.Out;
    EXPECT_TRUE(HasLine(r.Out, "warning", "longer than 1 second")) << r.Out;
}

// dvdauthor over a program stream made by ffmpeg with `ffmpegArgs` (the
// inputs are a 3 s PAL test picture and a tone); `edit` may change the
// stream's bytes before it is authored.
fs::path PeerDiscOf(const fs::path& dir, const std::string& ffmpegArgs,
                    const std::function<void(std::vector<uint8_t>&)>& edit = {}) {
    // The folder holds in.mpg and the authored disc in its "dvd" subfolder.
    fs::create_directories(dir);
    const fs::path mpg = dir / "in.mpg";
    std::string log;
    // -y overwrites an in.mpg left by an earlier run; `ffmpegArgs` fill in the codec and muxer
    // options between the inputs and the output.
    int rc = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi "
                        "-i sine=frequency=440:sample_rate=48000 -t 3 " +
                            ffmpegArgs + " " + ShellQuote(mpg.string()) + " 2>&1",
                        &log);
    if (rc != 0) throw std::runtime_error("ffmpeg failed: " + log);
    // The edit happens before authoring, so dvdauthor builds its navigation data over the edited
    // stream.
    if (edit) {
        std::vector<uint8_t> b = ReadBytes(mpg);
        edit(b);
        WriteBytes(mpg, b);
    }
    const std::string q = ShellQuote((dir / "dvd").string());
    // The same two dvdauthor steps as MakePeerDisc: add the title, then write the video manager.
    rc = RunCommand("VIDEO_FORMAT=PAL dvdauthor -o " + q + " -t " + ShellQuote(mpg.string()) +
                        " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " + q + " -T 2>&1",
                    &log);
    if (rc != 0) throw std::runtime_error("dvdauthor failed: " + log);
    return dir / "dvd";
}

TEST_F(DiscCheck, VideoFasterThanAPlayerReads) {
    // 14 Mbit/s of video in a 10.08 Mbit/s program stream: the multiplexer
    // cannot deliver it in time.
    const fs::path disc = PeerDiscOf(tmp_->path() / "fast",
                                     "-vf noise=alls=40:allf=t -f dvd -c:v mpeg2video -pix_fmt yuv420p -g 15 -bf 2 "
                                     "-b:v 14000k -maxrate 15000k -bufsize 1835k -aspect 4:3 -c:a ac3 -b:a 448k -ar 48000 "
                                     "-muxrate 10080000 -packetsize 2048");
    const TCheckRun r = Check(disc);
    // Every finding here is a warning, so the status is 0.
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_TRUE(HasLine(r.Out, "warning", "the video stream has")) << r.Out;
    EXPECT_TRUE(HasLine(r.Out, "warning", "units that arrive after their decoding time")) << r.Out;
    EXPECT_TRUE(HasLine(r.Out, "warning", "more than 9,800 kbit/s and the decoder buffer can absorb")) << r.Out;
    EXPECT_TRUE(HasLine(r.Out, "warning", "the sequence header declares 15000000 bit/s")) << r.Out;
}

TEST_F(DiscCheck, OpenGroupAtACellStart) {
    // ffmpeg's open groups of pictures, the stream cut at its second group:
    // the title starts with B pictures that refer to pictures cut away, and
    // with sound that was sent ahead of the picture.
    const fs::path disc =
        PeerDiscOf(tmp_->path() / "open", "-target pal-dvd -aspect 4:3 -b:v 3000k -bf 2", [](std::vector<uint8_t>& b) {
            const std::array<uint8_t, 4> sequence{0, 0, 1, 0xB3};
            auto first = std::search(b.begin(), b.end(), sequence.begin(), sequence.end());
            ASSERT_NE(first, b.end());
            // The second sequence header starts the second group of pictures.
            auto second = std::search(first + 4, b.end(), sequence.begin(), sequence.end());
            ASSERT_NE(second, b.end());
            // Cut at the start of the pack holding the second header, rounded down to 2048 bytes;
            // a header at byte 50000 removes 24 packs, 49152 bytes.
            b.erase(b.begin(), b.begin() + long(size_t(second - b.begin()) / kSector * kSector));
        });
    const TCheckRun r = Check(disc);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_TRUE(HasLine(r.Out, "warning", "the cell starts with an open group of pictures")) << r.Out;
    EXPECT_TRUE(HasLine(r.Out, "warning", "before the first picture (more than a frame)")) << r.Out;
}

// The check for the window and the burn path: it reports its progress and stops when asked.
TEST_F(DiscCheck, ProgressAndCancel) {
    uint64_t last = 0, total = 0;
    int calls = 0;
    kavori::check::TCheckOptions options;
    // Progress must never go back; `last` and `total` keep the latest values for the checks after
    // the run.
    options.OnProgress = [&](uint64_t done, uint64_t all) {
        EXPECT_GE(done, last);
        last = done, total = all, ++calls;
    };
    const auto whole = kavori::check::CheckDisc(film_, options);
    EXPECT_FALSE(whole.Cancelled);
    EXPECT_GT(calls, 0);
    // The last report must say all bytes were done, and this equals the bytes the result says were
    // read.
    EXPECT_EQ(last, total);
    EXPECT_EQ(whole.BytesRead, total);

    // The flag is set before the check starts, so it must stop early while still recognizing the
    // disc.
    std::atomic<bool> cancel{true};
    options.OnProgress = {};
    options.Cancel = &cancel;
    const auto stopped = kavori::check::CheckDisc(film_, options);
    EXPECT_TRUE(stopped.IsDisc);
    EXPECT_TRUE(stopped.Cancelled);
    // Stopping early means fewer bytes read than in the whole run.
    EXPECT_LT(stopped.BytesRead, total);
}

// An ISO image of our disc made by genisoimage (UDF and ISO 9660).
fs::path MakeImage(const fs::path& disc, const fs::path& image) {
    std::string log;
    // -dvd-video places the files as DVD-Video needs, and -udf adds UDF beside ISO 9660, so the
    // check can compare both views.
    const int rc = RunCommand("genisoimage -quiet -dvd-video -udf -V CHECK -o " + ShellQuote(image.string()) + " " +
                                  ShellQuote(disc.string()) + " 2>&1",
                              &log);
    if (rc != 0) throw std::runtime_error("genisoimage failed: " + log);
    return image;
}

TEST_F(DiscCheck, ImagesAreReadByTheirFileSystems) {
    const fs::path image = MakeImage(own_, tmp_->path() / "own.iso");
    TCheckRun r = Check(image);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_FALSE(HasLine(r.Out, "error", "")) << r.Out;
    // The own disc has an AUDIO_TS folder, so no warning about it may appear; the bare image below
    // removes it.
    EXPECT_FALSE(HasLine(r.Out, "warning", "AUDIO_TS")) << r.Out;

    // The ISO 9660 directory record of VTS_01_1.VOB moved one sector on: the
    // two views disagree.
    std::vector<uint8_t> b = ReadBytes(image);
    const std::string name = "VTS_01_1.VOB;1";
    auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
    ASSERT_NE(at, b.end());
    // An ISO 9660 directory record has the file identifier 33 bytes after its start.
    const size_t record = size_t(at - b.begin()) - 33;
    // The extent is stored both-endian: little-endian at bytes 2..5 and big-endian at bytes 6..9;
    // this reads the little-endian copy.
    uint32_t extent = uint32_t(b[record + 2]) | uint32_t(b[record + 3]) << 8 | uint32_t(b[record + 4]) << 16 |
                      uint32_t(b[record + 5]) << 24;
    ++extent;
    // Both copies get the new sector, so the ISO 9660 record itself stays consistent and only its
    // disagreement with UDF remains.
    for (int k = 0; k < 4; ++k) {
        b[record + 2 + k] = uint8_t(extent >> (8 * k));
        b[record + 9 - k] = uint8_t(extent >> (8 * k));
    }
    WriteBytes(tmp_->path() / "moved.iso", b);
    r = Check(tmp_->path() / "moved.iso");
    // UDF still names the old sector, so the check reports an error and status 1.
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_TRUE(HasLine(r.Out, "error", "VIDEO_TS/VTS_01_1.VOB: UDF puts the file at sector")) << r.Out;

    // The peer disc in an image made without genisoimage's DVD-Video layout:
    // the files in name order, and no room left where the manager's table
    // says the title set starts.
    {
        std::string log;
        const fs::path plain = tmp_->path() / "plain.iso";
        // Without -dvd-video the files are placed in name order, so the manager's table no longer
        // matches where the title set lies.
        ASSERT_EQ(RunCommand("genisoimage -quiet -udf -o " + ShellQuote(plain.string()) + " " +
                                 ShellQuote((tmp_->path() / "peer").string()) + " 2>&1",
                             &log),
                  0)
            << log;
        r = Check(plain);
        EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
        EXPECT_TRUE(HasLine(r.Out, "error", "VIDEO_TS.IFO title 1: the title set is said to start 32 sectors after"))
            << r.Out;
        EXPECT_TRUE(HasLine(r.Out, "warning", "VIDEO_TS/VIDEO_TS.BUP: the file lies at sector")) << r.Out;
    }

    // Without AUDIO_TS.
    fs::path bare = CopyOwn("bare");
    fs::remove_all(bare / "AUDIO_TS");
    // The image is made from a copy without AUDIO_TS, so only that warning is expected.
    r = Check(MakeImage(bare, tmp_->path() / "bare.iso"));
    EXPECT_TRUE(HasLine(r.Out, "warning", "no AUDIO_TS folder")) << r.Out;
}

// Hostile file systems: the first sectors of a real image (the volume
// descriptors, the UDF and ISO 9660 folders) with random bytes changed.
TEST_F(DiscCheck, DamagedFileSystemsNeverCrashTheCheck) {
    const fs::path image = MakeImage(own_, tmp_->path() / "fuzz.iso");
    const std::vector<uint8_t> clean = ReadBytes(image);
    // The changed range is sectors 16 to 300, so the image must be larger than 300 sectors.
    ASSERT_GT(clean.size(), 300 * kSector);
    std::mt19937 random(9660);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> b = clean;
        // 1 to 6 random bytes per round, anywhere in the 284 sectors from sector 16, where the
        // volume descriptors begin.
        for (int k = 0; k < 1 + round % 6; ++k) b[16 * kSector + random() % (284 * kSector)] = uint8_t(random());
        WriteBytes(image, b);
        const kavori::check::TCheckResult result = kavori::check::CheckDisc(image);
        // Either result is accepted; the check only has to end with a disc or a reason why there
        // is none.
        EXPECT_TRUE(result.IsDisc || !result.NotDisc.empty()) << "round " << round;
    }
}

// Hostile tables: the real IFOs of a made disc with random bytes changed.
// The check ends with a report every time.
TEST_F(DiscCheck, DamagedTablesNeverCrashTheCheck) {
    const fs::path disc = CopyOwn("fuzzed");
    const fs::path v = disc / "VIDEO_TS";
    const std::vector<uint8_t> vmg = ReadBytes(ownVideoTs() / "VIDEO_TS.IFO");
    const std::vector<uint8_t> vts = ReadBytes(ownVideoTs() / "VTS_01_0.IFO");
    std::mt19937 random(37);
    for (int round = 0; round < 80; ++round) {
        std::vector<uint8_t> a = vmg, b = vts;
        for (int k = 0; k < 1 + round % 8; ++k) {
            // The first 12 bytes, the file's identifier, are never changed, so each file still
            // claims to be an IFO; 1 to 8 bytes change per round.
            a[12 + random() % (a.size() - 12)] = uint8_t(random());
            b[12 + random() % (b.size() - 12)] = uint8_t(random());
        }
        // Only the IFOs are rewritten, so the backups stay as the disc was made.
        WriteBytes(v / "VIDEO_TS.IFO", a);
        WriteBytes(v / "VTS_01_0.IFO", b);
        const kavori::check::TCheckResult result = kavori::check::CheckDisc(disc);
        // With the identifiers intact, the path must still count as a disc, whatever the tables
        // hold.
        ASSERT_TRUE(result.IsDisc) << "round " << round;
    }
}

} // namespace
