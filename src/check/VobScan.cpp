/*
 * Scans the sectors of a VOB set one pack at a time, checking the MPEG-2 program stream structure
 * and the DVD limits on it, and gathers what it finds into a TVobSetScan. ScanVobSet reads the
 * files in large chunks and hands each whole sector, in order, to TScanner::Pack. Pack splits the
 * pack into packets and sends navigation data to navPack, video to video, and audio and subpicture
 * data to audio and subpicture. The video path finds start codes that straddle packets, counts
 * fields per group of pictures and extrapolates decoding times, while every stream feeds a
 * TBufferModel with arrival times derived from the pack clock. Finish must run once after the last
 * pack to close the open group of pictures and turn the models' counts into report entries.
 */
#include "check/VobScan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "check/Bytes.h"
#include "check/BufferModel.h"

namespace kavori::check {

namespace {

// Pack and packet layout (ISO/IEC 13818-1 program stream, DVD constraints).
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPadding = 0xBE;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr size_t kPackHeader = 14;
// Multiplied by 400, this gives bits a second, which is the 10,080,000 quoted in the mux rate
// warning.
constexpr uint32_t kDvdMuxRate = 25200; // 10.08 Mbit/s in units of 50 bytes a second
constexpr double kTicksPerSecond = 90000;
// The decoder buffers of a DVD player (the system header's P-STD bounds).
constexpr int64_t kVideoBuffer = 232 * 1024;
constexpr int64_t kPrivateBuffer = 58 * 1024;     // AC-3, DTS, LPCM; subpictures apart
constexpr int64_t kMpegAudioBuffer = 4 * 1024;
// Navigation pack fields (offsets inside the PCI and DSI data).
constexpr size_t kPciLbn = 0, kPciStartPtm = 12, kPciEndPtm = 16;
// The PCI offsets count from the byte after the private stream 2 substream byte, because navPack
// receives body + 1.
constexpr size_t kPciHighlightStatus = 96, kPciButtonCount = 113, kPciButtons = 142, kButtonSize = 18;
constexpr size_t kButtonCommand = 10;
constexpr size_t kDsiLbn = 4, kDsiVobuEa = 8, kDsiVobId = 24, kDsiCellId = 27, kDsiCellElapsed = 28;
constexpr size_t kDsiNextVideo = 234, kDsiForward = 238, kDsiNextVobu = 314, kDsiPrevVobu = 318;
constexpr size_t kDsiBackward = 322, kDsiPrevVideo = 398;
// MPEG-2 video start codes.
constexpr uint8_t kPictureStart = 0x00, kSequenceHeader = 0xB3, kExtension = 0xB5, kGopHeader = 0xB8;
constexpr int kSequenceExtensionId = 1, kPictureCodingExtensionId = 8;
// Each read fetches 4 MiB, i.e. kReadChunk / kSector whole sectors.
constexpr size_t kReadChunk = 4 << 20;
// The largest subpicture unit a DVD decoder holds.
constexpr size_t kMaxSpuBytes = 53220;

// Reassembles the 33-bit PES time stamp from five bytes, skipping the marker bits: 3 bits from
// p[0], 15 from p[1..2] and 15 from p[3..4].
int64_t timeStamp(const uint8_t* p) {
    return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
           int64_t(p[4] >> 1);
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A BCD time (hours, minutes, seconds, frames with the rate in the top bits)
// in 90 kHz ticks.
double bcdTicks(const uint8_t* b) {
    // Each byte holds two decimal digits, e.g. 0x59 gives 59.
    auto digits = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
    // A rate code of 3 in the frame byte's top two bits means 3003 ticks a frame (90000/3003 ≈
    // 29.97 per second); any other code means 3600 (25 per second). For example 00 01 30 with
    // frame byte 0xC5 gives 90 s × 90000 + 5 × 3003 = 8,115,015 ticks.
    const double frame = (b[3] >> 6) == 3 ? 3003 : 3600;
    return (digits(b[0]) * 3600.0 + digits(b[1]) * 60.0 + digits(b[2])) * 90000 + digits(b[3] & 0x3F) * frame;
}

double framePeriod(int code) {
    // Indexed by the sequence header's frame_rate_code; each entry is 90000 divided by the frame
    // rate. Code 3 gives 3600 (25 frames) and code 4 gives 3003. Codes outside 1..8 give 0, which
    // leaves extrapolated decoding times standing still.
    static const double periods[9] = {0, 3753.75, 3750, 3600, 3003, 3000, 1800, 1501.5, 1500};
    return code >= 1 && code <= 8 ? periods[code] : 0;
}

std::string seconds(double ticks) {
    char text[32];
    const double s = ticks / kTicksPerSecond;
    // Formats as h:mm:ss.sss. For example 5,445,000 ticks is 60.5 s and prints as 0:01:00.500.
    std::snprintf(text, sizeof text, "%d:%02d:%06.3f", int(s / 3600), int(std::fmod(s, 3600) / 60), std::fmod(s, 60));
    return text;
}

// Holds all the state that carries over from one pack to the next: the last SCR, partly read video
// headers, the pending PES stamp, the current group of pictures, a buffer model per stream and the
// subpicture units being gathered. Pack must be fed consecutive sectors in disc order, Finish
// called once at the end, and Result read after that.
class TScanner {
public:
    TScanner(const TVobSetFiles& files, const TScanContext& context, TCheckReport& report)
        : files_(files), context_(context), report_(report), video_("video", kVideoBuffer) {}

    void Pack(const uint8_t* s, uint32_t sector);
    void Finish();
    TVobSetScan& Result() { return scan_; }

private:
    // The context's Where callback turns a sector into location text; without one, the plain
    // sector number is used.
    std::string where(uint32_t sector) const { return context_.Where ? context_.Where(sector) : std::to_string(sector); }
    void add(TSeverity severity, const std::string& kind, uint32_t sector, const std::string& what,
             const std::string& player) {
        report_.Add(severity, kind, where(sector), what, player);
    }
    void navPack(const uint8_t* pci, const uint8_t* dsi, uint32_t sector);
    void video(const uint8_t* p, size_t n, int64_t pts, int64_t dts, double arrival, uint32_t sector);
    void startCode(uint8_t code, const uint8_t* p, size_t n, size_t k, double arrival, size_t& arrived,
                   uint32_t sector);
    void videoHeader(uint8_t code, const uint8_t* h, uint32_t sector);
    void picture(double arrival);
    void endGop();
    void audio(int key, const uint8_t* p, size_t n, int64_t pts, double arrival, uint32_t sector);
    void subpicture(int stream, const uint8_t* p, size_t n, int64_t pts, double arrival, uint32_t sector);
    void checkSpu(int stream, const std::vector<uint8_t>& unit, uint32_t sector);
    TBufferModel& model(std::map<int, std::unique_ptr<TBufferModel>>& models, int key, const std::string& name,
                        int64_t size);
    void restartModels();

    const TVobSetFiles& files_;
    const TScanContext& context_;
    TCheckReport& report_;
    TVobSetScan scan_;

    // packs
    double lastScr_ = -1;
    // The first fast pack is reported at its own sector; Finish adds a total only when there was
    // more than one.
    int64_t fastPacks_ = 0;
    // UINT32_MAX means no cell start has been met yet, so no cell stamps are recorded.
    uint32_t currentCell_ = UINT32_MAX; // first sector of the cell being read
    bool inCellStart_ = false;          // no group of pictures yet in the cell
    // video parsing
    uint8_t tail_[3] = {0xFF, 0xFF, 0xFF}; // the last bytes of the video packet before
    // Holds up to 8 header bytes after a start code, which is as many as a sequence header needs.
    // A nonzero captureNeed_ above captureHave_ means the header continues in the next video
    // packet.
    uint8_t capture_[8]{};
    size_t captureHave_ = 0, captureNeed_ = 0;
    uint8_t captureCode_ = 0;
    // A PES stamp belongs only to the first picture that starts after it; once used, later
    // pictures fall back to extrapolation.
    bool pesStampUsed_ = true;
    int64_t pesDts_ = -1;
    bool pesOnlyPts_ = false;    // the stamp had no DTS
    bool pictureOnlyPts_ = false; // the newest picture took such a stamp
    double extrapolatedDts_ = -1; // the newest picture's time from the pictures before it
    int pictureType_ = 0;         // of the newest picture: 1 I, 2 P, 3 B
    int anchorFields_ = 2;        // fields shown by the I or P picture before the newest one
    double period_ = 0;          // 90 kHz, frame period
    int frameRateCode_ = 0;
    bool progressiveSequence_ = false;
    bool haveSequenceExtension_ = false;
    TVideoSeen seen_;
    double nextDts_ = -1;        // extrapolated decoding time of the next picture
    double pictureDts_ = -1;
    bool vobuPictureSeen_ = false;
    double firstScr_ = -1;
    double elapsed_ = 0;         // the VOBU's time in its cell (90 kHz), from its navigation pack
    // groups of pictures
    bool inGop_ = false;
    int gopFields_ = 0, gopPictures_ = 0;
    uint32_t gopSector_ = 0;
    bool gopClosed_ = false, gopChecked_ = true, gopAtCellStart_ = false;
    int picturesSinceGop_ = 0;
    int64_t longGops_ = 0;
    // buffers
    TBufferModel video_;
    std::map<int, std::unique_ptr<TBufferModel>> audioModels_, subpictureModels_;
    std::map<int, bool> audioAwaitsStamp_;
    // subpictures
    std::map<int, std::vector<uint8_t>> spu_;
    std::map<int, size_t> spuNeed_;
    std::map<int, bool> spuSkip_; // a unit too large to hold: its packets up to the next unit are passed over
};

// Slots are created on first use through operator[]. Later calls for the same key return the
// existing model and ignore name and size.
TBufferModel& TScanner::model(std::map<int, std::unique_ptr<TBufferModel>>& models, int key, const std::string& name,
                              int64_t size) {
    auto& slot = models[key];
    if (!slot) slot = std::make_unique<TBufferModel>(name, size);
    return *slot;
}

// Clearing nextDts_ makes the next picture without a stamp take its arrival time instead of
// extrapolating across the time base change.
void TScanner::restartModels() {
    video_.Restart();
    for (auto& [k, m] : audioModels_) m->Restart();
    for (auto& [k, m] : subpictureModels_) m->Restart();
    nextDts_ = -1;
}

void TScanner::Pack(const uint8_t* s, uint32_t sector) {
    ++scan_.Sectors;
    if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != kPackStart) {
        add(TSeverity::error, "no pack header", sector, "the sector holds no MPEG-2 pack header",
            "a player skips it or stops there");
        return;
    }
    // An MPEG-2 pack header has bits 01 at the top of byte 4 and a marker bit at 0x04; any other
    // pattern fails here.
    if ((s[4] & 0xC4) != 0x44) {
        add(TSeverity::error, "not MPEG-2 pack", sector, "the pack header is no MPEG-2 program stream pack header",
            "a DVD player cannot read MPEG-1 system streams");
        return;
    }
    // The 33-bit SCR base is spread over bytes 4 to 8 around marker bits, and the 9-bit extension
    // counts 27 MHz units. Dividing the extension by 300 therefore gives a fraction of a 90 kHz
    // tick.
    const int64_t base = int64_t(s[4] >> 3 & 7) << 30 | int64_t(s[4] & 3) << 28 | int64_t(s[5]) << 20 |
                         int64_t(s[6] >> 3) << 15 | int64_t(s[6] & 3) << 13 | int64_t(s[7]) << 5 | int64_t(s[8] >> 3);
    const int ext = (s[8] & 3) << 7 | s[9] >> 1;
    const double scr = double(base) + ext / 300.0;
    const uint32_t muxRate = (uint32_t(s[10]) << 14 | uint32_t(s[11]) << 6 | s[12] >> 2);
    if (muxRate != kDvdMuxRate)
        add(TSeverity::warning, "mux rate", sector,
            "program_mux_rate " + std::to_string(muxRate * 400) + " bit/s instead of 10,080,000",
            "players expect packs at 10.08 Mbit/s; some lose sync");
    // This is the number of 90 kHz ticks one byte takes at the mux rate. At 25200, that is 90000 /
    // 1,260,000 ≈ 0.0714 ticks a byte. A mux rate of 0 falls back to the DVD rate so the division
    // stays finite.
    const double byteTicks = kTicksPerSecond / (double(muxRate ? muxRate : kDvdMuxRate) * 50.0);
    // An SCR going backwards starts a new time base: the buffer models restart and the pack is not
    // counted as fast. One tick of slack is allowed before a pack counts as too close to the one
    // before.
    if (lastScr_ >= 0 && scr < lastScr_) {
        restartModels(); // a new time base (a new program, a VOB from elsewhere)
    } else if (lastScr_ >= 0 && scr + 1 < lastScr_ + kSector * byteTicks) {
        if (++fastPacks_ == 1)
            add(TSeverity::warning, "packs too fast", sector,
                "the pack's SCR follows the one before by " + std::to_string(scr - lastScr_) +
                    " ticks, less than one pack at the mux rate",
                "the packs arrive faster than a player reads them; its buffers can run over");
    }
    lastScr_ = scr;
    if (firstScr_ < 0) firstScr_ = scr;

    // A cell start resets the cell-start flag for the next group of pictures. operator[] creates
    // the cell's stamp entry even if it never gets a stamp.
    if (context_.CellStarts.count(sector)) {
        currentCell_ = sector;
        inCellStart_ = true;
        scan_.CellStamps[sector];
    }

    // Packets begin after the 14-byte pack header plus the stuffing length held in the low three
    // bits of byte 13.
    size_t pos = kPackHeader + (s[13] & 7);
    const uint8_t* pci = nullptr;
    const uint8_t* dsi = nullptr;
    bool systemHeaderFirst = false; // a navigation pack starts with the system header
    int packets = 0;
    // Each packet needs at least six bytes: the three-byte start code, the stream id and the
    // two-byte length.
    while (pos + 6 <= kSector) {
        if (s[pos] != 0 || s[pos + 1] != 0 || s[pos + 2] != 1) {
            // A 0xFF where a start code should be is taken as stuffing up to the end of the pack.
            if (s[pos] == 0xFF) break; // stuffing
            add(TSeverity::error, "packet", sector, "no packet start code at byte " + std::to_string(pos),
                "a player drops the rest of the pack");
            break;
        }
        const uint8_t id = s[pos + 3];
        const size_t length = be16(s + pos + 4);
        const size_t end = pos + 6 + length;
        if (end > kSector || id == kPackStart) {
            add(TSeverity::error, "packet", sector, "a packet runs past the end of the pack",
                "a player drops the packet");
            break;
        }
        const uint8_t* body = s + pos + 6;
        if (id == kSystemHeader || id == kPadding) {
        } else if (id == kPrivateStream2) {
            // PCI is substream 0 with at least 980 bytes, accepted only when the pack's first
            // packet was a system header; DSI is substream 1 with at least 1018 bytes. Both
            // pointers skip the substream byte.
            if (length >= 1 && body[0] == 0x00 && length >= 1 + 979 && systemHeaderFirst) pci = body + 1;
            if (length >= 1 && body[0] == 0x01 && length >= 1 + 1017) dsi = body + 1;
        } else if (id == kPrivateStream1 || (id >= 0xC0 && id <= 0xEF)) {
            // The header must carry the MPEG-2 '10' marker bits and a header data length that fits
            // in the packet. A bad packet is skipped but still counted, so the system header test
            // below stays right.
            if (length < 3 || (body[0] & 0xC0) != 0x80 || size_t(3) + body[2] > length) {
                add(TSeverity::error, "pes header", sector, "a PES packet header is not MPEG-2 or runs past its packet",
                    "a player drops the packet");
                pos = end;
                ++packets;
                continue;
            }
            // PTS_DTS_flags: 2 means a PTS only and 3 means both. A stamp is read only when the
            // header data length covers its 5 or 10 bytes.
            const uint8_t flags = body[1] >> 6;
            int64_t pts = -1, dts = -1;
            if (flags >= 2 && body[2] >= 5) pts = timeStamp(body + 3);
            if (flags == 3 && body[2] >= 10) dts = timeStamp(body + 8);
            // The payload starts after the 6-byte packet header, the 3 fixed PES header bytes and
            // the header data.
            size_t payload = pos + 9 + body[2];
            // The time is the SCR plus the bytes up to the packet's end, counted from byte 9 of
            // the pack. For example, a packet ending at byte 2048 arrives 2039 × 0.0714 ≈ 145.6
            // ticks after the SCR.
            const double arrival = scr + double(end - 9) * byteTicks; // the packet's last byte
            // Ids 0xE0 to 0xEF are video and 0xC0 to 0xDF are MPEG audio. Private stream 1 carries
            // a substream byte first.
            if (id >= 0xE0) {
                video(s + payload, end - payload, pts, dts, arrival, sector);
            } else if (id >= 0xC0) {
                audio(id, s + payload, end - payload, pts, arrival, sector);
            } else if (payload < end) {
                const uint8_t sub = s[payload];
                // Substreams 0x20 to 0x3F are subpicture streams 0 to 31, reported as 1 to 32.
                if (sub >= 0x20 && sub <= 0x3F) {
                    subpicture(sub - 0x20, s + payload + 1, end - payload - 1, pts, arrival, sector);
                } else if (sub >= 0x80 && sub <= 0xAF) {
                    // Audio substreams 0x80 to 0x9F drop 4 bytes before the audio data and 0xA0 to
                    // 0xAF drop 7, counting the substream byte.
                    const size_t skip = sub >= 0xA0 ? 7 : 4;
                    if (payload + skip <= end)
                        audio(sub, s + payload + skip, end - payload - skip, pts, arrival, sector);
                    if (sub >= 0xA0 && payload + 6 < end) {
                        TAudioSeen& a = scan_.Audio[sub];
                        // For substreams from 0xA0, bits 4 and 5 of the fifth header byte after
                        // the substream byte select 96000 when they are 1 and 48000 otherwise.
                        // This is set on every packet, before audio() could try to detect the
                        // rate.
                        a.SampleRate = (s[payload + 5] >> 4 & 3) == 1 ? 96000 : 48000;
                    }
                } else {
                    add(TSeverity::warning, "substream", sector,
                        "private stream 1 substream " + std::to_string(sub) + " is no DVD stream",
                        "players ignore it");
                }
            }
        } else {
            add(TSeverity::warning, "stream id", sector, "stream id " + std::to_string(id) + " is no DVD stream",
                "players ignore it");
        }
        // Only a system header that is the first packet of the pack marks it, and the PCI test
        // above reads the flag for the packets that follow.
        if (packets++ == 0 && id == kSystemHeader) systemHeaderFirst = true;
        pos = end;
    }
    // A VOBU is recorded only for a pack holding both PCI and DSI. The missing navigation pack is
    // reported only when the set's very first sector lacks it.
    if (pci && dsi) {
        navPack(pci, dsi, sector);
    } else if (scan_.Vobus.empty()) {
        if (scan_.Sectors == 1)
            add(TSeverity::error, "vobu start", sector, "the VOB set does not start with a navigation pack",
                "a player cannot find the first VOBU and shows nothing");
    }
}

void TScanner::navPack(const uint8_t* pci, const uint8_t* dsi, uint32_t sector) {
    TVobu v;
    v.Sector = sector;
    v.PciLbn = be32(pci + kPciLbn);
    v.DsiLbn = be32(dsi + kDsiLbn);
    v.VobuEa = be32(dsi + kDsiVobuEa);
    v.VobId = be16(dsi + kDsiVobId);
    v.CellId = dsi[kDsiCellId];
    v.StartPtm = be32(pci + kPciStartPtm);
    // The cell elapsed time is kept so that buffer reports can say how far into the cell a sector
    // lies.
    elapsed_ = bcdTicks(dsi + kDsiCellElapsed);
    v.EndPtm = be32(pci + kPciEndPtm);
    v.NextVideo = be32(dsi + kDsiNextVideo);
    v.Next = be32(dsi + kDsiNextVobu);
    v.Prev = be32(dsi + kDsiPrevVobu);
    v.PrevVideo = be32(dsi + kDsiPrevVideo);
    for (int i = 0; i < 19; ++i) {
        v.Forward[i] = be32(dsi + kDsiForward + 4 * i);
        v.Backward[i] = be32(dsi + kDsiBackward + 4 * i);
    }
    // VOBU start and end PTM are 90 kHz times, so the warning fires above 90001 ticks.
    const double length = double(v.EndPtm) - double(v.StartPtm);
    if (length > kTicksPerSecond + 1)
        add(TSeverity::warning, "vobu length", sector,
            "the VOBU lasts " + seconds(length) + ", longer than 1 second",
            "the search information cannot reach across it: seeking and fast play stutter");
    // Buttons are read only when the low two bits of the highlight status are nonzero. Their count
    // is the low six bits, capped at 36 entries of 18 bytes each.
    if ((pci[kPciHighlightStatus + 1] & 3) != 0) {
        const int count = std::min<int>(pci[kPciButtonCount] & 0x3F, 36);
        for (int b = 0; b < count; ++b) {
            TButtonCommand c;
            c.Sector = sector;
            c.Button = b + 1;
            std::memcpy(c.Command.data(), pci + kPciButtons + b * kButtonSize + kButtonCommand, 8);
            scan_.Buttons.push_back(c);
            // The four link bytes at offset 6 of each button name neighbour buttons in their low
            // six bits. Each must lie within 1..count, so 0, or 7 on a page of 6 buttons, is
            // reported.
            const uint8_t* links = pci + kPciButtons + b * kButtonSize + 6;
            for (int k = 0; k < 4; ++k) {
                const int to = links[k] & 0x3F;
                if (to < 1 || to > count)
                    add(TSeverity::warning, "button link", sector,
                        "button " + std::to_string(b + 1) + " moves to button " + std::to_string(to) + " of " +
                            std::to_string(count),
                        "the remote's arrow keys lead nowhere or to a hidden button");
            }
        }
    }
    scan_.Vobus.push_back(v);
    // The next picture start code met is then taken as this VOBU's first picture.
    vobuPictureSeen_ = false;
}

void TScanner::video(const uint8_t* p, size_t n, int64_t pts, int64_t dts, double arrival, uint32_t sector) {
    // A new stamp is armed for the next picture start: its DTS, or its PTS when no DTS is given.
    // The first video PTS seen after a cell start becomes that cell's video stamp.
    if (pts >= 0) {
        pesDts_ = dts >= 0 ? dts : pts;
        pesOnlyPts_ = dts < 0;
        pesStampUsed_ = false;
        if (currentCell_ != UINT32_MAX) {
            TCellStamps& stamps = scan_.CellStamps[currentCell_];
            if (stamps.Video < 0) stamps.Video = pts;
        }
    }
    // Video payload bytes are charged to the newest VOBU, even before its first picture.
    if (!scan_.Vobus.empty()) scan_.Vobus.back().VideoBytes += int64_t(n);
    size_t arrived = 0;
    // The header bytes of a start code met at the end of the packet before.
    if (captureNeed_ > captureHave_) {
        const size_t take = std::min(captureNeed_ - captureHave_, n);
        std::memcpy(capture_ + captureHave_, p, take);
        captureHave_ += take;
        if (captureHave_ == captureNeed_) {
            captureNeed_ = 0;
            videoHeader(captureCode_, capture_, sector);
        }
    }
    // Start codes 00 00 01 xx whose code byte xx is one of the first three
    // bytes: their prefix began in the packet before.
    uint8_t joint[6];
    std::memcpy(joint, tail_, 3);
    const size_t head = std::min<size_t>(3, n);
    std::memcpy(joint + 3, p, head);
    for (size_t k = 0; k < head; ++k)
        if (joint[k] == 0 && joint[k + 1] == 0 && joint[k + 2] == 1) startCode(p[k], p, n, k, arrival, arrived, sector);
    // The others: a 0x01 with two zero bytes before it, inside the packet.
    // Sixteen bytes at a time look for the 0x01 (the check's inner loop:
    // every byte of video passes here once).
    size_t j = 2;
#ifdef __SSE2__
    const __m128i ones = _mm_set1_epi8(1);
    // Sixteen bytes are compared with 0x01 at a time. Stopping while j + 16 < n keeps the code
    // byte p[k + 1] inside the packet. ctz picks the lowest matching lane, and mask &= mask - 1
    // clears it.
    for (; j + 16 < n; j += 16) {
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)), ones)));
        while (mask) {
            const size_t k = j + size_t(__builtin_ctz(mask));
            mask &= mask - 1;
            if (p[k - 1] == 0 && p[k - 2] == 0) startCode(p[k + 1], p, n, k + 1, arrival, arrived, sector);
        }
    }
