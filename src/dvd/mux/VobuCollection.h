#pragma once
// The title collection: everything known about one title (or the menu) of a
// DVD-Video title set. The conversion job fills chapters, languages, subpicture
// streams and palette before multiplexing; the multiplexer declares the audio
// codings, assigns every VOBU to a chapter (one chapter = one cell = one
// program) and appends one record per VOBU written; the IFO writers read it all.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dvd/subpicture/Palette.h"
#include "support/LogEvent.h"

namespace kavori {

class TGopStorage; // one VOBU inside the multiplexer (dvd/mux/GopBuffer.h)
class TSubFifo;    // the title's subpicture units in time order (dvd/subpicture/SubFifo.h)

// Elementary stream codings the multiplexer knows.
enum TMuxCodec : uint8_t {
    mc_mpeg2video = 0,
    mc_ac3 = 1,
    mc_mp2 = 2, // MPEG-1/2 audio layer II (and any other MPEG audio)
    mc_dts = 3,
    mc_lpcm = 4,
    mc_other = 5, // a video codec other than MPEG-2, or an unknown audio codec
};

// DVD audio coding codes of the IFO audio attributes.
enum TDvdAudioCoding : uint8_t {
    dac_ac3 = 0,
    dac_mpeg = 2,
    dac_lpcm = 4,
    dac_dts = 6,
};

// The coding code declared for an audio codec: LPCM 4, AC-3 0, DTS 6, anything else 2.
TDvdAudioCoding AudioCodingOf(TMuxCodec codec);

constexpr int kMaxAudioStreams = 8;
constexpr int kMaxSubpictureStreams = 32;
constexpr int kPaletteSize = 16;
constexpr double kTicksPerDay = 7.776e9; // 90 kHz ticks in one day

// One VOBU written to the VOB files.
struct TVobuData {
    uint8_t CellId = 1;
    uint32_t StartSector = 0;  // from the first byte of the title's VOB file set
    uint32_t SectorCount = 0;  // sectors of the VOBU (navigation pack included)
    uint32_t Pictures = 0;     // pictures in the VOBU
    uint16_t VobId = 1;
    int64_t StartTime = 0;     // 90 kHz, from the title's first picture (no 10800 offset)
    int64_t EndTime = 0;       // 90 kHz
};

// One chapter: one cell and one program of the title's program chain.
class TChapter {
public:
    double Time = 0;              // days from the start of the title
    bool Reached = false;         // a VOBU fell into this chapter
    uint8_t CellId = 1;
    uint16_t VobId = 1;
    const TGopStorage* FirstVobu = nullptr; // while that VOBU is still in the multiplexer
    int FirstVobuIndex = -1;      // index of its TVobuData once written
    uint32_t FirstSector = 0;
    uint32_t LastVobuStartSector = 0;
    uint32_t LastSector = 0;
    int64_t FrameCount = 0;       // frames of the title's rate the cell shows (its pictures, or their fields / 2 with pulldown)
    int64_t StartFrame = 0;       // frames shown before the cell's first VOBU
    uint32_t UopMask = 0;         // prohibited user operations (0)
};

// Owning list of chapters, kept sorted by time once prepared.
class TChapterList {
public:
    int Count() const { return int(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TChapter& operator[](int i) { return *items_[size_t(i)]; }
    const TChapter& operator[](int i) const { return *items_[size_t(i)]; }
    TChapter& Add(double time);
    void Clear() { items_.clear(); }
    void SortByTime(); // stable

private:
    std::vector<std::unique_ptr<TChapter>> items_;
};

// A VOBU time map for the IFO writer (TMAPT): one entry per `TimeUnit` seconds,
// the start sector of the VOBU reached, bit 31 set where the cell changes.
struct TTimeMapInfo {
    uint8_t TimeUnit = 4;
    int FrameRate = 25;
    std::vector<uint32_t> Entries;
};

class TVobuCollection {
public:
    TVobuCollection();
    ~TVobuCollection();
    TVobuCollection(const TVobuCollection&) = delete;
    TVobuCollection& operator=(const TVobuCollection&) = delete;

    // Empties the VOBU records; resets last sector, total frames, the audio
    // declarations, the byte counter and the frame rate (25). Chapters,
    // subpicture data and palette stay.
    void Clear();

    // --- chapters -------------------------------------------------------
    TChapterList& Chapters() { return chapters_; }
    const TChapterList& Chapters() const { return chapters_; }
    TChapter& AddChapter(double time);
    // A chapter at time 0 with the given VOB id and cell id 1, no renumbering (menu).
    void AddChapterMark(uint16_t vobId);
    // Adds a chapter at 0 when there is none, sorts by time, numbers VOB id
    // i div 255 + 1 and cell id i mod 255 + 1 and clears the reached flags.
    void PrepareChapters();
    // Number of leading chapters that were reached (only these become cells).
    int ReachedChapterCount() const;
    // Largest VOB id among the reached leading chapters (1 when none).
    int MaxVobId() const;
    // Multiplexer: puts a just-closed VOBU into its chapter.
    void AssignChapter(TGopStorage& vobu);
    // Multiplexer: records a VOBU as it is written to the VOB files.
    void AddVobuRecord(const TGopStorage& vobu);

    // --- VOBU records ---------------------------------------------------
    const std::vector<TVobuData>& Vobus() const { return vobus_; }
    int VobuCount() const { return int(vobus_.size()); }
    uint32_t LastSector() const { return lastSector_; }
    int64_t TotalFrames() const { return totalFrames_; }
    int64_t BytesWritten() const { return bytesWritten_; }
    void AddBytesWritten(int64_t n) { bytesWritten_ += n; }

    // --- video ----------------------------------------------------------
    int FrameRate() const { return frameRate_; } // 25 or 30
    void SetFrameRate(int rate) { frameRate_ = rate < 26 ? 25 : 30; }
    bool WideScreen() const { return wideScreen_; }
    void SetWideScreen(bool wide) { wideScreen_ = wide; }
    int64_t AnnouncedFrameCount() const { return announcedFrames_; }
    void SetAnnouncedFrameCount(int64_t frames) { announcedFrames_ = frames; }

    // --- audio ----------------------------------------------------------
    int AudioCount() const { return audioCount_; }
    // Declares the next audio stream; ignored when 8 are already declared.
    void AddAudioStream(TMuxCodec codec, int channels);
    void SetAudioLanguage(int i, const std::string& text);
    std::string AudioLanguage(int i) const; // "" when unset
    TDvdAudioCoding AudioCoding(int i) const;
    int AudioChannels(int i) const;
    uint8_t AudioCodeExtension(int i) const;
    void SetAudioDelay(int i, int64_t ticks);
    int64_t AudioDelay(int i) const;
    std::array<uint8_t, 8> AudioAttributes(int i) const;
    uint16_t AudioControl(int i) const;

    // --- subpictures ----------------------------------------------------
    TSubFifo& SubFifo() { return *subFifo_; }
    const TSubFifo& SubFifo() const { return *subFifo_; }
    int SubpictureCount() const { return subCount_; }
    void SetSubpictureCount(int n); // limited to 0..32
    void SetSubpictureLanguage(int i, const std::string& text);
    std::string SubpictureLanguage(int i) const;
    uint8_t SubpictureCodeExtension(int i) const;
    // Display flags of stream i: 4:3, wide, letterbox, pan-scan (all true by default).
    void SetSubpictureDisplay(int i, bool normal, bool wide, bool letterbox, bool panScan);
    std::array<uint8_t, 6> SubpictureAttributes(int i) const;
    uint32_t SubpictureControl(int i) const;

    // --- palette --------------------------------------------------------
    uint32_t PaletteColour(int i) const { return palette_[size_t(i & 15)]; }
    void SetPaletteColour(int i, uint32_t argb);
    const TPalette& Palette() const { return palette_; }

    // --- time map -------------------------------------------------------
    // Time map with one entry per `unitSeconds`; none for titles shorter than
    // about half a unit.
    std::optional<TTimeMapInfo> BuildTimeMap(int unitSeconds) const;

    TLogMessageEvent OnLogMessage;

private:
    TChapterList chapters_;
    std::vector<TVobuData> vobus_;
    uint32_t lastSector_ = 0;
    int64_t totalFrames_ = 0;
    int frameRate_ = 25;
    int audioCount_ = 0;
    std::array<std::array<char, 2>, kMaxAudioStreams> audioLang_{};
    std::array<TDvdAudioCoding, kMaxAudioStreams> audioCoding_{};
    std::array<uint8_t, kMaxAudioStreams> audioChannels_{};
    std::array<uint8_t, kMaxAudioStreams> audioExt_{};
    std::array<int64_t, kMaxAudioStreams> audioDelay_{};
    int64_t announcedFrames_ = 0;
    bool wideScreen_ = false;
    int64_t bytesWritten_ = 0;
    TPalette palette_ = DefaultPalette; // the subpicture FIFO reads this one
    std::unique_ptr<TSubFifo> subFifo_;
    int subCount_ = 0;
    std::array<std::array<char, 2>, kMaxSubpictureStreams> subLang_{};
    std::array<uint8_t, kMaxSubpictureStreams> subExt_{};
    std::array<std::array<bool, 4>, kMaxSubpictureStreams> subDisplay_;
};

} // namespace kavori
