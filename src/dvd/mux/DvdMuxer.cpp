#include "dvd/mux/DvdMuxer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>

#include "dvd/mux/DecoderBuffer.h"
#include "dvd/mux/GopBuffer.h"
#include "dvd/mux/MenuHighlight.h"
#include "dvd/mux/PesTools.h"
#include "dvd/mux/VobuSearch.h"
#include "dvd/subpicture/Spu.h"
#include "dvd/subpicture/SubFifo.h"
#include "support/Check.h"
#include "support/Error.h"

namespace kavori {

namespace {

constexpr int64_t kPtsOffset = TDvdMuxer::kPtsOffset; // every PTS written = internal time + 0.24 s
constexpr int64_t kMinVobuDuration = 36000;  // a key frame starts a new VOBU after 0.4 s
constexpr int64_t kBufferSpan = 10800000;    // 120 s of VOBUs are held for the forward pointers
constexpr int64_t kNavScrLead = 24000;       // navigation pack SCR ahead of the VOBU start
constexpr int64_t kAudioScrLead = 12000;     // audio pack SCR ahead of its PTS
constexpr size_t kCarrySize = 4096;
constexpr int64_t kVideoBufferMargin = 2 * kSectorSize; // two packs kept free in the video buffer

// Payload capacities of freshly opened packs.
constexpr int kVideoCapacity = 2025;
constexpr int kVideoPtsCapacity = 2020;
constexpr int kVideoPtsDtsCapacity = 2015;
constexpr int kPStdExtra = 3;
constexpr int kKeyCarryLimit = 2005;
constexpr int kAc3Capacity = 2016;
constexpr int kMpegAudioCapacity = 2020;
constexpr int kPaddingMinimum = 14; // free bytes from which a padding packet closes a pack
// The fewest bytes of a subpicture unit a pack carries: a pack holding only
// a sliver of a unit's end (one byte, say) makes some players take it for a
// unit of its own and drop the whole subtitle.
constexpr size_t kMinSubpictureBytes = 8;

// How many of `left` bytes of a subpicture unit go into a pack with room for
// `room`: all that fit, but never so few that the pack must be stuffed with
// less than a padding packet, nor so many that a sliver is left for the next
// pack. In both cases the rest is shared evenly by two packs.
size_t subpictureTake(size_t left, size_t room) {
    if (left < room && room - left < size_t(kPaddingMinimum)) return left / 2;
    if (left > room && left - room < kMinSubpictureBytes) return left / 2;
    return std::min(left, room);
}

enum TStreamRole : uint8_t { sr_video, sr_ac3, sr_mpeg_audio, sr_dts, sr_lpcm, sr_ignored };

} // namespace

struct TDvdMuxer::TState {
    struct Stream {
        TMuxStream Info;
        TStreamRole Role = sr_ignored;
        std::array<uint8_t, kCarrySize> Carry{};
        size_t Carried = 0;
        int64_t Packets = 0;
        int FramesBegun = 0;
        int64_t CarriedTime = 0;
        bool TimeKnown = false;
        int64_t Accumulated = 0;
        int FirstFrameOffset = 0;
        uint8_t StreamId = 0;
        uint8_t SubstreamId = 0;
        std::array<uint8_t, 3> Lpcm{};
        int LpcmAlign = 0;
        bool FirstPackWritten = false;
        int AudioIndex = -1;
        // Video: the carry buffer starts with a key picture whose time stamps
        // go into the next pack opened.
        bool KeyPending = false;
        int KeyFlags = 0; // 3: PTS and DTS (first picture of the VOBU), 2: PTS
        int64_t KeyPts = 0;
        int64_t KeyDts = 0;
        // The player's buffer for this stream, and the decoding times (27 MHz)
        // of the carried bytes in the order they were carried. The video is
        // planned a little below the buffer's size: a player whose count
        // differs by a pack (headers, when a pack counts as arrived) still
        // never sees it overflow.
        TDecoderBuffer Buffer{kVideoBufferSize - kVideoBufferMargin};
        struct CarriedPart {
            double DecodeTime;
            size_t Bytes;
        };
        std::deque<CarriedPart> CarriedParts;
    };

