/*
 * Holds the project's list of video segments and applies every edit to it. Added or dropped files
 * are probed first. Pictures become the host's background; audio/video files are opened and
 * refused when they have no video or a stream names an unsupported codec. Accepted inputs wait in
 * probeQueue_ until AppendSegment turns the front one into a segment with chapters, stream
 * languages and a subtitle file of the same name. Editing methods refuse while Converting and tell
 * every observer each change in index terms, with "about to" calls before removals. The host
 * receives busy state, status texts and the summary.
 */
#include "app/Project.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/KavoriSettings.h"
#include "app/LanguageTable.h"
#include "app/SegmentTexts.h"
#include "dvd/subpicture/SystemCodePage.h"
#include "engine/AvInputfile.h"
#include "engine/FFmpegWrappers.h"
#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/TextUtils.h"

namespace kavori {

namespace {

std::string UpperExtension(std::string s) {
    // Each character goes through unsigned char, since std::toupper on a negative char is
    // undefined.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Sets the host busy for the guard's lifetime and clears it when the scope ends, including when an
// exception leaves it.
class BusyGuard {
public:
    explicit BusyGuard(TProjectHost* host) : host_(host) {
        if (host_) host_->SetBusy(true);
    }
    ~BusyGuard() {
        if (host_) host_->SetBusy(false);
    }

private:
    TProjectHost* host_;
};

// The most chapters AutoChapters creates for one segment.
constexpr int MaxChapters = 255;
constexpr double SecondsPerDay = 86400.0;
// Bytes per second of output the status bar's size estimate assumes.
constexpr uint64_t EstimatedBytesPerSecond = 384000;

} // namespace

TProject::TProject(const TKavoriSettings& settings, TProjectHost* host) : settings_(settings), host_(host) {}

TProject::~TProject() = default;

TSegmentData& TProject::Segment(int index) {
    // An out-of-range index throws KavoriError, naming the index, instead of reading outside the
    // list.
    if (index < 0 || index >= Count()) throw KavoriError("List index out of bounds (" + std::to_string(index) + ")");
    return *segments_[size_t(index)];
}

// Shares the bounds check with the non-const overload; that overload only looks the segment up.
const TSegmentData& TProject::Segment(int index) const { return const_cast<TProject*>(this)->Segment(index); }

std::string TProject::Tr(const std::string& text) const { return host_ ? host_->Translate(text) : text; }

void TProject::Log(TSeverity severity, const std::string& format, const TLogArgs& args, bool toStatus) {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
    // The status bar receives the message already formatted with its arguments.
    if (toStatus && host_) host_->ShowStatus(FormatOrRaw(format, args));
}

bool TProject::Editable(int segment) const { return !Converting && segment >= 0 && segment < Count(); }

// The built-in list plus every format Qt can read, each upper-cased with a leading dot, then
// sorted and deduplicated. ProbeFile can therefore binary_search it, and "jpg" from both sources
// becomes a single ".JPG".
std::vector<std::string> TProject::PictureExtensions() {
    static const char* const kKnown[] = {"bmp", "ico", "wmf", "emf", "jfif", "jpg",  "jpe", "jpeg", "rle", "dib",
                                         "win", "vst", "vda", "tga", "icb",  "tiff", "tif", "fax",  "eps", "pcx",
                                         "pcc", "scr", "rpf", "rla", "sgi",  "rgba", "rgb", "bw",   "psd", "pdd",
                                         "ppm", "pgm", "pbm", "cel", "pic",  "pcd",  "gif", "cut",  "psp", "png"};
    std::vector<std::string> list;
    for (const char* ext : kKnown) list.push_back("." + UpperExtension(ext));
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        list.push_back("." + UpperExtension(format.toStdString()));
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

TProbedFile::TProbedFile() = default;
TProbedFile::TProbedFile(TProbedFile&&) noexcept = default;
TProbedFile& TProbedFile::operator=(TProbedFile&&) noexcept = default;
TProbedFile::~TProbedFile() = default;

void TProject::AddObserver(TProjectObserver* observer) {
    // Null observers and duplicate registrations are both ignored.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TProject::RemoveObserver(TProjectObserver* observer) { std::erase(observers_, observer); }

template <typename F> void TProject::Notify(F&& call) {
    // Iterates over a copy, so an observer that adds or removes observers during the call does not
    // invalidate the loop.
    for (TProjectObserver* observer : std::vector<TProjectObserver*>(observers_)) call(*observer);
}

TProbedFile TProject::ProbeFile(const std::string& file, const std::vector<std::string>& unsupportedCodecs,
                                const TLogMessageEvent& log) {
    TProbedFile probed;
    probed.File = file;
    // Every refusal of an audio/video file goes through here: warning severity, no input kept, and
    // the result is moved out. An unreadable picture sets error severity itself.
    auto reject = [&](const std::string& format, const TLogArgs& args) {
        probed.RejectSeverity = EVT_WARNING;
        probed.RejectFormat = format;
        probed.RejectArgs = args;
        probed.Input.reset();
        return std::move(probed);
    };
    static const std::vector<std::string> pictures = PictureExtensions();
    std::string ext = UpperExtension(ExtractFileExt(file));
    // The file's upper-cased extension is looked up in the sorted extension list. A file without
    // an extension goes on to the audio/video probe.
    if (!ext.empty() && std::binary_search(pictures.begin(), pictures.end(), ext)) {
        probed.IsPicture = true;
        QImage picture(QString::fromStdString(file));
        if (picture.isNull()) {
            probed.RejectSeverity = EVT_ERROR;
            probed.RejectFormat = "Cannot open file %s";
            probed.RejectArgs = Args(file);
            return probed;
        }
        // Pictures are kept as 24-bit RGB, whatever format they were stored in.
        if (picture.format() != QImage::Format_RGB888) picture = picture.convertToFormat(QImage::Format_RGB888);
        probed.Picture = std::make_unique<QImage>(std::move(picture));
        return probed;
    }

    // The probe's warnings go to the log at once; its other messages only
    // when the file is refused (they tell why), since the conversion
    // reports the accepted file's streams itself.
    struct TMessage {
        TSeverity Severity;
        std::string Format;
        TLogArgs Args;
    };
    std::vector<TMessage> held;
    auto input = std::make_unique<TAvInputfile>();
    // This handler captures the local `held` and `log` by reference, which is why it is removed
    // before the input leaves this call.
    input->OnLogMessage = [&](const void* sender, TSeverity severity, const std::string& format, const TLogArgs& args) {
        if (severity >= EVT_WARNING && log) log(sender, severity, format, args);
        else held.push_back({severity, format, args});
    };
    bool opened = false;
    std::string exceptionText;
    try {
        opened = input->Open(file);
    } catch (const std::exception& e) {
        opened = false;
        exceptionText = e.what();
    }
    if (!opened) {
        // The probe said what failed; the media library's code says why.
        if (log) {
            // Messages held back during the probe are replayed first. Then comes either the
            // exception text or the media library's text for the last negative result code.
            for (const TMessage& m : held) log(nullptr, m.Severity, m.Format, m.Args);
            if (!exceptionText.empty())
                log(nullptr, EVT_ERROR, "Exception %s - %s", Args("std::exception", exceptionText));
            else if (input->LastResult() < 0)
                log(nullptr, EVT_ERROR, "%s: %s", Args(ExtractFileName(file), ff::ErrorText(input->LastResult())));
        }
        return reject("File \"%s\" is unsupported or not A/V file", Args(file));
    }
    // Files without a video stream are refused.
    if (input->VideoCount() == 0) return reject("File \"%s\" not added (doesn't contain a video stream)", Args(file));
    for (int i = 0; i < input->StreamCount(); ++i) {
        std::string description = input->StreamDescription(i);
        for (const std::string& codec : unsupportedCodecs) {
            // A codec counts as unsupported when its name appears anywhere in a stream's
            // description; empty names are skipped.
            if (!codec.empty() && description.find(codec) != std::string::npos)
                return reject("File \"%s\" not added (no support for Stream \"%s\")",
                              Args(ExtractFileName(file), description));
        }
    }
    // Later messages of this input belong to the conversion, not the probe.
    input->OnLogMessage = nullptr;
    probed.Input = std::move(input);
    return probed;
}

bool TProject::ApplyProbed(TProbedFile probed) {
    if (!probed.Accepted()) {
        // A refused file is logged with its own severity and also shown in the status bar.
        Log(probed.RejectSeverity, probed.RejectFormat, probed.RejectArgs, true);
        return false;
    }
    if (probed.IsPicture) {
        if (host_ && probed.Picture) host_->SetBackgroundPicture(*probed.Picture);
        return true;
    }
    if (!probed.Input) return false;
    // The input is queued and InitSegment consumes it. ProcessEvents then lets the host handle
    // events before the next file.
    PushProbed(std::move(probed.Input));
    AppendSegment();
    if (host_) host_->ProcessEvents();
    return true;
}

bool TProject::EndBatch(bool failed) {
    // One warning for the whole batch, however many files failed.
    if (failed && host_)
        host_->ShowBatchWarning(Tr("At least one file can't be converted.") + "\n" + Tr("See the log for more details."));
    PendingFiles.clear();
    UpdateSummary();
    // Automatic conversion fires at most once, after the batch it was set for.
    if (AutoConvert) {
        AutoConvert = false;
        if (host_) host_->StartConversion();
    }
    return !failed;
}

bool TProject::AddPendingFiles() {
    if (Converting) {
        // During a conversion the pending files are discarded, not kept for later.
        PendingFiles.clear();
        return false;
    }
    BusyGuard busy(host_);
    bool failed = false;
    // Iterates over a copy, because the host processes events between files and PendingFiles must
    // not change under the loop.
    const std::vector<std::string> files = PendingFiles;
    for (const std::string& file : files)
        if (!ApplyProbed(ProbeFile(file, UnsupportedCodecs, OnLogMessage))) failed = true;
    return EndBatch(failed);
}

void TProject::PushProbed(std::unique_ptr<TAvInputfile> input) { probeQueue_.push_back(std::move(input)); }

int TProject::AppendSegment() {
    auto seg = std::make_unique<TSegmentData>();
    // Returns -1, adding nothing, when no probed input is waiting.
    if (!InitSegment(*seg)) return -1;
    segments_.push_back(std::move(seg));
    int index = Count() - 1;
    Notify([&](TProjectObserver& o) { o.SegmentsInserted(index, 1); });
    if (host_) host_->SegmentAppended(index);
    return index;
}

bool TProject::InitSegment(TSegmentData& seg) {
    if (probeQueue_.empty()) return false;
    BusyGuard busy(host_);
    std::unique_ptr<TAvInputfile> input = std::move(probeQueue_.front());
    probeQueue_.pop_front();

    seg.File = input->FileName();
    seg.FileType = input->FormatName();
    seg.Duration = input->Duration();
    seg.SourceBytes = input->FileSize();
    // The new segment takes the audio format currently set in the settings.
    seg.AudioFormat = uint8_t(settings_.Aud_format);

    seg.Chapters.Clear();
    for (double position : AutoChapters(seg.Duration, settings_)) seg.Chapters.Push(position);
    seg.ChaptersAutomatic = true;

    // Display aspect: sample aspect x width / height, or width / height.
    if (input->Height() > 0) {
        // Example: 720 × 576 with sample aspect 16:15 gives 1.25 × 16 / 15 ≈ 1.333. Without a
        // height, the input's own display aspect is used.
        double aspect = double(input->Width()) / input->Height();
        if (input->SampleAspectNum() != 0 && input->SampleAspectDen() != 0)
            aspect *= double(input->SampleAspectNum()) / input->SampleAspectDen();
        seg.AspectRatio = float(aspect);
    } else {
        seg.AspectRatio = float(input->DisplayAspect());
    }

    seg.Streams.clear();
    seg.Languages.clear();
    const auto& infos = input->Streams();
    for (int i = 0; i < input->StreamCount(); ++i) {
        TStreamEntry entry;
        entry.Description = input->StreamDescription(i);
        // Channels of 0 mark a stream as not a sound stream, and the video stream is forced to 0.
        // Languages gets one entry per stream, so its index matches Streams.
        entry.Channels = size_t(i) < infos.size() ? infos[size_t(i)].Channels : 0;
        if (i == input->VideoStreamIndex()) entry.Channels = 0;
        seg.Streams.push_back(entry);
        // A sound stream keeps the language its container names, when the table has it.
        const int tagged = entry.Channels != 0 ? LanguageRowByTag(infos[size_t(i)].Language) : 0;
        // Streams with no tag the language table knows, and all non-sound streams, take the
        // default audio language.
        seg.Languages.push_back(tagged != 0 ? LanguageCode(tagged) : settings_.Aud_default_language);
    }

    // A subtitle file of the same name beside the video.
    std::string srt = ChangeFileExt(seg.File, ".srt");
    // The comparison with the video's own name keeps a video that is itself named ".srt" from
    // being added as its own subtitle.
    if (srt != seg.File && FileExists(srt) && SubtitleFileUsable(srt)) seg.Subtitles.Add(NewStt(srt));
    return true;
}

// Adds a ready segment; observers are notified but, unlike AppendSegment, the host's
// SegmentAppended is not called.
int TProject::AddSegmentRecord(std::unique_ptr<TSegmentData> seg) {
    if (!seg) return -1;
    segments_.push_back(std::move(seg));
    int index = Count() - 1;
    Notify([&](TProjectObserver& o) { o.SegmentsInserted(index, 1); });
    return index;
}

std::vector<double> TProject::AutoChapters(double duration, const TKavoriSettings& settings) {
    // Chapters every Chap_Duration, the last one possibly after the end.
    const double interval = settings.Chap_Duration;
    int count = 1;
    const bool small = settings.Chap_dont_insert_in_small_segments &&
                       duration < double(settings.Chap_minimum_segment_duration);
    if (settings.Chap_AutoInsertChapter && interval > 0 && !small) {
        // Example: a duration of 10 with an interval of 4 gives 2.5, rounded to 2, so positions 0,
        // 4 and 8. A duration of 14 gives 3.5, rounded to 4, so positions 0 to 16, the last one
        // after the end. From 254 steps on, the count is capped at 255.
        double steps = std::nearbyint(duration / interval);  // halves to even
        if (!std::isfinite(steps)) steps = 0;
        count = steps >= MaxChapters - 1 ? MaxChapters : int(steps) + 1;
        // When automatic chapters are off, the interval is not positive or the segment is too
        // short, a single chapter is placed at 0.
        if (count < 1) count = 1;
    }
    std::vector<double> positions;
    for (int i = 0; i < count; ++i) positions.push_back(i * interval);
    return positions;
}

bool TProject::Clear() {
    if (Converting) return false;
    // The project's file name is cleared even when there are no segments to remove.
    FileName.clear();
    const int count = Count();
    if (count == 0) return true;
    Notify([&](TProjectObserver& o) { o.SegmentsAboutToBeRemoved(0, count); });
    segments_.clear();
    Notify([&](TProjectObserver& o) { o.SegmentsRemoved(0, count); });
    UpdateSummary();
    return true;
}

bool TProject::RemoveSegments(const std::set<int>& selection) {
    if (Converting) return false;
    bool removed = false;
    // Going from the highest index down keeps the lower indices valid while segments are erased.
    // Out-of-range indices are skipped, and the summary is refreshed even when nothing was
    // removed.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        if (*it < 0 || *it >= Count()) continue;
        int index = *it;
        Notify([&](TProjectObserver& o) { o.SegmentsAboutToBeRemoved(index, 1); });
        segments_.erase(segments_.begin() + index);
        Notify([&](TProjectObserver& o) { o.SegmentsRemoved(index, 1); });
        removed = true;
    }
    UpdateSummary();
    return removed;
}

int TProject::MoveBlock(const std::set<int>& selection, int target, bool after) {
    // The target must be an existing segment that is not itself selected.
    if (Converting || target < 0 || target >= Count() || selection.count(target)) return -1;
    std::vector<std::unique_ptr<TSegmentData>> block, rest;
    TSegmentData* targetSeg = segments_[size_t(target)].get();
    std::vector<TSegmentData*> before;
    for (const auto& seg : segments_) before.push_back(seg.get());
    // Selected segments go to `block` in their order, the others to `rest`. Indices outside the
    // list are never visited, so they are ignored.
    for (int i = 0; i < Count(); ++i) {
        if (selection.count(i)) block.push_back(std::move(segments_[size_t(i)]));
        else rest.push_back(std::move(segments_[size_t(i)]));
    }
    if (block.empty()) {  // nothing valid selected: put everything back
        segments_ = std::move(rest);
        return -1;
    }
    auto pos = std::find_if(rest.begin(), rest.end(), [&](const auto& s) { return s.get() == targetSeg; });
    if (after) ++pos;
    rest.insert(pos, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    segments_ = std::move(rest);
    std::vector<int> newOrder;
    // newOrder[i] is the old index of the segment now at i. Example: four segments, selection {2,
    // 3}, target 0 and after false give the order 2, 3, 0, 1. Observers are told only when some
    // index changed, and the call returns 2, the target's new place.
    for (const auto& seg : segments_)
        newOrder.push_back(int(std::find(before.begin(), before.end(), seg.get()) - before.begin()));
    bool moved = false;
    for (size_t i = 0; i < newOrder.size(); ++i) moved = moved || newOrder[i] != int(i);
    if (moved) Notify([&](TProjectObserver& o) { o.SegmentsReordered(newOrder); });
    for (int i = 0; i < Count(); ++i)
        if (segments_[size_t(i)].get() == targetSeg) return i;
    return -1;
}

int TProject::MoveUp(const std::set<int>& selection) {
    // The block goes just above its first valid selected index. Returns -1 when nothing valid is
    // selected or that index is already at the top.
    auto first = std::find_if(selection.begin(), selection.end(), [&](int i) { return i >= 0 && i < Count(); });
    if (first == selection.end() || *first == 0) return -1;
    return MoveBlock(selection, *first - 1, false);
}

int TProject::MoveDown(const std::set<int>& selection) {
    // The block goes just below its last valid selected index. Returns -1 when nothing valid is
    // selected or that index is already at the bottom.
    auto last = std::find_if(selection.rbegin(), selection.rend(), [&](int i) { return i >= 0 && i < Count(); });
    if (last == selection.rend() || *last + 1 >= Count()) return -1;
    return MoveBlock(selection, *last + 1, true);
}

int TProject::MoveTo(const std::set<int>& selection, int target, bool after) {
    return MoveBlock(selection, target, after);
}

TStt TProject::NewStt(const std::string& file) const {
    TStt stt;
    stt.File = file;
    stt.Language = settings_.Stt_default_language;
    stt.FontName = settings_.Stt_font_name;
    stt.FontSize = settings_.Stt_font_size;
    stt.Style = settings_.Stt_font_style;
    // New subtitles start white, in the system's ANSI code page, with the font and language from
    // the settings.
    stt.Colour = 0xFFFFFF;
    stt.CodePage = SystemAnsiCodePage();
    return stt;
}

bool TProject::SubtitleFileUsable(const std::string& file) {
    // A FIFO or a device named like a subtitle file would hold the
    // conversion that reads it: only ordinary files are subtitles.
    const std::string kind = NonFileKind(file);
    // An empty kind means an ordinary file. Otherwise the warning is logged but not shown in the
    // status bar.
    if (kind.empty()) return true;
    Log(EVT_WARNING, "The subtitle file \"%s\" is %s, not an ordinary file; it is left out",
        Args(MessageValue(file), kind), false);
    return false;
}

bool TProject::AddSubtitleFiles(int segment, const std::vector<std::string>& files) {
    if (!Editable(segment)) return false;
    for (const std::string& file : files) {
        if (!SubtitleFileUsable(file)) continue;
        TSttList& channels = Segment(segment).Subtitles;
        channels.Add(NewStt(file));
        int index = channels.Count() - 1;
        Notify([&](TProjectObserver& o) { o.EntriesInserted(segment, TSegmentGroup::Subtitles, index, 1); });
    }
    // Returns true whenever files were given, even when all of them were left out.
    return !files.empty();
}

bool TProject::DropFiles(int segment, const std::vector<std::string>& files) {
    if (Converting) return false;
    const bool onSegment = segment >= 0 && segment < Count();
    for (const std::string& file : files) {
        // A file matching the subtitle filter and dropped on an existing segment becomes a
        // subtitle of that segment. A file already in its list is only warned about. Every other
        // file is queued and probed.
        if (onSegment && SubtitleFilter.Matches(file)) {
            TSttList& channels = Segment(segment).Subtitles;
            if (!SubtitleFileUsable(file)) continue;
            if (channels.Contains(file))
                Log(EVT_WARNING, "Subtitle File \"%s\" ignored, it is already included in this video segments.",
                    Args(ExtractFileName(file)), false);
            else {
                channels.Add(NewStt(file));
                int index = channels.Count() - 1;
                Notify([&](TProjectObserver& o) { o.EntriesInserted(segment, TSegmentGroup::Subtitles, index, 1); });
            }
            continue;
        }
        PendingFiles.push_back(file);
    }
    // Returns true when nothing was queued for probing.
    if (PendingFiles.empty()) return true;
    return AddPendingFiles();
}

bool TProject::RemoveSubtitle(int segment, int index) {
    if (!Editable(segment)) return false;
    TSttList& channels = Segment(segment).Subtitles;
    if (index < 0 || index >= channels.Count()) return false;
    Notify([&](TProjectObserver& o) { o.EntriesAboutToBeRemoved(segment, TSegmentGroup::Subtitles, index, 1); });
    channels.Delete(index);
    Notify([&](TProjectObserver& o) { o.EntriesRemoved(segment, TSegmentGroup::Subtitles, index, 1); });
    return true;
}

bool TProject::ChangeSubtitle(int segment, int index, const std::string& language, const std::string& fontName,
                              const std::string& fontSizeText, uint8_t style, int32_t colour, int32_t codePage) {
    if (!Editable(segment)) return false;
    TSttList& channels = Segment(segment).Subtitles;
    if (index < 0 || index >= channels.Count()) return false;
    int32_t size = 16;
    {
        std::string t = fontSizeText;
        t.erase(0, t.find_first_not_of(" \t"));
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
        char* end = nullptr;
        long v = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
        // The font size must be a whole decimal number after trimming spaces and tabs; anything
        // else keeps 16. Example: " 24 " gives 24, while "24pt" gives 16.
        if (!t.empty() && end == t.c_str() + t.size() && v >= INT32_MIN && v <= INT32_MAX) size = int32_t(v);
    }
    // Within the sizes every door takes, so that the project saved loads again.
    if (const TSettingLimit* limit = SettingLimitOf("Stt_font_size"))
        size = int32_t(std::clamp<int64_t>(size, limit->Low, limit->High));
    TStt& stt = channels.Items(index);
    stt.Language = language;
    // An empty font name keeps the current font.
    if (!fontName.empty()) stt.FontName = fontName;
    stt.FontSize = size;
    stt.Style = style;
    stt.Colour = colour;
    stt.CodePage = codePage;
    Notify([&](TProjectObserver& o) { o.EntryChanged(segment, TSegmentGroup::Subtitles, index); });
    return true;
}

int TProject::ChapterInsertIndex(const TChaptersList& chapters, double position) const {
    int index = chapters.Count();
    // Behind the last position not above it (a sorted list stays sorted).
    while (index > 0 && chapters.Items(index - 1) > position) --index;
    return index;
}

double TProject::ProposedChapterPosition(int segment) const {
    const TChaptersList& chapters = Segment(segment).Chapters;
    double interval = settings_.Chap_Duration;
    // The next suggestion is one interval after the last chapter, or one interval when there is
    // none.
    return chapters.Count() ? chapters.Items(chapters.Count() - 1) + interval : interval;
}

bool TProject::AddChapter(int segment, double position) {
    if (!Editable(segment)) return false;
    TChaptersList& chapters = Segment(segment).Chapters;
    // A position that is already in the list is refused.
    if (chapters.IndexOf(position) >= 0) return false;
    // Where a stable sort of the list would put it: after every position
    // not above it.
    int index = ChapterInsertIndex(chapters, position);
    chapters.Insert(index, position);
    Segment(segment).ChaptersAutomatic = false;
    Notify([&](TProjectObserver& o) { o.EntriesInserted(segment, TSegmentGroup::Chapters, index, 1); });
    return true;
}

bool TProject::ChangeChapter(int segment, int index, double position) {
    if (!Editable(segment)) return false;
    TChaptersList& chapters = Segment(segment).Chapters;
    // The first chapter, index 0, cannot be changed. Only the fractional part of `position` is
    // stored: 1.25 becomes 0.25.
    if (index <= 0 || index >= chapters.Count()) return false;
    const double value = position - std::trunc(position);
    Segment(segment).ChaptersAutomatic = false;
    std::vector<double> sorted = chapters.Values();
    sorted[size_t(index)] = value;
    std::stable_sort(sorted.begin(), sorted.end());
    // Where the changed chapter lands among equal positions: a stable sort
    // keeps it after the equal ones before it and before those after it.
    int target = 0;
    {
        std::vector<std::pair<double, int>> keyed;
        for (int i = 0; i < chapters.Count(); ++i) keyed.emplace_back(i == index ? value : chapters.Items(i), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            if (keyed[i].second == index) target = int(i);
    }
    // `expected` is the list with only the changed chapter moved. Example: [0, 0.1, 0.2, 0.3] with
    // index 1 changed to 0.25 gives target 2, and both lists are [0, 0.2, 0.25, 0.3]. That case
    // becomes a delete at 1 and an insert at 2.
    std::vector<double> expected = chapters.Values();
    expected.erase(expected.begin() + index);
    expected.insert(expected.begin() + target, value);
    if (expected != sorted) {
        // The list was out of order before: shown again as a whole.
        int count = chapters.Count();
        // The whole list is reported removed and then inserted again, with no "about to" call
        // before the removal.
        chapters.Clear();
        Notify([&](TProjectObserver& o) { o.EntriesRemoved(segment, TSegmentGroup::Chapters, 0, count); });
        for (double v : sorted) chapters.Push(v);
        Notify([&](TProjectObserver& o) { o.EntriesInserted(segment, TSegmentGroup::Chapters, 0, count); });
        return true;
    }
    if (target == index) {
        // The chapter keeps its place, so it becomes a single changed entry.
        chapters.Replace(index, value);
        Notify([&](TProjectObserver& o) { o.EntryChanged(segment, TSegmentGroup::Chapters, index); });
        return true;
    }
    chapters.Delete(index);
    Notify([&](TProjectObserver& o) { o.EntriesRemoved(segment, TSegmentGroup::Chapters, index, 1); });
    chapters.Insert(target, value);
    Notify([&](TProjectObserver& o) { o.EntriesInserted(segment, TSegmentGroup::Chapters, target, 1); });
    return true;
}

bool TProject::RemoveChapter(int segment, int index) {
    if (!Editable(segment)) return false;
    TChaptersList& chapters = Segment(segment).Chapters;
    if (index < 0 || index >= chapters.Count()) return false;
    // Unlike ChangeChapter, this also removes the first chapter.
    chapters.Delete(index);
    Segment(segment).ChaptersAutomatic = false;
    Notify([&](TProjectObserver& o) { o.EntriesRemoved(segment, TSegmentGroup::Chapters, index, 1); });
    return true;
}

bool TProject::SetAudioLanguage(int segment, int k, const std::string& code) {
    if (!Editable(segment)) return false;
    TSegmentData& seg = Segment(segment);
    // Languages is indexed by stream, so the k-th sound stream is first mapped to its stream
    // index.
    int index = seg.AudioStreamIndex(k);
    if (index < 0 || size_t(index) >= seg.Languages.size()) return false;
    seg.Languages[size_t(index)] = code;
    Notify([&](TProjectObserver& o) { o.EntryChanged(segment, TSegmentGroup::Audio, k); });
    return true;
}

std::string TotalTimeText(double days) {
    // A total is no time of day: 25 hours stay 25 hours.
    double ms = std::round(days * 86400000.0);
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    auto total = static_cast<long long>(ms);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", total / 3600000, total / 60000 % 60, total / 1000 % 60);
    return buf;
}

TProjectSummary TProject::Summary() const {
    TProjectSummary s;
    s.SegmentCount = Count();
    for (const auto& seg : segments_) s.TotalDuration += seg->Duration;
    s.CountText = FormatOrRaw(Tr("Number of video segments: %d"), Args(s.SegmentCount));
    s.DurationText = FormatOrRaw(Tr("Duration: %s"), Args(TotalTimeText(s.TotalDuration)));
    if (s.SegmentCount == 0) {
        s.StatusText = Tr("Drag && drop video files to the list or click the add button");
    } else {
        // Whole seconds of the total duration, counted in days, times the assumed output rate.
        // Example: two hours are 7200 s, estimated at 2764800000 bytes.
        uint64_t seconds = uint64_t(std::trunc(s.TotalDuration * SecondsPerDay));
        s.StatusText = FormatOrRaw(Tr("%d video(s), ~ %s - %s on media"),
                                   Args(s.SegmentCount, TotalTimeText(s.TotalDuration),
                                        SizeText(seconds * EstimatedBytesPerSecond)));
    }
    return s;
}

void TProject::UpdateSummary() {
    if (host_) host_->SummaryChanged(Summary());
}

} // namespace kavori