#endif
    // This is the scalar tail, or the whole search without SSE2. j + 1 < n keeps the code byte
    // inside the packet; a 0x01 in the last byte is caught through joint on the next packet.
    for (; j + 1 < n; ++j)
        if (p[j] == 1 && p[j - 1] == 0 && p[j - 2] == 0) startCode(p[j + 1], p, n, j + 1, arrival, arrived, sector);
    if (n >= 3) {
        std::memcpy(tail_, p + n - 3, 3);
    } else {
        // A packet shorter than three bytes shifts its bytes into tail_, so the older tail bytes
        // still count toward a prefix.
        for (size_t k = 0; k < n; ++k) tail_[0] = tail_[1], tail_[1] = tail_[2], tail_[2] = p[k];
    }
    // Bytes after the last picture start, or the whole packet when none started, arrive as part of
    // the current picture.
    if (arrived < n) video_.Arrive(arrival, int64_t(n - arrived), sector, elapsed_);
}

void TScanner::startCode(uint8_t code, const uint8_t* p, size_t n, size_t k, double arrival, size_t& arrived,
                         uint32_t sector) {
    // Each entry is the number of header bytes read after the code: picture 2, sequence header 8,
    // extension 5, group of pictures 4. Other start codes are ignored.
    size_t need = 0;
    if (code == kPictureStart) need = 2;
    else if (code == kSequenceHeader) need = 8;
    else if (code == kExtension) need = 5;
    else if (code == kGopHeader) need = 4;
    else return;
    if (code == kPictureStart) {
        // The bytes before the picture's start code belong to the picture before.
        const size_t before = k >= 3 ? k - 3 : 0;
        if (before > arrived) {
            video_.Arrive(arrival, int64_t(before - arrived), sector, elapsed_);
            arrived = before;
        }
        picture(arrival);
    }
    captureCode_ = code;
    captureNeed_ = need;
    // Only the bytes present in this packet are copied. For example, a sequence header code at k =
    // n - 3 gets 2 bytes now, and 6 come from the next video packet.
    captureHave_ = std::min(need, n - k - 1);
    std::memcpy(capture_, p + k + 1, captureHave_);
    if (captureHave_ == captureNeed_) {
        captureNeed_ = 0;
        videoHeader(code, capture_, sector);
    }
}