    int FrameRateClass = 25;
    int RateNum = 25;
    int RateDen = 1;
    int VideoIndex = -1;      // stream that drives the VOBU boundaries
    int FirstVideoIndex = -1;
    int AudioCount = 0;
    int VideoCount = 0;
    TVobuCollection* Collection = nullptr;
    std::unique_ptr<TGopBuffer> Buffer;
    std::vector<Stream> Streams;
    bool WrapReported = false;
    int DroppedSubtitles = 0; // subtitle units that could not be held
};

TDvdMuxer::TDvdMuxer(TMuxOutput& output) : output_(output) {}

TDvdMuxer::~TDvdMuxer() { ReleaseState(); }

void TDvdMuxer::ReleaseState() {
    if (!state_) return;
    // A title that failed half-way leaves chapters pointing at VOBUs that go now.
    if (TVobuCollection* c = state_->Collection)
        for (int i = 0; i < c->Chapters().Count(); ++i) c->Chapters()[i].FirstVobu = nullptr;
    state_.reset();
}

void TDvdMuxer::SetParameters(const TMuxParameters& parameters) {
    TVobuCollection* keep = params_.Collection;
    params_ = parameters;
    if (!params_.Collection) params_.Collection = keep;
}

int64_t TDvdMuxer::BufferedBytes() const {
    return state_ && state_->Buffer ? state_->Buffer->HeldBytes() : 0;
}

// ---------------------------------------------------------------------------
// write_header

TStatus TDvdMuxer::WriteHeader(const std::vector<TMuxStream>& streams) {
    ReleaseState();
    if (!params_.Collection) return TStatus::Failed("no title collection was given to the multiplexer");
    auto st = std::make_unique<TState>();
    st->Collection = params_.Collection;
    if (params_.Standard == "ntsc") {
        st->FrameRateClass = 30;
        st->RateNum = 2997;
        st->RateDen = 100;
    }
    const int frameDuration = int(int64_t(st->RateDen) * 90000 / st->RateNum);
    const uint32_t startSector = uint32_t(std::max<int64_t>(output_.Size(), 0) / kSectorSize);
    st->Buffer = std::make_unique<TGopBuffer>(st->Collection->AnnouncedFrameCount(), st->FrameRateClass,
                                              frameDuration, startSector);
    st->Buffer->Pulldown = params_.Pulldown && st->FrameRateClass == 30;
    st->Streams.resize(streams.size());
    int videoN = 0;
    int audioN = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        TState::Stream& s = st->Streams[i];
        s.Info = streams[i];
        if (streams[i].Kind == msk_video) {
            s.StreamId = uint8_t(0xE0 + videoN);
            if (st->FirstVideoIndex < 0) {
                st->FirstVideoIndex = int(i);
                st->VideoIndex = int(i);
                s.Role = sr_video;
            } // further video streams are not multiplexed (a DVD title has one)
            ++videoN;
        } else if (streams[i].Kind == msk_audio) {
            st->Collection->AddAudioStream(streams[i].Codec, streams[i].Channels);
            s.AudioIndex = audioN;
            switch (streams[i].Codec) {
            case mc_ac3:
                s.Role = sr_ac3;
                s.Buffer = TDecoderBuffer(kPrivate1BufferSize);
                s.StreamId = 0xBD;
                s.SubstreamId = uint8_t(0x80 + audioN);
                break;
            case mc_dts:
                s.Role = sr_dts;
                s.StreamId = 0xBD;
                s.SubstreamId = uint8_t(0x8A + audioN);
                break;
            case mc_lpcm: {
                s.Role = sr_lpcm;
                s.StreamId = 0xBD;
                s.SubstreamId = uint8_t(0xA0 + audioN);
                int freq = -1;
                switch (streams[i].SampleRate) {
                case 48000: freq = 0; break;
                case 96000: freq = 1; break;
                case 44100: freq = 2; break;
                case 32000: freq = 3; break;
                default: break;
                }
                if (freq < 0 || streams[i].Channels < 1 || streams[i].Channels > 8) // state freed
                    return TStatus::Failed("LPCM stream " + std::to_string(i) + " has " +
                                           std::to_string(streams[i].Channels) + " channels at " +
                                           std::to_string(streams[i].SampleRate) +
                                           " Hz; a DVD takes 1 to 8 channels at 48, 96, 44.1 or 32 kHz");
                s.Lpcm = {0x0C, uint8_t((streams[i].Channels - 1) | freq << 4), 0x80};
                s.LpcmAlign = streams[i].Channels * 2;
                break;
            }
            default:
                s.Role = sr_mpeg_audio;
                s.StreamId = uint8_t(0xC0 + audioN);
                s.Buffer = TDecoderBuffer(kMpegAudioBufferSize);
                break;
            }
            ++audioN;
        }
    }
    st->AudioCount = audioN;
    st->VideoCount = videoN;
    st->Collection->SetFrameRate(st->FrameRateClass);
    state_ = std::move(st);
    return {};
}

// ---------------------------------------------------------------------------
// The pieces of write_packet

