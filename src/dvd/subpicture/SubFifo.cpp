/*
 * Keeps a queue of encoded subpicture units in presentation-time order, and makes those units by
 * drawing subtitle text. LoadSubtitleFile reads a whole file into memory and picks a code-page
 * converter. A TSrtReader then hands each parsed entry to RenderStyledEntry. That method clears
 * the one reused canvas to the background colour, wraps and centres the lines above the position
 * ratio, encodes the canvas with BuildSpu and queues the unit through Insert. Colours come from an
 * external palette while palette_ is set; otherwise they come from ownPalette_, and SetPalette or
 * SetPaletteColour switch to that copy.
 */
#include "dvd/subpicture/SubFifo.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/SrtReader.h"
#include "dvd/subpicture/SubCanvas.h"
#include "dvd/subpicture/SystemCodePage.h"
#include "support/Error.h"

namespace kavori {

namespace {

// Larger files are not subtitle files; they are refused rather than read into memory.
constexpr long kMaxSubtitleFileSize = 64L * 1024 * 1024;

// The characters a wrapped line may break after: tab, blank and hyphen.
bool isBreakChar(QChar c) { return c == QLatin1Char('\t') || c == QLatin1Char(' ') || c == QLatin1Char('-'); }

// Word wrap at `maxCol` characters: a line longer than that is broken after
// its last tab, blank or "-" (blanks at the break are dropped). Gives the
// pieces as (start, length); none when no break was made (a line without a
// break character stays whole).
std::vector<std::pair<int, int>> wrapText(const QString& s, int maxCol) {
    std::vector<std::pair<int, int>> pieces;
    const int n = int(s.size());
    int lineStart = 0;
    int lastBreak = -1;
    int col = 0;
    for (int i = 0; i < n; ++i) {
        if (isBreakChar(s[i])) lastBreak = i;
        ++col;
        // A break is taken only when a break character lies after the line's first character, so a
        // run without one goes on past maxCol. For example, "aaa bbb ccc" with maxCol 5 gives
        // (0,3), (4,3) and (8,3).
        if (col > maxCol && lastBreak > lineStart) {
            // A hyphen stays at the end of the first piece, because only blanks and tabs are
            // trimmed back from lastBreak + 1.
            int end = lastBreak + 1;
            while (end > lineStart && (s[end - 1] == QLatin1Char(' ') || s[end - 1] == QLatin1Char('\t'))) --end;
            pieces.emplace_back(lineStart, end - lineStart);
            int next = lastBreak + 1;
            while (next < n && (s[next] == QLatin1Char(' ') || s[next] == QLatin1Char('\t'))) ++next;
            lineStart = next;
            lastBreak = -1;
            col = 0;
            // The loop's ++i resumes at the first character of the new line, whose column count
            // starts again at 0.
            i = next - 1;
        }
    }
    // The tail is added only once some break was made, so an empty result tells the caller that
    // nothing was wrapped.
    if (!pieces.empty() && lineStart < n) pieces.emplace_back(lineStart, n - lineStart);
    return pieces;
}

// Swaps the first and third bytes: 0x000000FF (red in BBGGRR) becomes 0xFF0000.
uint32_t rgbOfFontColour(uint32_t colour) { // 0x00BBGGRR -> 0xRRGGBB
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

} // namespace

// pal_ starts true, so the canvas starts at the PAL size; a null palette means Palette() returns
// ownPalette_.
TSubFifo::TSubFifo(const TPalette* palette) : canvas_(std::make_unique<TSubCanvas>()), palette_(palette) {
    canvas_->SetSize(kCanvasWidth, kPalCanvasHeight);
}

TSubFifo::~TSubFifo() = default;

// Messages are dropped when no handler is set.
void TSubFifo::log(TSeverity severity, const std::string& format, const TLogArgs& args) const {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

// ------------------------------------------------------------------ queue

void TSubFifo::Insert(std::unique_ptr<TSPUH> spu) {
    // A null unit is ignored.
    if (!spu) return;
    const int64_t t = spu->Time;
    // Insert is the only method here that adds units, so items_ stays sorted and the binary search
    // of lower_bound holds.
    auto pos = std::lower_bound(items_.begin(), items_.end(), t,
                                [](const std::unique_ptr<TSPUH>& item, int64_t time) { return item->Time < time; });
    items_.insert(pos, std::move(spu));
}

bool TSubFifo::FirstIsDue(int64_t time) const { return !items_.empty() && items_.front()->Time <= time; }

std::unique_ptr<TSPUH> TSubFifo::TakeFirst() {
    if (items_.empty()) return nullptr;
    // The unit is moved out before erasing, so ownership passes to the caller.
    std::unique_ptr<TSPUH> first = std::move(items_.front());
    items_.erase(items_.begin());
    return first;
}

void TSubFifo::Clear() { items_.clear(); }

// ------------------------------------------------------------------ style

void TSubFifo::SetStandard(bool pal) {
    pal_ = pal;
    // The canvas is resized at once, so CanvasPixels shows the new height before the next render.
    canvas_->SetSize(CanvasWidth(), CanvasHeight());
}

int TSubFifo::CanvasWidth() const { return kCanvasWidth; }

int TSubFifo::CanvasHeight() const { return pal_ ? kPalCanvasHeight : kNtscCanvasHeight; }

void TSubFifo::SetPosition(double ratio) {
    if (!(ratio >= 0)) ratio = 0; // NaN too
    // Values above 1 are limited: 1.5 becomes 1.0 and -0.2 becomes 0.
    position_ = std::min(ratio, 1.0);
}

void TSubFifo::SetPalette(const TPalette& palette) {
    ownPalette_ = palette;
    // Clearing the pointer makes Palette() return the copy from now on.
    palette_ = nullptr;
}

void TSubFifo::SetPaletteColour(int index, uint32_t argb) {
    // Indices outside 0..15 are ignored without a message.
    if (index < 0 || index > 15) return;
    if (palette_) {
        // The external palette is copied first, so the other 15 colours are kept and the external
        // one is left unchanged.
        ownPalette_ = *palette_;
        palette_ = nullptr;
    }
    ownPalette_[size_t(index)] = argb;
}

uint16_t TSubFifo::ColourWord() const {
    // With the default indices 0, 1, 2 and 3 this gives 0x3210.
    return uint16_t((BackgroundIndex & 0xF) | (BoxIndex & 0xF) << 4 | (TextIndex & 0xF) << 8 |
                    (OutlineIndex & 0xF) << 12);
}

// The low nibble of ContrastByte is dropped: the default 127 (0x7F) gives 0xFF70.
uint16_t TSubFifo::ContrastWord() const { return uint16_t((ContrastByte & 0xF0) | 0xFF00); }

TPixelView TSubFifo::CanvasPixels() const { return canvas_->Pixels(); }

// ------------------------------------------------------------------ subtitles

int TSubFifo::LoadSubtitleFile(const std::string& fileName, int stream, const TSubtitleFont* font, int codePage) {
    std::string bytes;
    {
        // The whole file is read in 64 KiB chunks before any parsing.
        FILE* f = std::fopen(fileName.c_str(), "rb");
        if (!f) {
            log(EVT_ERROR, "Cannot open file %s", Args(fileName));
            return 0;
        }
        bool failed = false;
        char buf[65536];
        for (;;) {
            const size_t n = std::fread(buf, 1, sizeof buf, f);
            bytes.append(buf, n);
            // The size is checked after each append, so at most the limit plus one chunk is held
            // before the file is refused; the file is closed on this path too.
            if (long(bytes.size()) > kMaxSubtitleFileSize) {
                std::fclose(f);
                log(EVT_ERROR, "Subtitle file %s is too large to be a subtitle file", Args(fileName));
                return 0;
            }
            // A short read means end of file or an error, and ferror tells them apart; a file
            // whose size is an exact multiple of 64 KiB ends with a read of 0 bytes.
            if (n < sizeof buf) {
                failed = std::ferror(f) != 0;
                break;
            }
        }
        std::fclose(f);
        if (failed) {
            log(EVT_ERROR, "Cannot read file %s", Args(fileName));
            return 0;
        }
    }

    // When the requested code page cannot be converted, the reader gets the Windows-1252 fallback
    // instead.
    TCodePageConverter converter(codePage);
    std::unique_ptr<TCodePageConverter> fallback;
    if (!converter.Ok()) {
        log(EVT_WARNING, "Code page %d cannot be converted: %s is read as Windows-1252 (code page 1252)",
            Args(codePage, fileName));
        fallback = std::make_unique<TCodePageConverter>(1252);
    }
    // Each entry is drawn as soon as it is parsed, without a box and not forced, with its duration
    // taken as end minus start; the unit pointer returned is not needed here.
    TSrtReader reader(fallback ? *fallback : converter, [&](TSrtEntry& entry) {
        RenderStyledEntry(stream, ParseSrtMarkup(entry.Lines), font, false, false, entry.StartMs,
                          entry.EndMs - entry.StartMs);
    });
    // The system's code page is every channel's default: a file that is UTF-8
    // is read as such unless the user named a code page.
    reader.DetectUtf8 = fallback != nullptr || codePage == SystemAnsiCodePage();
    // The reader's messages go out through this FIFO's log, so they reach OnLogMessage with the
    // FIFO as sender.
    reader.OnLogMessage = [this](const void*, TSeverity severity, const std::string& format, const TLogArgs& args) {
        log(severity, format, args);
    };
    // The count of recognised entries is returned even when some of them produced no unit.
    const int entries = reader.Read(bytes, fileName);
    // The reader says so when the bytes chose (a byte order mark, UTF-8 or
    // UTF-16 text); otherwise the channel's code page did.
    const int used = reader.CodePageRead();
    // When a byte order mark or detected UTF-8/UTF-16 chose the code page, this message is not
    // logged. For example, a channel at 1251 whose file was read as 1251 logs it.
    if (used == (fallback ? fallback->CodePage() : converter.CodePage()))
        log(EVT_INFO, "Subtitle file %s is read in code page %d (%s)",
            Args(fileName, used, TCodePageConverter::IconvName(used)));
    return entries;
}

TSPUH* TSubFifo::RenderEntry(int stream, const std::vector<std::string>& lines, const TSubtitleFont* font, bool box,
                             bool forced, int64_t startMs, int64_t durationMs) {
    // Each non-empty string becomes one run of style 0; an empty string stays an empty line and
    // still takes a line step.
    std::vector<TSrtTextLine> plain(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty()) plain[i].push_back(TSrtTextRun{lines[i], 0});
    return RenderStyledEntry(stream, plain, font, box, forced, startMs, durationMs);
}

TSPUH* TSubFifo::RenderStyledEntry(int stream, const std::vector<TSrtTextLine>& lines, const TSubtitleFont* font,
                                   bool box, bool forced, int64_t startMs, int64_t durationMs) {
    // The canvas is resized and cleared before the empty check, so an empty call still leaves a
    // blank background in CanvasPixels.
    const int width = CanvasWidth(), height = CanvasHeight();
    canvas_->SetSize(width, height);
    const TPalette& palette = Palette();
    canvas_->Fill(palette[BackgroundIndex & 0xF]);
    if (lines.empty()) return nullptr;
    if (!TSubCanvas::CanDrawText()) {
        log(EVT_ERROR, "Subtitles cannot be drawn without a graphical application object");
        return nullptr;
    }

    // TextIndex is put back on every return, including by exception, because a font colour match
    // below changes it for this entry only.
    const uint8_t savedTextIndex = TextIndex;
    struct Restore {
        uint8_t& index;
        uint8_t value;
        ~Restore() { index = value; }
    } restore{TextIndex, savedTextIndex};

    if (font) {
        // Unlike TextIndex, a given font stays in font_ for later calls.
        font_ = *font;
        // The loop picks the lowest index whose RGB (alpha ignored) equals the font colour; with
        // no match TextIndex keeps its value.
        const uint32_t rgb = rgbOfFontColour(font->Colour);
        // A colour equal to the background's would make the whole canvas one
        // opaque block (the text code is looked up first): such a match is skipped.
        for (int i = 0; i < 16; ++i)
            if ((palette[size_t(i)] & 0xFFFFFF) == rgb && palette[size_t(i)] != palette[BackgroundIndex & 0xF]) {
                TextIndex = uint8_t(i);
                break;
            }
    }
    canvas_->SetFont(font_);
    // On a 16:9 title, text is drawn at 3/4 width.
    canvas_->SetHorizontalScale(wide_ ? 0.75 : 1.0);

    // Measure and wrap.
    std::vector<TStyledText> text;
    for (const TSrtTextLine& runs : lines) {
        TStyledText s;
        for (const TSrtTextRun& run : runs)
            s.Append(QString::fromUtf8(run.Text.data(), qsizetype(run.Text.size())), run.Style);
        // A line whose drawn width fits kWrapWidth is kept whole.
        if (canvas_->TextWidth(s) <= kWrapWidth) {
            text.push_back(std::move(s));
            continue;
        }
        const int len = int(s.Text.size());
        // The wrap column is 3/5 of the character count: a 50-character line breaks at its last
        // break character once 31 characters are counted. The pieces are not measured again in
        // pixels.
        const std::vector<std::pair<int, int>> pieces = wrapText(s.Text, len * 3 / 5);
        if (pieces.empty()) {
            // With no break character the line is cut in the middle: 9 characters give 4 plus "-"
            // and then 5. The cut moves one step forward when it would split a surrogate pair.
            int half = len / 2;
            if (half > 0 && half < len && s.Text[half].isLowSurrogate()) ++half;
            TStyledText first = s.Mid(0, half);
            // The added hyphen takes the style of the first half's last character.
            first.Append(QStringLiteral("-"), first.Styles.empty() ? 0 : first.Styles.back());
            text.push_back(std::move(first));
            text.push_back(s.Mid(half));
        } else {
            for (const auto& [start, length] : pieces) text.push_back(s.Mid(start, length));
        }
    }

    const int lineHeight = canvas_->TextHeight();
    const int64_t step = lineHeight + 4;
    const int64_t count = text.size();
    // The block ends at position × height: on PAL with ratio 0.9 that is 515. Two lines of height
    // 30 (a step of 34) start at 515 − 68 = 447, and top is held at 0 or above.
    const int64_t top = std::max<int64_t>(0, int64_t(std::nearbyint(height * position_)) - count * step);
    std::vector<int> widths;
    widths.reserve(size_t(count));
    int widest = 0;
    for (const TStyledText& s : text) {
        widths.push_back(canvas_->TextWidth(s));
        widest = std::max(widest, widths.back());
    }
    if (box) {
        const int64_t bottom = std::min<int64_t>(top + count * step, height);
        // The box is as wide as the widest line, centred, and its bottom is cut at the canvas
        // edge.
        canvas_->FillRect((width - widest) / 2, int(top), (width + widest) / 2, int(bottom), palette[BoxIndex & 0xF]);
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t y = top + i * step;
        if (y >= height) break; // nothing more can show
        // Each line is centred by its own width.
        canvas_->DrawOutlinedText(text[size_t(i)], (width - widths[size_t(i)]) / 2, int(y), palette[TextIndex & 0xF],
                                  palette[OutlineIndex & 0xF], OutlineWidth);
    }

    auto spu = std::make_unique<TSPUH>();
    // Milliseconds become 90 kHz ticks: 1500 ms gives 135000.
    spu->Time = startMs * 90;
    // Only the low 5 bits of the stream are kept, with 0x20 set: stream 3 gives 0x23.
    spu->SubstreamId = uint8_t((stream & 0x1F) | 0x20);
    // The duration is clamped to the int range before narrowing, so a large value cannot wrap
    // round.
    const int duration = int(std::clamp<int64_t>(durationMs, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()));
    try {
        // A KavoriError while encoding drops only this entry with a warning; other exceptions
        // propagate to the caller.
        spu->BuildSpu(canvas_->Pixels(), palette, ContrastWord(), ColourWord(), forced, 2, 0, duration);
    } catch (const KavoriError& e) {
        log(EVT_WARNING, "Subtitle at %d ms skipped: %s", Args(startMs, e.what()));
        return nullptr;
    }
    // The pointer is taken before the move; it stays valid while the FIFO holds the unit, until
    // TakeFirst or Clear.
    TSPUH* result = spu.get();
    Insert(std::move(spu));
    return result;
}

} // namespace kavori
