/*
 * Implements the disc-writing operations over libburn, with genisoimage building the image of a
 * folder. The constructor scans the drives and gives each writer a drive letter; AddPseudoDrive
 * appends image files as further writers. Selecting a writer grabs its drive and assesses the
 * medium into medium_, and all of this state is guarded by mutex_. A watcher thread assesses the
 * medium again every few seconds. Each write or blank runs on its own job thread, which plans the
 * data, prepares the medium, streams the data through a counting source into libburn, checks the
 * result and releases the drive. Events are posted to events_ and pass through a shared TDelivery,
 * which the destructor closes before anything is torn down.
 */
#include "burn/LibburnEngine.h"

#include <libburn/libburn.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "burn/ChildProcess.h"
#include "burn/DvdFolderCheck.h"
#include "burn/LibburnOwners.h"
#include "support/Error.h"
#include "support/Progress.h"
#include "support/TextUtils.h"

namespace fs = std::filesystem;
using namespace burn;

namespace kavori {

namespace {

// The constructor sets this with an exchange, so a second engine built while one is alive throws.
// It is cleared again when burn_initialize fails and at the end of the destructor.
std::atomic<bool> gEngineAlive{false};

// MMC profile numbers that matter here.
constexpr int kProfileCdRw = 0x0a;
constexpr int kProfileDvdRam = 0x12;
constexpr int kProfileDvdRwOverwrite = 0x13;
constexpr int kProfileDvdRwSequential = 0x14;
constexpr int kProfileDvdPlusRw = 0x1a;
constexpr int kProfileDvdPlusRDl = 0x2b;
constexpr int kProfileDvdRDl = 0x15;
constexpr int kProfileBdRRandom = 0x42;
constexpr int kProfileBdRe = 0x43;
constexpr int kProfileStdio = 0xffff;

// Medium type codes shown to the user that differ from the profile number.
constexpr int kTypeHdd = 1;
// Profiles 0x42 and 0x43 would be 66 and 67 as plain numbers; BD-R and BD-RE are shown as 65 and
// 66 instead.
constexpr int kTypeBdR = 65;
constexpr int kTypeBdRe = 66;

// 1x write speed in kB/s (1000 bytes per second) per medium family.
constexpr double kCdKbs = 176.4;
// Speed values divided by these give the factor shown; for example 11080 kB/s on a DVD gives 11080
// / 1385 = 8.0x.
constexpr double kDvdKbs = 1385.0;
constexpr double kBdKbs = 4495.5;

// Nominal capacity of erasable media, used while they still hold data.
constexpr uint32_t kCdRwSectors = 359'849;
// Used by Assess instead of the drive's free space when a medium must be erased first, or when an
// overwritable disc reports none.
constexpr uint32_t kDvdSectors = 2'295'104;
constexpr uint32_t kBdSectors = 12'219'392;

// ISO 9660 volume identifiers hold at most 32 bytes.
constexpr size_t kVolumeIdLength = 32;

// How often FollowWrite reads progress and drains libburn messages while the drive works.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// libburn's message "Write thread on drive N ended": its write thread is
// past every use of the write's objects.
constexpr int kMsgWriteThreadEnded = 0x00020178;
// How long AwaitWriteThread waits for the write-thread-ended message before it goes on anyway.
constexpr auto kWriteThreadPatience = std::chrono::seconds(30);
// The watcher's period between medium checks.
constexpr auto kWatchInterval = std::chrono::seconds(2);

// The deleter of TDriveInfoOwner, for both the scan list and a pseudo-drive's info.
void DriveInfoFree(burn_drive_info* info) { burn_drive_info_free(info); }

// Every profile not named here is passed through unchanged as the type code; for example DVD+RW,
// 0x1a, becomes 26.
int TypeFromProfile(int profile) {
    if (profile == kProfileStdio) return kTypeHdd;  // an image file on disk
    if (profile == kProfileBdRRandom) return kTypeBdR;
    if (profile == kProfileBdRe) return kTypeBdRe;
    return profile;
}

// Profiles 0x08 to 0x0a use the CD rate and 0x40 to 0x43 the BD rate; every other profile is
// counted at the DVD rate.
double UnitKbs(int profile) {
    if (profile >= 0x08 && profile <= 0x0a) return kCdKbs;
    if (profile >= 0x40 && profile <= 0x43) return kBdKbs;
    return kDvdKbs;
}

// Media that can be written over without erasing. Assess reports them as rewritable without
// setting NeedsErase, and the stdio profile counts among them.
bool Overwriteable(int profile) {
    return profile == kProfileDvdRam || profile == kProfileDvdRwOverwrite || profile == kProfileDvdPlusRw ||
           profile == kProfileBdRe || profile == kProfileStdio;
}

// Any profile from 0x40 up gets the BD figure, CD-RW its own, and every other profile the
// single-layer DVD figure.
uint32_t NominalSectors(int profile) {
    if (profile == kProfileCdRw) return kCdRwSectors;
    if (profile >= 0x40) return kBdSectors;
    return kDvdSectors;
}

// Only spaces are removed, not tabs or line breaks; for example "  ab " gives "ab", and a text of
// spaces gives an empty string.
std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}


// Reads genisoimage's output (or an image file) for libburn, counting what it
// delivers. libburn asks for one sector per call; a short sector may only
// come at the end. The source keeps its own descriptor and is freed by
// libburn when its last reference goes, so a libburn thread that is still
// winding down after the drive turned idle never reads freed memory.
struct TCountingSource {
    // A duplicate descriptor owned by the source and closed in CountingFree.
    int Fd = -1;
    // The size reported to libburn through get_size, which libburn may change through set_size.
    off_t FixedSize = 0;
    // Atomic because libburn's thread adds to it while the job thread reads it through
    // Delivered().
    std::atomic<off_t> Delivered{0};
};

// Keeps reading until the sector is full or the end is reached, and retries reads interrupted by a
// signal. For example, if a pipe yields 1000 bytes and then 1048, one call returns 2048. An error
// after some bytes returns those bytes, so the error shows on the next call. At the end the call
// returns a short count, then 0.
int CountingRead(burn_source* src, unsigned char* buffer, int size) {
    auto* s = static_cast<TCountingSource*>(src->data);
    int got = 0;
    while (got < size) {
        ssize_t n = read(s->Fd, buffer + got, size_t(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return got > 0 ? got : -1;
        if (n == 0) break;
        got += int(n);
    }
    s->Delivered += got;
    return got;
}

off_t CountingGetSize(burn_source* src) { return static_cast<TCountingSource*>(src->data)->FixedSize; }

// Takes libburn's new size and returns 1 to report success.
int CountingSetSize(burn_source* src, off_t size) {
    static_cast<TCountingSource*>(src->data)->FixedSize = size;
    return 1;
}

// libburn's free_data hook: it closes the duplicate descriptor and deletes the counting state.
void CountingFree(burn_source* src) {
    auto* s = static_cast<TCountingSource*>(src->data);
    if (s->Fd >= 0) close(s->Fd);
    delete s;
}

// A new source reading a duplicate of `fd`; null on failure.
burn_source* NewCountingSource(int fd, off_t size) {
    auto* data = new TCountingSource;
    // A duplicate lets the source outlive the caller's own descriptor, which EndData closes.
    // Close-on-exec keeps it out of the genisoimage child processes.
    data->Fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    data->FixedSize = size;
    // calloc leaves every hook that is not set below at null.
    auto* src = static_cast<burn_source*>(calloc(1, sizeof(burn_source)));
    // On either failure, whatever was made is freed and the caller gets null.
    if (!src || data->Fd < 0) {
        if (data->Fd >= 0) close(data->Fd);
        delete data;
        free(src);
        return nullptr;
    }
    // This is the caller's reference, which the owner wrapping the pointer drops.
    src->refcount = 1;
    src->read = CountingRead;
    src->get_size = CountingGetSize;
    src->set_size = CountingSetSize;
    src->free_data = CountingFree;
    src->data = data;
    return src;
}

// A null source counts as 0 delivered, so WriteTrack can ask even when the source could not be
// made.
off_t Delivered(burn_source* src) { return src ? static_cast<TCountingSource*>(src->data)->Delivered.load() : 0; }

// A temporary folder holding a link named VIDEO_TS to the folder to write,
// for a folder that is itself a VIDEO_TS folder, and the empty AUDIO_TS
// folder that some players look for beside it.
class TStagingRoot {
public:
    // mkdtemp replaces XXXXXX with a unique name. Because root_ is set before the link and
    // AUDIO_TS are made, the destructor also cleans up after a failure partway through.
    bool Make(const fs::path& videoTs) {
        std::string tmpl = (fs::temp_directory_path() / "kavori-burn-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return false;
        root_ = tmpl;
        std::error_code ec;
        // An absolute target keeps the link valid whatever the current directory is.
        fs::create_directory_symlink(fs::absolute(videoTs), root_ / "VIDEO_TS", ec);
        if (ec) return false;
        fs::create_directory(root_ / "AUDIO_TS", ec);
        return !ec;
    }
    // Removes the link, then the empty AUDIO_TS, then the folder, which can only go once it is
    // empty. Errors are ignored.
    ~TStagingRoot() {
        if (root_.empty()) return;
        std::error_code ec;
        fs::remove(root_ / "VIDEO_TS", ec);  // the link only, never its target
        fs::remove(root_ / "AUDIO_TS", ec);  // empty, made here
        fs::remove(root_, ec);
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

// Makes the end of a tool's error output fit on one line. For a text longer than 400 characters,
// the first line break within its last 400 characters is found and only what follows is kept; if
// there is none, the whole text is kept. Remaining line breaks become spaces.
std::string LastLines(const std::string& text) {
    std::string t = Trim(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    size_t cut = t.size() > 400 ? t.find('\n', t.size() - 400) : std::string::npos;
    if (cut != std::string::npos) t = t.substr(cut + 1);
    for (auto& c : t)
        if (c == '\n' || c == '\r') c = ' ';
    return t;
}

} // namespace

// Formats the library's version as "major.minor.micro".
std::string LibburnVersionText() {
    int major = 0, minor = 0, micro = 0;
    burn::burn_version(&major, &minor, &micro);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

TLibburnEngine::TLibburnEngine(bool scanDrives) {
    if (gEngineAlive.exchange(true)) throw KavoriError("Only one disc-writing engine can run at a time");
    // burn_initialize returns 0 on failure; the flag is reset so that a later engine can try
    // again.
    if (!burn_initialize()) {
        gEngineAlive = false;
        throw KavoriError("The disc-writing library cannot be started");
    }
    // Messages are collected and passed on as engine messages, never printed.
    // Everything is queued (the end of libburn's write thread is a debug
    // message); only warnings and worse are passed on.
    burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"),
                             const_cast<char*>("kavori : "));
    // burn_drive_scan is retried every 100 ms until it succeeds, so the constructor blocks until
    // then.
    if (scanDrives) {
        burn_drive_info* list = nullptr;
        while (!burn_drive_scan(&list, &scannedCount_)) usleep(100000);
        // The owner frees the scanned list with burn_drive_info_free; the destructor resets it
        // before burn_finish.
        scanned_ = TDriveInfoOwner(list, DriveInfoFree);
        char letter = 'D';
        for (unsigned i = 0; i < scannedCount_; ++i) {
            const burn_drive_info& info = scanned_.get()[i];
            // Counts every drive that reads DVDs, writers included.
            if (info.read_dvdram || info.read_dvdr || info.read_dvdrom) ++readers_;
            bool dvd = info.write_dvdr || info.write_dvdram;
            // Drives that write none of CD-R, CD-RW, DVD-R or DVD-RAM get no letter.
            if (!dvd && !info.write_cdr && !info.write_cdrw) continue;
            // Letters run from D to Z, so at most 23 writers are listed.
            if (letter > 'Z') break;
            TWriter w;
            // Both parts are trimmed before and after joining; for example "VENDOR  " and " MODEL
            // " give "VENDOR MODEL".
            w.Name = Trim(Trim(info.vendor) + " " + Trim(info.product));
            char adr[BURN_DRIVE_ADR_LEN] = {};
            if (burn_drive_get_adr(&scanned_.get()[i], adr) > 0) w.Address = adr;
            w.Letter = letter++;
            w.Dvd = dvd;
            // Lets Grab find this writer's drive in scanned_.
            w.ScanIndex = int(i);
            std::string list;
            auto add = [&list](bool has, const char* name) {
                if (!has) return;
                if (!list.empty()) list += ", ";
                list += name;
            };
            add(info.write_cdr, "CD-R");
            add(info.write_cdrw, "CD-RW");
            // libburn's single DVD-R write flag is listed as all four DVD write-once and
            // rewritable types.
            add(info.write_dvdr, "DVD-R, DVD+R, DVD-RW, DVD+RW");
            add(info.write_dvdram, "DVD-RAM");
            w.MediaList = list;
            writers_.push_back(w);
        }
    }
    // The watcher starts last, once writers_ is complete.
    watcher_ = std::thread([this] { Watch(); });
}

// Stops the event delivery first, then the watcher, then any running job, and releases the drive
// before libburn is shut down. The order matters: the watcher and the job both use the drive.
TLibburnEngine::~TLibburnEngine() {
    // No event reaches a handler from here on; one being delivered on
    // another thread ends first.
    delivery_->Close();
    {
        std::lock_guard lock(watchMutex_);
        stopping_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    // AbortWrite does nothing when no job runs; JoinJob then waits for the job thread to end.
    AbortWrite();
    JoinJob();
    {
        std::lock_guard lock(mutex_);
        Release();
    }
    scanned_.reset();
    burn_finish();
    gEngineAlive = false;
}

// Joining its own thread would fail when JoinJob runs on the job thread itself, so it detaches the
// thread there instead.
void TLibburnEngine::JoinJob() {
    if (!job_.joinable()) return;
    // A handler run at once on the job's own thread may start the next job.
    if (job_.get_id() == std::this_thread::get_id()) job_.detach();
    else job_.join();
}

// ---- events ----------------------------------------------------------------

namespace {
// Handlers of engine events running on this thread (a handler may free the
// engine, whose destructor must not wait for itself).
thread_local int tDeliveriesHere = 0;
} // namespace

// Checks Open and counts the delivery under the mutex, but runs the handler outside it, so a
// handler may close the delivery. Exceptions from the handler are swallowed so that InFlight
// always falls back.
void TLibburnEngine::TDelivery::Deliver(const std::function<void()>& notify) {
    {
        std::lock_guard lock(Mutex);
        if (!Open) return;
        ++InFlight;
    }
    // Counts the deliveries running on this thread, which Close must not wait for.
    ++tDeliveriesHere;
    try {
        notify();
    } catch (...) {
    }
    --tDeliveriesHere;
    std::lock_guard lock(Mutex);
    --InFlight;
    Done.notify_all();
}

// Waits only for deliveries on other threads. For example, when the engine is destroyed from
// inside a handler, mine is 1 and InFlight is 1, so Close returns at once instead of waiting for
// itself.
void TLibburnEngine::TDelivery::Close() {
    std::unique_lock lock(Mutex);
    Open = false;
    const int mine = tDeliveriesHere;
    Done.wait(lock, [&] { return InFlight <= mine; });
}

// The posted task holds its own reference to the TDelivery, not only to this. Once Close has run,
// Deliver returns before calling Notify, so a task that runs after the engine is gone never
// touches it.
void TLibburnEngine::Raise(int32_t event, intptr_t value) {
    std::shared_ptr<TDelivery> delivery = delivery_;
    events_.Post([this, delivery, event, value] { delivery->Deliver([&] { Notify(event, value); }); });
}

void TLibburnEngine::RaiseText(const std::string& text) {
    std::shared_ptr<TDelivery> delivery = delivery_;
    // The text is captured by value, so the address passed as the event value is valid only while
    // the handler runs.
    events_.Post([this, delivery, text] {
        delivery->Deliver([&] { Notify(HWE_EVT_MESSAGE, reinterpret_cast<intptr_t>(text.c_str())); });
    });
}

// Drains every queued libburn message, whatever its severity. The write-thread-ended message is
// noted even though it is not passed on, and only messages of the six listed severities reach the
// user.
void TLibburnEngine::RaiseLibburnMessages() {
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) == 1) {
        if (code == kMsgWriteThreadEnded) writeThreadEnded_ = true;
        std::string sev = severity;
        if (sev != "ABORT" && sev != "FATAL" && sev != "FAILURE" && sev != "SORRY" && sev != "MISHAP" &&
            sev != "WARNING")
            continue;
        std::string prefix = "Info: ";
        if (sev == "ABORT" || sev == "FATAL") prefix = "Critical error: ";
        else if (sev == "FAILURE" || sev == "SORRY" || sev == "MISHAP") prefix = "Error: ";
        else if (sev == "WARNING") prefix = "Warning: ";
        std::string msg = prefix + "libburn: " + Trim(text);
        if (osErrno != 0) msg += std::string(" (") + strerror(osErrno) + ")";
        RaiseText(msg);
    }
}

// ---- writers -----------------------------------------------------------------

char TLibburnEngine::AddPseudoDrive(const std::string& path, const std::string& shownPath) {
    // The new letter follows the last writer's; for example, after D and E comes F, and with no
    // writers D. A letter past Z or an empty path gives 0 and adds nothing.
    std::lock_guard lock(mutex_);
    char letter = writers_.empty() ? 'D' : char(writers_.back().Letter + 1);
    if (letter > 'Z' || path.empty()) return 0;
    TWriter w;
    w.Name = "Image file " + (shownPath.empty() ? path : shownPath);
    // Grab adds the "stdio:" prefix to this path when it opens the pseudo-drive.
    w.Address = path;
    w.Letter = letter;
    w.Pseudo = true;
    w.MediaList = "HDD";
    writers_.push_back(w);
    return letter;
}

std::string TLibburnEngine::GetWriterAddress(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(writers_.size())) return {};
    return writers_[size_t(index)].Address;
}

int TLibburnEngine::GetDvdWritersCount() {
    std::lock_guard lock(mutex_);
    return int(writers_.size());
}

int TLibburnEngine::GetDvdReadersCount() {
    std::lock_guard lock(mutex_);
    return readers_;
}

std::string TLibburnEngine::GetDvdWriterName(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(writers_.size())) return {};
    return writers_[size_t(index)].Name;
}

char TLibburnEngine::GetWriterDosDevice(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(writers_.size())) return 0;
    return writers_[size_t(index)].Letter;
}

std::string TLibburnEngine::GetDeviceName(char letter) {
    std::lock_guard lock(mutex_);
    for (const auto& w : writers_)
        if (w.Letter == letter) return w.Name;
    return {};
}

int TLibburnEngine::GetDriveStatus(char letter) {
    std::lock_guard lock(mutex_);
    // Only the selected writer's medium is known; every other letter reads as not ready.
    if (selected_ >= 0 && writers_[size_t(selected_)].Letter == letter) return medium_.Status;
    return HWE_MEDIA_NOT_READY;
}

bool TLibburnEngine::IsDvdWriter() {
    std::lock_guard lock(mutex_);
    return selected_ >= 0 && writers_[size_t(selected_)].Dvd;
}

std::string TLibburnEngine::GetWriterSupportedMediaList() {
    std::lock_guard lock(mutex_);
    return selected_ >= 0 ? writers_[size_t(selected_)].MediaList : std::string();
}

bool TLibburnEngine::SetWriterBydosDevice(char letter) {
    int index = -1;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < writers_.size(); ++i)
            if (writers_[i].Letter == letter) index = int(i);
    }
    return index >= 0 && SetWriter(index) == 0;
}