namespace {

struct TMuxContext {
    TDvdMuxer::TState& St;
    TMuxOutput& Output;
    const TLogMessageEvent& Log;
    const void* Sender;
};

using Stream = TDvdMuxer::TState::Stream;

// The first pack of a VOBU fixes its navigation SCR.
void fixNavScr(TGopStorage& v) {
    if (v.NextScr != 0) return;
    double nav = std::max(double(v.StartTime - kNavScrLead) * 300.0, 0.0);
    if (v.Previous && v.Previous->NextScr > nav) nav = v.Previous->NextScr;
    v.NavScr = nav;
    v.NextScr = nav + kPackTime;
}

// SCR of the next pack of `v`: at least `wanted` (27 MHz), at least the VOBU's
// next SCR, and, for a pack carrying `bytes` of a stream with a decoder
// buffer, not before that buffer has room for them. Until then the clock
// waits: the SCR jumps, no pack is sent early.
double takeScr(TGopStorage& v, double wanted, TDecoderBuffer* buffer = nullptr, int64_t bytes = 0) {
    fixNavScr(v);
    double scr = std::max(wanted, v.NextScr);
    if (buffer) scr = buffer->RoomAt(scr, bytes);
    v.NextScr = scr + kPackTime;
    return scr;
}

// Decoding time (27 MHz, on the PTS time line) of the title's picture number
// `index` in decoding order: picture n is decoded when display picture n - 1
// starts, so the first picture of every VOBU one picture before the VOBU's
// start time shows, and a B picture at its own presentation time.
double pictureDecodeTime(const TGopBuffer& b, int64_t index) {
    return double(b.PictureTime(index - 1) + kPtsOffset) * 300.0;
}

// Decoding time (27 MHz) of an audio frame of the title's time line.
double audioDecodeTime(int64_t time) { return double(time + kPtsOffset) * 300.0; }

// Carried bytes enter the carry buffer with their decoding time...
void carry(Stream& s, const uint8_t* p, size_t n, double decodeTime) {
    KAVORI_CHECK(s.Carried + n <= s.Carry.size(), "multiplexer carry buffer", "Carried", s.Carried, "n", n, "capacity",
                 s.Carry.size());
    std::copy(p, p + n, s.Carry.begin() + std::ptrdiff_t(s.Carried));
    s.Carried += n;
    if (!s.CarriedParts.empty() && s.CarriedParts.back().DecodeTime == decodeTime) s.CarriedParts.back().Bytes += n;
    else s.CarriedParts.push_back({decodeTime, n});
}

// ...and the decoder buffer when the first `n` of them are written into a pack.
void enterCarried(Stream& s, size_t n) {
    while (n > 0 && !s.CarriedParts.empty()) {
        auto& part = s.CarriedParts.front();
        const size_t k = std::min(n, part.Bytes);
        s.Buffer.Add(part.DecodeTime, int64_t(k));
        part.Bytes -= k;
        n -= k;
        if (part.Bytes == 0) s.CarriedParts.pop_front();
    }
}

// Moves the whole carry buffer of `s` into the open pack of `v` (named `pack`
// in a failed check) and into the stream's decoder buffer.
void appendCarried(Stream& s, TGopStorage& v, const char* pack) {
    KAVORI_CHECK(s.Carried <= size_t(v.FreeBytes), pack, "Carried", s.Carried, "FreeBytes", v.FreeBytes, "sector",
                 v.SectorCount);
    v.Append(s.Carry.data(), s.Carried);
    enterCarried(s, s.Carried);
    s.Carried = 0;
}

// Fills the rest of the open pack of `v` from the packet bytes at `p` (decoded
// at `decodeTime`), moves past them and closes the pack.
void fillPackFromPacket(Stream& s, TGopStorage& v, const uint8_t*& p, size_t& remaining, double decodeTime) {
    const size_t take = std::min(remaining, size_t(v.FreeBytes));
    v.Append(p, take);
    s.Buffer.Add(decodeTime, int64_t(take));
    p += take;
    remaining -= take;
    v.ClosePack();
}

void noteWrap(TMuxContext& c, const TGopStorage& v) {
    if (v.TimeStampWrapped() && !c.St.WrapReported) {
        c.St.WrapReported = true;
        if (c.Log)
            c.Log(c.Sender, EVT_WARNING, "Time stamps beyond 26.5 hours are written modulo 2^33", {});
    }
}

// Opens a video pack for `bytes` of payload, with the pending key picture's
// time stamps when the carry buffer starts with it.
void openVideoPack(TMuxContext& c, Stream& s, TGopStorage& v, size_t bytes) {
    TGopBuffer& b = *c.St.Buffer;
    TMPEG2_video_pack& pes = v.VideoPes;
    pes.ResetPesHeader();
    pes.SetStreamId(s.StreamId);
    if (s.KeyPending) {
        s.KeyPending = false;
        pes.SetPtsDtsFlags(s.KeyFlags);
        pes.SetPTS(s.KeyPts);
        if (s.KeyFlags == 3) {
            pes.SetDTS(s.KeyDts);
            if (b.FirstVideoPts == 0) {
                b.FirstVideoPts = s.KeyPts;
                pes.SetPStdBuffer(kPStdVideo);
            }
        }
    }
    v.OpenPack(pes, takeScr(v, 0, &s.Buffer, int64_t(bytes)));
    noteWrap(c, v);
    s.CarriedTime += s.Accumulated;
    s.Accumulated = 0;
}

// Payload capacity of the next video pack of `s`.
int videoCapacity(const TMuxContext& c, const Stream& s) {
    if (!s.KeyPending) return kVideoCapacity;
    int capacity = s.KeyFlags == 3 ? kVideoPtsDtsCapacity : kVideoPtsCapacity;
    if (s.KeyFlags == 3 && c.St.Buffer->FirstVideoPts == 0) capacity -= kPStdExtra;
    return capacity;
}

// Packs a subpicture unit of `size` bytes takes (the first with its PTS and,
// when `pstd`, the P-STD field).
int subpicturePackCount(size_t size, bool pstd) {
    int packs = 0;
    for (size_t left = size; left > 0; ++packs) {
        const size_t header = packs == 0 ? 14 + (pstd ? 3 : 0) : 9;
        const size_t f = size_t(kSectorSize - kPackHeaderSize) - header - 1;
        left -= subpictureTake(left, f);
    }
    return packs;
}

std::string subtitleTimeText(int64_t ticks) {
    const int64_t ms = std::max<int64_t>(ticks, 0) / 90;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

constexpr int kNamedDrops = 10; // dropped subtitle units named one by one in the log

void dropSubtitle(TMuxContext& c, std::unique_ptr<TSPUH> spu, const char* why) {
    if (c.St.DroppedSubtitles++ >= kNamedDrops || !c.Log) return;
    c.Log(c.Sender, EVT_WARNING, "Subtitle at %s of subtitle stream %d dropped: %s",
          Args(subtitleTimeText(spu->Time), (spu->SubstreamId & 0x1F) + 1, why));
}

// The subpicture unit that may go into `v` now, taken out of the FIFO, or
// null. A unit is due once the VOBU's pictures reach its time; it enters the
// player's buffer only after the unit before it in its stream has left (at
// that unit's PTS), so until then it waits in the FIFO. A waiting unit whose
// successor in the same stream is due as well is dropped, as is a unit larger
// than the whole buffer.
std::unique_ptr<TSPUH> takeDueSubpicture(TMuxContext& c, TGopStorage& v) {
    TGopBuffer& b = *c.St.Buffer;
    TSubFifo& fifo = c.St.Collection->SubFifo();
    fixNavScr(v);
    while (fifo.FirstIsDue(v.EndTime())) {
        const TSPUH& head = *fifo.First();
        if (int64_t(head.Size()) > kPrivate1BufferSize) {
            dropSubtitle(c, fifo.TakeFirst(), "too large for the player's subpicture buffer");
            continue;
        }
        if (v.NextScr >= b.Spu[size_t(head.SubstreamId & 0x1F)].LeaveTime) return fifo.TakeFirst();
        bool superseded = false;
        for (size_t i = 1; i < fifo.Count() && fifo.Item(i)->Time <= v.EndTime(); ++i)
            if (fifo.Item(i)->SubstreamId == head.SubstreamId) {
                superseded = true;
                break;
            }
        if (!superseded) return nullptr;
        dropSubtitle(c, fifo.TakeFirst(), "the subtitles before and after it follow too closely for the player");
    }
    return nullptr;
}

// Writes the SPU that may go (if any) completely into `v`.
void subpictureStep(TMuxContext& c, TGopStorage& v) {
    TGopBuffer& b = *c.St.Buffer;
    if (!v.CurrentSpu) {
        v.CurrentSpu = takeDueSubpicture(c, v);
        if (!v.CurrentSpu) return;
        v.SpuBytesWritten = 0;
        if (v.CurrentSpu->MenuPage) v.MenuPage = v.CurrentSpu->MenuPage;
        const int n = v.CurrentSpu->SubstreamId & 0x1F;
        b.Spu[size_t(n)].VobuStartSector = v.StartSector;
        b.Spu[size_t(n)].EndTime = v.EndTime() + int64_t(v.CurrentSpu->DurationMs) * 90;
    }
    TSPUH& spu = *v.CurrentSpu;
    const int n = spu.SubstreamId & 0x1F;
    TSpuStreamState& state = b.Spu[size_t(n)];
    const uint8_t* data = spu.Data();
    const size_t size = spu.Size();
    // Shown when the VOBU's pictures reach its time, and never before its
    // last byte has arrived.
    int64_t pts = std::max(spu.Time, v.EndTime()) + kPtsOffset;
    const double arrived = v.NextScr + subpicturePackCount(size, !state.PStdSent) * kPackTime;
    pts = std::max(pts, int64_t(std::ceil(arrived / 300.0)));
    while (v.SpuBytesWritten < size) {
        TMPEG2_video_pack& pes = v.SubpicturePes;
        pes.ResetPesHeader();
        pes.SetStreamId(0xBD);
        if (v.SpuBytesWritten == 0) {
            pes.SetPtsDtsFlags(2);
            pes.SetPTS(pts);
            state.LeaveTime = double(pts) * 300.0;
            if (!state.PStdSent) {
                state.PStdSent = true;
                pes.SetPStdBuffer(kPStdPrivate1);
            }
        }
        v.OpenPack(pes, takeScr(v, 0));
        noteWrap(c, v);
        v.Append8(uint8_t(0x20 + n));
        const size_t take = subpictureTake(size - v.SpuBytesWritten, size_t(v.FreeBytes));
        v.Append(data + v.SpuBytesWritten, take);
        v.SpuBytesWritten += take;
        v.ClosePack();
    }
    v.CurrentSpu.reset();
    v.SpuBytesWritten = 0;
}

void sendDueCarried(TMuxContext& c, TGopStorage& v, const Stream& next, double scr);
double nextVideoScr(TGopStorage& v, Stream& video, size_t bytes);

// At the end of the title: the units its last pictures reach go in now, and
// those that cannot enter the buffer any more are dropped.
void lastSubpictures(TMuxContext& c, TGopStorage& v) {
    TSubFifo& fifo = c.St.Collection->SubFifo();
    for (size_t before = fifo.Count() + 1; fifo.Count() < before;) {
        before = fifo.Count();
        subpictureStep(c, v);
    }
    while (fifo.FirstIsDue(v.EndTime()))
        dropSubtitle(c, fifo.TakeFirst(), "the subtitles before and after it follow too closely for the player");
}

void writeVideo(TMuxContext& c, Stream& s, TGopStorage& v, const TMuxPacket& pkt) {
    TGopBuffer& b = *c.St.Buffer;
    v.RegisterPicture(FindPictureCodingType(pkt.Data));
    const double decodeTime = pictureDecodeTime(b, v.FramesBefore + v.PictureCount - 1);
    if (pkt.IsKey() && s.Carried == 0) {
        // The key picture shows after the pictures already in this VOBU plus
        // its own temporal reference; the first picture of a VOBU also gets
        // its decoding time.
        const int64_t before = v.PictureCount - 1;
        s.KeyPending = true;
        const int64_t decodeIndex = v.FramesBefore + before;
        s.KeyPts = b.PictureTime(decodeIndex + v.KeyTemporalReference) + kPtsOffset;
        s.KeyFlags = v.PictureCount == 1 ? 3 : 2;
        s.KeyDts = b.PictureTime(decodeIndex - 1) + kPtsOffset;
    }
    const uint8_t* p = pkt.Data.data();
    size_t remaining = pkt.Data.size();
    bool firstPack = true;
    while (remaining > 0) {
        int capacity = videoCapacity(c, s);
        if (!s.KeyPending && pkt.IsKey() && firstPack && s.Carried < size_t(kKeyCarryLimit)) {
            // a key picture behind carried data: room as if it had time stamps
            capacity = v.PictureCount == 1 ? kVideoPtsDtsCapacity : kVideoPtsCapacity;
            if (b.FirstVideoPts == 0) capacity -= kPStdExtra;
        }
        if (size_t(capacity) < s.Carried + remaining) {
            const size_t payload = std::min(s.Carried + remaining, size_t(videoCapacity(c, s)));
            sendDueCarried(c, v, s, nextVideoScr(v, s, payload));
            v.MarkPictures(v.SectorCount);
            openVideoPack(c, s, v, payload);
            appendCarried(s, v, "multiplexer video pack");
            fillPackFromPacket(s, v, p, remaining, decodeTime);
            firstPack = false;
            subpictureStep(c, v);
        } else {
            carry(s, p, remaining, decodeTime);
            remaining = 0;
        }
    }
}

// An audio pack is not sent more than 12000 ticks before its first frame is due.
double audioLeadScr(const Stream& s) { return double(s.CarriedTime - kAudioScrLead) * 300.0; }

// Opens an audio pack for `bytes` of audio; its PTS is that of the first frame
// beginning in the carry buffer (none when only the tail of a frame is left at
// the end).
void openAudioPack(TMuxContext& c, Stream& s, TGopStorage& v, size_t bytes, bool withPts = true) {
    TMPEG2_video_pack& pes = v.AudioPes;
    pes.ResetPesHeader();
    pes.SetStreamId(s.StreamId);
    if (withPts) {
        pes.SetPtsDtsFlags(2);
        pes.SetPTS(s.CarriedTime + kPtsOffset);
    }
    if (!s.FirstPackWritten) {
        s.FirstPackWritten = true;
        pes.SetPStdBuffer(s.Role == sr_ac3 ? kPStdPrivate1 : kPStdMpegAudio);
    }
    const double scr = takeScr(v, audioLeadScr(s), &s.Buffer, int64_t(bytes));
    if (s.AudioIndex >= 0 && s.AudioIndex < kMaxAudioSync && !v.AudioHasPack[size_t(s.AudioIndex)]) {
        v.AudioHasPack[size_t(s.AudioIndex)] = true;
        v.AudioSync[size_t(s.AudioIndex)] = uint16_t(v.SectorCount);
    }
    v.OpenPack(pes, scr);
    noteWrap(c, v);
    s.CarriedTime += s.Accumulated;
    s.Accumulated = 0;
}

// Substream id, number of frame headers and first access unit pointer of an
// AC-3 pack. While a packet is arriving, the frames begun in the carry buffer
// plus the one arriving; at the end of the title only the carried ones.
void writeAudioPrivateHeader(Stream& s, TGopStorage& v, bool closing = false) {
    if (s.Role != sr_ac3) return;
    const int frames = closing ? s.FramesBegun : s.FramesBegun + 1;
    v.Append8(s.SubstreamId);
    v.Append8(uint8_t(frames));
    const uint16_t pointer = frames > 0 ? uint16_t(s.FirstFrameOffset + 1) : 0;
    v.Append8(uint8_t(pointer >> 8));
    v.Append8(uint8_t(pointer));
}

void writeAudio(TMuxContext& c, Stream& s, TGopStorage& v, const TMuxPacket& pkt) {
    const bool ac3 = s.Role == sr_ac3;
    if (!s.TimeKnown && pkt.Pts != kNoTimestamp) {
        // Time of the first frame that begins in the carry buffer.
        s.CarriedTime = s.Carried == 0 ? pkt.Pts : pkt.Pts - (s.Accumulated - pkt.Duration);
        s.TimeKnown = true;
    }
    // This frame follows the carried ones and those written since.
    const double decodeTime = audioDecodeTime(s.CarriedTime + s.Accumulated - pkt.Duration);
    const uint8_t* p = pkt.Data.data();
    size_t remaining = pkt.Data.size();
    bool whole = true;
    while (remaining > 0) {
        const int capacity = ac3 ? (s.FirstPackWritten ? kAc3Capacity : kAc3Capacity - kPStdExtra)
                                 : (s.FirstPackWritten ? kMpegAudioCapacity : kMpegAudioCapacity - kPStdExtra);
        if (s.Carried + remaining < size_t(capacity)) {
            if (s.Carried == 0) {
                if (whole) {
                    s.FramesBegun = 1;
                    s.FirstFrameOffset = 0;
                } else {
                    s.FramesBegun = 0;
                    s.FirstFrameOffset = int(remaining);
                }
            } else {
                KAVORI_CHECK(whole, "multiplexer audio pack", "remaining", remaining, "sector", v.SectorCount);
                ++s.FramesBegun;
            }
            carry(s, p, remaining, decodeTime);
            remaining = 0;
        } else {
            KAVORI_CHECK(s.Carried != 0, "multiplexer audio pack (a packet larger than a pack)", "remaining", remaining,
                         "capacity", capacity);
            fixNavScr(v);
            sendDueCarried(c, v, s,
                           s.Buffer.RoomAt(std::max(v.NextScr, audioLeadScr(s)), int64_t(capacity)));
            openAudioPack(c, s, v, size_t(capacity));
            writeAudioPrivateHeader(s, v);
            appendCarried(s, v, "multiplexer audio pack");
            fillPackFromPacket(s, v, p, remaining, decodeTime);
            whole = false;
        }
    }
}

// Writes the carried audio of `s` into a pack of its own.
void writeCarriedAudio(TMuxContext& c, Stream& s, TGopStorage& v) {
    openAudioPack(c, s, v, s.Carried, s.FramesBegun > 0);
    writeAudioPrivateHeader(s, v, true);
    appendCarried(s, v, "multiplexer carried audio pack");
    v.ClosePack();
}

// Writes the carried video of `s` into `v`: as one pack, or as two when one
// would be left with too few bytes for a padding packet.
void writeCarriedVideo(TMuxContext& c, Stream& s, TGopStorage& v) {
    v.MarkPictures(v.SectorCount);
    const size_t n = s.Carried;
    const size_t oneRoom = size_t(videoCapacity(c, s) - kPaddingMinimum);
    const size_t first = n > oneRoom ? n / 2 : n;
    size_t at = 0;
    for (size_t part : {first, n - first}) {
        if (part == 0) continue;
        openVideoPack(c, s, v, part);
        v.Append(s.Carry.data() + at, part);
        enterCarried(s, part);
        at += part;
        v.ClosePack();
    }
    s.Carried = 0;
}

// Carried bytes of the other streams whose decoding time would pass while the
// pack about to be opened at `scr` (and the one after it) is sent go out
// first, in packs of their own: the carry of a stream fills only as fast as
// its packets come, so at the start of a title (no lead yet) and at the end
// of a stream they could wait past their decoding time.
void sendDueCarried(TMuxContext& c, TGopStorage& v, const Stream& next, double scr) {
    for (Stream& o : c.St.Streams) {
        if (&o == &next || o.Carried == 0 || o.CarriedParts.empty()) continue;
        if (o.CarriedParts.front().DecodeTime > scr + 2 * kPackTime) continue;
        if (o.Role == sr_video) writeCarriedVideo(c, o, v);
        else if (o.Role == sr_ac3 || o.Role == sr_mpeg_audio) writeCarriedAudio(c, o, v);
    }
}

// The SCR the next video pack of `bytes` would get.
double nextVideoScr(TGopStorage& v, Stream& video, size_t bytes) {
    fixNavScr(v);
    return video.Buffer.RoomAt(v.NextScr, int64_t(bytes));
}

// Writes carried data of every stream into `v` (audio only with `flushAll`,
// at the end of the title, after the last subpicture units) and trims the image.
void flushVobu(TMuxContext& c, TGopStorage& v, bool flushAll) {
    for (Stream& s : c.St.Streams) {
        if (s.Carried == 0 || s.Role != sr_video) continue;
        sendDueCarried(c, v, s, nextVideoScr(v, s, std::min(s.Carried, size_t(videoCapacity(c, s)))));
        writeCarriedVideo(c, s, v);
    }
    if (flushAll) {
        lastSubpictures(c, v);
        for (Stream& s : c.St.Streams)
            if (s.Carried > 0 && (s.Role == sr_ac3 || s.Role == sr_mpeg_audio)) writeCarriedAudio(c, s, v);
    }
    fixNavScr(v); // a VOBU without data packs still needs its navigation SCR
    v.Trim();
}

// Fills the navigation pack of `v` and writes its sector 0.
void fillNavPack(TMuxContext& c, TGopStorage& v) {
    TGopBuffer& b = *c.St.Buffer;
    TMPEG2_Nav_Pack& nav = v.Nav;
    const uint32_t startPtm = uint32_t(v.StartTime + kPtsOffset);
    const uint32_t endPtm = uint32_t(v.EndTime() + kPtsOffset);
    nav.SetNavFrameRate(b.FrameRateClass);
    nav.SetStartSector(v.StartSector);
    nav.SetUopCtl(v.UopMask);
    nav.SetVobuStartPtm(startPtm);
    nav.SetVobuEndPtm(endPtm);
    nav.SetVobuSeEndPtm(v.Last ? endPtm : 0);
    nav.SetCellElapsed(v.ShownFramesBefore() - v.CellStartFrame);
    nav.SetNavScr(uint32_t(int64_t(std::trunc(v.NavScr / 300.0)) & 0xFFFFFFFF));
    nav.SetVobuEa(uint32_t(v.SectorCount - 1));
    for (int n = 1; n <= 3; ++n) nav.SetRefEa(n, v.ReferenceEndAddress(n));
    nav.SetVobIdn(v.VobId);
    nav.SetCellIdn(v.CellId);
    nav.SetVobVideoStartPtm(uint32_t(b.FirstVideoPts));
    nav.SetVobVideoEndPtm(uint32_t(b.PictureTime(b.AnnouncedFrames) + kPtsOffset));
    nav.SetNextVobu(v.NextVobuValue);
    nav.SetPrevVobu(v.CellFirst ? kNoVobu : v.PrevVobuValue);
    for (int i = 0; i < kSearchIntervals; ++i) {
        nav.SetFwda(i, v.Fwda[size_t(i)]);
        nav.SetBwda(i, v.Bwda[size_t(i)]);
    }
    for (int i = 0; i < kMaxAudioSync; ++i) nav.SetAudioSync(i, v.AudioSync[size_t(i)]);
    for (int i = 0; i < kMaxSubpictureSync; ++i) nav.SetSubpictureSync(i, v.SpSync[size_t(i)]);
    if (v.MenuPage) FillMenuHighlight(nav, *v.MenuPage, startPtm);

    std::span<uint8_t> sector = v.Image().first(kSectorSize);
    v.PackHeader.SetSCR(v.NavScr);
    v.PackHeader.SetAudioBound(c.St.Collection->AudioCount());
    const int h = v.PackHeader.WritePackHeader(sector, true);
    nav.WriteNavPackets(sector.subspan(size_t(h)));
}

// Forward pointers, navigation pack, output, record; then the oldest VOBU goes.
void finaliseOldest(TMuxContext& c) {
    TGopBuffer& b = *c.St.Buffer;
    BuildForwardTable(b.Items, 0);
    TGopStorage& v = *b.Items.front();
    fillNavPack(c, v);
    std::span<uint8_t> image = v.Image();
    c.Output.Write(image.data(), image.size());
    c.St.Collection->AddVobuRecord(v);
    c.St.Collection->AddBytesWritten(int64_t(image.size()));
    if (b.Current == &v) b.Current = nullptr;
    b.Items.pop_front();
    if (!b.Items.empty() && b.Items.front()->Previous == &v) b.Items.front()->Previous = nullptr;
}

void afterClose(TMuxContext& c, TGopStorage& v) {
    TGopBuffer& b = *c.St.Buffer;
    c.St.Collection->AssignChapter(v);
    const int a = b.IndexOf(&v);
    if (a >= 0) BuildBackwardTable(b.Items, size_t(a));
    if (b.Items.size() >= 2 && b.Items.back()->StartTime - b.Items.front()->StartTime > kBufferSpan)
        finaliseOldest(c);
}

TGopStorage& startVobu(TMuxContext& c) {
    TGopBuffer& b = *c.St.Buffer;
    TGopStorage* prev = b.Current;
    if (prev) {
        flushVobu(c, *prev, false);
        b.SectorCounter += uint32_t(prev->SectorCount);
    }
    auto fresh = std::make_unique<TGopStorage>(b, prev, b.SectorCounter);
    TGopStorage& v = *fresh;
    if (prev) {
        const uint32_t link = uint32_t(prev->SectorCount) | kVobuPointerFlag;
        prev->NextVobuValue = link;
        v.PrevVobuValue = link;
        v.FramesBefore = prev->FramesBefore + prev->PictureCount;
        v.StartTime = prev->EndTime();
        afterClose(c, *prev);
    }
    v.Nav.ClearNavPack();
    v.Nav.SetNavFrameRate(b.FrameRateClass);
    v.PackHeader.ResetPackHeader();
    const int audioCount = std::min(c.St.Collection->AudioCount(), kMaxAudioSync);
    for (int i = 0; i < kMaxAudioSync; ++i) v.AudioSync[size_t(i)] = i < audioCount ? kNoAudioSync : 0;
    const int subCount = c.St.Collection->SubpictureCount();
    for (int i = 0; i < kMaxSubpictureSync; ++i) {
        if (i >= subCount) {
            v.SpSync[size_t(i)] = 0;
        } else if (b.Spu[size_t(i)].EndTime > v.StartTime) {
            v.SpSync[size_t(i)] = (v.StartSector - b.Spu[size_t(i)].VobuStartSector) | kVobuPointerFlag;
        } else {
            v.SpSync[size_t(i)] = 0x7FFFFFFF;
        }
    }
    b.Items.push_back(std::move(fresh));
    b.Current = &v;
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// write_packet

int TDvdMuxer::WritePacket(const TMuxPacket& packet) {
    if (!state_) return 0;
    TState& st = *state_;
    if (packet.StreamIndex < 0 || size_t(packet.StreamIndex) >= st.Streams.size()) return 0;
    TState::Stream& s = st.Streams[size_t(packet.StreamIndex)];
    if (s.Role == sr_ignored || s.Role == sr_dts || s.Role == sr_lpcm) return 0;
    TMuxContext c{st, output_, OnLogMessage, this};
    TGopBuffer& b = *st.Buffer;

    TGopStorage* v = b.Current;
    if (s.Role == sr_video && packet.IsKey()) {
        if (!v || v->VideoDuration() >= kMinVobuDuration) v = &startVobu(c);
        v->KeyTemporalReference = std::max(FindTemporalReference(packet.Data), 0);
    } else if (!v) {
        v = &startVobu(c);
    }
    s.Accumulated += packet.Duration;
    ++s.Packets;

    if (s.Role == sr_video) writeVideo(c, s, *v, packet);
    else writeAudio(c, s, *v, packet);
    return 0;
}

// ---------------------------------------------------------------------------
// write_trailer

int TDvdMuxer::WriteTrailer() {
    if (!state_) return 0;
    TState& st = *state_;
    TMuxContext c{st, output_, OnLogMessage, this};
    TGopBuffer& b = *st.Buffer;
    if (TGopStorage* v = b.Current) {
        flushVobu(c, *v, true);
        v->Last = true;
        v->NextVobuValue = uint32_t(v->SectorCount) | kVobuPointerFlag;
        b.SectorCounter += uint32_t(v->SectorCount);
        st.Collection->AssignChapter(*v);
        const int a = b.IndexOf(v);
        if (a >= 0) BuildBackwardTable(b.Items, size_t(a));
        b.Current = nullptr;
    }
    while (!b.Items.empty()) finaliseOldest(c);
    if (st.DroppedSubtitles > kNamedDrops && OnLogMessage)
        OnLogMessage(this, EVT_WARNING, "%d more subtitles dropped: they follow each other too closely for the player",
                     Args(st.DroppedSubtitles - kNamedDrops));
    output_.Flush();
    ReleaseState();
    return 0;
}

} // namespace kavori
