#pragma once
// The conversion job: turns the project and the settings into a filled
// converter, starts it, follows its progress and reports its end. Shared by
// the desktop window and kavori-cli; questions, message boxes and the
// hand-over to copying or burning go through TJobHost, which each front end
// answers in its own way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/LogEvent.h"

namespace kavori {

class TAVConverter;
class TEtr;
class TKavoriSettings;
class TLog;
class TProject;

enum class TJobState { Idle, Converting, Burning, Copying };

class TJobHost {
public:
    virtual ~TJobHost() = default;
    // A Yes/No question with its caption ("Overwriting folder", the cancel
    // questions). True for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // An information box with the application title ("Operation complete.").
    virtual void ShowInformation(const std::string& text) = 0;
    // Runs a call on the owning (user-interface) thread, queued.
    virtual void Post(std::function<void()> call) = 0;
    virtual void SetStatusText(const std::string& text) {}
    // 0 .. 65536.
    virtual void SetProgress(int position) {}
    // Application title and window caption.
    virtual void SetCaption(const std::string& text) {}
    // "%s, %s remaining" or the mode text alone.
    virtual void SetRemainingText(const std::string& text) {}
    virtual void StateChanged(TJobState state) {}
    virtual void SegmentStarted(int index) {}
    // The hand-over after a successful conversion. Copying the source files
    // next to VIDEO_TS (into projectFolder + "/ORIGINAL/") when they fit
    // beside the output folder within the target size, which goes on to
    // burning when asked; or burning the output folder.
    virtual void StartCopyOriginals(const std::string& outputFolder, const std::string& projectFolder,
                                    const std::vector<std::string>& files, uint64_t sourceBytes,
                                    uint64_t targetBytes) {}
    virtual void StartBurn(const std::string& outputFolder) {}
    // The job has ended (after the completion step).
    virtual void Finished(bool success) {}
    // Texts shown to the user go through this (English text as key).
    virtual std::string Translate(const std::string& text) { return text; }
};

class TConversionJob {
public:
    TConversionJob(TKavoriSettings& settings, TProject& project, TAVConverter& converter, TLog& log, TEtr& etr,
                   TJobHost& host);
    ~TConversionJob();

    // Program folder, for "menubg.jpg".
    std::string ProgramFolder;
    // Whether preview pictures are produced.
    bool PreviewEnabled = false;

    // Starts a job from the project. False when nothing started (empty
    // project, refused overwrite, a folder that may not be erased).
    bool Start();
    // Cancels the running conversion (no question: the front end asks).
    void Cancel();
    void SetPaused(bool paused);
    void SetPriority(int priority);

    TJobState State() const { return state_; }
    const std::string& OutputFolder() const { return outputFolder_; }
    const std::string& ProjectFolder() const { return projectFolder_; }
    const std::string& ProjectName() const { return projectName_; }
    bool Succeeded() const { return succeeded_; }
    bool Finished() const { return finished_; }
    int Progress() const { return progress_; }
    int CurrentSegment() const { return currentSegment_; }

    // The status-line text of the remaining-time display for the current mode.
    std::string RemainingDisplayText() const;

    // The question of the overwrite step, with its line breaks.
    static std::string OverwriteQuestion(const std::string& projectFolder);

private:
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args = {});
    void SetState(TJobState state);
    void BindEvents();
    void OnStarted();
    void OnFinished();
    std::string Tr(const std::string& text) const;

    TKavoriSettings& settings_;
    TProject& project_;
    TAVConverter& converter_;
    TLog& log_;
    TEtr& etr_;
    TJobHost& host_;

    TJobState state_ = TJobState::Idle;
    std::string modeText_;
    std::string outputFolder_;
    std::string projectFolder_;
    std::string projectName_;
    bool addOriginals_ = false;
    bool succeeded_ = false;
    bool finished_ = false;
    int progress_ = 0;
    int currentSegment_ = -1;
};

} // namespace kavori
