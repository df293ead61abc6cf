/*
 * Keeps the per-title bookkeeping that the multiplexer and the IFO writers share: chapters, VOBU
 * records, audio and subpicture declarations, palette and time map. Chapters go through
 * PrepareChapters before multiplexing, which numbers them. AssignChapter then marks the chapter of
 * each closed VOBU as reached and points it at its first VOBU. AddVobuRecord swaps that pointer
 * for an index into the record list once the VOBU is written. Only the unbroken run of reached
 * chapters from the first one counts. The attribute and control getters pack the declared streams
 * into byte and bit layouts for the IFO writers.
 */
#include "dvd/mux/VobuCollection.h"

#include <algorithm>
#include <cmath>

#include "dvd/mux/GopBuffer.h"
#include "dvd/subpicture/SubFifo.h"

namespace kavori {

// Every codec without its own case falls to the MPEG audio code, including MPEG audio, MPEG-2
// video and mc_other.
TDvdAudioCoding AudioCodingOf(TMuxCodec codec) {
    switch (codec) {
    case mc_lpcm: return dac_lpcm;
    case mc_ac3: return dac_ac3;
    case mc_dts: return dac_dts;
    default: return dac_mpeg;
    }
}

// --- TChapterList -------------------------------------------------------

TChapter& TChapterList::Add(double time) {
    // Each chapter is held by unique_ptr, so the reference returned here stays valid when the list
    // grows or is sorted.
    items_.push_back(std::make_unique<TChapter>());
    items_.back()->Time = time;
    return *items_.back();
}

void TChapterList::SortByTime() {
    // The sort is stable, so chapters with equal times keep the order they were added in, and that
    // order decides their later numbering.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::unique_ptr<TChapter>& a, const std::unique_ptr<TChapter>& b) {
                         return a->Time < b->Time;
                     });
}

// --- TVobuCollection ----------------------------------------------------

TVobuCollection::TVobuCollection() {
    for (auto& d : subDisplay_) d.fill(true);
    // The FIFO is given the address of palette_, so it sees colours set later through
    // SetPaletteColour.
    subFifo_ = std::make_unique<TSubFifo>(&palette_);
}

TVobuCollection::~TVobuCollection() = default;

void TVobuCollection::Clear() {
    vobus_.clear();
    lastSector_ = 0;
    totalFrames_ = 0;
    audioCount_ = 0;
    audioLang_ = {};
    audioCoding_ = {};
    audioChannels_ = {};
    audioExt_ = {};
    bytesWritten_ = 0;
    frameRate_ = 25;
}

TChapter& TVobuCollection::AddChapter(double time) { return chapters_.Add(time); }

// Unlike AddChapter, this sets the numbers directly; a later PrepareChapters would overwrite them.
void TVobuCollection::AddChapterMark(uint16_t vobId) {
    TChapter& c = chapters_.Add(0);
    c.VobId = vobId;
    c.CellId = 1;
}

// Example of the numbering: sorted index 254 gives VOB id 1, cell 255; index 255 gives VOB id 2,
// cell 1; index 299 gives VOB id 2, cell 45.
void TVobuCollection::PrepareChapters() {
    if (chapters_.Empty()) chapters_.Add(0);
    chapters_.SortByTime();
    for (int i = 0; i < chapters_.Count(); ++i) {
        TChapter& c = chapters_[i];
        c.VobId = uint16_t(i / 255 + 1);
        c.CellId = uint8_t(i % 255 + 1);
        c.Reached = false;
    }
}

// Counts only the leading run: for chapters reached, reached, not reached, reached it returns 2,
// because the scan stops at the first unreached one.
int TVobuCollection::ReachedChapterCount() const {
    int n = 0;
    while (n < chapters_.Count() && chapters_[n].Reached) ++n;
    return n;
}

// Example: reached chapters with VOB ids 1, 1, 2 give 2. With none reached the result is 1, not 0.
int TVobuCollection::MaxVobId() const {
    const int n = ReachedChapterCount();
    int m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, int(chapters_[i].VobId));
    return n == 0 ? 1 : m;
}

