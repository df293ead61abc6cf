#pragma once
// The multiplexer's VOBU store: each TGopStorage assembles one VOBU as an
// in-memory sector image (sector 0 reserved for the navigation pack); the
// TGopBuffer keeps closed VOBUs until 120 s of later video exist, so that the
// forward search pointers can be computed before a VOBU is written out.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "dvd/mux/Mpeg2NavPack.h"
#include "dvd/mux/Mpeg2ProgramPack.h"
#include "dvd/mux/Mpeg2VideoPack.h"

namespace kavori {

class TGopBuffer;
class TSPUH;
class TMenuPage;

constexpr int kPictureTableSize = 16;
constexpr int kImageInitialSectors = 100;
constexpr int kImageGrowSectors = 20;
constexpr uint16_t kNoAudioSync = 0x3FFF;

struct TPictureEntry {
    int CodingType = 0; // 1 I, 2 P, 3 B
    int EndSector = -1; // pack index (from the navigation pack), -1 until marked
};

// One VOBU under construction or waiting in the buffer.
class TGopStorage {
public:
    TGopStorage(TGopBuffer& owner, TGopStorage* previous, uint32_t startSector);
    ~TGopStorage();

    TGopBuffer& Owner;
    TGopStorage* Previous; // the VOBU created before this one, while it is in the buffer

    TMPEG2_program_pack PackHeader;
    TMPEG2_video_pack SubpicturePes;
    TMPEG2_video_pack AudioPes;
    TMPEG2_video_pack VideoPes;
    TMPEG2_Nav_Pack Nav;

    int64_t StartTime = 0; // 90 kHz
    uint16_t VobId = 1;
    uint8_t CellId = 1;
    uint32_t UopMask = 0;
    double NavScr = 0;  // 27 MHz
    double NextScr = 0; // 27 MHz; 0 until the first pack is opened
    uint32_t StartSector;
    int SectorCount = 1; // packs so far, the navigation pack included
    int FreeBytes = 0;   // payload bytes still free in the open pack
    uint32_t PrevVobuValue = kNoVobu;
    uint32_t NextVobuValue = kNoVobu;
    int64_t FramesBefore = 0;
    int PictureCount = 0;
    bool Last = false;
    std::array<TPictureEntry, kPictureTableSize> Pictures{};
    std::array<uint16_t, kMaxAudioSync> AudioSync{};
    std::array<bool, kMaxAudioSync> AudioHasPack{};
    std::array<uint32_t, kMaxSubpictureSync> SpSync{};
    std::array<uint32_t, kSearchIntervals> Bwda{};
    std::array<uint32_t, kSearchIntervals> Fwda{};
    int64_t CellStartFrame = 0;
    bool CellFirst = false;
    int KeyTemporalReference = 0;
    std::unique_ptr<TSPUH> CurrentSpu;
    size_t SpuBytesWritten = 0;
    const TMenuPage* MenuPage = nullptr;

    int64_t VideoDuration() const;
    // Frames of the title's frame rate the pictures before this VOBU and in it show.
    int64_t ShownFramesBefore() const;
    int64_t ShownFrames() const;
    int64_t EndTime() const { return StartTime + VideoDuration(); }

    // Registers a picture: coding type into the next table slot.
    void RegisterPicture(int codingType);
    // Every registered picture not yet marked gets `packIndex` as end sector.
    void MarkPictures(int packIndex);
    // End sector of the n-th (1..3) reference picture, 0 when it has none.
    uint32_t ReferenceEndAddress(int n) const;

    // Opens a pack at the write position: pack header with `scr`, then the PES
    // header of `pes` (length 2028, original). Throws AssertionError
    // ("Sector boundary problem.") off a sector boundary.
    void OpenPack(TMPEG2_video_pack& pes, double scr);
    // Appends payload to the open pack; throws AssertionError when it does not fit.
    void Append(const uint8_t* data, size_t n);
    void Append8(uint8_t v) { Append(&v, 1); }
    // Closes the open pack: lowers the PES length, pads or stuffs the free bytes.
    void ClosePack();
    bool PackOpen() const { return packOpen_; }

    // Releases the unused tail of the image.
    void Trim();
    // The sectors written so far (navigation sector included).
    std::span<uint8_t> Image() { return {image_.data(), size_t(SectorCount) * kSectorSize}; }
    size_t ImageCapacity() const { return image_.capacity(); }
    bool TimeStampWrapped() const { return wrapped_; }

private:
    std::vector<uint8_t> image_;
    size_t writePos_ = kSectorSize;
    size_t packStart_ = 0;
    bool packOpen_ = false;
    bool wrapped_ = false;
};

// Per subpicture stream: where its current unit sits and until when it shows.
struct TSpuStreamState {
    uint32_t VobuStartSector = 0;
    int64_t EndTime = 0;
    bool PStdSent = false;
    double LeaveTime = 0; // 27 MHz: the current unit leaves the player's buffer (its PTS)
};

class TGopBuffer {
public:
    TGopBuffer(int64_t announcedFrames, int frameRateClass, int frameDuration, uint32_t startSector)
        : SectorCounter(startSector), FrameRateClass(frameRateClass), FrameDuration(frameDuration),
          AnnouncedFrames(announcedFrames) {}

    std::deque<std::unique_ptr<TGopStorage>> Items; // oldest first; the current VOBU is the newest
    TGopStorage* Current = nullptr;
    uint32_t SectorCounter;
    int FrameRateClass;
    int FrameDuration; // 3600 or 3003
    int64_t AnnouncedFrames;
    int64_t FirstVideoPts = 0; // 0 until the first video pack with a PTS
    // Film pictures shown with 2:3 pulldown (NTSC): pictures last three and
    // two fields in turn instead of one frame each.
    bool Pulldown = false;
    std::array<TSpuStreamState, kMaxSubpictureSync> Spu{};

    // Time (90 kHz, from the title's first picture) where display picture `n` starts.
    int64_t PictureTime(int64_t n) const;
    // Frames of the title's frame rate shown before display picture `n`.
    int64_t ShownFrames(int64_t n) const;
    int IndexOf(const TGopStorage* v) const;
    int64_t HeldBytes() const;
};

} // namespace kavori
