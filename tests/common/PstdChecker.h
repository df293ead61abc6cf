#pragma once
// A decoder-buffer model of the program streams we write, as a player that
// holds only the buffers the DVD system header announces would receive them
// (the MPEG-2 program-stream system target decoder): every byte enters its
// elementary stream's buffer at the time its pack's SCR gives, the pack
// arriving at the program mux rate, and every access unit leaves the buffer at
// once at its decoding time.
//
// The reader is independent of the multiplexer: it parses pack headers, PES
// headers and the private-stream-1 substream headers, finds the access units
// itself (MPEG-2 pictures with the sequence and GOP headers before them, AC-3
// and MPEG audio frames, LPCM frames, subpicture units) and takes their
// decoding times from the PES time stamps: a time stamp belongs to the first
// access unit that begins in its packet; units without one follow the previous
// unit by its duration (a picture's display time, a frame's samples). A
// picture with only a PTS decodes at that PTS when it is a B picture, else
// after the picture before it. A picture's display time is its period, or
// three fields when it repeats its first field (2:3 pulldown); after an I or
// P picture the next one follows by the display time of the I or P picture
// before it (ISO/IEC 13818-2 Annex C), after the first I picture by one
// picture period.
//
// Figures per buffer: the peak occupancy, the access units at whose decoding
// time the buffer held more than its size (overflows), and the bytes that
// entered after their unit's decoding time (late bytes; they are counted
// apart, never in the occupancy).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kavori::test {

// Buffer sizes of a DVD player.
inline constexpr int64_t kPstdVideoBuffer = 237568;     // 232 KiB
inline constexpr int64_t kPstdAudioPrivateBuffer = 59392; // 58 KiB: AC-3, LPCM (private stream 1)
inline constexpr int64_t kPstdSubpictureBuffer = 59392; // 58 KiB, counted apart from the audio
inline constexpr int64_t kPstdMpegAudioBuffer = 4096;   // 4 KiB

struct TPstdBuffer {
    std::string Name;       // "video E0", "AC-3 80", "MPEG audio C0", "LPCM A0", "subpicture 20"
    int64_t Size = 0;       // bytes
    int64_t Peak = 0;       // largest occupancy seen
    int64_t Overflows = 0;  // access units at whose decoding time the buffer held more than Size
    int64_t LateBytes = 0;  // bytes that entered after their access unit's decoding time
    int64_t LateUnits = 0;  // access units with late bytes
    double LastLateTime = -1; // seconds from the stream's first decoding time to the last unit with late bytes
    int64_t Units = 0;      // access units found
    int64_t Bytes = 0;      // elementary-stream bytes
};

struct TPstdReport {
    std::string Source;               // the VOB set or buffer that was read
    std::vector<TPstdBuffer> Buffers; // one per elementary stream, in order of appearance
    std::vector<std::string> Errors;  // what made the stream unreadable for the model
    int64_t Packs = 0;

    // No errors, no overflow and no late byte in any buffer.
    bool Clean() const;
    // One line per buffer (and per error), for the test output.
    std::string Text() const;
    // The buffer of that name, or null.
    const TPstdBuffer* Find(const std::string& name) const;
};

// Reads a program stream of 2048-byte packs.
TPstdReport CheckBuffers(std::span<const uint8_t> bytes, const std::string& source = "stream");
// Reads the files of one VOB set as one stream: `firstFile` (VIDEO_TS.VOB, or
// VTS_nn_1.VOB followed by VTS_nn_2.VOB, ... while they exist).
TPstdReport CheckVobSet(const std::filesystem::path& firstFile);
// Every VOB set of a VIDEO_TS folder (or of the project folder holding it).
std::vector<TPstdReport> CheckDvdFolder(const std::filesystem::path& folder);

// The checker over a whole written disc, for the tests: prints the figures and
// expects VOB files, no error, no overflow and no late byte.
void ExpectBuffersClean(const std::filesystem::path& folder);

} // namespace kavori::test