void TVobuCollection::AssignChapter(TGopStorage& v) {
    // Chapter times are in days, so the VOBU start in 90 kHz ticks is divided by the ticks in one
    // day; 90000 ticks give 1/86400.
    const double t = double(v.StartTime) / kTicksPerDay;
    // Scans down from the last chapter for the latest one whose time is not after the VOBU start.
    // A VOBU before every chapter goes to VOB 1, cell 1 and touches no chapter.
    int ci = chapters_.Count() - 1;
    while (ci >= 0 && chapters_[ci].Time > t) --ci;
    if (ci < 0) {
        v.VobId = 1;
        v.CellId = 1;
        return;
    }
    // Marks closer together than one VOBU: the earliest of them not reached
    // yet takes this VOBU, so that no chapter is skipped (a skipped chapter
    // would end the list of cells and leave the rest of the title out).
    while (ci > 0 && !chapters_[ci - 1].Reached && chapters_[ci - 1].Time <= t) --ci;
    // Example: marks at 10.0 s and 10.2 s, neither reached. A VOBU starting at 10.5 s takes the
    // 10.0 s chapter; the next VOBU, at 11.0 s, finds that one reached and takes the 10.2 s one.
    TChapter& c = chapters_[ci];
    v.VobId = c.VobId;
    v.CellId = c.CellId;
    v.UopMask = c.UopMask;
    // The first VOBU of a chapter fixes its first sector and start frame and is flagged CellFirst.
    // FirstVobu points at the buffered VOBU until AddVobuRecord turns it into an index.
    if (!c.Reached) {
        c.Reached = true;
        c.FirstVobu = &v;
        c.FirstVobuIndex = -1;
        c.FirstSector = v.StartSector;
        c.StartFrame = v.ShownFramesBefore();
        v.CellFirst = true;
    }
    // Every VOBU of the chapter, the first included, moves its last sector forward, adds to its
    // frame count and carries the cell's start frame.
    v.CellStartFrame = c.StartFrame;
    c.LastVobuStartSector = v.StartSector;
    c.FrameCount += v.ShownFrames();
    c.LastSector = v.StartSector + uint32_t(v.SectorCount) - 1;
}

void TVobuCollection::AddVobuRecord(const TGopStorage& v) {
    // The match is by address, so the object passed here must be the same one that was given to
    // AssignChapter. Only reached leading chapters are searched.
    const int reached = ReachedChapterCount();
    for (int i = 0; i < reached; ++i) {
        TChapter& c = chapters_[i];
        if (c.FirstVobu == &v) {
            c.FirstVobuIndex = int(vobus_.size());
            c.FirstVobu = nullptr;
            break;
        }
    }
    TVobuData d;
    d.CellId = v.CellId;
    d.StartSector = v.StartSector;
    d.SectorCount = uint32_t(v.SectorCount);
    d.Pictures = uint32_t(v.PictureCount);
    d.VobId = v.VobId;
    d.StartTime = v.StartTime;
    d.EndTime = v.EndTime();
    vobus_.push_back(d);
    // lastSector_ and totalFrames_ are running maximums over all records, not the values of the
    // latest one.
    lastSector_ = std::max(lastSector_, v.StartSector + uint32_t(v.SectorCount) - 1);
    totalFrames_ = std::max(totalFrames_, v.ShownFramesBefore() + v.ShownFrames());
}

void TVobuCollection::AddAudioStream(TMuxCodec codec, int channels) {
    // Declarations past the eighth are dropped, so indexes stay 0..7 in the order of the calls.
    if (audioCount_ >= kMaxAudioStreams) return;
    audioCoding_[size_t(audioCount_)] = AudioCodingOf(codec);
    audioChannels_[size_t(audioCount_)] = uint8_t(channels);
    ++audioCount_;
}

namespace {
// Text shorter than two characters leaves the language unset (both bytes zero). Longer text keeps
// only its first two characters, with ASCII upper case folded, so "EN" and "eng" both store "en".
void storeLanguage(std::array<char, 2>& dest, const std::string& text) {
    if (text.size() < 2) {
        dest = {0, 0};
        return;
    }
    for (size_t i = 0; i < 2; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        dest[i] = c;
    }
}

std::string languageText(const std::array<char, 2>& l) {
    if (l[0] == 0 && l[1] == 0) return {};
    return std::string(l.data(), 2);
}

bool languageSet(const std::array<char, 2>& l) { return l[0] != 0 || l[1] != 0; }
} // namespace

// The index is checked against the eight slots, not against AudioCount, so a language can be set
// before its stream is declared.
void TVobuCollection::SetAudioLanguage(int i, const std::string& text) {
    if (i >= 0 && i < kMaxAudioStreams) storeLanguage(audioLang_[size_t(i)], text);
}

std::string TVobuCollection::AudioLanguage(int i) const {
    return i >= 0 && i < kMaxAudioStreams ? languageText(audioLang_[size_t(i)]) : std::string();
}

TDvdAudioCoding TVobuCollection::AudioCoding(int i) const {
    return i >= 0 && i < kMaxAudioStreams ? audioCoding_[size_t(i)] : dac_ac3;
}

int TVobuCollection::AudioChannels(int i) const {
    return i >= 0 && i < kMaxAudioStreams ? audioChannels_[size_t(i)] : 0;
}

uint8_t TVobuCollection::AudioCodeExtension(int i) const {
    return i >= 0 && i < kMaxAudioStreams ? audioExt_[size_t(i)] : 0;
}

void TVobuCollection::SetAudioDelay(int i, int64_t ticks) {
    if (i >= 0 && i < kMaxAudioStreams) audioDelay_[size_t(i)] = ticks;
}

int64_t TVobuCollection::AudioDelay(int i) const {
    return i >= 0 && i < kMaxAudioStreams ? audioDelay_[size_t(i)] : 0;
}

