/*
 * Every member except the destructor is pure virtual, so a concrete engine supplies all of them
 * and callers work through this base only. Events reach the caller through the single TEngineEvent
 * handler, which can be set and read back. Option flags come as Get/Set pairs. Writers are chosen
 * either by index or by a one-character drive letter.
 */
#pragma once
// The interface through which the user interface drives a disc-writing
// engine: writers, medium, speeds, options and writing.
#include <cstdint>
#include <functional>
#include <string>

#include "burn/ItemList.h"

namespace kavori {

// Engine event handler: sender, event code, value (a progress, a status, or
// the address of a message text).
using TEngineEvent = std::function<void(const void* sender, int32_t event, intptr_t value)>;

class TAbstractHeadlessEngine {
public:
    // Virtual, so an engine deleted through this base is destroyed in full.
    virtual ~TAbstractHeadlessEngine() = default;

    virtual int GetMediaStatus() = 0;
    virtual int GetDvdWritersCount() = 0;
    virtual int GetDvdReadersCount() = 0;
    virtual int GetWriteStatus() = 0;
    virtual int GetLayerStatus() = 0;
    virtual int GetMediaType() = 0;
    virtual std::string GetDvdWriterName(int index) = 0;
    // Returns the handler by value, so a caller can keep the current one and restore it after
    // installing its own.
    virtual TEngineEvent GetOnEngineEvent() const = 0;
    virtual void SetOnEngineEvent(TEngineEvent handler) = 0;
    virtual bool GetEnablePolling() = 0;
    virtual void SetEnablePolling(bool on) = 0;
    virtual bool GetSendWebStats() = 0;
    virtual void SetSendWebStats(bool on) = 0;
    virtual bool GetDontAutoEject() = 0;
    virtual void SetDontAutoEject(bool on) = 0;
    virtual bool GetPreferDVDRSao() = 0;
    virtual void SetPreferDVDRSao(bool on) = 0;
    virtual void ListWriters(TItemList& list) = 0;
    virtual void ListDevices(TItemList& list) = 0;
    // Three ways to start a write: two that take a folder with a volume name, and one that takes a
    // finished image file; each returns an int result.
    virtual int StartWriting(const std::string& folder, const std::string& volumeName) = 0;
    virtual int StartDataWriting(const std::string& folder, const std::string& volumeName) = 0;
    virtual int StartIsoWriting(const std::string& imagePath) = 0;
    virtual int Blank(bool quick, bool eject) = 0;
    virtual int SetWriter(int index) = 0;
    virtual int AbortWrite() = 0;
    virtual bool OpenTray() = 0;
    virtual bool CloseTray() = 0;
    virtual bool LockTray() = 0;
    virtual bool UnlockTray() = 0;
    virtual std::string GetMediaVolumeName() = 0;
    virtual uint32_t EmptyMediaSize() = 0;
    // Takes a count of sectors and answers with the media list as one text.
    virtual std::string GetSuitableMediaList(uint32_t sectors) = 0;
    virtual int GetWriterMode(bool dvdMinus) = 0;
    virtual bool SetWriterMode(bool dvdMinus, bool mode) = 0;
    virtual bool SetMediaToRom(bool on) = 0;
    // Drive-letter calls: GetWriterDosDevice maps a writer index to its letter, and
    // SetWriterByDosDevice selects by letter where SetWriter selects by index.
    virtual int GetDriveStatus(char drive) = 0;
    virtual std::string GetDeviceName(char letter) = 0;
    virtual bool SetWriterByDosDevice(char letter) = 0;
    virtual char GetWriterDosDevice(int index) = 0;
    virtual int DmaEnabled(char drive) = 0;
    virtual std::string GetWriterSupportedMediaList() = 0;
    virtual bool IsDvdWriter() = 0;
};

} // namespace kavori