void TScanner::picture(double arrival) {
    double dts = -1;
    bool exact = false;
    // The extrapolated time is saved before it is overwritten, so videoHeader can retime this
    // picture once its type is known.
    extrapolatedDts_ = nextDts_;
    pictureOnlyPts_ = false;
    if (!pesStampUsed_ && pesDts_ >= 0) {
        dts = double(pesDts_);
        exact = true;
        pesStampUsed_ = true;
        pictureOnlyPts_ = pesOnlyPts_;
    } else if (nextDts_ >= 0) {
        dts = nextDts_;
    } else {
        // A picture's decoding time is the unused PES stamp (exact), else the time extrapolated
        // from earlier pictures, else its arrival.
        dts = arrival; // no time yet: the picture leaves as it comes
    }
    pictureDts_ = dts;
    nextDts_ = dts + period_; // until the picture coding extension says more
    video_.UnitStart(dts, exact);
    // Without a sequence extension no picture coding extension adds fields, so each picture counts
    // as two.
    if (!haveSequenceExtension_) gopFields_ += 2;
    ++gopPictures_;
}

void TScanner::videoHeader(uint8_t code, const uint8_t* h, uint32_t sector) {
    if (code == kPictureStart) {
        // The picture type is bits 3 to 5 of the second byte, after the 10-bit temporal reference.
        const int type = h[1] >> 3 & 7;
        pictureType_ = type;
        // An I or P picture stamped with its presentation time alone is
        // decoded earlier, after the picture before it.
        if (pictureOnlyPts_ && type != 3 && extrapolatedDts_ >= 0 && extrapolatedDts_ < pictureDts_) {
            video_.RetimeLastUnit(extrapolatedDts_, false);
            pictureDts_ = extrapolatedDts_;
            nextDts_ = pictureDts_ + period_;
        }
        if (!scan_.Vobus.empty() && !vobuPictureSeen_) {
            vobuPictureSeen_ = true;
            TVobu& v = scan_.Vobus.back();
            v.HasVideo = true;
            v.FirstPictureType = type;
            if (type != 1)
                add(TSeverity::warning, "vobu first picture", v.Sector,
                    "the VOBU's first picture is no I picture",
                    "a player that jumps or seeks to this VOBU shows broken pictures");
        }
        // gopPictures_ already counts the current picture here, so 2 means the group's second
        // picture. A B picture there, in an open group at a cell start, refers back to the cell
        // before.
        if (gopAtCellStart_ && !gopClosed_ && gopPictures_ == 2 && type == 3)
            add(TSeverity::warning, "open gop", gopSector_,
                "the cell starts with an open group of pictures whose B pictures refer to the cell before",
                "after a jump to this cell a player shows broken pictures");
        return;
    }
    if (code == kSequenceHeader) {
        // Width and height are 12 bits each, aspect ratio and frame rate codes 4 bits each, and
        // the bit rate 18 bits in units of 400 bit/s. The profile stays -1 until a sequence
        // extension supplies it.
        seen_.Width = h[0] << 4 | h[1] >> 4;
        seen_.Height = (h[1] & 15) << 8 | h[2];
        seen_.AspectCode = h[3] >> 4;
        frameRateCode_ = h[3] & 15;
        seen_.FrameRateCode = frameRateCode_;
        period_ = framePeriod(frameRateCode_);
        seen_.BitRate = int64_t(uint32_t(h[4]) << 10 | uint32_t(h[5]) << 2 | h[6] >> 6) * 400;
        seen_.ProfileLevel = -1;
        haveSequenceExtension_ = false;
        return;
    }
    if (code == kExtension) {
        const int id = h[0] >> 4;
        if (id == kSequenceExtensionId) {
            haveSequenceExtension_ = true;
            seen_.ProfileLevel = (h[0] & 15) << 4 | h[1] >> 4;
            progressiveSequence_ = (h[1] & 0x08) != 0;
            // The 12-bit bit_rate_extension supplies the bit rate's upper bits, above the 18 from
            // the sequence header.
            const int64_t extension = int64_t((h[2] & 0x1F) << 7 | h[3] >> 1);
            seen_.BitRate += (extension << 18) * 400;
            scan_.Video.insert(seen_);
        } else if (id == kPictureCodingExtensionId) {
            const int structure = h[2] & 3;
            // Picture structure 3 is a frame picture; anything else is one field. tff and rff are
            // top_field_first and repeat_first_field.
            const bool tff = h[3] & 0x80, rff = h[3] & 0x02;
            int fields = 2;
            // For a frame picture: in a progressive sequence, 2, 4 or 6 fields; otherwise 2, or 3
            // with a repeated field. For example, 3:2 pulldown alternates 3 and 2.
            if (structure != 3) fields = 1;
            else if (progressiveSequence_) fields = rff ? (tff ? 6 : 4) : 2;
            else fields = rff ? 3 : 2;
            gopFields_ += fields;
            // The next picture is decoded one display time later: that of
            // this picture after a B picture, that of the I or P picture
            // before after an I or P picture (which is shown later).
            if (pictureDts_ >= 0 && structure != 3) {
                nextDts_ = pictureDts_ + period_ / 2;
            } else if (pictureDts_ >= 0 && pictureType_ == 3) {
                nextDts_ = pictureDts_ + period_ * fields / 2;
            } else if (pictureDts_ >= 0) {
                nextDts_ = pictureDts_ + period_ * anchorFields_ / 2;
                anchorFields_ = fields;
            }
        }
        return;
    }
    if (code == kGopHeader) {
        endGop();
        inGop_ = true;
        gopSector_ = sector;
        // closed_gop is bit 0x40 of the header's fourth byte. The group inherits the cell-start
        // flag, which only the first group of a cell gets.
        gopClosed_ = (h[3] & 0x40) != 0;
        gopAtCellStart_ = inCellStart_;
        inCellStart_ = false;
        gopFields_ = 0;
        gopPictures_ = 0;
        // A stream without sequence extensions is recorded here, since the extension branch never
        // records it.
        if (!haveSequenceExtension_ && seen_.Width) scan_.Video.insert(seen_);
    }
}

