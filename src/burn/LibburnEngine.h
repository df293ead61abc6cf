#pragma once
// The disc-writing engine over libburn: drives found by libburn, "stdio:"
// pseudo-drives (an image file or a device file behaving as a blank medium),
// medium status and type, free space, write speeds, tray, and the write of a
// DVD-Video folder as a UDF/ISO 9660 file system made by genisoimage
// (-dvd-video -udf) and streamed into a libburn track.
//
// All work runs on the engine's own threads; events reach the owning thread
// through the event queue (a poster, or Drain/WaitForEvents).
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "support/EventQueue.h"
#include "burn/HweLibrary.h"

namespace burn {  // libburn declares its C interface in this namespace for C++
struct burn_drive;
struct burn_drive_info;
struct burn_source;
} // namespace burn

namespace kavori {

class TChildProcess;
struct TDvdFolderLayout;

// libburn's version ("1.5.4"), without starting it.
std::string LibburnVersionText();

class TLibburnEngine : public THweLibrary {
public:
    // Starts libburn. With `scanDrives` the real drives are enumerated (this
    // may take a few seconds); without, only pseudo-drives are listed.
    // Throws KavoriError when libburn cannot start or another engine lives.
    explicit TLibburnEngine(bool scanDrives = true);
    ~TLibburnEngine() override;
    TLibburnEngine(const TLibburnEngine&) = delete;
    TLibburnEngine& operator=(const TLibburnEngine&) = delete;

    // Where events go; see TEventQueue.
    void SetPoster(TPoster poster) { events_.SetPoster(std::move(poster)); }
    int DrainEvents() { return events_.Drain(); }
    int WaitForEvents(std::chrono::milliseconds timeout) { return events_.WaitAndDrain(timeout); }

    // Adds a pseudo-drive writing to `path` (an image file, created when the
    // write starts, or a device file), listed after the real drives as
    // "Image file " + `shownPath` (`path` when empty: an image written under
    // a temporary name is listed under the name it takes when whole).
    // Returns its letter, 0 when no letter is left.
    char AddPseudoDrive(const std::string& path, const std::string& shownPath = {});

    // Device path of a writer ("/dev/sr0", or the pseudo-drive's file).
    std::string GetWriterAddress(int index);

    // True while a write (or erase) runs.
    bool Busy() const { return busy_; }

    // THweLibrary
    int GetDvdWritersCount() override;
    int GetDvdReadersCount() override;
    std::string GetDvdWriterName(int index) override;
    char GetWriterDosDevice(int index) override;
    int SetWriter(int index) override;
    bool SetWriterBydosDevice(char letter) override;
    std::string GetDeviceName(char letter) override;
    int GetDriveStatus(char letter) override;
    int DmaEnabled(char letter) override { return 1; }
    bool IsDvdWriter() override;
    std::string GetWriterSupportedMediaList() override;

    int GetMediaStatus() override;
    int GetMediaType() override;
    uint32_t EmptyMediaSize() override;
    int GetMediaWriteSpeeds(float* factors, int max) override;
    int GetWriteSpeeds(int32_t* values, int max) override;

    bool OpenTray() override;
    bool CloseTray() override;

    void SetWriteSpeed(int32_t value) override { writeSpeed_ = value; }
    bool GetEnablePolling() override { return polling_; }
    void SetEnablePolling(bool on) override { polling_ = on; }
    bool GetSendWebStats() override { return sendStats_; }
    void SetSendWebStats(bool on) override { sendStats_ = on; }  // no statistics are ever sent
    bool GetDontAutoEject() override { return dontEject_; }
    void SetDontAutoEject(bool on) override { dontEject_ = on; }
    bool GetPreferDVDRSao() override { return preferSao_; }
    void SetPreferDVDRSao(bool on) override { preferSao_ = on; }

    int StartWriting(const std::string& folder, const std::string& volumeName) override;
    int StartDataWriting(const std::string& folder, const std::string& volumeName) override;
    int StartIsoWriting(const std::string& imagePath) override;
    int Blank(bool quick, bool eject) override;
    int AbortWrite() override;

private:
    struct TWriter {
        std::string Name;
        std::string Address;   // device path, or the pseudo-drive's file
        char Letter = 0;
        bool Pseudo = false;
        bool Dvd = true;
        std::string MediaList;  // what it writes
        int ScanIndex = -1;     // index in the scanned array (real drives)
    };
    struct TMedium {
        int Status = HWE_MEDIA_NOT_READY;
        int Type = 0;
        uint32_t FreeSectors = 0;
        bool NeedsErase = false;
        bool NeedsFormat = false;
        std::vector<float> Factors;
        std::vector<int32_t> Values;
    };
    enum class TJobKind { DvdVideo, Data, Image, Blank };