int TLibburnEngine::SetWriter(int index) {
    // A running job uses drive_ without holding the mutex, so the writer cannot change under it.
    if (busy_) return -1;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= int(writers_.size())) return -1;
        // The drive is grabbed again only for another writer or when none is held, as after
        // OpenTray failed to keep it; otherwise the medium is only assessed again.
        if (index != selected_ || !drive_) {
            Release();
            selected_ = index;
            if (!Grab(index)) {
                medium_ = TMedium{};  // not ready: the dialog keeps "&Burn" disabled
                RaiseLibburnMessages();
                RaiseText("Error: the device " + writers_[size_t(index)].Address + " cannot be opened");
                Raise(HWE_EVT_MEDIA_CHANGED, 0);
                return -1;
            }
        }
        Assess();
    }
    // Raised after the lock is released: RaiseMediumEvent takes mutex_ itself, and std::mutex does
    // not allow the same thread to lock it twice.
    RaiseLibburnMessages();
    RaiseMediumEvent();
    return 0;
}

// A pseudo-drive is scanned and grabbed in one step by its "stdio:" address, and its info is kept
// in pseudoInfo_. A real drive is grabbed from the scan list with load set, which closes the tray.
bool TLibburnEngine::Grab(int index) {
    const TWriter& w = writers_[size_t(index)];
    if (w.Pseudo) {
        std::string adr = "stdio:" + w.Address;
        burn_drive_info* info = nullptr;
        if (burn_drive_scan_and_grab(&info, adr.data(), 0) != 1 || !info) return false;
        pseudoInfo_ = TDriveInfoOwner(info, DriveInfoFree);
        drive_ = info[0].drive;
        return true;
    }
    if (!scanned_ || w.ScanIndex < 0) return false;
    if (burn_drive_grab(scanned_.get()[w.ScanIndex].drive, 1) != 1) return false;
    drive_ = scanned_.get()[w.ScanIndex].drive;
    return true;
}

