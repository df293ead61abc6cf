#pragma once
// The disc-writing engine: writers, medium status, free space, speeds, writing
// a DVD-Video folder, abort, and the events that report all of it.
//
// THweLibrary is the engine's operation set; TLibburnEngine implements it over
// libburn and genisoimage, tests implement it with a scripted fake. Only the
// wrapper TBurningEngine calls it. Events go to one registered callback and
// are delivered on the thread that owns the engine (see TEventQueue).
#include <cstdint>
#include <string>

namespace kavori {

class THweLibrary;

// Event codes of the engine callback.
enum THweEvent : int32_t {
    HWE_EVT_BROWSING = 0,        // browsing the folder
    HWE_EVT_CACHING = 1,         // caching files
    HWE_EVT_MEDIA_CHANGED = 2,   // medium status changed
    HWE_EVT_MEDIA_REMOVED = 3,   // medium removed
    HWE_EVT_ERASING = 4,         // erasing
    HWE_EVT_FORMATTING = 5,      // formatting, value = progress 0..65535
    HWE_EVT_WRITING = 7,         // writing, value = progress 0..65535
    HWE_EVT_FINALIZING = 8,      // finalizing, value = progress 0..65535
    HWE_EVT_WRITE_ENDED = 9,     // write ended, value = completion status
    HWE_EVT_MESSAGE = 10,        // message, value = address of a zero-terminated text
    HWE_EVT_DEVICES_CHANGED = 11 // device count changed, value = new count
};

// Completion statuses carried by HWE_EVT_WRITE_ENDED.
enum THweWriteStatus : int32_t {
    HWE_WRITE_STARTED = 0,
    HWE_WRITE_NO_FILES = 1,
    HWE_WRITE_IFO_BUP_MISSING = 2,
    HWE_WRITE_IFO_INVALID = 3,
    HWE_WRITE_NO_ACCESS = 4,
    HWE_WRITE_TOO_BIG = 5,
    HWE_WRITE_MEDIA_NOT_READY = 6,
    HWE_WRITE_ERASE_FAILED = 7,
    HWE_WRITE_NO_TEMP_SPACE = 8,
    HWE_WRITE_IMAGE_FAILED = 9,
    HWE_WRITE_FORMAT_FAILED = 10,
    HWE_WRITE_DEVICE_BUSY = 11,
    HWE_WRITE_DEVICE_INIT_FAILED = 12,
    HWE_WRITE_BUFFER_FAILED = 13,
    HWE_WRITE_BAD_MEDIA = 14,
    HWE_WRITE_FINALIZE_FAILED = 15,
    HWE_WRITE_ERROR_OR_ABORTED = 16,
    HWE_WRITE_SUCCESS = 17
};

// Medium status (GetMediaStatus): 0 and 1 mean a writable medium is in.
enum THweMediaStatus : int32_t {
    HWE_MEDIA_BLANK = 0,         // blank, writable as it is
    HWE_MEDIA_REWRITABLE = 1,    // holds data but can be erased or overwritten
    HWE_MEDIA_NONE = 2,          // no medium
    HWE_MEDIA_NOT_WRITABLE = 3,  // closed or unsuitable medium
    HWE_MEDIA_NOT_READY = 4      // drive not ready or not selected
};

// Size of a DVD sector, the engine's unit of space.
inline constexpr uint64_t kHweSectorSize = 2048;

// The engine callback: engine, event code, value, the registered context.
using THweCallback = void (*)(THweLibrary* engine, int32_t event, intptr_t value, void* context);

// The engine's operations. Every operation has a harmless default so that a
// fake needs to script only what a test looks at.
class THweLibrary {
public:
    virtual ~THweLibrary() = default;

    virtual void RegisterCallback(THweCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
    }

    // Writers, in enumeration order; each has a drive letter ('D' onward).
    virtual int GetDvdWritersCount() { return 0; }
    virtual int GetDvdReadersCount() { return 0; }
    virtual std::string GetDvdWriterName(int index) { return {}; }
    virtual char GetWriterDosDevice(int index) { return 0; }
    virtual int SetWriter(int index) { return 0; }
    virtual bool SetWriterBydosDevice(char letter) { return false; }
    virtual std::string GetDeviceName(char letter) { return {}; }
    virtual int GetDriveStatus(char letter) { return 0; }
    virtual int DmaEnabled(char letter) { return 0; }
    virtual bool IsDvdWriter() { return false; }
    virtual std::string GetWriterSupportedMediaList() { return {}; }

    // The medium in the selected writer.
    virtual int GetMediaStatus() { return HWE_MEDIA_NOT_READY; }
    virtual int GetMediaType() { return 0; }
    virtual uint32_t EmptyMediaSize() { return 0; }                 // 2048-byte sectors
    virtual std::string GetSuitableMediaList(uint64_t bytes);       // media types that hold `bytes`
    virtual std::string GetMediaVolumeName() { return {}; }
    virtual int GetWriteStatus() { return 0; }
    virtual int GetLayerStatus() { return 0; }
    // Speed factors (1.0 = 1x) and speed values (kB/s), fastest first; both
    // fill at most `max` entries and end with an entry not above 0 when room
    // is left. Return the number of speeds.
    virtual int GetMediaWriteSpeeds(float* factors, int max) {
        if (max > 0) factors[0] = 0;
        return 0;
    }
    virtual int GetWriteSpeeds(int32_t* values, int max) {
        if (max > 0) values[0] = 0;
        return 0;
    }

    // Tray.
    virtual bool OpenTray() { return false; }
    virtual bool CloseTray() { return false; }
    virtual bool LockTray() { return false; }
    virtual bool UnlockTray() { return false; }

    // Options.
    virtual void SetWriteSpeed(int32_t value) {}
    virtual bool GetEnablePolling() { return false; }
    virtual void SetEnablePolling(bool on) {}
    virtual bool GetSendWebStats() { return false; }
    virtual void SetSendWebStats(bool on) {}
    virtual bool GetDontAutoEject() { return false; }
    virtual void SetDontAutoEject(bool on) {}
    virtual bool GetPreferDVDRSao() { return false; }
    virtual void SetPreferDVDRSao(bool on) {}
    virtual int GetWriterMode(bool dvdMinus) { return 0; }
    virtual bool SetWriterMode(bool dvdMinus, bool mode) { return false; }
    virtual bool SetMediaToRom(bool on) { return false; }

    // Writing. Each returns at once (0 when started) and ends with
    // HWE_EVT_WRITE_ENDED, also when it fails at once or is aborted.
    virtual int StartWriting(const std::string& folder, const std::string& volumeName) { return -1; }
    virtual int StartDataWriting(const std::string& folder, const std::string& volumeName) { return -1; }
    virtual int StartIsoWriting(const std::string& imagePath) { return -1; }
    virtual int Blank(bool quick, bool eject) { return -1; }
    virtual int AbortWrite() { return -1; }

protected:
    // Calls the registered callback (on the caller's thread).
    void Notify(int32_t event, intptr_t value) {
        if (callback_) callback_(this, event, value, context_);
    }

    THweCallback callback_ = nullptr;
    void* context_ = nullptr;
};

} // namespace kavori
