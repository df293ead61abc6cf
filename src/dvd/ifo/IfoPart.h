#pragma once
// The common base of every IFO table: a byte image in the big-endian layout of
// DVD-Video, either owned by the part or viewed inside another part (the whole
// IFO file, or an enclosing table) or inside external bytes.
//
// A part that views another part keeps the offset, not a pointer, so the view
// stays valid when the other part's image is reallocated.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "support/ByteWriter.h"

namespace kavori {

class TIfo;

inline constexpr int kIfoSectorSize = 2048;

// Rounds a byte count up to whole 2048-byte sectors.
constexpr int RoundUpToSector(int bytes) { return (bytes + kIfoSectorSize - 1) / kIfoSectorSize * kIfoSectorSize; }

class TIfoPart {
public:
    // Creates a part of `owner` (or a standalone part) viewing `view`; an empty
    // view gives an empty part. The frame-rate class starts at 30. Derived
    // classes call their own SetData(view) in their constructors.
    explicit TIfoPart(TIfo* owner = nullptr, std::span<uint8_t> view = {});
    virtual ~TIfoPart();
    TIfoPart(const TIfoPart&) = delete;
    TIfoPart& operator=(const TIfoPart&) = delete;

    virtual int GetSize() const { return size_; }
    uint8_t* GetData();
    const uint8_t* GetData() const;
    // Views external bytes (an owned buffer is freed first). Tables derive their
    // size and their sub-tables from the viewed bytes.
    virtual void SetData(std::span<uint8_t> bytes);
    // 25 or 30; anything else raises "Invalid Frame Per Second value %d - Only
    // 25 or 30 allowed".
    virtual void SetFrameRate(int rate);
    // Reads GetSize() bytes into the image.
    virtual void LoadFromStream(std::istream& stream);
    // Writes GetSize() bytes of the image.
    virtual void SaveToStream(std::ostream& stream) const;

    TIfo* Owner() const { return owner_; }
    bool OwnsBuffer() const { return ownsBuffer_; }
    int FrameRate() const { return frameRate_; }
    // Bytes available behind GetData() (the image, or what the view can reach).
    int Capacity() const;
    // The image as far as it is backed by bytes (a view's derived size may reach further).
    std::span<const uint8_t> Bytes() const { return {GetData(), size_t(size_ < Capacity() ? size_ : Capacity())}; }

    // Allocates a zeroed owned buffer of n bytes, or grows/shrinks an owned one
    // (growth is zero-filled); sets the size.
    void Resize(int n);

    uint8_t GetByte(int offset) const;
    uint16_t GetWord(int offset) const;
    uint32_t GetDWord(int offset) const;
    // The image's bytes (as far as they reach) as a big-endian field writer.
    // It views the current image: take a new one after Resize or a new view.
    ByteWriter Fields();
    // Time code (BCD hh mm ss ff with the frame-rate flag) of a frame count, at
    // the part's frame-rate class.
    void SetTimeCode(int offset, int64_t frames);
    // Two lowercase characters, or two zero bytes for a shorter text.
    void SetLanguage(int offset, const std::string& text);
    // Frees the own buffer and views the owner's image at `offset`; offset 0
    // leaves the part empty.
    void ViewOwnerAt(int offset);
    // Views the image of `parent` at `offset` (the parent outlives this part).
    void ViewPartAt(TIfoPart* parent, int offset);

protected:
    void SetSizeField(int size) { size_ = size; }
    // Re-derives the size from the image (tables override it); called by SetData.
    virtual void UpdateSize() {}
    void CheckRange(int offset, int count) const;

    TIfo* owner_ = nullptr;

private:
    enum class TStorage { stEmpty, stOwned, stExternal, stPartView };
    void Release();
    // The table's class name, for the text of a failed check.
    std::string PartName() const;

    TStorage storage_ = TStorage::stEmpty;
    bool ownsBuffer_ = false;
    uint8_t frameRate_ = 30;
    std::vector<uint8_t> buffer_;
    uint8_t* external_ = nullptr;
    int externalSize_ = 0;
    TIfoPart* parent_ = nullptr;
    int parentOffset_ = 0;
    int size_ = 0;
};

} // namespace kavori