// Releases without ejecting and forgets the medium; callers hold mutex_.
void TLibburnEngine::Release() {
    if (drive_) burn_drive_release(drive_, 0);
    drive_ = nullptr;
    pseudoInfo_.reset();
    medium_ = TMedium{};
}

// Called with mutex_ held. It maps libburn's disc status to a medium status, then, for writable
// media, fills the free space, the format need and the speed list.
void TLibburnEngine::Assess() {
    TMedium m;
    if (!drive_) {
        medium_ = m;
        return;
    }
    burn_disc_status st = burn_disc_get_status(drive_);
    int profile = 0;
    char profileName[80] = {};
    burn_disc_get_profile(drive_, &profile, profileName);
    m.Type = TypeFromProfile(profile);
    bool erasable = burn_disc_erasable(drive_) == 1;
    switch (st) {
    case BURN_DISC_BLANK: m.Status = HWE_MEDIA_BLANK; break;
    case BURN_DISC_EMPTY: m.Status = HWE_MEDIA_NONE; break;
    // A disc holding data counts as rewritable if it can be overwritten as it is. If it can only
    // be erased, it counts as rewritable with NeedsErase set, so that a write erases it first.
    // Otherwise it cannot be written.
    case BURN_DISC_APPENDABLE:
    case BURN_DISC_FULL:
        if (Overwriteable(profile)) m.Status = HWE_MEDIA_REWRITABLE;
        else if (erasable) {
            m.Status = HWE_MEDIA_REWRITABLE;
            m.NeedsErase = true;
        } else m.Status = HWE_MEDIA_NOT_WRITABLE;
        break;
    case BURN_DISC_UNSUITABLE: m.Status = HWE_MEDIA_NOT_WRITABLE; break;
    default: m.Status = HWE_MEDIA_NOT_READY; break;
    }
    if (m.Status == HWE_MEDIA_BLANK || m.Status == HWE_MEDIA_REWRITABLE) {
        off_t avail = burn_disc_available_space(drive_, nullptr);
        // For example, 4,700,372,992 available bytes give 2,295,104 sectors; a negative or zero
        // answer gives 0.
        uint64_t sectors = avail > 0 ? uint64_t(avail) / kHweSectorSize : 0;
        // Space reported for a disc that must be erased says nothing about the disc once it is
        // blank, and an overwritable disc may report none, so the nominal size is used instead. An
        // image file keeps the space it reports.
        if (m.NeedsErase || (sectors == 0 && Overwriteable(profile) && profile != kProfileStdio))
            sectors = NominalSectors(profile);
        // The sector count is clamped to fit the 32-bit field.
        m.FreeSectors = uint32_t(std::min<uint64_t>(sectors, std::numeric_limits<uint32_t>::max()));
        // Only DVD+RW and BD-RE are asked whether they are unformatted; Blank and PrepareMedium
        // then format them.
        if (profile == kProfileDvdPlusRw || profile == kProfileBdRe) {
            int fstatus = 0, formats = 0;
            off_t fsize = 0;
            unsigned blocks = 0;
            if (burn_disc_get_formats(drive_, &fstatus, &fsize, &blocks, &formats) == 1 &&
                fstatus == BURN_FORMAT_IS_UNFORMATTED)
                m.NeedsFormat = true;
        }
        burn_speed_descriptor* first = nullptr;
        if (burn_drive_get_speedlist(drive_, &first) == 1) {
            lb::SpeedListPtr list(first);
            std::vector<int32_t> values;
            // Keeps the speeds stated for the loaded profile, or stated without a profile.
            for (burn_speed_descriptor* s = list.get(); s; s = s->next)
                if (s->write_speed > 0 && (s->profile_loaded == profile || s->profile_loaded <= 0))
                    values.push_back(s->write_speed);
            // Fastest first with duplicates removed, so that equal factors can only sit next to
            // each other below.
            std::sort(values.begin(), values.end(), std::greater<>());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            double unit = UnitKbs(profile);
            for (int32_t v : values) {
                // Rounded to one decimal; for example 11000 / 1385 = 7.94 gives 7.9. A slower
                // value that rounds to the same factor is dropped, so Factors and Values stay
                // parallel.
                float factor = float(std::round(v / unit * 10.0) / 10.0);
                if (factor <= 0) continue;
                if (!m.Factors.empty() && m.Factors.back() == factor) continue;
                m.Factors.push_back(factor);
                m.Values.push_back(v);
            }
        }
    }
    medium_ = m;
}