    void Raise(int32_t event, intptr_t value);
    void RaiseText(const std::string& text);
    void RaiseLibburnMessages();
    bool Grab(int index);      // mutex held
    void Release();            // mutex held
    void Assess();             // mutex held; fills medium_
    void RaiseMediumEvent();   // from medium_
    int StartJob(TJobKind kind, const std::string& path, const std::string& volumeName, bool flag);
    void RunJob(TJobKind kind, std::string path, std::string volumeName, bool flag);
    // A write, in its stages: what goes on the disc, the medium, the data
    // stream, the track, and what is checked and released afterwards. Each
    // stage returns 0 or the completion status the write ends with.
    struct TWriteSource;
    struct TWriteTarget;
    struct TTrackOutcome;
    int32_t WriteImage(TJobKind kind, const std::string& path, const std::string& volumeName);
    int32_t PlanSource(TWriteSource& source, const std::string& volumeName);
    // The files to write: a checked DVD-Video folder, or every regular file
    // below a data folder.
    static int32_t CollectFiles(TJobKind kind, const std::string& path, TDvdFolderLayout& layout);
    // genisoimage's options, up to the "--" before the folder.
    static std::vector<std::string> IsoOptions(TJobKind kind, bool followLinks, const std::string& volumeName);
    bool StartGenisoimage(TChildProcess& child, const std::vector<std::string>& args);
    // Asks genisoimage for the image's size.
    int32_t MeasureImage(TWriteSource& source, const std::vector<std::string>& sizeArgs);
    // Checks the medium and its room, erases or formats it, takes the drive.
    int32_t PrepareMedium(off_t imageBytes, TWriteTarget& target);
    int32_t OpenData(TWriteSource& source);
    TTrackOutcome WriteTrack(const TWriteSource& source, burn::burn_drive* d);
    void BurnTrack(burn::burn_drive* d, burn::burn_source* data, off_t bytes, TTrackOutcome& outcome);
    // Reports progress until the drive is idle; true when it reached the
    // closing stages.
    bool FollowWrite(burn::burn_drive* d);
    void AwaitWriteThread();
    // Ends the data stream; true when it delivered exactly what was announced
    // and genisoimage ended well.
    bool EndData(TWriteSource& source, const TTrackOutcome& outcome);
    // Gives a written image file its size, or removes a spoilt one we made.
    int32_t SettleImageFile(const TWriteTarget& target, off_t imageBytes, int32_t status);
    // Ejects after a good write (unless told not to) and assesses the medium.
    void ReleaseAfterWrite(const TWriteTarget& target, int32_t status);
    int32_t EraseOrFormat(bool erase, bool format);
    void Watch();
    void JoinJob();

    // Whether events may still reach the handler; shared with the calls
    // waiting in the owner's queue.
    struct TDelivery {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Open = true;
        int InFlight = 0;  // handlers running now, on any thread
        // Runs `notify` unless delivery has been closed.
        void Deliver(const std::function<void()>& notify);
        // Closes delivery and waits for handlers on other threads.
        void Close();
    };
    std::shared_ptr<TDelivery> delivery_ = std::make_shared<TDelivery>();
    TEventQueue events_;
    mutable std::recursive_mutex mutex_;  // a synchronous poster may call back in
    // Owners of libburn's drive lists (freed with burn_drive_info_free).
    using TDriveInfoOwner = std::unique_ptr<burn::burn_drive_info, void (*)(burn::burn_drive_info*)>;
    TDriveInfoOwner scanned_{nullptr, nullptr};
    unsigned scannedCount_ = 0;
    int readers_ = 0;
    std::vector<TWriter> writers_;
    int selected_ = -1;
    burn::burn_drive* drive_ = nullptr;              // grabbed drive of the selected writer
    TDriveInfoOwner pseudoInfo_{nullptr, nullptr};   // its info when it is a pseudo-drive
    TMedium medium_;

    std::atomic<int32_t> writeSpeed_{0};
    std::atomic<bool> polling_{true};
    std::atomic<bool> sendStats_{false};
    std::atomic<bool> dontEject_{false};
    std::atomic<bool> preferSao_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> abort_{false};
    std::atomic<bool> writeThreadEnded_{false};
    std::atomic<int> childPid_{-1};
    std::thread job_;
    std::thread watcher_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool stopping_ = false;
};

} // namespace kavori
