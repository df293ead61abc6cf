/*
 * Runs 2048-byte packs through Model, which checks the pack and PES headers and splits the payload
 * by elementary stream. For each stream it records when each payload chunk arrives, which time
 * stamps cover which bytes, and where the access units start. Finish then goes through the streams
 * in order of first appearance: it expands LPCM into fixed frames, gives every unit a decoding
 * time in assignTimes, and replays arrivals against removals in simulate to fill one TPstdBuffer.
 * All sectors must be fed before the single call to Finish, because Finish moves the report out.
 * CheckBuffers, CheckVobSet and CheckDvdFolder differ only in where the sectors come from, and
 * ExpectBuffersClean turns the reports into test failures.
 */
#include "common/PstdChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>

namespace fs = std::filesystem;

namespace kavori::test {

namespace {

constexpr size_t kPack = 2048;
constexpr double kTicks90k = 300.0; // 27 MHz ticks per 90 kHz tick
constexpr size_t kScrLastByte = 8;  // the byte holding the last bit of the SCR base
// Errors kept in the report; later ones are only counted in droppedErrors_, and Finish adds one
// summary line for them.
constexpr size_t kMaxErrors = 20;
// Marks a decoding time not yet known; it must be tested with std::isnan, since NaN never compares
// equal to anything.
const double kUnknown = std::numeric_limits<double>::quiet_NaN();

enum class Kind { video, ac3, mpegAudio, lpcm, subpicture };

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Joins the 33-bit time stamp spread over five bytes and drops the marker bits: 3 bits from byte
// 0, 15 bits from bytes 1-2 and 15 bits from bytes 3-4.
int64_t readTimeStamp(const uint8_t* p) {
    return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
           int64_t(p[4] >> 1);
}

// A run of payload bytes of one pack: byte k enters at T0 + k * ByteTime.
struct Chunk {
    int64_t Es;    // elementary-stream offset of the first byte
    int64_t Count;
    double T0;     // 27 MHz
    // 27 MHz ticks between two successive bytes at the pack's mux rate.
    double ByteTime;
};

// The time stamps of one PES packet and the elementary-stream bytes it carried.
struct Stamp {
    // Byte range [Es, End) of the packet's payload; for an empty payload End equals Es, so the
    // stamp can match no unit.
    int64_t Es, End;
    int64_t Pts, Dts; // 90 kHz, -1 when absent
};

// An access unit: its bytes run from Start to the next unit's Start (to the stream end for the
// last unit), and it leaves the buffer whole at Time.
struct Unit {
    int64_t Start;    // first byte (headers before a picture included)
    int64_t Anchor;   // byte that decides which packet's time stamp it takes
    double Duration;  // 27 MHz
    // Video picture_coding_type from the picture header, where 3 is a B picture; 0 for audio, LPCM
    // and subpictures.
    int CodingType = 0;
    double Period = 0; // video: the sequence's picture period (27 MHz)
    double Time = kUnknown; // decoding time, 27 MHz
};

// AC-3 frame sizes in 16-bit words at 48 kHz by frmsizecod / 2 (32 kHz: x 1.5).
constexpr int kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// Returns the frame length in bytes and stores the rate, or returns 0 for a reserved rate code or
// a size code past the table. At 44.1 kHz the odd code adds one word: code 20 (192 kbps) gives
// (192 * 320 / 147 + 0) * 2 = 834 bytes, while at 48 kHz 448 kbps gives 448 * 4 = 1792.
int ac3FrameBytes(uint8_t b4, int* sampleRate) {
    const int fscod = b4 >> 6;
    const int code = b4 & 0x3F;
    if (fscod == 3 || code >= 38) return 0;
    const int kbps = kAc3Kbps[code / 2];
    static const int rates[3] = {48000, 44100, 32000};
    *sampleRate = rates[fscod];
    if (fscod == 0) return kbps * 4;
    if (fscod == 2) return kbps * 6;
    return (kbps * 320 / 147 + (code & 1)) * 2;
}

// MPEG audio frame size and samples from the four header bytes.
int mpegAudioFrame(const uint8_t* h, int* sampleRate, int* samples) {
    // Returns 0 and leaves the outputs untouched on a missing sync, on a reserved version, layer
    // or sample rate, and on the free-format or invalid bit-rate index.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = h[1] >> 3 & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = h[1] >> 1 & 3;   // 3 I, 2 II, 1 III
    const int rateIndex = h[2] >> 4;
    const int srIndex = h[2] >> 2 & 3;
    const int padding = h[2] >> 1 & 1;
    if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3) return 0;
    static const int v1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                  {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                  {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int v2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int rates[3] = {44100, 48000, 32000};
    const bool lsf = version != 3;
    const int li = 3 - layer; // 0 I, 1 II, 2 III
    // MPEG-2 and 2.5 share one table for layers II and III.
    const int kbps = lsf ? v2[li == 0 ? 0 : 1][rateIndex] : v1[li][rateIndex];
    int sr = rates[srIndex];
    // MPEG-2 halves the sample rate from the MPEG-1 table, and MPEG-2.5 quarters it.
    if (version == 2) sr /= 2;
    if (version == 0) sr /= 4;
    *sampleRate = sr;
    if (li == 0) {
        *samples = 384;
        return (12 * kbps * 1000 / sr + padding) * 4;
    }
    *samples = li == 2 && lsf ? 576 : 1152;
    // E.g. MPEG-1 layer II at 192 kbps and 48 kHz: 144 * 192000 / 48000 = 576 bytes for 1152
    // samples, which parseFrames turns into a duration of 648000 ticks.
    return (li == 2 && lsf ? 72 : 144) * kbps * 1000 / sr + padding;
}

// Picture period in 27 MHz ticks by frame_rate_code.
double picturePeriod(int code) {
    static const double periods[9] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
    // Codes outside 1-8 give 0, and parseVideo then keeps the previous period.
    return code >= 1 && code <= 8 ? periods[code] : 0;
}

// Parses the sectors in order and keeps per-stream state across packets and sectors, because start
// codes and frame headers may be split between packets.
class Model {
public:
    explicit Model(std::string source) { report_.Source = std::move(source); }

    void FeedSector(const uint8_t* s, int64_t index);
    TPstdReport Finish();

private:
    // One elementary stream. Es counts its payload bytes so far; Chunks, Stamps and Units all use
    // that offset space in increasing order, which assignTimes and simulate rely on.
    struct Stream {
        Kind K;
        std::string Name;
        int64_t Size;
        int64_t Es = 0;
        std::vector<Chunk> Chunks;
        std::vector<Stamp> Stamps;
        std::vector<Unit> Units;
        // Set when a subpicture size makes no sense; parsing of that stream stops, but its chunks
        // are still recorded.
        bool Broken = false;
        // parser state
        uint32_t Window = 0xFFFFFFFF;
        int64_t PendingStart = -1; // video: a sequence or GOP header since the last picture
        double Period = 0;         // video: picture period
        bool ProgressiveSequence = true; // video: from the sequence extension
        std::vector<uint8_t> Capture;
        // Total number of capture bytes awaited, 0 when nothing is being captured.
        size_t CaptureNeed = 0;
        int CaptureWhat = 0;       // video: 0x00 picture, 0xB3 sequence header, 0xB5 extension
        int64_t NextUnit = 0;      // audio, subpictures: offset of the next unit
        bool Searching = false;    // audio: looking for the next sync word
        int64_t LpcmFrameBytes = 0; // LPCM: bytes of 1/600 s
    };

    void error(const std::string& text) {
        if (report_.Errors.size() < kMaxErrors) report_.Errors.push_back(text);
        else ++droppedErrors_;
    }
    Stream& stream(int key, Kind k, const std::string& name, int64_t size);
    void feed(Stream& st, const uint8_t* p, size_t n, double t0, double byteTime, int64_t pts, int64_t dts);
    void parseVideo(Stream& st, const uint8_t* p, size_t n);
    void parseFrames(Stream& st, const uint8_t* p, size_t n);
    void assignTimes(Stream& st);
    void simulate(Stream& st, TPstdBuffer& b);

    TPstdReport report_;
    // Keyed by PES stream id for video and MPEG audio, and by 0x100 plus the substream id for
    // private stream 1, so the two ranges never collide.
    std::map<int, std::unique_ptr<Stream>> streams_;
    // Keys in order of first appearance, which is the order of the report's buffers.
    std::vector<int> order_;
    // SCR of the previous pack in 27 MHz ticks, -1 before the first pack; lastPackEnd_ is when
    // that pack's last byte was followed by the next.
    double lastScr_ = -1;
    double lastPackEnd_ = -1;
    int64_t droppedErrors_ = 0;
    int64_t sector_ = 0;
};

// Creates the stream on first sight; later calls return the existing stream and ignore kind, name
// and size.
Model::Stream& Model::stream(int key, Kind k, const std::string& name, int64_t size) {
    auto& slot = streams_[key];
    if (!slot) {
        slot = std::make_unique<Stream>();
        slot->K = k;
        slot->Name = name;
        slot->Size = size;
        order_.push_back(key);
    }
    return *slot;
}

void Model::FeedSector(const uint8_t* s, int64_t index) {
    sector_ = index;
    ++report_.Packs;
    const std::string where = "sector " + std::to_string(index) + ": ";
    // Needs 00 00 01 BA, plus the '01' prefix and the marker bit that mark an MPEG-2 pack header.
    if (be24(s) != 1 || s[3] != 0xBA || (s[4] & 0xC4) != 0x44) {
        error(where + "no MPEG-2 pack header");
        return;
    }
    // The 33-bit SCR base in 90 kHz units, with the marker bits between its three parts skipped.
    const int64_t base = int64_t(s[4] >> 3 & 7) << 30 | int64_t(s[4] & 3) << 28 | int64_t(s[5]) << 20 |
                         int64_t(s[6] >> 3) << 15 | int64_t(s[6] & 3) << 13 | int64_t(s[7]) << 5 | int64_t(s[8] >> 3);
    // The 9-bit extension counts 27 MHz ticks, so scr = base * 300 + ext.
    const int ext = (s[8] & 3) << 7 | s[9] >> 1;
    const double scr = double(base) * kTicks90k + ext;
    // program_mux_rate has 22 bits and counts units of 50 bytes per second.
    const uint32_t muxRate = be24(s + 10) >> 2;
    if (muxRate == 0) {
        error(where + "program_mux_rate 0");
        return;
    }
    // E.g. a mux rate of 25200 is 1260000 bytes/s, about 21.4 ticks per byte.
    const double byteTime = 27000000.0 / (double(muxRate) * 50.0);
    // A pack may not start before the previous one has been delivered at its own rate; one tick of
    // slack absorbs rounding of the SCR.
    if (lastScr_ >= 0 && scr < lastScr_) error(where + "SCR goes back");
    else if (lastPackEnd_ >= 0 && scr + 1 < lastPackEnd_) error(where + "SCR less than one pack time after the previous");
    lastScr_ = scr;
    // The SCR is the arrival time of byte 8, so byte i arrives at scr + (i - 8) * byteTime and the
    // byte after the pack at scr + 2040 * byteTime.
    lastPackEnd_ = scr + double(kPack - kScrLastByte) * byteTime;

    // Pack header of 14 bytes, plus the stuffing length held in the low three bits of byte 13.
    size_t pos = 14 + (s[13] & 7);
    while (pos < kPack) {
        if (s[pos] == 0xFF) { // stuffing to the end of the sector
            for (size_t i = pos; i < kPack; ++i)
                if (s[i] != 0xFF) {
                    error(where + "stray bytes after the packets");
                    break;
                }
            break;
        }
        // Six bytes are needed for the start code, the stream id and the length.
        if (pos + 6 > kPack || be24(s + pos) != 1) {
            error(where + "no packet start code at byte " + std::to_string(pos));
            return;
        }
        const uint8_t id = s[pos + 3];
        const size_t len = be16(s + pos + 4);
        const size_t end = pos + 6 + len;
        // A pack start code inside the pack, or a length running past 2048 bytes, ends parsing of
        // this sector.
        if (id == 0xBA || end > kPack) {
            error(where + "packet runs past the sector");
            return;
        }
        // Private stream 1, MPEG audio and video ids; system header, padding and private stream 2
        // packets are stepped over by their length.
        const bool pes = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
        if (pes) {
            const uint8_t* h = s + pos + 6;
            // Requires the '10' bits of an MPEG-2 PES header and a header data length that fits in
            // the packet.
            if ((h[0] & 0xC0) != 0x80 || 9 + size_t(h[2]) > 6 + len) {
                error(where + "not an MPEG-2 PES header");
                pos = end;
                continue;
            }
            int64_t pts = -1, dts = -1;
            if (h[1] & 0x80) pts = readTimeStamp(h + 3);
            // With both flags set, the DTS follows the PTS five bytes later.
            if ((h[1] & 0xC0) == 0xC0) dts = readTimeStamp(h + 8);
            // First payload byte: after the 9 fixed header bytes and the optional fields counted
            // by h[2].
            size_t at = pos + 9 + h[2];
            char name[32];
            if (id >= 0xE0) {
                std::snprintf(name, sizeof name, "video %02X", id);
                Stream& st = stream(id, Kind::video, name, kPstdVideoBuffer);
                // Payload byte number at of the pack arrives at scr + (at - 8) * byteTime.
                feed(st, s + at, end - at, scr + double(at - kScrLastByte) * byteTime, byteTime, pts, dts);
            } else if (id < 0xE0 && id >= 0xC0) {
                std::snprintf(name, sizeof name, "MPEG audio %02X", id);
                Stream& st = stream(id, Kind::mpegAudio, name, kPstdMpegAudioBuffer);
                feed(st, s + at, end - at, scr + double(at - kScrLastByte) * byteTime, byteTime, pts, dts);
            } else if (at < end) {
                const uint8_t sub = s[at];
                // Substream header bytes before the samples: the id for subpictures; id, frame
                // count and a two-byte first-access-unit pointer for AC-3; and for LPCM three LPCM
                // header bytes more.
                size_t skip = 0;
                Kind k = Kind::ac3;
                int64_t size = kPstdAudioPrivateBuffer;
                if (sub >= 0x20 && sub <= 0x3F) {
                    std::snprintf(name, sizeof name, "subpicture %02X", sub);
                    k = Kind::subpicture;
                    size = kPstdSubpictureBuffer;
                    skip = 1;
                } else if (sub >= 0x80 && sub <= 0x87) {
                    std::snprintf(name, sizeof name, "AC-3 %02X", sub);
                    skip = 4;
                } else if (sub >= 0xA0 && sub <= 0xA7) {
                    std::snprintf(name, sizeof name, "LPCM %02X", sub);
                    k = Kind::lpcm;
                    skip = 7;
                } else {
                    pos = end; // DTS and others: not modelled
                    continue;
                }
                if (at + skip > end) {
                    error(where + "private stream 1 header cut short");
                    pos = end;
                    continue;
                }
                Stream& st = stream(0x100 | sub, k, name, size);
                if (k == Kind::lpcm) {
                    // The packet's time stamp belongs to the frame its first
                    // access unit pointer shows; the samples up to the next such
                    // frame leave with it.
                    const uint8_t q = s[at + 5];
                    // Second LPCM header byte: bits 7-6 give 16, 20 or 24 bits, bits 5-4 the rate,
                    // bits 2-0 channels minus one; e.g. 48 kHz stereo 16-bit gives 80 * 2 * 16 / 8
                    // = 320 bytes per 1/600 s.
                    const int64_t rate = (q >> 4 & 3) == 1 ? 96000 : 48000;
                    st.LpcmFrameBytes = rate / 600 * ((q & 7) + 1) * (16 + 4 * (q >> 6)) / 8;
                    const uint32_t pointer = be16(s + at + 2);
                    // (counted from the byte after the pointer, the three LPCM header bytes included)
                    const int64_t anchor = st.Es + int64_t(pointer) - 4;
                    // A unit is added only for packets with a PTS and an anchor inside this
                    // packet's payload; the first unit starts at 0 so the samples before it are
                    // charged to it.
                    if (pts >= 0 && pointer >= 4 && anchor < st.Es + int64_t(end - at - skip))
                        st.Units.push_back({st.Units.empty() ? 0 : anchor, anchor, 0});
                }
                // Only the samples after the substream header go into the stream.
                at += skip;
                feed(st, s + at, end - at, scr + double(at - kScrLastByte) * byteTime, byteTime, pts, dts);
            }
        }
        pos = end;
    }
}

// Records the stamp and the arrival chunk and parses the bytes, all at the current offset, then
// advances it; the parsers compute offsets from st.Es, so it must move last.
void Model::feed(Stream& st, const uint8_t* p, size_t n, double t0, double byteTime, int64_t pts, int64_t dts) {
    if (pts >= 0) st.Stamps.push_back({st.Es, st.Es + int64_t(n), pts, dts});
    if (n == 0) return;
    st.Chunks.push_back({st.Es, int64_t(n), t0, byteTime});
    // A broken stream still collects chunks, so its bytes still count.
    if (!st.Broken) {
        if (st.K == Kind::video) parseVideo(st, p, n);
        else parseFrames(st, p, n);
    }
    st.Es += int64_t(n);
}

// Scans byte by byte so that start codes split across packets are still found. Each byte first
// completes any pending capture, then may be the code byte of a start code whose 00 00 01 prefix
// sits in Window.
void Model::parseVideo(Stream& st, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        const int64_t o = st.Es + int64_t(i);
        if (st.CaptureNeed) {
            st.Capture.push_back(b);
            if (st.Capture.size() == st.CaptureNeed) {
                st.CaptureNeed = 0;
                if (st.CaptureWhat == 0x00) {
                    // Byte 1 after the picture start code holds picture_coding_type in bits 5-3.
                    st.Units.back().CodingType = st.Capture[1] >> 3 & 7;
                } else if (st.CaptureWhat == 0xB3) {
                    // frame_rate_code is the low nibble of the fourth byte after the sequence
                    // header code.
                    const double period = picturePeriod(st.Capture[3] & 0x0F);
                    if (period > 0) st.Period = period;
                } else if (st.CaptureWhat == 0xB5) {
                    const int id = st.Capture[0] >> 4;
                    if (id == 1) {
                        // The progressive_sequence flag of the sequence extension, bit 3 of its
                        // second byte.
                        st.ProgressiveSequence = (st.Capture[1] & 0x08) != 0;
                    } else if (id == 8 && !st.Units.empty()) {
                        // A frame picture's display duration (ISO/IEC 13818-2
                        // repeat_first_field): 3 fields instead of 2, or in a
                        // progressive sequence 2 or 3 frames instead of 1.
                        const bool tff = (st.Capture[3] & 0x80) != 0, rff = (st.Capture[3] & 0x02) != 0;
                        // E.g. with a period of 1080000 an interlaced picture with
                        // repeat_first_field lasts 1620000 ticks; a progressive one with
                        // top_field_first too lasts 3240000.
                        const double factor = !rff ? 1.0 : !st.ProgressiveSequence ? 1.5 : tff ? 3.0 : 2.0;
                        st.Units.back().Duration = st.Period * factor;
                    }
                }
            }
        }
        if ((st.Window & 0xFFFFFF) == 0x000001) {
            // Offset of the first 00 of the start code.
            const int64_t at = o - 3;
            if (b == 0x00) {
                Unit u;
                // The first picture starts at 0 and takes any bytes before it; later pictures
                // start at the sequence or GOP header that came before them, if there was one.
                u.Start = st.Units.empty() ? 0 : st.PendingStart >= 0 ? st.PendingStart : at;
                u.Anchor = at;
                u.Duration = st.Period;
                u.Period = st.Period;
                st.Units.push_back(u);
                st.PendingStart = -1;
                st.Capture.clear();
                st.CaptureNeed = 2;
                st.CaptureWhat = 0x00;
            } else if (b == 0xB5) {
                st.Capture.clear();
                st.CaptureNeed = 5;
                st.CaptureWhat = 0xB5;
            } else if (b == 0xB3 || b == 0xB8) {
                // Only the first of several headers in a row marks where the next picture's bytes
                // begin.
                if (st.PendingStart < 0) st.PendingStart = at;
                if (b == 0xB3) {
                    st.Capture.clear();
                    st.CaptureNeed = 4;
                    st.CaptureWhat = 0xB3;
                }
            }
        }
        st.Window = st.Window << 8 | b;
    }
}

// Follows frames or subpicture units by their own lengths: at each expected start NextUnit it
// captures the header, reads the length and sets the next start. A bad header makes audio hunt for
// a sync word and stops a subpicture stream for good.
void Model::parseFrames(Stream& st, const uint8_t* p, size_t n) {
    if (st.K == Kind::lpcm) return; // units come from the packet headers
    // Header bytes needed: AC-3 up to its frmsizecod byte, the four MPEG audio header bytes, or
    // the two-byte subpicture unit size.
    const size_t need = st.K == Kind::ac3 ? 5 : st.K == Kind::mpegAudio ? 4 : 2;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        const int64_t o = st.Es + int64_t(i);
        if (st.Searching) {
            // The sync word may span two packets, so the previous byte is taken from Window and
            // not from p.
            const uint8_t prev = uint8_t(st.Window);
            st.Window = st.Window << 8 | b;
            const bool sync = st.K == Kind::ac3 ? prev == 0x0B && b == 0x77 : prev == 0xFF && (b & 0xE0) == 0xE0;
            if (!sync) continue;
            st.Searching = false;
            // The frame begins at the previous byte, which the capture already holds.
            st.NextUnit = o - 1;
            st.Capture.assign({prev, b});
            st.CaptureNeed = need;
            continue;
        }
        st.Window = st.Window << 8 | b;
        // NextUnit starts at 0, so a stream is expected to begin with a frame or a unit.
        if (o == st.NextUnit) {
            st.Capture.clear();
            st.CaptureNeed = need;
        }
        if (!st.CaptureNeed) continue;
        st.Capture.push_back(b);
        if (st.Capture.size() < st.CaptureNeed) continue;
        st.CaptureNeed = 0;
        const uint8_t* h = st.Capture.data();
        int64_t size = 0;
        double duration = 0;
        if (st.K == Kind::ac3) {
            int rate = 0;
            if (h[0] == 0x0B && h[1] == 0x77) size = ac3FrameBytes(h[4], &rate);
            if (size) duration = 1536.0 * 27000000.0 / rate;
        } else if (st.K == Kind::mpegAudio) {
            int rate = 0, samples = 0;
            size = mpegAudioFrame(h, &rate, &samples);
            if (size) duration = double(samples) * 27000000.0 / rate;
        } else {
            // The first two bytes give the unit's size; sizes under 4 are rejected.
            size = be16(h);
            if (size < 4) size = 0;
        }
        if (size == 0) {
            error(st.Name + ": no access unit at stream byte " + std::to_string(st.NextUnit));
            if (st.K == Kind::subpicture) {
                st.Broken = true;
                return;
            }
            st.Searching = true;
            continue;
        }
        // Start and anchor are the same byte; subpicture units get duration 0.
        st.Units.push_back({st.NextUnit, st.NextUnit, duration});
        st.NextUnit += size;
    }
}

// Decoding times from the time stamps, carried on from unit to unit.
void Model::assignTimes(Stream& st) {
    // Each stamp goes to the first unit whose anchor lies in the stamp's packet bytes, and a unit
    // already stamped keeps its first stamp; both lists are in offset order, so one forward pass
    // does it.
    std::vector<const Stamp*> stampOf(st.Units.size(), nullptr);
    size_t u = 0;
    for (const Stamp& s : st.Stamps) {
        while (u < st.Units.size() && st.Units[u].Anchor < s.Es) ++u;
        if (u < st.Units.size() && st.Units[u].Anchor < s.End && !stampOf[u]) stampOf[u] = &s;
    }
    double prev = kUnknown;
    double prevDuration = 0;
    // Video: the next picture is decoded when the picture shown meanwhile
    // ends: a B picture shows right after its decoding, an I or P picture
    // waits, and the one before it (in decoding order) shows meanwhile.
    double anchorDuration = kUnknown;
    int64_t missing = 0;
    for (size_t i = 0; i < st.Units.size(); ++i) {
        Unit& unit = st.Units[i];
        const Stamp* s = stampOf[i];
        double t = kUnknown;
        const bool known = !std::isnan(prev);
        if (st.K == Kind::video) {
            // A DTS always wins; a PTS alone is taken for a B picture or when nothing earlier is
            // known, and otherwise the carried-on time is used.
            if (s && s->Dts >= 0) t = double(s->Dts) * kTicks90k;
            else if (s && (unit.CodingType == 3 || !known)) t = double(s->Pts) * kTicks90k;
            else if (known) t = prev + prevDuration;
        } else if (s) {
            t = double(s->Pts) * kTicks90k;
        } else if (known && st.K != Kind::subpicture) {
            t = prev + prevDuration;
        }
        if (std::isnan(t)) {
            ++missing;
        } else if (known && t < prev) {
            error(st.Name + ": decoding time goes back at unit " + std::to_string(i));
        }
        unit.Time = t;
        if (!std::isnan(t)) {
            prev = t;
            prevDuration = unit.Duration;
            // (The first I picture: one picture period, nothing shows before it.)
            if (st.K == Kind::video && unit.CodingType != 3)
                prevDuration = std::isnan(anchorDuration) ? unit.Period : anchorDuration;
        }
        if (st.K == Kind::video && unit.CodingType != 3) anchorDuration = unit.Duration;
    }
    if (missing) error(st.Name + ": " + std::to_string(missing) + " access units without a decoding time");
}

// Works out for each unit which of its bytes arrived by its decoding time, then sweeps the
// removals in time order over those arrivals to find the occupancy just before each removal.
void Model::simulate(Stream& st, TPstdBuffer& b) {
    struct Piece {
        double T0;
        double ByteTime;
        int64_t Count;
    };
    struct Removal {
        double T;
        int64_t Bytes;
    };
    std::vector<Piece> pieces;
    std::vector<Removal> removals;
    size_t c = 0;
    double first = kUnknown;
    for (size_t i = 0; i < st.Units.size(); ++i) {
        const Unit& u = st.Units[i];
        const int64_t end = i + 1 < st.Units.size() ? st.Units[i + 1].Start : st.Es;
        // Units with no time or no bytes are left out of every figure, Units included.
        if (std::isnan(u.Time) || end <= u.Start) continue;
        ++b.Units;
        if (std::isnan(first)) first = u.Time;
        while (c < st.Chunks.size() && st.Chunks[c].Es + st.Chunks[c].Count <= u.Start) ++c;
        int64_t onTime = 0, late = 0;
        for (size_t k = c; k < st.Chunks.size() && st.Chunks[k].Es < end; ++k) {
            const Chunk& ch = st.Chunks[k];
            const int64_t a = std::max(u.Start, ch.Es);
            const int64_t z = std::min(end, ch.Es + ch.Count);
            if (a >= z) continue;
            const double ta = ch.T0 + double(a - ch.Es) * ch.ByteTime;
            const int64_t n = z - a;
            int64_t in = 0; // bytes k with ta + k * byteTime <= decoding time
            // Counts the bytes arriving at or before the decoding time: ta = 100, ByteTime 20 and
            // Time 145 give floor(2.25) + 1 = 3 bytes (at 100, 120 and 140).
            if (u.Time >= ta) in = std::min<int64_t>(n, int64_t(std::floor((u.Time - ta) / ch.ByteTime)) + 1);
            onTime += in;
            late += n - in;
            if (in) pieces.push_back({ta, ch.ByteTime, in});
        }
        // A unit removes only its on-time bytes, so late bytes never enter or lower the occupancy.
        removals.push_back({u.Time, onTime});
        b.LateBytes += late;
        if (late) {
            ++b.LateUnits;
            // Seconds since the decoding time of the first counted unit.
            b.LastLateTime = (u.Time - first) / 27000000.0;
        }
    }
    // Stable sorts keep stream order among equal times.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.T0 < y.T0; });
    std::stable_sort(removals.begin(), removals.end(), [](const Removal& x, const Removal& y) { return x.T < y.T; });
    size_t p = 0;
    int64_t arrived = 0, removed = 0;
    for (const Removal& r : removals) {
        // Pieces whose last byte arrived before the removal time are added whole; the loop stops
        // at the first piece still arriving, and the pieces after it are handled in the partial
        // count.
        while (p < pieces.size() && pieces[p].T0 + double(pieces[p].Count - 1) * pieces[p].ByteTime < r.T)
            arrived += pieces[p++].Count;
        int64_t partial = 0; // bytes that entered strictly before the decoding time
        for (size_t q = p; q < pieces.size() && pieces[q].T0 < r.T; ++q)
            partial += std::min<int64_t>(pieces[q].Count, int64_t(std::ceil((r.T - pieces[q].T0) / pieces[q].ByteTime)));
        // Occupancy just before this removal, with the bytes of removals at equal or earlier times
        // already taken out.
        const int64_t occupancy = arrived + partial - removed;
        b.Peak = std::max(b.Peak, occupancy);
        if (occupancy > b.Size) ++b.Overflows;
        removed += r.Bytes;
    }
}

// Must be called once, after the last FeedSector, because it moves the report out.
TPstdReport Model::Finish() {
    for (int key : order_) {
        Stream& st = *streams_[key];
        TPstdBuffer b;
        b.Name = st.Name;
        b.Size = st.Size;
        b.Bytes = st.Es;
        // Bytes without a single unit cannot be simulated.
        if (st.Es > 0 && st.Units.empty()) error(st.Name + ": no access unit found");
        if (st.K == Kind::lpcm && st.LpcmFrameBytes > 0) {
            // LPCM frames of 1/600 s from each frame a time stamp belongs to.
            std::vector<Unit> frames;
            for (size_t i = 0; i < st.Units.size(); ++i) {
                const int64_t end = i + 1 < st.Units.size() ? st.Units[i + 1].Start : st.Es;
                // 150 ticks of 90 kHz is 1/600 s. Each anchored unit keeps its Start, and further
                // frames follow every LpcmFrameBytes up to the next unit's Start; e.g. 320-byte
                // frames from anchor 100 to a next start at 1000 give frames at 100, 420 and 740.
                frames.push_back({st.Units[i].Start, st.Units[i].Anchor, 150 * kTicks90k});
                for (int64_t at = st.Units[i].Anchor + st.LpcmFrameBytes; at < end; at += st.LpcmFrameBytes)
                    frames.push_back({at, at, 150 * kTicks90k});
            }
            st.Units = std::move(frames);
        }
        assignTimes(st);
        simulate(st, b);
        report_.Buffers.push_back(b);
    }
    if (droppedErrors_) report_.Errors.push_back("... and " + std::to_string(droppedErrors_) + " more errors");
    return std::move(report_);
}

// Groups digits by three from the right: 1234567 gives 1,234,567 and -1234 gives -1,234.
std::string thousands(int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

} // namespace

bool TPstdReport::Clean() const {
    if (!Errors.empty()) return false;
    for (const auto& b : Buffers)
        if (b.Overflows || b.LateBytes) return false;
    return true;
}

std::string TPstdReport::Text() const {
    std::string out;
    for (const auto& b : Buffers) {
        out += "[ buffers ] " + Source + ": " + b.Name + " peak " + thousands(b.Peak) + " of " + thousands(b.Size) +
               " B, " + thousands(b.Overflows) + " overflows, " + thousands(b.LateBytes) + " late bytes in " +
               thousands(b.LateUnits) + " of " + thousands(b.Units) + " units";
        // LastLateTime is shown only when some unit was late, since it stays -1 otherwise.
        if (b.LateUnits) {
            char at[48];
            std::snprintf(at, sizeof at, " (the last %.2f s after the first)", b.LastLateTime);
            out += at;
        }
        out += "\n";
    }
    for (const auto& e : Errors) out += "[ buffers ] " + Source + ": " + e + "\n";
    return out;
}

const TPstdBuffer* TPstdReport::Find(const std::string& name) const {
    for (const auto& b : Buffers)
        if (b.Name == name) return &b;
    return nullptr;
}

TPstdReport CheckBuffers(std::span<const uint8_t> bytes, const std::string& source) {
    Model m(source);
    // A trailing partial pack is not fed to the model; it only adds an error after Finish.
    for (size_t i = 0; i + kPack <= bytes.size(); i += kPack) m.FeedSector(bytes.data() + i, int64_t(i / kPack));
    TPstdReport r = m.Finish();
    if (bytes.size() % kPack) r.Errors.push_back("size is not a whole number of packs");
    return r;
}

TPstdReport CheckVobSet(const fs::path& firstFile) {
    std::vector<fs::path> files{firstFile};
    // VTS_nn_1.VOB continues in VTS_nn_2.VOB, ...
    static const std::regex setFile("(VTS_[0-9][0-9]_)([1-9])\\.VOB", std::regex::icase);
    std::smatch m;
    const std::string name = firstFile.filename().string();
    if (std::regex_match(name, m, setFile)) {
        for (int k = std::stoi(m[2].str()) + 1; k <= 9; ++k) {
            const fs::path next = firstFile.parent_path() / (m[1].str() + std::to_string(k) + ".VOB");
            if (!fs::exists(next)) break;
            files.push_back(next);
        }
    }
    Model model(name);
    // A 1 MiB buffer of whole packs; what is left of each read moves to the front, so a pack split
    // across reads or across two files of the set is joined.
    std::vector<uint8_t> buffer(kPack * 512);
    // Sector numbers run on across the files.
    int64_t sector = 0;
    size_t held = 0;
    bool partial = false;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        // A file that cannot be opened yields a report holding only that error.
        if (!in) {
            TPstdReport r;
            r.Source = name;
            r.Errors.push_back("cannot open " + f.string());
            return r;
        }
        while (in) {
            in.read(reinterpret_cast<char*>(buffer.data() + held), std::streamsize(buffer.size() - held));
            held += size_t(in.gcount());
            size_t at = 0;
            for (; at + kPack <= held; at += kPack) model.FeedSector(buffer.data() + at, sector++);
            std::copy(buffer.begin() + std::ptrdiff_t(at), buffer.begin() + std::ptrdiff_t(held), buffer.begin());
            held -= at;
        }
    }
    partial = held != 0;
    TPstdReport r = model.Finish();
    if (partial) r.Errors.push_back("size is not a whole number of packs");
    return r;
}