// The status is read under the lock and the event is posted outside it. No medium gives "removed"
// and any other status gives "changed".
void TLibburnEngine::RaiseMediumEvent() {
    int status;
    {
        std::lock_guard lock(mutex_);
        status = medium_.Status;
    }
    Raise(status == HWE_MEDIA_NONE ? HWE_EVT_MEDIA_REMOVED : HWE_EVT_MEDIA_CHANGED, 0);
}

// The wait ends early when the destructor sets stopping_ and signals watchWake_.
void TLibburnEngine::Watch() {
    // Real drives do not tell when a medium goes in or out: look every few
    // seconds while no write runs.
    std::unique_lock wl(watchMutex_);
    while (!stopping_) {
        watchWake_.wait_for(wl, kWatchInterval, [this] { return stopping_; });
        if (stopping_) break;
        // No polling while a job runs or while polling is turned off.
        if (busy_ || !polling_) continue;
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            // An image file's status does not change on its own, so pseudo-drives are skipped.
            if (!drive_ || selected_ < 0 || writers_[size_t(selected_)].Pseudo) continue;
            int before = medium_.Status;
            uint32_t freeBefore = medium_.FreeSectors;
            // Makes libburn read the drive again before Assess looks at it.
            burn_drive_re_assess(drive_, 0);
            Assess();
            // Only a change of status or of free space raises an event.
            changed = medium_.Status != before || medium_.FreeSectors != freeBefore;
        }
        if (changed) {
            RaiseLibburnMessages();
            RaiseMediumEvent();
        }
    }
}

// ---- medium ------------------------------------------------------------------

int TLibburnEngine::GetMediaStatus() {
    std::lock_guard lock(mutex_);
    return medium_.Status;
}

int TLibburnEngine::GetMediaType() {
    std::lock_guard lock(mutex_);
    return medium_.Type;
}

