/*
 * Runs one conversion of the project. Start refuses while anything runs, names the project folder
 * and erases it after asking, then loads each segment's file, chapters, audio languages, delays
 * and subtitles into the converter, sizes the video bitrate from the target size and starts the
 * converter. BindEvents routes the converter's callbacks to the host, posting segment, status and
 * progress updates through host_.Post before they touch the job's fields. progress_ is shared with
 * the TEtr estimator, which polls it for the remaining-time text. OnFinished stops timing, goes
 * Idle and posts the hand-over: wait for the worker, reset the converter, then copy, burn or
 * report.
 */
#include "app/ConversionJob.h"

#include <cmath>
#include <cstdio>

#include "app/JobPlanning.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "app/SegmentTexts.h"
#include "dvd/mux/VobuCollection.h"
#include "dvd/subpicture/SubFifo.h"
#include "engine/AVConverter.h"
#include "support/Etr.h"
#include "support/FileUtils.h"
#include "support/Log.h"

namespace kavori {

namespace {
constexpr int64_t kOneGiB = 1073741824;
constexpr int kProgressMax = 65535;

// Hours do not wrap: 0.0625 days (5400 s) gives "01:30:00" and 1.25 days gives "30:00:00"; a
// negative count shows as zero.
std::string ElapsedText(double days) {
    if (days < 0) days = 0;
    int64_t secs = int64_t(days * 86400.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}
} // namespace

TConversionJob::TConversionJob(TKavoriSettings& settings, TProject& project, TAVConverter& converter, TLog& log,
                               TEtr& etr, TJobHost& host)
    : settings_(settings), project_(project), converter_(converter), log_(log), etr_(etr), host_(host) {
    // The estimator reads progress_ (0 to 65536, set by OnProgress) when it polls, and its display
    // hook hands the remaining-time text to the host; the destructor clears both hooks because
    // they capture this.
    etr_.OnPoll = [this](TEtr&, int32_t& position) { position = progress_; };
    etr_.OnDisplay = [this](TEtr&) { host_.SetRemainingText(RemainingDisplayText()); };
}

TConversionJob::~TConversionJob() {
    etr_.OnPoll = nullptr;
    etr_.OnDisplay = nullptr;
}

std::string TConversionJob::Tr(const std::string& text) const { return host_.Translate(text); }

void TConversionJob::Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
    log_.AddEventFmt(this, severity, format, args);
}

std::string TConversionJob::OverwriteQuestion(const std::string& projectFolder) {
    return FormatOrRaw("The folder \"%s\" does already exist.", Args(projectFolder)) + "\n" +
           "All the content will be erased." + "\n" + "Are you sure you want to continue?";
}

std::string TConversionJob::RemainingDisplayText() const {
    std::string remaining = etr_.RemainingText();
    // Without an estimate only the mode text is shown, such as "Converting"; otherwise the
    // translated "%s, %s remaining" joins the mode text and the estimator's text.
    if (remaining.empty()) return modeText_;
    return FormatOrRaw(Tr("%s, %s remaining"), Args(modeText_, remaining));
}

void TConversionJob::SetState(TJobState state) {
    state_ = state;
    // Idle clears the mode text and puts back the plain "Kavori" caption in place of the
    // percentage caption from OnProgress; the host hears of every state, Idle included.
    switch (state) {
    case TJobState::Converting: modeText_ = Tr("Converting"); break;
    case TJobState::Burning: modeText_ = Tr("Burning"); break;
    case TJobState::Copying: modeText_ = Tr("Copying original files"); break;
    case TJobState::Idle:
        modeText_.clear();
        host_.SetCaption("Kavori");
        break;
    }
    host_.StateChanged(state);
}

bool TConversionJob::Start() {
    // A second Start while the converter is busy or the job is not Idle does nothing and returns
    // false.
    if (converter_.Busy() || state_ != TJobState::Idle) return false;
    if (project_.Count() == 0) {
        // The front end opens its add-files step; the project converts once
        // the files are in.
        project_.AutoConvert = true;
        return false;
    }
    finished_ = false;
    succeeded_ = false;
    progress_ = 0;
    currentSegment_ = -1;

    converter_.Reset();
    converter_.Settings.TvFmt_Video_Standard = int(settings_.TvFmt_Video_Standard);
    converter_.Settings.TvFmt_TV_Screen = int(settings_.TvFmt_TV_Screen);
    converter_.Titles.clear();

    // Name the output first: the overwrite question comes before any file is
    // opened.
    projectName_ = ProjectNameFromFile(project_.Segment(0).File);
    outputFolder_ = OutputFolderFor(settings_.Gen_Workingfolder, projectName_);
    projectFolder_ = ProjectFolderOf(outputFolder_);
    if (FolderExists(projectFolder_)) {
        if (!host_.AskYesNo(Tr("Overwriting folder"), OverwriteQuestion(projectFolder_))) {
            // A declined question leaves the folder as it is and the converter reset, and Start
            // returns false.
            converter_.Reset();
            return false;
        }
        // Only the project folder itself, a real folder inside the working
        // folder, is ever erased.
        if (!IsErasableProjectFolder(settings_.Gen_Workingfolder, projectFolder_)) {
            Log(EVT_ERROR, "The folder \"%s\" is not a project folder inside the working folder; it is left alone.",
                Args(projectFolder_));
            converter_.Reset();
            return false;
        }
        if (!DeleteFolderTree(projectFolder_)) {
            Log(EVT_ERROR, "Cannot erase the folder \"%s\"", Args(projectFolder_));
            converter_.Reset();
            return false;
        }
    }

    for (int k = 0; k < project_.Count(); ++k) {
        const TSegmentData& seg = project_.Segment(k);
        int64_t audioBytes = SegmentAudioBytes(seg);
        converter_.AddInputFile(seg.File, seg.Duration, audioBytes);
        converter_.Titles.push_back(ExtractFileNameNoExt(seg.File));
        TVobuCollection& collection = converter_.Collection(k);
        for (double t : seg.Chapters.Values()) collection.AddChapter(t);
        int j = 0;
        // j counts only streams with channels, so the language is looked up by stream index s but
        // the delay and collection slot by j: with streams [video, audio, audio] the second stream
        // gets slot 0 and the language at index 1. Slots from MaxAudioDelays on get no delay.
        for (size_t s = 0; s < seg.Streams.size(); ++s) {
            if (seg.Streams[s].Channels == 0) continue;
            std::string language = s < seg.Languages.size() ? seg.Languages[s] : std::string();
            collection.SetAudioLanguage(j, language);
            int64_t delayMs = j < MaxAudioDelays ? seg.AudioDelays[size_t(j)] : 0;
            // The millisecond delay is multiplied by 90, so 40 ms is passed as 3600.
            collection.SetAudioDelay(j, delayMs * 90);
            ++j;
        }
        auto& channels = converter_.Subtitles(k);
        channels.clear();
        for (int i = 0; i < seg.Subtitles.Count(); ++i) {
            const TStt& stt = seg.Subtitles.Items(i);
            TSubtitleChannel ch;
            ch.FileName = stt.File;
            ch.Language = stt.Language;
            ch.Font.Name = stt.FontName;
            ch.Font.Size = stt.FontSize;
            // Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out; 5 means bold and
            // underlined.
            ch.Font.Bold = (stt.Style & 1) != 0;
            ch.Font.Italic = (stt.Style & 2) != 0;
            ch.Font.Underline = (stt.Style & 4) != 0;
            ch.Font.StrikeOut = (stt.Style & 8) != 0;
            ch.Font.Colour = uint32_t(stt.Colour);
            ch.CodePage = stt.CodePage;
            channels.push_back(ch);
        }
        // The canvas font and position come from the program settings, not from the subtitle
        // entry; a relative position of 85 is passed as 0.85.
        TSubtitleFont canvasFont;
        canvasFont.Name = settings_.Stt_font_name;
        canvasFont.Size = settings_.Stt_font_size;
        canvasFont.Bold = (settings_.Stt_font_style & FontStyleBit(fsBold)) != 0;
        canvasFont.Italic = (settings_.Stt_font_style & FontStyleBit(fsItalic)) != 0;
        canvasFont.Underline = (settings_.Stt_font_style & FontStyleBit(fsUnderline)) != 0;
        canvasFont.StrikeOut = (settings_.Stt_font_style & FontStyleBit(fsStrikeOut)) != 0;
        collection.SubFifo().SetCanvasFont(canvasFont);
        collection.SubFifo().SetPosition(settings_.Stt_relative_position / 100.0);
    }

    // The target size setting is in MiB: 4480 gives 4480 × 1048576 = 4697620480 bytes.
    int64_t target = int64_t(settings_.Enc_target_size) * 1048576;
    converter_.Settings.TargetSize = target;
    addOriginals_ = settings_.Gen_AddOriginalFilesToDvd;
    converter_.Settings.Gen_AddOriginalFilesToDvd = addOriginals_;
    // Originals are dropped for this run when the converter's video budget is under 1 GiB with
    // them counted; the size line logged next then leaves out the originals figure.
    if (addOriginals_ && converter_.VideoBudget() < kOneGiB) {
        Log(EVT_WARNING, "Original files are too big (%s) to fit on the media.",
            Args(SizeText(uint64_t(converter_.SourceBytes()))));
        addOriginals_ = false;
        converter_.Settings.Gen_AddOriginalFilesToDvd = false;
    }
    if (addOriginals_) {
        Log(EVT_INFO, "Project size %s (%s audio - %s video - %s originals)",
            Args(SizeText(uint64_t(target)), SizeText(uint64_t(converter_.AudioBytes())),
                 SizeText(uint64_t(converter_.VideoBudget())), SizeText(uint64_t(converter_.SourceBytes()))));
    } else {
        Log(EVT_INFO, "Project size %s (%s audio - %s video)",
            Args(SizeText(uint64_t(target)), SizeText(uint64_t(converter_.AudioBytes())),
                 SizeText(uint64_t(converter_.VideoBudget()))));
    }

    // The total duration is in days, so 1/24 day becomes 3600000 ms; ComputeVideoBitrate's Rate
    // becomes the encoder bitrate, and the log shows it between the limits in Kbps.
    int64_t totalMs = int64_t(converter_.TotalDuration() * 86400000.0);
    TBitrateDecision rate =
        ComputeVideoBitrate(converter_.VideoBudget(), totalMs, settings_.Enc_min_bitrate, settings_.Enc_max_bitrate);
    converter_.Settings.VideoBitrate = rate.Rate;
    converter_.Settings.Enc_min_bitrate = settings_.Enc_min_bitrate;
    converter_.Settings.Enc_max_bitrate = settings_.Enc_max_bitrate;
    converter_.Settings.OutputFolder = outputFolder_;
    Log(EVT_INFO, "Video bitrate %d/%d/%d Kbps (min/avg/max)",
        Args(settings_.Enc_min_bitrate / 1000, rate.Rate / 1000, settings_.Enc_max_bitrate / 1000));

    BindEvents();
    converter_.PreviewEnabled = PreviewEnabled;
    converter_.Settings.MenuBackgroundPath = IncludeTrailingSeparator(ProgramFolder) + "menubg.jpg";
    converter_.SetPriority(int(settings_.Enc_Conversion_priority));
    converter_.Start();
    return true;
}

void TConversionJob::BindEvents() {
    converter_.Poster = [this](std::function<void()> call) { host_.Post(std::move(call)); };
    converter_.OnLogMessage = [this](const void* sender, TSeverity severity, const std::string& format,
                                     const TLogArgs& args) { log_.AddEventFmt(sender, severity, format, args); };
    converter_.OnTranslate = [this](std::string& text) { text = host_.Translate(text); };
    converter_.OnStart = [this](TAVConverter*) { OnStarted(); };
    converter_.OnFinish = [this](TAVConverter*) { OnFinished(); };
    // Segment and status updates are posted, so currentSegment_ and the host change only when the
    // host runs the posted call.
    converter_.OnSegmentStart = [this](TAVConverter*, int segment) {
        host_.Post([this, segment] {
            currentSegment_ = segment;
            host_.SegmentStarted(segment);
        });
    };
    converter_.OnStatus = [this](TAVConverter*, const std::string& text) {
        host_.Post([this, text] { host_.SetStatusText(text); });
    };
    // done/total is scaled to 0..65536 and clamped: 1 of 4 gives 16384 and the caption "Kavori -
    // 25.0%"; a zero total gives 0.
    converter_.OnProgress = [this](TAVConverter*, int64_t total, int64_t, int64_t done) {
        float q = total > 0 ? float(done) / float(total) : 0.0f;
        int position = int(std::lround(double(q) * 65536.0));
        if (position < 0) position = 0;
        if (position > 65536) position = 65536;
        host_.Post([this, position] {
            progress_ = position;
            host_.SetProgress(position);
            host_.SetCaption(FormatOrRaw("%s - %2.1f%%", Args("Kavori", position * 100.0 / 65536.0)));
        });
    };
}

// The estimator restarts for each run with the range 0 to kProgressMax before the state switches
// to Converting.
void TConversionJob::OnStarted() {
    progress_ = 0;
    host_.SetProgress(0);
    etr_.StopTiming();
    etr_.SetMin(0);
    etr_.SetMax(kProgressMax);
    etr_.StartTiming();
    SetState(TJobState::Converting);
}

void TConversionJob::OnFinished() {
    // Timing stops first; the elapsed time logged below is read from the estimator.
    etr_.StopTiming();
    SetState(TJobState::Idle);
    bool success = converter_.Result();
    std::string elapsed = ElapsedText(etr_.ElapsedTime());
    if (success) {
        Log(EVT_INFO, "Conversion completed in %s", Args(elapsed));
        // On success projectFolder_ is derived again from outputFolder_ for the hand-over.
        projectFolder_ = ProjectFolderOf(outputFolder_);
    } else {
        host_.SetStatusText(Tr("Conversion failed - See log for details"));
        Log(EVT_INFO, "Conversion failed after %s", Args(elapsed));
    }
    // The worker ends right after this call returns; the job's inputs are
    // released once it has, and only then does the hand-over begin.
    host_.Post([this, success] {
        converter_.WaitForWorker();
        std::vector<std::string> files;
        int64_t sourceBytes = converter_.SourceBytes();
        converter_.Reset();
        succeeded_ = success;
        finished_ = true;
        // Only one hand-over follows a success: copying the originals, else burning the output
        // folder, else a completion message. A failure gets none of them, but Finished is called
        // either way.
        if (success) {
            if (settings_.Gen_AddOriginalFilesToDvd) {
                // The copier measures the output and copies only when the
                // sources fit beside it within the target size.
                for (int k = 0; k < project_.Count(); ++k) files.push_back(project_.Segment(k).File);
                // The target size reaches the copier in bytes, converted from MiB as in Start.
                host_.StartCopyOriginals(outputFolder_, projectFolder_, files, uint64_t(sourceBytes),
                                         uint64_t(settings_.Enc_target_size) * 1048576);
            } else if (settings_.Burn_On_Dvd) {
                host_.StartBurn(outputFolder_);
            } else {
                host_.ShowInformation(Tr("Operation complete."));
            }
        }
        host_.Finished(success);
    });
}

void TConversionJob::Cancel() {
    // A paused conversion is resumed before it is cancelled, and the status line is then cleared.
    converter_.SetPaused(false);
    converter_.Cancel();
    host_.SetStatusText("");
}

void TConversionJob::SetPaused(bool paused) { converter_.SetPaused(paused); }

void TConversionJob::SetPriority(int priority) { converter_.SetPriority(priority); }

} // namespace kavori