void TScanner::endGop() {
    if (!inGop_) return;
    inGop_ = false;
    // Frame rate code 3 allows 30 fields (15 frames) and any other code 36 (18 frames). For
    // example, 16 frames of 2 fields each at 25 frames a second is 32 > 30 and is reported.
    const int maxFields = frameRateCode_ == 3 ? 30 : 36;
    if (gopFields_ > maxFields) {
        ++longGops_;
        add(TSeverity::warning, "long gop", gopSector_,
            "a group of " + std::to_string(gopPictures_) + " pictures shows " + std::to_string(gopFields_) +
                " fields; at most " + std::to_string(maxFields) + " (" + std::to_string(maxFields / 2) + " frames)",
            "players with the standard's buffers stutter on fast play and seek slowly");
    }
}

void TScanner::audio(int key, const uint8_t* p, size_t n, int64_t pts, double arrival, uint32_t sector) {
    TAudioSeen& seen = scan_.Audio[key];
    seen.Key = key;
    seen.Bytes += int64_t(n);
    if (seen.SampleRate == 0) {
        // Substreams 0x80 to 0x87 are searched for the AC-3 sync word 0B 77, and the top two bits
        // of the fifth byte index the rate table. Once a rate is set, including -1 for the
        // reserved code, no further search is made.
        if (key >= 0x80 && key <= 0x87) {
            for (size_t i = 0; i + 5 <= n; ++i)
                if (p[i] == 0x0B && p[i + 1] == 0x77) {
                    static const int rates[4] = {48000, 44100, 32000, -1};
                    seen.SampleRate = rates[p[i + 4] >> 6];
                    break;
                }
        } else if (key >= 0xC0 && key <= 0xC7) {
            // MPEG audio is searched for an 11-bit frame sync. Version 3 takes the table's rate;
            // any other version takes half of it. Rate index 3 gives -1.
            for (size_t i = 0; i + 4 <= n; ++i)
                if (p[i] == 0xFF && (p[i + 1] & 0xE0) == 0xE0) {
                    const int version = p[i + 1] >> 3 & 3, index = p[i + 2] >> 2 & 3;
                    static const int rates[4] = {44100, 48000, 32000, -1};
                    seen.SampleRate = index == 3 ? -1 : version == 3 ? rates[index] : rates[index] / 2;
                    break;
                }
        }
    }
    if (pts >= 0 && currentCell_ != UINT32_MAX) {
        TCellStamps& stamps = scan_.CellStamps[currentCell_];
        if (!stamps.Audio.count(key)) stamps.Audio[key] = pts;
    }
    char name[32];
    std::snprintf(name, sizeof name, "audio %02X", key);
    // MPEG audio streams use the 4 KiB buffer; private stream audio uses 58 KiB.
    TBufferModel& m = model(audioModels_, key, name, key >= 0xC0 ? kMpegAudioBuffer : kPrivateBuffer);
    if (pts >= 0) m.UnitStart(double(pts), true);
    m.Arrive(arrival, int64_t(n), sector, elapsed_);
}