uint32_t TLibburnEngine::EmptyMediaSize() {
    std::lock_guard lock(mutex_);
    return medium_.FreeSectors;
}

// Copies the factors, fastest first, and ends them with 0 when there is room. For example, three
// factors and max 8 give [8.0, 4.0, 2.4, 0] and return 3.
int TLibburnEngine::GetMediaWriteSpeeds(float* factors, int max) {
    std::lock_guard lock(mutex_);
    int n = std::min<int>(max, int(medium_.Factors.size()));
    for (int i = 0; i < n; ++i) factors[i] = medium_.Factors[size_t(i)];
    if (n < max) factors[n] = 0;
    return n;
}

int TLibburnEngine::GetWriteSpeeds(int32_t* values, int max) {
    std::lock_guard lock(mutex_);
    int n = std::min<int>(max, int(medium_.Values.size()));
    for (int i = 0; i < n; ++i) values[i] = medium_.Values[size_t(i)];
    if (n < max) values[n] = 0;
    return n;
}

// Releasing with eject opens the tray, and grabbing again without load keeps the drive while the
// tray stays open. If that grab fails, drive_ stays null and the next SetWriter grabs the drive
// again.
bool TLibburnEngine::OpenTray() {
    if (busy_) return false;
    {
        std::lock_guard lock(mutex_);
        if (!drive_ || selected_ < 0 || writers_[size_t(selected_)].Pseudo) return false;
        burn_drive* d = drive_;
        burn_drive_release(d, 1);  // ejects
        drive_ = nullptr;
        // Keep the drive open without closing the tray again.
        if (burn_drive_grab(d, 0) == 1) drive_ = d;
        medium_ = TMedium{};
        medium_.Status = HWE_MEDIA_NONE;
    }
    RaiseMediumEvent();
    return true;
}

// After Release, SetWriter finds no drive and grabs one with load. It runs outside the lock
// because it locks mutex_ itself.
bool TLibburnEngine::CloseTray() {
    if (busy_) return false;
    int index;
    {
        std::lock_guard lock(mutex_);
        if (selected_ < 0 || writers_[size_t(selected_)].Pseudo) return false;
        index = selected_;
        Release();
    }
    return SetWriter(index) == 0;  // grabbing with load closes the tray
}

// ---- writing -----------------------------------------------------------------

int TLibburnEngine::StartWriting(const std::string& folder, const std::string& volumeName) {
    return StartJob(TJobKind::DvdVideo, folder, volumeName, false);
}

int TLibburnEngine::StartDataWriting(const std::string& folder, const std::string& volumeName) {
    return StartJob(TJobKind::Data, folder, volumeName, false);
}

int TLibburnEngine::StartIsoWriting(const std::string& imagePath) {
    return StartJob(TJobKind::Image, imagePath, {}, false);
}

int TLibburnEngine::Blank(bool quick, bool eject) {
    return StartJob(TJobKind::Blank, {}, {}, quick);
}

// Signals a running genisoimage, whose pid is read once, and cancels libburn when the drive is
// working. The job thread sees abort_ at its next check and ends with an error status.
int TLibburnEngine::AbortWrite() {
    if (!busy_) return -1;
    abort_ = true;
    int pid = childPid_;
    if (pid > 0) kill(pid, SIGTERM);
    std::lock_guard lock(mutex_);
    if (drive_ && burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE) burn_drive_cancel(drive_);
    return 0;
}

int TLibburnEngine::StartJob(TJobKind kind, const std::string& path, const std::string& volumeName, bool flag) {
    // The exchange lets only one job start; a second call while busy gets -1.
    if (busy_.exchange(true)) return -1;
    // Reaps the previous job's thread before job_ is assigned again, since assigning to a joinable
    // std::thread terminates.
    JoinJob();
    abort_ = false;
    job_ = std::thread([this, kind, path, volumeName, flag] { RunJob(kind, path, volumeName, flag); });
    return 0;
}

// Exceptions become an error status, so every job ends with a write-ended event.
void TLibburnEngine::RunJob(TJobKind kind, std::string path, std::string volumeName, bool flag) {
    int32_t status = HWE_WRITE_ERROR_OR_ABORTED;
    try {
        if (kind == TJobKind::Blank) {
            bool format;
            {
                std::lock_guard lock(mutex_);
                format = medium_.NeedsFormat;
            }
            // An unformatted medium is formatted; any other medium is quick-erased.
            status = EraseOrFormat(!format, format);
            if (status == 0) status = HWE_WRITE_SUCCESS;
        } else {
            status = WriteImage(kind, path, volumeName);
        }
    } catch (const std::exception& e) {
        RaiseText(std::string("Critical error: ") + e.what());
        status = HWE_WRITE_ERROR_OR_ABORTED;
    }
    RaiseLibburnMessages();
    // The medium changed: reported before the end, so that "write ended" is
    // the job's last event. After it the job touches nothing of the engine:
    // its handler may free the engine.
    RaiseMediumEvent();
    // Cleared before the last event so that a handler reacting to the end finds the engine idle
    // and may start the next job.
    busy_ = false;
    Raise(HWE_EVT_WRITE_ENDED, status);
}

// Erases a rewritable medium that holds data, or formats an unformatted one.
// Returns 0 or a completion status. Runs on the job's thread without the
// mutex (the drive stays selected while a job runs), then assesses again.
int32_t TLibburnEngine::EraseOrFormat(bool erase, bool format) {
    // Reads drive_ once and then works without the mutex. It polls libburn's status until the
    // drive is idle, first waiting out the spawning state, because until then the drive has not
    // yet started.
    burn_drive* d;
    {
        std::lock_guard lock(mutex_);
        d = drive_;
    }
    if (!d) return HWE_WRITE_MEDIA_NOT_READY;
    if (erase) {
        Raise(HWE_EVT_ERASING, 0);
        // The second argument asks for a fast blank.
        burn_disc_erase(d, 1);
        while (burn_drive_get_status(d, nullptr) == BURN_DRIVE_SPAWNING) usleep(20000);
        while (burn_drive_get_status(d, nullptr) != BURN_DRIVE_IDLE) usleep(100000);
        RaiseLibburnMessages();
        std::lock_guard lock(mutex_);
        burn_drive_re_assess(d, 0);
        // After a re-read, anything but a blank disc counts as a failed erase.
        if (burn_disc_get_status(d) != BURN_DISC_BLANK) return HWE_WRITE_ERASE_FAILED;
    }
    if (format) {
        Raise(HWE_EVT_FORMATTING, 0);
        burn_disc_format(d, 0, 0);
        while (burn_drive_get_status(d, nullptr) == BURN_DRIVE_SPAWNING) usleep(20000);
        burn_progress p{};
        while (burn_drive_get_status(d, &p) != BURN_DRIVE_IDLE) {
            // For example, sector 5000 of 20000 gives a quarter of kDeviceProgressMax.
            if (p.sectors > 0) Raise(HWE_EVT_FORMATTING, intptr_t(int64_t(p.sector) * kDeviceProgressMax / p.sectors));
            usleep(500000);
        }
        RaiseLibburnMessages();
        // libburn's own verdict on the operation decides failure; a full-progress event follows
        // only on success.
        if (!burn_drive_wrote_well(d)) return HWE_WRITE_FORMAT_FAILED;
        Raise(HWE_EVT_FORMATTING, kDeviceProgressMax);
        std::lock_guard lock(mutex_);
        burn_drive_re_assess(d, 0);
    }
    // Refreshes medium_ so that the free space and flags match the erased or formatted disc.
    if (erase || format) {
        std::lock_guard lock(mutex_);
        Assess();
    }
    return 0;
}

