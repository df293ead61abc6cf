#pragma once
// The application session: everything a front end drives, in one object.
//
// It owns the settings, the event log, the project, the converter, the
// time-remaining estimator, the copier of the source files and (created when
// first needed) the disc-writing engine, and runs a whole job: conversion,
// then the copy of the source files beside VIDEO_TS, then the burn. Whether
// the source files go onto the disc is decided once, when the job starts,
// and that decision is what the hand-over follows. The session lives on one
// thread, its owner (the user-interface thread); every event of every layer
// reaches that thread through the one poster it is given.
//
// How a front end uses it:
//
//   1. Implement TSessionFrontEnd (app/SessionFrontEnd.h): the Yes/No
//      question, the information and warning boxes, the burn dialog over a
//      TBurnDialogModel (app/BurnDialogModel.h) and, optionally, the display
//      calls (state, progress snapshot, segment started, files added, end).
//   2. Create the session on the owner thread with that front end and a
//      poster: MakeQtPoster() (app/QtPoster.h) queues into the Qt event loop.
//      A Qt front end usually creates TSessionObject (app/SessionObject.h)
//      instead, which owns the session, receives its posted calls and runs
//      the snapshot timer that calls Tick().
//   3. Call Startup() once the event loop runs: it writes the system report
//      to the log and loads the media libraries (and, when drives are to be
//      scanned, starts the disc-writing library on a worker); on false show
//      the critical text and end.
//   4. Views: TProjectItemModel (app/ProjectItemModel.h) over Project() for
//      the segment tree, TLogListModel (app/LogListModel.h) over Log().
//   5. Files: AddFiles(paths) probes them on a worker and appends the
//      segments on the owner thread; FilesAdded reports the end of the batch.
//      Edits (remove, move, chapters, languages, subtitle channels) go through
//      Project(); the item model shows them.
//   6. Convert: ConvertAction() is the Convert button (it starts a job, or
//      asks whether to cancel the running conversion, copy or burn). Pause,
//      priority and preview have their own calls. Progress: Snapshot() from
//      any thread, or ProgressChanged on the owner thread.
//   7. Burn a folder: BurnFolderAction(folder) (the "Burn DVD" action).
//      Writers() and BurnSpeedTexts() fill the options dialog.
//   8. Closing: CloseRequest() asks the matching cancel question and says
//      whether the window may close; destroying the session cancels what
//      still runs and waits for its workers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/BurnDialogModel.h"
#include "app/SessionFrontEnd.h"
#include "support/Poster.h"

namespace kavori {

class TKavoriSettings;
class TLog;
class TProject;

// Where a burn goes when the front end names it beforehand (kavori-cli's
// --device / --iso / --speed / --volume); empty fields leave the settings'
// writer and speed and the proposed volume name.
struct TBurnTarget {
    std::string Device;     // drive letter, device path or "stdio:FILE"
    std::string ImagePath;  // write an image file instead of a disc
    std::string Speed;      // "Max", "8x", "2.4x"
    std::string VolumeName;
    bool VolumeNameGiven = false;
};

// Choices made when the session is created.
struct TSessionSetup {
    // Folder of the program ("menubg.jpg"); empty: the executable's folder.
    std::string ProgramFolder;
    // Log file ("kavori.log", incremental, 5000 lines); empty: no log file.
    std::string LogFileName = "kavori.log";
    // Folder of the log file; empty: the user's state folder
    // ($XDG_STATE_HOME/kavori, ~/.local/state/kavori).
    std::string LogFolder;
    // The settings file; empty: the program's settings.ini.
    std::string SettingsPath;
    // Whether the disc-writing engine scans the real drives when it starts
    // (a few seconds). Off when only an image file is written.
    bool ScanDrives = true;
    // Whether a burn after a conversion may delete the burnt folder
    // (Burn_delete_files); kavori-cli keeps what it made.
    bool DeleteBurntFolders = true;
};

class TKavoriSession {
public:
    TKavoriSession(TSessionFrontEnd& frontEnd, TPoster poster, const TSessionSetup& setup = {});
    // Cancels whatever runs and waits for the workers.
    ~TKavoriSession();
    TKavoriSession(const TKavoriSession&) = delete;
    TKavoriSession& operator=(const TKavoriSession&) = delete;

    // --- owned objects (owner thread) ---
    TKavoriSettings& Settings();
    TLog& Log();
    TProject& Project();
    const TPoster& Poster() const { return poster_; }

    // Writes the system report to the log and loads the media libraries;
    // with TSessionSetup::ScanDrives the disc-writing library starts and
    // scans the drives on a worker, ready for the first burn. False, with the critical text ("Critical: AVCODEC failed to load
    // (...)- cannot continue") in `critical`, when the program cannot go on.
    bool Startup(std::string* critical = nullptr);

    // --- files ---
    // Probes `files` on a worker thread (pictures become the tree's
    // background) and appends the accepted ones as segments on the owner
    // thread, in order. Files dropped onto a segment (`dropSegment` >= 0):
    // the subtitle files among them are attached to it. Refused while a
    // conversion runs. FilesAdded reports the end of the batch; when Convert
    // was asked with an empty project the conversion then starts.
    void AddFiles(const std::vector<std::string>& files, int dropSegment = -1);
    // Files the run reads besides the project's (a list file): a project
    // folder that holds one of them is never erased.
    void ProtectFiles(const std::vector<std::string>& files);
    // True while a batch is being probed.
    bool AddingFiles() const;
    // The file dialog for Convert with an empty project was cancelled.
    void CancelAutoConvert();

    // --- the job ---
    // The Convert button: asks to cancel a running copy, conversion or burn
    // (the three questions); otherwise starts a job (or, with no segment,
    // calls RequestAddFiles and converts once files are added).
    void ConvertAction();
    // Starts a conversion at once (no question unless the output folder
    // exists). False when nothing started.
    bool StartConversion();
    // Cancels what runs without asking.
    void Cancel();
    void SetPaused(bool paused);
    // The folder the running (or last) conversion writes; empty before any.
    std::string OutputFolder() const;
    bool Paused() const;
    // 0 (idle) .. 6 (time critical); the setting's value when a job starts.
    void SetPriority(int priority);
    int Priority() const;
    // The preview panel is visible: the converter sends preview pictures.
    void SetPreviewEnabled(bool on);

    // --- burning ---
    // The "Burn DVD" action: burns `folder` (a folder holding VIDEO_TS, or
    // VIDEO_TS itself) through the burn dialog. False when nothing started.
    bool BurnFolderAction(const std::string& folder);
    // Named target for the burns that follow (see TBurnTarget).
    void SetBurnTarget(const TBurnTarget& target);
    // The writers the engine finds (creates the engine when needed).
    std::vector<TWriterEntry> Writers();

    // --- state ---
    TSessionState State() const;
    // Something runs (a conversion, copy or burn, or a batch of files).
    bool Busy() const;
    // A copy of the progress display; any thread.
    TSessionProgress Snapshot() const;
    // How the last run ended.
    const TSessionResult& LastResult() const;
    // The cancel questions for a close request; true when the window may
    // close (nothing runs, or the user agreed to cancel it).
    bool CloseRequest();

    // Refreshes the snapshot from the running step and drives the
    // estimator; ProgressChanged follows when something changed. The front
    // end calls it from a timer on the owner thread (TSessionObject does,
    // every 100 ms).
    void Tick();

    struct TImpl;

private:
    TSessionFrontEnd& frontEnd_;
    TPoster poster_;
    std::unique_ptr<TImpl> impl_;
};

} // namespace kavori
