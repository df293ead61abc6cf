#pragma once
// The copier's worker: creates the target folder and copies the entry tree
// through one 64 KiB buffer, keeping the files' times and permissions. Every
// failure is logged with the system's reason; a copy that fails or is
// cancelled removes the files and folders it created, so no truncated copy
// is left behind.
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavori {

class TBrowseTree;
class TFileEntry;

class TCopyThread {
public:
    static constexpr size_t kBufferSize = 65536;

    explicit TCopyThread(TBrowseTree& tree) : tree_(tree) {}
    ~TCopyThread() {
        if (!IsCurrent()) Join();
        else thread_.detach();
    }
    TCopyThread(const TCopyThread&) = delete;
    TCopyThread& operator=(const TCopyThread&) = delete;

    void Start();
    bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run();
    bool CopyAll(TFileEntry& entry);
    bool CopyFile(TFileEntry& entry);
    void CollectSources(const TFileEntry& entry);
    bool MakeFolders(const std::string& path);
    void RemoveCreated();

    TBrowseTree& tree_;
    std::thread thread_;
    std::vector<unsigned char> buffer_;
    // Device and inode of every source: a target that is one of them is
    // never replaced.
    std::set<std::pair<unsigned long, unsigned long>> sources_;
    // What this copy made, in order, for the clean-up of a failed copy.
    std::vector<std::string> createdFiles_;
    std::vector<std::string> createdFolders_;
};

} // namespace kavori