// ---- writing a track -----------------------------------------------------------

// What a write puts on the disc: genisoimage's output for a folder (with the
// size it announced), or an image file as it is.
struct TLibburnEngine::TWriteSource {
    TJobKind Kind = TJobKind::DvdVideo;
    std::string Path;
    // Kept so that the folder can be checked for changes after the write.
    TDvdFolderLayout Layout;  // the files, checked again after the write
    TStagingRoot Staging;
    std::vector<std::string> IsoArgs;
    // The track length in whole sectors, for example 6144 for a 5000-byte image file.
    off_t ImageBytes = 0;  // the track, whole sectors
    // What the counting source must deliver: 5000 for that file, and the same as ImageBytes for
    // genisoimage's output.
    off_t DataBytes = 0;   // what the source must deliver
    TChildProcess Iso;
    int ImageFd = -1;
};

// The drive a write goes to, taken when the medium is ready.
struct TLibburnEngine::TWriteTarget {
    burn_drive* Drive = nullptr;
    bool Pseudo = false;
    std::string Address;
    // Decides whether a failed write may delete the file.
    bool Existed = true;       // a pseudo-drive's file was there before
    // Only a plain file is given its exact size after the write.
    bool RegularFile = false;  // a pseudo-drive writing to a plain file
};

// How the track's write went.
struct TLibburnEngine::TTrackOutcome {
    int32_t Status = HWE_WRITE_SUCCESS;
    bool Finalizing = false;  // the drive reached the closing stages
    bool WroteWell = false;
    off_t Delivered = 0;      // what the source gave libburn
};

namespace {

// Write options for `disc` on `d`, with the write type libburn finds for the
// medium; empty with libburn's reasons when none fits.
lb::WriteOptsPtr WriteOptions(burn_drive* d, burn_disc* disc, std::string& whyNot) {
    // Sets a single closed session with no power calibration and no simulation, with buffer
    // underrun protection on. libburn then picks the write type.
    lb::WriteOptsPtr opts(burn_write_opts_new(d));
    if (!opts) throw KavoriError("libburn: out of memory");
    burn_write_opts_set_perform_opc(opts.get(), 0);
    burn_write_opts_set_multi(opts.get(), 0);
    burn_write_opts_set_simulate(opts.get(), 0);
    burn_write_opts_set_underrun_proof(opts.get(), 1);
    char reasons[BURN_REASONS_LEN] = {};
    // BURN_WRITE_NONE means no write type suits this disc; libburn's reasons go back to the
    // caller.
    if (burn_write_opts_auto_write_type(opts.get(), disc, reasons, 0) == BURN_WRITE_NONE) {
        whyNot = reasons;
        return {};
    }
    return opts;
}

// The status a finished write ends with, once the data and the folder have
// been checked. A failed write stops genisoimage, so its end says nothing then.
int32_t WriteStatus(int32_t status, bool aborted, bool unchanged, bool finalizing, bool wroteWell, bool dataOk) {
    // Checks are in order of precedence: an earlier failure, then an abort, then a changed folder,
    // then libburn's verdict, then the data check. For example, a good write whose source
    // delivered too little ends as HWE_WRITE_NO_ACCESS.
    if (status != HWE_WRITE_SUCCESS) return status;
    if (aborted) return HWE_WRITE_ERROR_OR_ABORTED;
    if (!unchanged) return HWE_WRITE_NO_ACCESS;
    if (!wroteWell) return finalizing ? HWE_WRITE_FINALIZE_FAILED : HWE_WRITE_ERROR_OR_ABORTED;
    if (!dataOk) return HWE_WRITE_NO_ACCESS;
    return HWE_WRITE_SUCCESS;
}

} // namespace

// Builds the plan before the medium is touched, so an image that is too big fails before any
// erase. genisoimage is started only once the drive is ready.
int32_t TLibburnEngine::WriteImage(TJobKind kind, const std::string& path, const std::string& volumeName) {
    Raise(HWE_EVT_BROWSING, 0);
    TWriteSource source;
    source.Kind = kind;
    source.Path = path;
    if (int32_t planned = PlanSource(source, volumeName); planned != 0) return planned;
    TWriteTarget target;
    if (int32_t ready = PrepareMedium(source.ImageBytes, target); ready != 0) return ready;
    if (int32_t opened = OpenData(source); opened != 0) return opened;

    const TTrackOutcome outcome = WriteTrack(source, target.Drive);
    const bool dataOk = EndData(source, outcome);
    // Checks whether the collected files are still as they were when collected.
    const bool unchanged = LayoutUnchanged(source.Layout);
    if (!unchanged) RaiseText("Error: files of the folder changed or disappeared while it was written");
    int32_t status =
        WriteStatus(outcome.Status, abort_, unchanged, outcome.Finalizing, outcome.WroteWell, dataOk);
    // Settled before the drive is released, so the file has its final size when the medium is
    // assessed again.
    status = SettleImageFile(target, source.ImageBytes, status);
    ReleaseAfterWrite(target, status);
    return status;
}

// An image file needs no genisoimage. Its size is rounded up to whole sectors, for example 5000
// bytes to 6144, and the file itself is listed in the layout.
int32_t TLibburnEngine::PlanSource(TWriteSource& source, const std::string& volumeName) {
    if (source.Kind == TJobKind::Image) {
        std::error_code ec;
        uint64_t size = fs::file_size(source.Path, ec);
        if (ec || size == 0) return HWE_WRITE_NO_ACCESS;
        source.ImageBytes = off_t((size + kHweSectorSize - 1) / kHweSectorSize * kHweSectorSize);
        source.DataBytes = off_t(size);
        source.Layout.Files.push_back({source.Path, size});
        return 0;
    }
    if (int32_t found = CollectFiles(source.Kind, source.Path, source.Layout); found != 0) return found;
    // Collecting a large folder takes time, so an abort during it is honoured here.
    if (abort_) return HWE_WRITE_ERROR_OR_ABORTED;
    Raise(HWE_EVT_CACHING, 0);

    fs::path root = source.Path;
    // A folder that is itself VIDEO_TS is written through a staging folder whose VIDEO_TS is a
    // link, so genisoimage gets -f to follow links.
    const bool follow = source.Layout.FolderIsVideoTs;
    if (follow) {
        if (!source.Staging.Make(source.Path)) return HWE_WRITE_NO_TEMP_SPACE;
        root = source.Staging.Root();
    }
    // The folder is user data: "--" ends the options, whatever its name.
    std::vector<std::string> sizeArgs = IsoOptions(source.Kind, follow, volumeName);
    // Measuring and writing use the same options, so the announced size matches the stream. With
    // -print-size, genisoimage prints the sector count instead of an image.
    source.IsoArgs = sizeArgs;
    source.IsoArgs.insert(source.IsoArgs.end(), {"--", root.string()});
    sizeArgs.insert(sizeArgs.end(), {"-print-size", "--", root.string()});
    return MeasureImage(source, sizeArgs);
}