void TScanner::subpicture(int stream, const uint8_t* p, size_t n, int64_t pts, double arrival, uint32_t sector) {
    scan_.Subpictures.insert(stream);
    std::vector<uint8_t>& unit = spu_[stream];
    size_t& need = spuNeed_[stream];
    // A new stamp while a unit is still short of its declared size means the unit was cut off: it
    // is reported and a new unit starts.
    if (pts >= 0 && need > 0 && unit.size() < need) {
        add(TSeverity::error, "subpicture unit", sector,
            "subpicture stream " + std::to_string(stream + 1) + ": a unit ends after " + std::to_string(unit.size()) +
                " of its " + std::to_string(need) + " bytes",
            "a player shows a broken subtitle or none");
        need = 0;
    }
    bool& skip = spuSkip_[stream];
    // After an oversized unit, packets without a stamp are passed over; the next stamped packet
    // ends the skip.
    if (skip && pts < 0) return;
    skip = false;
    if (need == 0) {
        unit.clear();
        // The unit's first two bytes declare its size. Fewer than 2 bytes, or a size under 4,
        // gives 4, so need is never 0 and a new unit is always opened.
        if (n >= 2) need = be16(p);
        if (need < 4) need = 4;
        if (need > kMaxSpuBytes) {
            add(TSeverity::error, "subpicture size", sector,
                "subpicture stream " + std::to_string(stream + 1) + ": a unit of " + std::to_string(need) +
                    " bytes; at most " + std::to_string(kMaxSpuBytes),
                "a player's subpicture buffer cannot hold it: the subtitle is not shown or the player stalls");
            need = 0;
            skip = true;
            return;
        }
    }
    // At most kMaxSpuBytes + 4 bytes are kept. A unit reaching that cap is checked even if its
    // declared size was never reached.
    if (unit.size() < kMaxSpuBytes + 4) unit.insert(unit.end(), p, p + std::min(n, kMaxSpuBytes + 4 - unit.size()));
    if (unit.size() >= need || unit.size() >= kMaxSpuBytes + 4) {
        checkSpu(stream, unit, sector);
        need = 0;
        unit.clear();
    }
    char name[32];
    std::snprintf(name, sizeof name, "subpicture %d", stream + 1);
    TBufferModel& m = model(subpictureModels_, stream, name, kPrivateBuffer);
    if (pts >= 0) m.UnitStart(double(pts), true);
    m.Arrive(arrival, int64_t(n), sector, elapsed_);
}

