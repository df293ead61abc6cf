#pragma once
// Input clips for the probing tests, made once per fixture folder with the
// ffmpeg tool (see common/Fixtures.h), plus clips derived from them by
// patching or splitting their bytes.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Fixtures.h"

namespace kavori::test::clips {

namespace fs = std::filesystem;

inline void WriteBytes(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A clip made (once) from another clip's bytes. Written under a private name
// first so that test programs running in parallel never see half a file.
inline fs::path DerivedClip(const std::string& name, const fs::path& source,
                            const std::function<std::vector<uint8_t>(std::vector<uint8_t>)>& transform) {
    fs::path target = FixtureDir() / name;
    if (fs::exists(target)) return target;
    fs::path tmp = FixtureDir() / (".tmp-" + std::to_string(getpid()) + "-" + name);
    WriteBytes(tmp, transform(ReadBytes(source)));
    fs::rename(tmp, target);
    return target;
}

inline const char* kVideo = "-f lavfi -i testsrc=size=320x240:rate=25 ";
inline const char* kTone48k = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";

// AVI: MPEG-4 part 2 tagged XVID, stereo MP3.
inline fs::path XvidAvi() {
    return MakeClip("input_xvid.avi", std::string(kVideo) +
                                          "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 "
                                          "-c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 64k -ac 2");
}

// MPEG-2 program stream with MPEG audio layer 2.
inline fs::path ProgramStream() {
    return MakeClip("input_ps.mpg", std::string(kVideo) + kTone48k + "-t 2 -c:v mpeg2video -c:a mp2 -ac 2 -f vob");
}

// A transport stream in one piece.
inline fs::path TransportStream() {
    return MakeClip("input_full.ts", std::string(kVideo) + kTone48k + "-t 2 -c:v mpeg2video -c:a mp2 -ac 2 -f mpegts");
}

// The same transport stream split like a recorder does: rec.ts, rec.ts.001,
// rec.ts.002, cut at whole 188-byte packets. Returns the path of rec.ts.
inline fs::path SplitTransportStream(const fs::path& folder) {
    std::vector<uint8_t> all = ReadBytes(TransportStream());
    const size_t cut = 188 * (all.size() / 188 / 3);
    const char* names[] = {"rec.ts", "rec.ts.001", "rec.ts.002"};
    for (size_t part = 0; part < 3; ++part) {
        size_t from = part * cut;
        size_t to = part == 2 ? all.size() : from + cut;
        WriteBytes(folder / names[part], std::vector<uint8_t>(all.begin() + long(from), all.begin() + long(to)));
    }
    return folder / "rec.ts";
}

// Matroska: H.264, two AAC tracks (mono "eng", stereo "fre"), one SubRip track.
inline fs::path Matroska() {
    fs::path srt = FixtureDir() / "input_mkv.srt";
    if (!fs::exists(srt)) {
        std::string text = "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
        WriteBytes(srt, std::vector<uint8_t>(text.begin(), text.end()));
    }
    return MakeClip("input_mkv.mkv", std::string(kVideo) + kTone48k +
                                         "-f lavfi -i sine=frequency=880:sample_rate=48000 -i " +
                                         ShellQuote(srt.string()) +
                                         " -t 2 -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -g 12 "
                                         "-pix_fmt yuv420p -c:a aac -ac:a:1 2 -c:s srt "
                                         "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre");
}

// MP4: H.264 with AAC.
inline fs::path Mp4() {
    return MakeClip("input_mp4.mp4", std::string(kVideo) + kTone48k +
                                         "-t 2 -c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a aac -ac 2");
}

// Windows Media: WMV2 with WMA2.
inline fs::path Wmv() {
    return MakeClip("input_wmv.wmv", std::string(kVideo) +
                                         "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:v wmv2 -c:a wmav2");
}

// 720x576 MPEG-2 elementary stream with sample aspect 16:15 (4:3 picture).
inline fs::path Mpeg2Sar16x15() {
    return MakeClip("input_sar16x15.m2v", "-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video "
                                          "-vf setsar=16/15 -aspect 4:3 -f mpeg2video");
}

// 480x576 MPEG-2 elementary stream whose sequence headers carry no aspect
// information (aspect_ratio_information patched to the forbidden value 0).
inline fs::path Mpeg2Width480NoAspect() {
    fs::path src = MakeClip("input_h480.m2v", "-f lavfi -i testsrc=size=480x576:rate=25 -t 1 -c:v mpeg2video -f mpeg2video");
    return DerivedClip("input_h480_noaspect.m2v", src, [](std::vector<uint8_t> d) {
        const uint8_t seqHeader[] = {0x00, 0x00, 0x01, 0xB3};
        // sequence_header_code (4 bytes), 12-bit width, 12-bit height, then
        // the 4-bit aspect_ratio_information in the high half of byte 7.
        for (size_t i = 0; i + 8 <= d.size(); ++i)
            if (std::memcmp(&d[i], seqHeader, 4) == 0) d[i + 7] &= 0x0F;
        return d;
    });
}

// QuickTime movie with a timecode data track beside the video.
inline fs::path MovWithDataTrack() {
    return MakeClip("input_timecode.mov", "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg4 -timecode 00:00:00:00");
}

// The Matroska clip with its Duration element patched to 20 hours.
inline fs::path MatroskaClaiming20Hours() {
    return DerivedClip("input_20h.mkv", Matroska(), [](std::vector<uint8_t> d) {
        // Segment Info / Duration: EBML id 0x4489, size 8, a big-endian double
        // in units of the timecode scale (1 ms).
        for (size_t i = 0; i + 11 <= d.size(); ++i) {
            if (d[i] == 0x44 && d[i + 1] == 0x89 && d[i + 2] == 0x88) {
                double ms = 20.0 * 3600 * 1000;
                uint64_t bits;
                std::memcpy(&bits, &ms, 8);
                for (int b = 0; b < 8; ++b) d[i + 3 + size_t(b)] = uint8_t(bits >> (56 - 8 * b));
                return d;
            }
        }
        throw std::runtime_error("no Duration element in the Matroska clip");
    });
}

// A real recording of 25 h 22 min 53 s (91373 s): a 20-second clip of one
// small picture per second, looped by ffmpeg; about 2 MB.
inline fs::path MatroskaOf25Hours() {
    const fs::path loop = MakeClip("input_loop20s.mkv", "-f lavfi -i color=c=gray:size=32x32:rate=1 -t 20 -c:v mpeg4 -g 20");
    return MakeClip("input_25h.mkv", "-stream_loop -1 -i " + ShellQuote(loop.string()) + " -t 91373 -c copy");
}

// A recording of 25 hours (90000 s) of one small picture per second with a
// key frame every 600 s: a ten-minute group of pictures looped by ffmpeg
// (about 2 MB), as Matroska (cues at the key frames only) or MP4 (an index
// of every packet). `ext` is "mkv" or "mp4".
inline fs::path SparseKeyFramesOf25Hours(const std::string& ext) {
    const fs::path gop =
        MakeClip("input_gop600.mkv", "-f lavfi -i color=c=gray:size=64x48:rate=1 -t 600 -c:v mpeg4 -g 600 -q:v 10");
    return MakeClip("input_25h_sparse." + ext, "-stream_loop 149 -i " + ShellQuote(gop.string()) + " -c copy");
}

// A transport stream whose PMT declares an MPEG audio stream that never
// carries a packet: its channel count and sample rate stay unknown.
inline fs::path TransportStreamSilentAudioPid() {
    fs::path src = MakeClip("input_av1s.ts", "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                             "-t 1 -map 0 -map 1 -c:v mpeg2video -c:a mp2 -f mpegts");
    return DerivedClip("input_silentpid.ts", src, [](std::vector<uint8_t> d) {
        // ffmpeg's mpegts muxer gives the second stream PID 0x101.
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 188 <= d.size(); i += 188) {
            int pid = ((d[i + 1] & 0x1F) << 8) | d[i + 2];
            if (pid != 0x101) out.insert(out.end(), d.begin() + long(i), d.begin() + long(i + 188));
        }
        return out;
    });
}

} // namespace kavori::test::clips
