/*
 * Implements the copier. Browse and AddFiles fill Root on the caller's thread and add file sizes
 * to TotalSize. CopyTo starts a TCopyThread worker and, when a progress handler is set, a timer
 * thread that posts a progress call every ProgressInterval. The worker ends through WorkerDone,
 * which wakes a waiting CancelCopy and posts EndCopy to the owner's queue. EndCopy stops the
 * timer, joins the worker and raises OnCopyEnd. Posted calls check the shared alive_ flag, so
 * calls still queued after destruction do nothing.
 */
#include "burn/BrowseTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "burn/CopyThread.h"
#include "support/Progress.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

// A lone "/" is kept; "/a/b//" becomes "/a/b".
std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// With no slash, the whole path is the name.
std::string FileNameOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

TBrowseTree::TBrowseTree() : Root(this, nullptr) {}

// alive_ goes false first, so queued calls skip their work. CancelCopy(false) then waits for the
// worker to report done before the timer and worker are joined.
TBrowseTree::~TBrowseTree() {
    *alive_ = false;
    CancelCopy(false);
    StopTimer();
    if (worker_) worker_->Join();
}

void TBrowseTree::Clear() {
    Root.Clear();
    TotalSize = 0;
    CopiedSize = 0;
    CurrentEntry = nullptr;
}

bool TBrowseTree::Browse(const std::string& folder, bool recursive) {
    // Refused while a browse or copy runs. The walk is synchronous, so both handlers run on the
    // calling thread around it.
    if (browsing_ || copying_) return false;
    browsing_ = true;
    Root.Clear();
    Root.SourceName = WithoutTrailingSeparator(folder);
    if (OnBrowseStart) OnBrowseStart();
    BrowseFolder(Root, Root.SourceName, recursive);
    browsing_ = false;
    if (OnBrowseEnd) OnBrowseEnd();
    return true;
}

void TBrowseTree::BrowseFolder(TFileEntry& entry, const std::string& path, bool recursive) {
    std::error_code ec;
    // An error ends the walk of this folder without notice, so an unreadable folder gets no
    // children.
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code fec;
        bool dir = it->is_directory(fec);
        // Folders whose name starts with a dot are skipped; files starting with a dot are kept.
        if (dir && !name.empty() && name.front() == '.') continue;
        TFileEntry* child = entry.AddChild();
        child->SourceName = name;
        child->TargetName = name;
        // An entry whose details cannot be taken is removed again, so the tree only holds
        // described entries.
        if (!child->TakePathInfo(it->path().string())) {
            entry.Children.pop_back();
            continue;
        }
        if (child->IsDirectory()) {
            // Links to folders are listed but not followed, so a link loop cannot recurse forever.
            if (recursive && !it->is_symlink(fec)) BrowseFolder(*child, it->path().string(), recursive);
        } else {
            // Only files count toward TotalSize.
            TotalSize += child->Size;
        }
    }
}

bool TBrowseTree::AddFiles(const std::vector<std::string>& paths) {
    if (paths.empty() || copying_) return false;
    // Width of the number prefix is the digit count of the number of paths. For example, 12 paths
    // give floor(log10 12)+1 = 2, so names run from "01 - ..." to "12 - ...".
    int digits = int(std::floor(std::log10(double(paths.size())))) + 1;
    bool added = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // skipped, but its number is used up
        TFileEntry* child = Root.AddChild();
        child->SourceName = path;
        child->AddedByPath = true;
        // A folder given by path is rejected; only files are added.
        bool ok = child->TakeFileInfo(fd) && !child->IsDirectory();
        close(fd);
        if (!ok) {
            Root.Children.pop_back();
            continue;
        }
        char number[32];
        // Numbered by position in `paths`, so a refused file leaves a gap: with three paths and
        // the second refused, the third is still "3 - ...".
        std::snprintf(number, sizeof number, "%.*d", digits, int(i + 1));
        child->TargetName = std::string(number) + " - " + FileNameOf(path);
        TotalSize += child->Size;
        added = true;
    }
    return added;
}