void TScanner::checkSpu(int stream, const std::vector<uint8_t>& unit, uint32_t sector) {
    const std::string which = "subpicture stream " + std::to_string(stream + 1) + ": ";
    const size_t size = unit.size() >= 2 ? be16(unit.data()) : 0;
    if (size > kMaxSpuBytes) {
        add(TSeverity::error, "subpicture size", sector,
            which + "a unit of " + std::to_string(size) + " bytes; at most " + std::to_string(kMaxSpuBytes),
            "a player's subpicture buffer cannot hold it: the subtitle is not shown or the player stalls");
        return;
    }
    // The view covers only the declared size, so reads past it count as outside the unit.
    TBytes u(std::span<const uint8_t>(unit.data(), std::min(unit.size(), size)));
    const char* const player = "a player shows a broken subtitle, none, or stalls";
    // The control sequence table's offset is the second 16-bit word; it must leave room for one
    // 4-byte sequence header.
    size_t at = u.U16(2);
    if (at < 4 || at + 4 > u.Size()) {
        add(TSeverity::error, "subpicture control", sector,
            which + "the control sequence table's offset " + std::to_string(at) + " lies outside the unit", player);
        return;
    }
    const size_t table = at;
    // Up to 64 control sequences of up to 64 commands each are followed.
    for (int sequence = 0; sequence < 64; ++sequence) {
        const size_t next = u.U16(at + 2);
        size_t c = at + 4;
        bool ended = false;
        for (int k = 0; k < 64 && c < u.Size(); ++k) {
            const uint8_t cmd = u.U8(c);
            if (cmd == 0xFF) {
                ended = true;
                break;
            }
            // Argument bytes per command: 0 to 2 take none, 3 and 4 take 2, 5 takes 6, 6 takes 4,
            // and 7 gives its own length in the next 16-bit word. Code 0xFF ends the sequence.
            static const int args[8] = {0, 0, 0, 2, 2, 6, 4, -1};
            if (cmd > 7) {
                add(TSeverity::error, "subpicture control", sector,
                    which + "unknown control command " + std::to_string(cmd) + " at byte " + std::to_string(c), player);
                return;
            }
            // The two offsets of command 6 must point before the control table, into the picture
            // data.
            if (cmd == 6 && (u.U16(c + 1) >= table || u.U16(c + 3) >= table))
                add(TSeverity::error, "subpicture control", sector,
                    which + "the picture data offsets point past the picture data", player);
            c += 1 + (cmd == 7 ? u.U16(c + 1) : args[cmd]);
        }
        if (!ended || u.ReadShort()) {
            add(TSeverity::error, "subpicture control", sector,
                which + "a control sequence runs past the end of the unit", player);
            return;
        }
        // A sequence linking to itself is the last one. Links may only go forward and must leave
        // room for another 4-byte header.
        if (next == at) return;
        if (next < at || next + 4 > u.Size()) {
            add(TSeverity::error, "subpicture control", sector,
                which + "a control sequence links to byte " + std::to_string(next) + ", outside the unit", player);
            return;
        }
        at = next;
    }
    add(TSeverity::error, "subpicture control", sector, which + "the control sequences never end", player);
}

