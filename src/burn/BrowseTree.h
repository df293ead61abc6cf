#pragma once
// The copier of the source files: an entry tree filled by browsing a folder
// or by adding files by path, copied by a worker (TCopyThread) into a target
// folder while a 100 ms timer samples the progress. Its events run on the
// thread that owns it (see TEventQueue).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/EventQueue.h"
#include "burn/FileEntry.h"
#include "support/LogEvent.h"

namespace kavori {

class TCopyThread;

class TBrowseTree {
public:
    TBrowseTree();
    // Cancels a running copy and waits for it.
    ~TBrowseTree();
    TBrowseTree(const TBrowseTree&) = delete;
    TBrowseTree& operator=(const TBrowseTree&) = delete;

    void SetPoster(TPoster poster) { events_.SetPoster(std::move(poster)); }
    int ProcessEvents() { return events_.Drain(); }
    int WaitForEvents(std::chrono::milliseconds timeout) { return events_.WaitAndDrain(timeout); }

    TFileEntry Root;
    std::atomic<uint64_t> TotalSize{0};
    std::atomic<uint64_t> CopiedSize{0};
    std::atomic<TFileEntry*> CurrentEntry{nullptr};

    std::function<void()> OnBrowseStart;
    std::function<void()> OnBrowseEnd;
    std::function<void()> OnCopyStart;
    std::function<void(int position, TFileEntry* entry)> OnCopyProgress;
    std::function<void()> OnCopyEnd;
    // Why a copy failed (the file and the system's reason); raised on the
    // copy's worker thread.
    TLogMessageEvent OnLogMessage;

    bool Browsing() const { return browsing_; }
    bool Copying() const { return copying_; }
    // How the last copy ended (read in OnCopyEnd): every file copied, or a
    // cancel was asked for.
    bool LastCopySucceeded() const { return lastSucceeded_; }
    bool LastCopyCancelled() const { return lastCancelled_; }

    void Clear();
    bool Browse(const std::string& folder, bool recursive);
    bool AddFiles(const std::vector<std::string>& paths);
    bool CopyTo(const std::string& target);
    bool CancelCopy(bool dontWait = false);

    // Progress of the copy, 0..65535.
    int ProgressPosition() const;

    std::chrono::milliseconds ProgressInterval{100};

private:
    friend class TCopyThread;

    void Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
        if (OnLogMessage) OnLogMessage(this, severity, format, args);
    }
    void BrowseFolder(TFileEntry& entry, const std::string& path, bool recursive);
    void WorkerDone(bool succeeded);  // on the worker
    void EndCopy();                   // on the owner's thread
    void StopTimer();

    TEventQueue events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool browsing_ = false;
    std::atomic<bool> copying_{false};
    std::atomic<bool> lastSucceeded_{false};
    std::atomic<bool> lastCancelled_{false};

    std::mutex signalMutex_;
    std::condition_variable signalWake_;
    bool done_ = false;
    std::atomic<bool> cancel_{false};

    std::unique_ptr<TCopyThread> worker_;
    std::thread timer_;
    bool timerStop_ = false;
};

// After a successful conversion: measures the VIDEO_TS folder and, when the
// source files fit beside it within the target size, copies them into
// `projectFolder`/ORIGINAL. True when the copy started; otherwise nothing
// further is to happen.
bool StartOriginalsCopy(TBrowseTree& tree, const std::string& videoTsFolder,
                        const std::vector<std::string>& sourceFiles, uint64_t sourcesTotalSize,
                        uint64_t targetSizeBytes, const std::string& projectFolder);

} // namespace kavori
