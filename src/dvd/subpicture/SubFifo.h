#pragma once
// The subpicture FIFO of one title: SRT subtitle files are read, every entry is
// drawn as text on a full-frame canvas and encoded as a subpicture unit; the
// multiplexer drains the units in presentation-time order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvd/subpicture/Palette.h"
#include "dvd/subpicture/Spu.h"
#include "dvd/subpicture/SrtReader.h"
#include "support/LogEvent.h"

namespace kavori {

class TSubCanvas; // the drawing canvas (toolkit side), private to this library

// A font for subtitle text.
struct TSubtitleFont {
    std::string Name = "Verdana";
    int Size = 24; // points (drawn at 96 pixels per inch)
    bool Bold = true;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    uint32_t Colour = 0x00FFFFFF; // 0x00BBGGRR
};

class TSubFifo {
public:
    static constexpr int kCanvasWidth = 720;
    static constexpr int kPalCanvasHeight = 572;
    static constexpr int kNtscCanvasHeight = 476;
    static constexpr int kWrapWidth = 660; // lines wider than this are wrapped

    // Without a palette the FIFO uses its own copy of DefaultPalette. With one,
    // it reads that palette (the owning title collection's), which must outlive
    // the FIFO.
    explicit TSubFifo(const TPalette* palette = nullptr);
    ~TSubFifo();
    TSubFifo(const TSubFifo&) = delete;
    TSubFifo& operator=(const TSubFifo&) = delete;

    // --- the queue, ordered by presentation time ---
    // Inserts before the first unit whose time is not earlier than the new one's
    // (so of two units with equal times the later inserted comes first).
    void Insert(std::unique_ptr<TSPUH> spu);
    // True when the FIFO is not empty and its first unit's time <= time (90 kHz).
    bool FirstIsDue(int64_t time) const;
    bool Empty() const { return items_.empty(); }
    size_t Count() const { return items_.size(); }
    TSPUH* First() const { return items_.empty() ? nullptr : items_.front().get(); }
    TSPUH* Item(size_t i) const { return items_.at(i).get(); }
    std::unique_ptr<TSPUH> TakeFirst(); // nullptr when empty
    void Clear();

    // --- canvas and style ---
    void SetStandard(bool pal); // canvas 720 x 572 (PAL) or 720 x 476
    bool Pal() const { return pal_; }
    int CanvasWidth() const;
    int CanvasHeight() const;
    // The title's screen shape. The canvas has 720 columns whatever the shape,
    // and a 16:9 screen shows them 4/3 as wide as a 4:3 screen does (a PAL
    // pixel is 64:45 instead of 16:15, an NTSC one 32:27 instead of 8:9): on
    // a wide title text is drawn 3/4 as wide, so that letters have the shape
    // they have on a 4:3 title. 4:3 after construction.
    void SetWideScreen(bool wide) { wide_ = wide; }
    bool WideScreen() const { return wide_; }
    void SetPosition(double ratio); // fraction of the canvas height where the text block ends, limited to 0..1
    double Position() const { return position_; }
    void SetCanvasFont(const TSubtitleFont& font) { font_ = font; }
    const TSubtitleFont& CanvasFont() const { return font_; }
    void SetPalette(const TPalette& palette); // copies; stops reading an external palette
    void SetPaletteColour(int index, uint32_t argb); // copies the palette first when it was external
    const TPalette& Palette() const { return palette_ ? *palette_ : ownPalette_; }

    uint8_t BackgroundIndex = 0;
    uint8_t BoxIndex = 1;
    uint8_t TextIndex = 2;
    uint8_t OutlineIndex = 3;
    int OutlineWidth = 1; // pixels
    uint8_t ContrastByte = 127;

    // background | box << 4 | text << 8 | outline << 12
    uint16_t ColourWord() const;
    // (contrast byte & 0xF0) | 0xFF00
    uint16_t ContrastWord() const;

    // --- subtitles ---
    // Reads one SRT file into units of subpicture stream `stream` (0..31).
    // `font` may be null (canvas font unchanged). `codePage` is a Windows code
    // page number (1252, 1251, 65001, ...). A channel's code page starts as the
    // system's current 8-bit code page (SystemAnsiCodePage); while it is that
    // one, the user has not chosen one, and a file that is well-formed UTF-8
    // with letters outside ASCII is read as UTF-8. Any other code page is the
    // user's choice and is used as it is (so is the default for a file that is
    // not UTF-8; a code page that cannot be converted gives Windows-1252 and
    // lets UTF-8 be detected). The text's <i>, <b> and <u> tags become styles, other markup
    // is dropped (ParseSrtMarkup). Returns the number of entries recognised;
    // problems are logged, never thrown.
    int LoadSubtitleFile(const std::string& fileName, int stream, const TSubtitleFont* font, int codePage);
    // Draws one entry (UTF-8 lines, drawn as they are) and queues its unit.
    // Returns the unit (owned by the FIFO) or null when nothing was made (no lines).
    TSPUH* RenderEntry(int stream, const std::vector<std::string>& lines, const TSubtitleFont* font, bool box,
                       bool forced, int64_t startMs, int64_t durationMs);
    // The same for lines made of styled runs.
    TSPUH* RenderStyledEntry(int stream, const std::vector<TSrtTextLine>& lines, const TSubtitleFont* font,
                             bool box, bool forced, int64_t startMs, int64_t durationMs);

    // The canvas as last drawn (0xAARRGGBB); valid until the next drawing call.
    TPixelView CanvasPixels() const;

    TLogMessageEvent OnLogMessage;

private:
    void log(TSeverity severity, const std::string& format, const TLogArgs& args = {}) const;

    std::vector<std::unique_ptr<TSPUH>> items_;
    std::unique_ptr<TSubCanvas> canvas_;
    bool pal_ = true;
    bool wide_ = false;
    double position_ = 0.9;
    TSubtitleFont font_;
    const TPalette* palette_ = nullptr;
    TPalette ownPalette_ = DefaultPalette;
};

} // namespace kavori