void TScanner::Finish() {
    // The group of pictures still open at the end of the set is closed here, so its length is
    // checked too.
    endGop();
    auto figures = [&](const TBufferModel& m) {
        const char* const overflowPlayer =
            "a player with the standard's buffers loses data there: the picture or sound breaks up";
        if (m.Overflows() > 0)
            report_.Add(TSeverity::error, "buffer overflow", files_.Name,
                        "the " + m.Name() + " buffer (" + std::to_string(m.Size()) + " bytes) runs over " +
                            std::to_string(m.Overflows()) + " times; the worst by " + std::to_string(m.WorstExcess()) +
                            " bytes at " + where(m.WorstOverflowSector()) + ", " + seconds(m.WorstOverflowElapsed()) +
                            " into the cell",
                        overflowPlayer);
        if (m.LateUnits() > 0)
            report_.Add(TSeverity::warning, "late bytes", files_.Name,
                        "the " + m.Name() + " stream has " + std::to_string(m.LateBytes()) + " bytes in " +
                            std::to_string(m.LateUnits()) + " units that arrive after their decoding time; the worst " +
                            seconds(m.WorstLateness()) + " late at " + where(m.WorstLateSector()) + ", " +
                            seconds(m.WorstLateElapsed()) + " into the cell",
                        "a player waits for the data: the picture or sound stutters");
    };
    std::string peaks;
    auto peak = [&](const TBufferModel& m) {
        if (m.Peak() == 0) return;
        peaks += (peaks.empty() ? "" : ", ") + m.Name() + " " + std::to_string(m.Peak()) + " of " +
                 std::to_string(m.Size());
    };
    figures(video_);
    peak(video_);
    // Audio and subpicture models are reported in key order, after the video model.
    for (auto& [k, m] : audioModels_) figures(*m), peak(*m);
    for (auto& [k, m] : subpictureModels_) figures(*m), peak(*m);
    // The first fast pack was reported with its sector already, so a total follows only when there
    // was more than one.
    if (fastPacks_ > 1)
        report_.Add(TSeverity::warning, "packs too fast", files_.Name,
                    std::to_string(fastPacks_) + " packs in all come faster than the mux rate", "");
    if (!peaks.empty()) report_.AddFigure(files_.Name + ": buffer peaks (bytes): " + peaks);
}

} // namespace

