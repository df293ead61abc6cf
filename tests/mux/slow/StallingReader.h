#pragma once
// A stricter player than the buffer model of tests/common: it reads the packs
// one after another at the program mux rate (10.08 Mbit/s), never before
// their SCR; a pack's whole PES packet (header included) enters its stream's
// buffer once the pack has arrived, and leaves only at the decoding time of
// the last access unit that begins in or before its last byte. When a pack
// does not fit, the player stops reading until decoded units make room: every
// pack behind it, the sound's too, arrives later. A schedule that fills the
// video buffer to the byte makes such a player stop, and the sound behind the
// video arrives after its decoding time.
//
// Reads one VOB file: video E0 (MPEG-2 pictures, 25 or 29.97 per second from
// the sequence header) and AC-3 substream 0x80 at 48 kHz; every other pack
// only takes its time.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace kavori::test {

struct TStallReport {
    int64_t Pictures = 0;
    int64_t Ac3Frames = 0;
    int64_t Stalls = 0;        // times the reader stopped for room
    double StalledMs = 0;      // time it stood still
    int64_t LateAc3Frames = 0; // frames with bytes that arrived after their decoding time
    double MaxLateMs = 0;
};

inline TStallReport ReadLikeAStallingPlayer(const std::filesystem::path& vob) {
    std::ifstream in(vob, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Pack {
        double Scr = 0;
        int Stream = -1; // 0 video, 1 AC-3 80, -1 anything else
        int64_t EsStart = 0, EsLength = 0, PesLength = 0;
    };
    std::vector<Pack> packs;
    std::vector<uint8_t> video, audio;
    auto timeStamp = [](const uint8_t* h) {
        return (int64_t(h[0] & 0x0E) << 29) | (int64_t(h[1]) << 22) | (int64_t(h[2] >> 1) << 15) | (int64_t(h[3]) << 7) |
               (h[4] >> 1);
    };
    int64_t firstDts = -1, firstAudioPts = -1;
    for (size_t s = 0; s + 2048 <= d.size(); s += 2048) {
        const uint8_t* p = &d[s];
        Pack k;
        const uint64_t base = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 3) << 28) | (uint64_t(p[5]) << 20) |
                              (uint64_t(p[6] & 0xF8) << 12) | (uint64_t(p[6] & 3) << 13) | (uint64_t(p[7]) << 5) |
                              (p[8] >> 3);
        k.Scr = double(base) * 300 + double(((p[8] & 3) << 7) | (p[9] >> 1));
        size_t q = 14 + (p[13] & 7);
        while (q + 9 < 2048 && p[q] == 0 && p[q + 1] == 0 && p[q + 2] == 1) {
            const int id = p[q + 3];
            const int length = (p[q + 4] << 8) | p[q + 5];
            if (id == 0xE0 || id == 0xBD) {
                const int headerLength = p[q + 8];
                const size_t payload = q + 9 + size_t(headerLength);
                const int64_t payloadLength = length - 3 - headerLength;
                const bool pts = p[q + 7] & 0x80, dts = (p[q + 7] & 0xC0) == 0xC0;
                if (id == 0xE0) {
                    if (dts && firstDts < 0) firstDts = timeStamp(p + q + 14);
                    k.Stream = 0;
                    k.EsStart = int64_t(video.size());
                    k.EsLength = payloadLength;
                    video.insert(video.end(), p + payload, p + payload + payloadLength);
                } else if (p[payload] == 0x80) {
                    if (pts && firstAudioPts < 0) firstAudioPts = timeStamp(p + q + 9);
                    k.Stream = 1;
                    k.EsStart = int64_t(audio.size());
                    k.EsLength = payloadLength - 4;
                    audio.insert(audio.end(), p + payload + 4, p + payload + payloadLength);
                }
                k.PesLength = length + 6;
            }
            q += 6 + size_t(length);
        }
        packs.push_back(k);
    }
    // Access units: picture start codes; AC-3 frames by their sync word and size (48 kHz).
    std::vector<int64_t> pictures, frames;
    int64_t frameDuration = 3600;
    for (size_t i = 0; i + 8 <= video.size(); ++i) {
        if (video[i] || video[i + 1] || video[i + 2] != 1) continue;
        if (video[i + 3] == 0x00) pictures.push_back(int64_t(i));
        if (video[i + 3] == 0xB3) frameDuration = (video[i + 7] & 0x0F) == 4 ? 3003 : 3600;
    }
    static const int kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    for (size_t i = 0; i + 5 <= audio.size();) {
        if (audio[i] != 0x0B || audio[i + 1] != 0x77 || (audio[i + 4] & 0x3F) / 2 >= 19) {
            ++i;
            continue;
        }
        frames.push_back(int64_t(i));
        i += size_t(kKbps[(audio[i + 4] & 0x3F) / 2] * 4);
    }
    TStallReport r;
    r.Pictures = int64_t(pictures.size());
    r.Ac3Frames = int64_t(frames.size());
    auto unitOf = [](const std::vector<int64_t>& starts, int64_t offset) {
        const size_t u = size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
        return u ? u - 1 : 0;
    };
    auto pictureTime = [&](size_t u) { return double(firstDts + int64_t(u) * frameDuration) * 300; };
    auto frameTime = [&](size_t u) { return double(firstAudioPts + int64_t(u) * 2880) * 300; };
    const double packTime = 2048.0 * 8 * 27e6 / 10.08e6;
    struct Held {
        double Leaves;
        int64_t Bytes;
    };
    std::deque<Held> held[2];
    int64_t occupancy[2] = {0, 0};
    const int64_t size[2] = {232 * 1024, 58 * 1024};
    std::vector<bool> late(frames.size(), false);
    auto release = [&](int s, double at) {
        while (!held[s].empty() && held[s].front().Leaves <= at) {
            occupancy[s] -= held[s].front().Bytes;
            held[s].pop_front();
        }
    };
    double clock = 0;
    for (const Pack& k : packs) {
        double arrived = std::max(k.Scr, clock) + packTime;
        const int s = k.Stream;
        if (s >= 0 && k.EsLength > 0 && (s == 0 ? firstDts >= 0 && !pictures.empty() : firstAudioPts >= 0 && !frames.empty())) {
            release(s, arrived);
            while (occupancy[s] + k.PesLength > size[s] && !held[s].empty()) {
                ++r.Stalls;
                r.StalledMs += (held[s].front().Leaves - arrived) / 27000.0;
                arrived = held[s].front().Leaves;
                release(s, arrived);
            }
            const std::vector<int64_t>& starts = s == 0 ? pictures : frames;
            const size_t first = unitOf(starts, k.EsStart), last = unitOf(starts, k.EsStart + k.EsLength - 1);
            held[s].push_back({s == 0 ? pictureTime(last) : frameTime(last), k.PesLength});
            occupancy[s] += k.PesLength;
            if (s == 1)
                for (size_t u = first; u <= last; ++u) {
                    const double lateBy = arrived - frameTime(u);
                    if (lateBy > 0 && !late[u]) {
                        late[u] = true;
                        ++r.LateAc3Frames;
                        r.MaxLateMs = std::max(r.MaxLateMs, lateBy / 27000.0);
                    }
                }
        }
        clock = arrived;
    }
    return r;
}

} // namespace kavori::test