bool TBrowseTree::CopyTo(const std::string& target) {
    if (Root.Children.empty() || copying_) return false;
    // A worker left joined by nobody (EndCopy ran on it) is joined before a new one replaces it.
    if (worker_) worker_->Join();
    Root.TargetName = WithoutTrailingSeparator(target);
    copying_ = true;
    {
        // done_ is reset under the mutex CancelCopy waits on, so a new cancel cannot see the last
        // copy's done flag.
        std::lock_guard lock(signalMutex_);
        done_ = false;
    }
    cancel_ = false;
    CopiedSize = 0;
    CurrentEntry = nullptr;
    lastSucceeded_ = false;
    lastCancelled_ = false;
    if (OnCopyStart) OnCopyStart();
    worker_ = std::make_unique<TCopyThread>(*this);
    worker_->Start();
    // The timer thread exists only when a progress handler is set at this moment.
    if (OnCopyProgress) {
        timerStop_ = false;
        std::weak_ptr<bool> alive = alive_;
        timer_ = std::thread([this, alive] {
            for (;;) {
                {
                    std::unique_lock lock(signalMutex_);
                    // Sleeps ProgressInterval, or less when StopTimer sets timerStop_, which ends
                    // the loop.
                    signalWake_.wait_for(lock, ProgressInterval, [this] { return timerStop_; });
                    if (timerStop_) break;
                }
                // Posted, so OnCopyProgress runs on the owner's thread. It is skipped when the
                // tree is gone or the copy already ended.
                events_.Post([this, alive] {
                    auto a = alive.lock();
                    if (!a || !*a || !copying_) return;
                    TFileEntry* entry = CurrentEntry;
                    if (entry && OnCopyProgress) OnCopyProgress(ProgressPosition(), entry);
                });
            }
        });
    }
    return true;
}

// Scales CopiedSize, capped at the total, to 0..kDeviceProgressMax. The 128-bit product keeps
// copied times the maximum from overflowing. With 65535 as the maximum, 1 GiB of 4 GiB gives
// 16383.
int TBrowseTree::ProgressPosition() const {
    uint64_t total = TotalSize;
    if (total == 0) return 0;
    uint64_t copied = CopiedSize;
    if (copied > total) copied = total;
    return int(static_cast<unsigned __int128>(copied) * kDeviceProgressMax / total);
}

// False when no copy runs or a cancel was already asked. Otherwise it sets cancel_ and, unless
// dontWait, blocks until WorkerDone sets done_. It does not wait for EndCopy, which comes later
// through the queue.
bool TBrowseTree::CancelCopy(bool dontWait) {
    if (!copying_ || cancel_) return false;
    cancel_ = true;
    if (!dontWait) {
        std::unique_lock lock(signalMutex_);
        signalWake_.wait(lock, [this] { return done_; });
    }
    return true;
}

void TBrowseTree::WorkerDone(bool succeeded) {
    {
        std::lock_guard lock(signalMutex_);
        done_ = true;
        lastSucceeded_ = succeeded;
        // Records whether a cancel was asked, even when the worker finished all files anyway.
        lastCancelled_ = cancel_.load();
    }
    signalWake_.notify_all();
    std::weak_ptr<bool> alive = alive_;
    // Posted rather than called, so EndCopy and OnCopyEnd run on the owner's thread.
    events_.Post([this, alive] {
        auto a = alive.lock();
        if (a && *a) EndCopy();
    });
}

void TBrowseTree::StopTimer() {
    {
        std::lock_guard lock(signalMutex_);
        timerStop_ = true;
    }
    signalWake_.notify_all();
    // Joinable only when CopyTo started the timer; otherwise only the flag is set.
    if (timer_.joinable()) timer_.join();
}

void TBrowseTree::EndCopy() {
    StopTimer();
    // A poster that runs calls at once brings us here on the worker itself;
    // it is then joined by the next copy or by the destructor.
    if (worker_ && !worker_->IsCurrent()) worker_->Join();
    CurrentEntry = nullptr;
    if (OnCopyEnd) OnCopyEnd();
    // copying_ drops only after OnCopyEnd, so a CopyTo called from inside the handler is refused.
    copying_ = false;
}

bool StartOriginalsCopy(TBrowseTree& tree, const std::string& videoTsFolder,
                        const std::vector<std::string>& sourceFiles, uint64_t sourcesTotalSize,
                        uint64_t targetSizeBytes, const std::string& projectFolder) {
    tree.Clear();
    tree.Browse(videoTsFolder, false);
    // VIDEO_TS is browsed without recursion only to measure it. Reaching the target counts as not
    // fitting: 4,000 MB of sources plus 700 MB of VIDEO_TS against a 4,700 MB target copies
    // nothing.
    if (sourcesTotalSize + tree.TotalSize >= targetSizeBytes) return false;
    // The tree is refilled with the source files alone, so only they are copied, numbered, into
    // ORIGINAL.
    tree.Clear();
    if (!tree.AddFiles(sourceFiles)) return false;
    std::string target = projectFolder;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    return tree.CopyTo(target + "/ORIGINAL/");
}

} // namespace kavori