TVobSetScan ScanVobSet(TDiscSource& source, const TVobSetFiles& files, const TScanContext& context,
                       TCheckReport& report) {
    TScanner scanner(files, context, report);
    std::vector<uint8_t> buffer(kReadChunk);
    for (size_t f = 0; f < files.Files.size(); ++f) {
        const TDiscFile& file = *files.Files[f];
        // A trailing partial sector of a file is left out by the division.
        const uint64_t sectors = file.Size / kSector;
        for (uint64_t at = 0; at < sectors;) {
            // Cancelling returns the results gathered so far, marked as cancelled.
            if (context.Cancel && context.Cancel->load()) {
                scanner.Result().Cancelled = true;
                return std::move(scanner.Result());
            }
            // Each read takes up to kReadChunk / kSector whole sectors. The prefetch asks for the
            // chunk that follows this one.
            const size_t want = size_t(std::min<uint64_t>(kReadChunk / kSector, sectors - at) * kSector);
            source.Prefetch(file, (at * kSector) + want, kReadChunk);
            const size_t got = source.Read(file, at * kSector, buffer.data(), want);
            if (context.BytesRead) *context.BytesRead += got;
            if (context.OnProgress) context.OnProgress();
            const size_t whole = got / kSector;
            for (size_t k = 0; k < whole; ++k)
                scanner.Pack(buffer.data() + k * kSector, uint32_t(files.FirstSector[f] + at + k));
            // A short read scans the whole sectors it got, reports where reading stopped and
            // leaves this file; the remaining files are still scanned.
            if (got < want) {
                report.Add(TSeverity::error, "read error", file.Name,
                           "the file cannot be read from sector " + std::to_string(at + whole),
                           "a player stops with a read error");
                break;
            }
            at += whole;
        }
    }
    scanner.Finish();
    return std::move(scanner.Result());
}

} // namespace kavori::check