// DVD-Video folders are checked by CheckDvdFolder. Other folders are walked recursively, and only
// regular files with their sizes are listed. An error during the walk gives no access, and a
// folder with no files gives no files.
int32_t TLibburnEngine::CollectFiles(TJobKind kind, const std::string& path, TDvdFolderLayout& layout) {
    if (kind == TJobKind::DvdVideo) return CheckDvdFolder(path, layout);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return HWE_WRITE_NO_FILES;
    layout.Folder = path;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) layout.Files.push_back({it->path(), it->file_size()});
    if (ec) return HWE_WRITE_NO_ACCESS;
    if (layout.Files.empty()) return HWE_WRITE_NO_FILES;
    return 0;
}

// For example, a DVD-Video job with volume name "HOLIDAY" gives genisoimage -quiet -input-charset
// utf-8 -udf -dvd-video -V HOLIDAY. An empty name adds no -V.
std::vector<std::string> TLibburnEngine::IsoOptions(TJobKind kind, bool followLinks, const std::string& volumeName) {
    std::vector<std::string> args = {"genisoimage", "-quiet", "-input-charset", "utf-8", "-udf"};
    if (kind == TJobKind::DvdVideo) args.push_back("-dvd-video");
    else args.insert(args.end(), {"-J", "-R"});
    if (followLinks) args.push_back("-f");
    std::string volume = Utf8Prefix(volumeName, kVolumeIdLength);
    if (!volume.empty()) args.insert(args.end(), {"-V", volume});
    return args;
}

bool TLibburnEngine::StartGenisoimage(TChildProcess& child, const std::vector<std::string>& args) {
    if (!child.Start(args)) {
        RaiseText("Error: genisoimage cannot be started");
        return false;
    }
    // Recorded so that AbortWrite can signal the child.
    childPid_ = child.Pid();
    return true;
}

// genisoimage's output is read as a decimal sector count. A failed exit, output that does not
// start with a number, or a count of 0 or less fails with the last lines of its error output.
int32_t TLibburnEngine::MeasureImage(TWriteSource& source, const std::vector<std::string>& sizeArgs) {
    TChildProcess sizer;
    if (!StartGenisoimage(sizer, sizeArgs)) return HWE_WRITE_IMAGE_FAILED;
    std::string out = sizer.ReadAllOutput();
    int rc = sizer.Wait();
    // Cleared once the child is reaped, so AbortWrite never signals a pid that may be reused.
    childPid_ = -1;
    if (abort_) return HWE_WRITE_ERROR_OR_ABORTED;
    long long sectors = -1;
    if (rc == 0) {
        char* end = nullptr;
        sectors = std::strtoll(out.c_str(), &end, 10);
        if (end == out.c_str()) sectors = -1;
    }
    if (sectors <= 0) {
        std::string err = LastLines(sizer.ErrorText());
        RaiseText("Error: the disc image cannot be built" + (err.empty() ? std::string() : ": " + err));
        return HWE_WRITE_IMAGE_FAILED;
    }
    // For example, 2,000,000 sectors give 4,096,000,000 bytes. The stream is whole sectors, so the
    // source must deliver exactly that.
    source.ImageBytes = off_t(sectors) * off_t(kHweSectorSize);
    source.DataBytes = source.ImageBytes;
    return 0;
}

int32_t TLibburnEngine::PrepareMedium(off_t imageBytes, TWriteTarget& target) {
    // State is read under the lock, but the lock is released around EraseOrFormat, which takes
    // mutex_ itself and may run for minutes. drive_ is checked again afterwards.
    std::unique_lock lock(mutex_);
    if (!drive_) return HWE_WRITE_DEVICE_BUSY;
    if (medium_.Status != HWE_MEDIA_BLANK && medium_.Status != HWE_MEDIA_REWRITABLE)
        return HWE_WRITE_MEDIA_NOT_READY;
    // For example, an image of exactly 2,295,104 sectors fits a blank DVD, while one sector more
    // gives HWE_WRITE_TOO_BIG.
    if (uint64_t(imageBytes) / kHweSectorSize > medium_.FreeSectors) return HWE_WRITE_TOO_BIG;
    bool erase = medium_.NeedsErase, format = medium_.NeedsFormat;
    lock.unlock();
    if (int32_t prep = EraseOrFormat(erase, format); prep != 0) return prep;
    if (abort_) return HWE_WRITE_ERROR_OR_ABORTED;
    lock.lock();
    if (!drive_) return HWE_WRITE_DEVICE_BUSY;
    target.Drive = drive_;
    target.Pseudo = writers_[size_t(selected_)].Pseudo;
    target.Address = writers_[size_t(selected_)].Address;
    lock.unlock();

    std::error_code ec;
    // A real drive always counts as existing; for a pseudo-drive the file system is asked, without
    // the lock.
    target.Existed = !target.Pseudo || fs::exists(target.Address, ec);
    // A pseudo-drive whose file does not exist yet will be created as a plain file.
    target.RegularFile = target.Pseudo && (!target.Existed || fs::is_regular_file(target.Address, ec));
    return 0;
}

int32_t TLibburnEngine::OpenData(TWriteSource& source) {
    if (source.Kind == TJobKind::Image) {
        source.ImageFd = open(source.Path.c_str(), O_RDONLY | O_CLOEXEC);
        return source.ImageFd < 0 ? HWE_WRITE_NO_ACCESS : 0;
    }
    return StartGenisoimage(source.Iso, source.IsoArgs) ? 0 : HWE_WRITE_IMAGE_FAILED;
}

TLibburnEngine::TTrackOutcome TLibburnEngine::WriteTrack(const TWriteSource& source, burn_drive* d) {
    TTrackOutcome outcome;
    // The source duplicates either the image file's descriptor or genisoimage's output pipe.
    // SourcePtr drops the caller's reference on return, after Delivered has been read.
    lb::SourcePtr data(NewCountingSource(source.Kind == TJobKind::Image ? source.ImageFd : source.Iso.Output(),
                                         source.ImageBytes));
    if (!data) outcome.Status = HWE_WRITE_BUFFER_FAILED;
    else BurnTrack(d, data.get(), source.ImageBytes, outcome);
    outcome.Delivered = Delivered(data.get());
    return outcome;
}