// Only declared streams (index below AudioCount) get bytes; any other index returns all zeros.
// Example: DTS with a language gives byte 0 = 6<<5 | 4 = 0xC4, and 2 channels give byte 1 = 1.
std::array<uint8_t, 8> TVobuCollection::AudioAttributes(int i) const {
    std::array<uint8_t, 8> a{};
    if (i < 0 || i >= audioCount_) return a;
    const auto& lang = audioLang_[size_t(i)];
    const bool hasLang = languageSet(lang);
    a[0] = uint8_t(audioCoding_[size_t(i)] << 5 | (hasLang ? 4 : 0));
    a[1] = uint8_t(std::max(0, audioChannels_[size_t(i)] - 1) & 7); // 16-bit, 48 kHz
    a[2] = uint8_t(lang[0]);
    a[3] = uint8_t(lang[1]);
    a[5] = audioExt_[size_t(i)];
    return a;
}

uint16_t TVobuCollection::AudioControl(int i) const {
    if (i < 0 || i >= audioCount_) return 0;
    // Example: stream 2 gives 0x8000 | 2<<8 = 0x8200, that is bit 15 set and the stream number in
    // bits 8..10.
    return uint16_t(0x8000 | (i & 7) << 8);
}

void TVobuCollection::SetSubpictureCount(int n) { subCount_ = std::clamp(n, 0, kMaxSubpictureStreams); }

void TVobuCollection::SetSubpictureLanguage(int i, const std::string& text) {
    if (i >= 0 && i < kMaxSubpictureStreams) storeLanguage(subLang_[size_t(i)], text);
}

std::string TVobuCollection::SubpictureLanguage(int i) const {
    return i >= 0 && i < kMaxSubpictureStreams ? languageText(subLang_[size_t(i)]) : std::string();
}

uint8_t TVobuCollection::SubpictureCodeExtension(int i) const {
    return i >= 0 && i < kMaxSubpictureStreams ? subExt_[size_t(i)] : 0;
}

void TVobuCollection::SetSubpictureDisplay(int i, bool normal, bool wide, bool letterbox, bool panScan) {
    if (i >= 0 && i < kMaxSubpictureStreams) subDisplay_[size_t(i)] = {normal, wide, letterbox, panScan};
}

// Byte 0 is 1 only when a language is set. An index at or past SubpictureCount returns six zero
// bytes.
std::array<uint8_t, 6> TVobuCollection::SubpictureAttributes(int i) const {
    std::array<uint8_t, 6> a{};
    if (i < 0 || i >= subCount_) return a;
    const auto& lang = subLang_[size_t(i)];
    a[0] = languageSet(lang) ? 1 : 0;
    a[2] = uint8_t(lang[0]);
    a[3] = uint8_t(lang[1]);
    a[5] = subExt_[size_t(i)];
    return a;
}

// The stream number goes into each byte whose display flag is on, and bit 31 is always set.
// Example: stream 3 shown in 4:3 and wide only gives 0x83030000.
uint32_t TVobuCollection::SubpictureControl(int i) const {
    if (i < 0 || i >= subCount_) return 0;
    const auto& d = subDisplay_[size_t(i)];
    const uint32_t s = uint32_t(i);
    uint32_t v = 0x80000000u;
    if (d[0]) v |= s << 24;
    if (d[1]) v |= s << 16;
    if (d[2]) v |= s << 8;
    if (d[3]) v |= s;
    return v;
}

void TVobuCollection::SetPaletteColour(int i, uint32_t argb) {
    if (i >= 0 && i < kPaletteSize) palette_[size_t(i)] = argb;
}

// Example: a title ending at 900000 ticks (10 s) with 4 s units gives 10000/4000 = 2.5, rounded to
// 2 entries. A title of 1.9 s gives 0.475, rounded to 0, and no map.
std::optional<TTimeMapInfo> TVobuCollection::BuildTimeMap(int unitSeconds) const {
    if (vobus_.empty() || unitSeconds <= 0) return std::nullopt;
    const double durationMs = double(vobus_.back().EndTime) / 90.0;
    const int64_t count = int64_t(std::nearbyint(durationMs / (unitSeconds * 1000.0))); // ties to even
    if (count <= 0) return std::nullopt;
    TTimeMapInfo map;
    map.TimeUnit = uint8_t(unitSeconds);
    map.FrameRate = frameRate_;
    map.Entries.assign(size_t(count), 0);
    // i starts at 1 so that i - 1 is always a valid record. Each entry takes the last VOBU
    // starting before j units, for example before 360000 ticks for j = 1 with 4 s units.
    size_t i = 1;
    uint8_t cell = 1;
    for (int64_t j = 1; j <= count; ++j) {
        const int64_t target = int64_t(std::nearbyint(double(j) * unitSeconds * 90000.0));
        while (i < vobus_.size() && vobus_[i].StartTime < target) ++i;
        // When the records run out before a target, the loop stops and the remaining entries stay
        // 0.
        if (i >= vobus_.size()) break;
        uint32_t e = vobus_[i - 1].StartSector;
        // Compares the cell of the VOBU at or after the target with the cell seen at the previous
        // entry, starting from cell 1; bit 31 marks a change.
        if (vobus_[i].CellId != cell) {
            e |= 0x80000000u;
            cell = vobus_[i].CellId;
        }
        map.Entries[size_t(j - 1)] = e;
    }
    return map;
}

} // namespace kavori