std::vector<TPstdReport> CheckDvdFolder(const fs::path& folder) {
    fs::path videoTs = folder;
    // Accepts the VIDEO_TS folder itself or a folder containing it.
    if (fs::is_directory(folder / "VIDEO_TS")) videoTs = folder / "VIDEO_TS";
    std::vector<fs::path> firsts;
    if (fs::exists(videoTs / "VIDEO_TS.VOB")) firsts.push_back(videoTs / "VIDEO_TS.VOB");
    std::vector<fs::path> sets;
    // The first file of each title set, _0 or _1; CheckVobSet follows _1 into _2 and on.
    static const std::regex first("VTS_[0-9][0-9]_[01]\\.VOB", std::regex::icase);
    if (fs::is_directory(videoTs))
        for (const auto& e : fs::directory_iterator(videoTs))
            if (e.is_regular_file() && std::regex_match(e.path().filename().string(), first)) sets.push_back(e.path());
    // Sorted so that the reports come in the same order whatever order the directory lists.
    std::sort(sets.begin(), sets.end());
    firsts.insert(firsts.end(), sets.begin(), sets.end());
    std::vector<TPstdReport> reports;
    for (const auto& f : firsts) reports.push_back(CheckVobSet(f));
    return reports;
}

void ExpectBuffersClean(const fs::path& folder) {
    const std::vector<TPstdReport> reports = CheckDvdFolder(folder);
    EXPECT_FALSE(reports.empty()) << "no VOB files in " << folder;
    for (const auto& r : reports) {
        std::fputs(r.Text().c_str(), stdout);
        // Each error is a separate failure, and overflows and late bytes are checked per buffer so
        // that the message names the buffer.
        for (const auto& e : r.Errors) ADD_FAILURE() << r.Source << ": " << e;
        for (const auto& b : r.Buffers) {
            EXPECT_EQ(b.Overflows, 0) << r.Source << " " << b.Name << " peak " << b.Peak << " of " << b.Size;
            EXPECT_EQ(b.LateBytes, 0) << r.Source << " " << b.Name << " late in " << b.LateUnits << " units";
        }
    }
    std::fflush(stdout);
}

} // namespace kavori::test