// Builds a one-session, one-track disc with a single mode 1 data track, whose length is fixed at
// the planned size.
void TLibburnEngine::BurnTrack(burn_drive* d, burn_source* data, off_t bytes, TTrackOutcome& outcome) {
    // The disc holds its session and the session its track; each owner
    // drops one reference, the disc last.
    lb::DiscPtr disc(burn_disc_create());
    lb::SessionPtr session(burn_session_create());
    lb::TrackPtr track(burn_track_create());
    if (!disc || !session || !track) throw KavoriError("libburn: out of memory");
    burn_disc_add_session(disc.get(), session.get(), BURN_POS_END);
    burn_track_define_data(track.get(), 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track.get(), data);
    burn_track_set_size(track.get(), bytes);
    burn_session_add_track(session.get(), track.get(), BURN_POS_END);

    std::string whyNot;
    lb::WriteOptsPtr opts = WriteOptions(d, disc.get(), whyNot);
    if (!opts) {
        RaiseText("Error: no write mode fits this medium: " + whyNot);
        outcome.Status = HWE_WRITE_DEVICE_INIT_FAILED;
        return;
    }
    // A positive writeSpeed_ is passed as the write speed in kB/s; 0 leaves the choice to libburn.
    burn_drive_set_speed(d, 0, writeSpeed_ > 0 ? int(writeSpeed_) : 0);
    Raise(HWE_EVT_WRITING, 0);
    // The last point at which an abort stops the write before it starts.
    if (abort_) {
        outcome.Status = HWE_WRITE_ERROR_OR_ABORTED;
        return;
    }
    // Reset so that AwaitWriteThread waits for this write's message, not an earlier one.
    writeThreadEnded_ = false;
    burn_disc_write(opts.get(), disc.get());
    outcome.Finalizing = FollowWrite(d);
    outcome.WroteWell = burn_drive_wrote_well(d) == 1;
    // Waits for libburn's thread before the disc, session, track and source owners drop their
    // references on return.
    AwaitWriteThread();
    if (outcome.WroteWell) Raise(HWE_EVT_FINALIZING, kDeviceProgressMax);
}

// Sends progress events only when the value changes, and cancels libburn once after an abort.
// Progress is clamped to the total, so 1200 of 2400 sectors gives half of kDeviceProgressMax. On
// the first closing stage the events switch to finalizing, and last is reset so that the first
// finalizing value is always sent. Returns whether a closing stage was reached.
bool TLibburnEngine::FollowWrite(burn_drive* d) {
    burn_progress p{};
    while (burn_drive_get_status(d, nullptr) == BURN_DRIVE_SPAWNING) usleep(20000);
    intptr_t last = -1;
    bool cancelled = false;
    bool finalizing = false;
    burn_drive_status ds;
    while ((ds = burn_drive_get_status(d, &p)) != BURN_DRIVE_IDLE) {
        if (abort_ && !cancelled) {
            cancelled = true;
            burn_drive_cancel(d);
        }
        intptr_t value = p.sectors > 0 ? intptr_t(int64_t(std::min(p.sector, p.sectors)) * kDeviceProgressMax / p.sectors) : 0;
        bool closing = ds == BURN_DRIVE_CLOSING_TRACK || ds == BURN_DRIVE_CLOSING_SESSION ||
                       ds == BURN_DRIVE_WRITING_LEADOUT;
        if (closing && !finalizing) {
            finalizing = true;
            last = -1;
        }
        if (value != last) {
            Raise(finalizing ? HWE_EVT_FINALIZING : HWE_EVT_WRITING, value);
            last = value;
        }
        RaiseLibburnMessages();
        std::this_thread::sleep_for(kPollInterval);
    }
    return finalizing;
}

// Drains messages every 10 ms until the write-thread-ended message arrives or 30 s pass; the final
// 20 ms is a further margin.
void TLibburnEngine::AwaitWriteThread() {
    // The drive turns idle before libburn's thread has quite ended; nothing
    // it may still touch is freed before it says so.
    auto until = std::chrono::steady_clock::now() + kWriteThreadPatience;
    RaiseLibburnMessages();
    while (!writeThreadEnded_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RaiseLibburnMessages();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// For an image file, only the exact count decides. For genisoimage, its exit code must be 0 as
// well.
bool TLibburnEngine::EndData(TWriteSource& source, const TTrackOutcome& outcome) {
    // genisoimage must have ended well and delivered exactly the size it
    // announced; a file that vanished or changed on the way spoils the image.
    bool dataComplete = outcome.Delivered == source.DataBytes;
    if (source.Kind == TJobKind::Image) {
        close(source.ImageFd);
        return dataComplete;
    }
    TChildProcess& iso = source.Iso;
    // After a complete write, one more byte from the pipe means genisoimage produced more than it
    // announced.
    if (outcome.WroteWell && dataComplete) {
        char extra;
        ssize_t n;
        while ((n = read(iso.Output(), &extra, 1)) < 0 && errno == EINTR) {}
        if (n > 0) dataComplete = false;  // more data than announced
    }
    // Closing the pipe first means a genisoimage still writing gets a broken pipe instead of
    // blocking, so Wait returns.
    iso.CloseOutput();
    if (!outcome.WroteWell || !dataComplete) iso.Kill();
    int rc = iso.Wait();
    childPid_ = -1;
    const bool childOk = rc == 0;
    // After a failed write genisoimage was stopped, so its errors are reported only when the write
    // itself went well.
    if (!childOk && outcome.WroteWell) {
        std::string err = LastLines(iso.ErrorText());
        if (!err.empty()) RaiseText("Error: genisoimage: " + err);
    }
    return childOk && dataComplete;
}

// Only a plain file behind a pseudo-drive is touched. On success it is cut to the image size, so a
// longer file written over loses its old tail. On failure it is deleted only if this write created
// it.
int32_t TLibburnEngine::SettleImageFile(const TWriteTarget& target, off_t imageBytes, int32_t status) {
    if (!target.Pseudo || !target.RegularFile) return status;
    if (status == HWE_WRITE_SUCCESS) {
        // An image file ends where the file system ends.
        if (truncate(target.Address.c_str(), imageBytes) != 0) {
            RaiseText("Error: the image " + target.Address + " cannot be given its size: " + strerror(errno));
            return HWE_WRITE_ERROR_OR_ABORTED;
        }
    } else if (!target.Existed) {
        std::error_code ec;
        fs::remove(target.Address, ec);  // a spoilt image we made ourselves
    }
    return status;
}

// Does nothing if drive_ is no longer the drive written to. A real drive is ejected after a
// successful write unless dontEject_ is set, and is grabbed again without load as in OpenTray.
// Otherwise a real drive is read again. Every path then ends by assessing the medium.
void TLibburnEngine::ReleaseAfterWrite(const TWriteTarget& target, int32_t status) {
    std::lock_guard lock(mutex_);
    if (drive_ != target.Drive) return;
    burn_drive* d = target.Drive;
    if (!target.Pseudo && status == HWE_WRITE_SUCCESS && !dontEject_) {
        burn_drive_release(d, 1);
        drive_ = nullptr;
        if (burn_drive_grab(d, 0) == 1) drive_ = d;
    } else if (!target.Pseudo) {
        burn_drive_re_assess(d, 0);
    }
    Assess();
}

} // namespace kavori
