#pragma once
// The burn sequence of the main window, without its widgets: the start of a
// burn through the burn dialog, the main handler of engine events (status
// texts, progress, caption) and the completion step with the optional removal
// of the burnt folder. The window binds the hooks to its widgets; the
// headless program binds them to the terminal.
#include <cstdint>
#include <functional>
#include <string>

#include "burn/BurningEngine.h"
#include "burn/CheckMedia.h"
#include "support/LogEvent.h"
#include "support/Status.h"

namespace kavori {

// The burn settings the sequence reads (it never writes them back).
struct TBurnSettings {
    char Burn_Writer = 0;                        // drive letter; 0 for none
    std::string Burn_Speed;                      // "Max", "16x", "2.4x", ... or empty
    bool Burn_delete_files = true;
    bool Burn_Dont_Eject_At_Completion = false;
    bool Burn_Send_Stats = true;
    bool Burn_On_Dvd = true;
};

class TBurnSequence {
public:
    explicit TBurnSequence(TBurningEngine& engine);

    // Main window state.
    std::string BurnFolder;
    bool DeleteFolderAfterBurn = false;
    bool Burning = false;
    std::string VolumeName;       // of the last burn started
    int32_t LastStatus = -1;      // completion status of the last burn

    // Hooks (all optional).
    TCheckMedia::TTranslate Translate;                    // user-visible texts
    std::function<void(const std::string&)> OnStatusText; // status bar
    std::function<void(int position)> OnProgress;         // progress bar, 0..65535
    std::function<void(const std::string&)> OnCaption;    // application title and window caption
    std::function<void(bool burning)> OnBurningChanged;   // window state
    std::function<void()> OnEstimatorStart;               // no effect when it runs
    std::function<void()> OnEstimatorStop;                // also sets its range to 0..65535
    // A write ended well: called first, before anything is shown or removed,
    // to keep what was written (an image file takes its name). When that
    // failed the burn ends as a failure with its cause, no message and no
    // removal.
    std::function<TStatus()> OnWriteSucceeded;
    std::function<void()> OnOperationComplete;            // message box "Operation complete."
    std::function<void(int32_t status)> OnCompleted;      // after the completion step
    TLogMessageEvent OnLogMessage;
    // Shows the burn dialog modally until it closes; returns whether it was
    // confirmed. Without it no burn can start.
    std::function<bool(TCheckMedia&)> ShowCheckMedia;

    // Binds the main handler to the engine's event.
    void BindEngineHandler();

    // Runs the dialog for BurnFolder and, when confirmed, starts writing.
    // `byAction`: started by the "Burn DVD" action (the folder is then never
    // deleted unless the user ticks the box). True when writing was requested.
    bool StartBurn(bool byAction, const TBurnSettings& settings);

    // The main window's handler of engine events.
    void HandleEngineEvent(int32_t event, intptr_t value);

    // The completion step for a completion status.
    void Complete(int32_t status);

    // The user confirmed "Burning in progress, do you want to cancel it?".
    void AbortBurn();

private:
    std::string Tr(const std::string& text) const { return Translate ? Translate(text) : text; }
    void Status(const std::string& text) {
        if (OnStatusText) OnStatusText(Tr(text));
    }
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
        if (OnLogMessage) OnLogMessage(this, severity, format, args);
    }
    void SetBurning(bool on);
    // The completion step; `showEnded`: the engine's "write ended" event
    // brought it, so "Burn completed..." comes first on success.
    void CompleteStep(int32_t status, bool showEnded);

    TBurningEngine& engine_;
};

// The longest volume name a disc holds (an ISO 9660 volume identifier), in
// bytes of UTF-8.
constexpr size_t MaxVolumeNameBytes = 32;
// The volume name the disc is written with: cut to MaxVolumeNameBytes on a
// character boundary.
std::string WrittenVolumeName(const std::string& name);

// Volume name proposed for a folder: its last component in upper case, with
// VIDEO_TS components skipped ("/Films/My holiday/VIDEO_TS" -> "MY HOLIDAY").
std::string VolumeNameFromFolder(const std::string& path);

// The status bar text of a completion status.
std::string CompletionText(int32_t status);

// Size of everything below `folder` in 2048-byte sectors, truncated to 32
// bits; all bits set when the folder is missing or cannot be read.
uint32_t FolderSectors(const std::string& folder);

// Upper case of a UTF-8 text.
std::string UpperCaseUtf8(const std::string& text);

} // namespace kavori
