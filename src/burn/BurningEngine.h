#pragma once
// The burning engine wrapper: TAbstractHeadlessEngine over the disc-writing
// engine. It decodes the engine's callback into the engine event and the log
// event, and keeps whether a writable medium is in the selected writer.
#include <memory>
#include <string>

#include "burn/AbstractHeadlessEngine.h"
#include "burn/HweLibrary.h"
#include "support/LogEvent.h"

namespace kavori {

class TBurningEngine : public TAbstractHeadlessEngine {
public:
    // Takes the engine and registers the dispatch routine with it.
    explicit TBurningEngine(std::unique_ptr<THweLibrary> library);
    ~TBurningEngine() override;
    TBurningEngine(const TBurningEngine&) = delete;
    TBurningEngine& operator=(const TBurningEngine&) = delete;

    THweLibrary& Library() { return *library_; }

    TEngineEvent OnEngineEvent;
    TLogMessageEvent OnLogMessage;
    // A writable medium is in the selected writer, as last reported.
    bool MediaReady = false;

    int GetMediaStatus() override { return library_->GetMediaStatus(); }
    int GetDvdWritersCount() override { return library_->GetDvdWritersCount(); }
    int GetDvdReadersCount() override { return library_->GetDvdReadersCount(); }
    int GetWriteStatus() override { return library_->GetWriteStatus(); }
    int GetLayerStatus() override { return library_->GetLayerStatus(); }
    int GetMediaType() override { return library_->GetMediaType(); }
    std::string GetDvdWriterName(int index) override;
    TEngineEvent GetOnEngineEvent() const override { return OnEngineEvent; }
    void SetOnEngineEvent(TEngineEvent handler) override { OnEngineEvent = std::move(handler); }
    bool GetEnablePolling() override { return library_->GetEnablePolling(); }
    void SetEnablePolling(bool on) override { library_->SetEnablePolling(on); }
    bool GetSendWebStats() override { return library_->GetSendWebStats(); }
    void SetSendWebStats(bool on) override { library_->SetSendWebStats(on); }
    bool GetDontAutoEject() override { return library_->GetDontAutoEject(); }
    void SetDontAutoEject(bool on) override { library_->SetDontAutoEject(on); }
    bool GetPreferDVDRSao() override { return library_->GetPreferDVDRSao(); }
    void SetPreferDVDRSao(bool on) override { library_->SetPreferDVDRSao(on); }
    void ListWriters(TItemList& list) override;
    void ListDevices(TItemList& list) override;
    int StartWriting(const std::string& folder, const std::string& volumeName) override {
        return library_->StartWriting(folder, volumeName);
    }
    int StartDataWriting(const std::string& folder, const std::string& volumeName) override {
        return library_->StartDataWriting(folder, volumeName);
    }
    int StartIsoWriting(const std::string& imagePath) override { return library_->StartIsoWriting(imagePath); }
    int Blank(bool quick, bool eject) override { return library_->Blank(quick, eject); }
    int SetWriter(int index) override { return library_->SetWriter(index); }
    int AbortWrite() override { return library_->AbortWrite(); }
    bool OpenTray() override { return library_->OpenTray(); }
    bool CloseTray() override { return library_->CloseTray(); }
    bool LockTray() override { return library_->LockTray(); }
    bool UnlockTray() override { return library_->UnlockTray(); }
    std::string GetMediaVolumeName() override;
    uint32_t EmptyMediaSize() override { return library_->EmptyMediaSize(); }
    std::string GetSuitableMediaList(uint32_t sectors) override;
    int GetWriterMode(bool dvdMinus) override { return library_->GetWriterMode(dvdMinus); }
    bool SetWriterMode(bool dvdMinus, bool mode) override { return library_->SetWriterMode(dvdMinus, mode); }
    bool SetMediaToRom(bool on) override { return library_->SetMediaToRom(on); }
    int GetDriveStatus(char drive) override { return library_->GetDriveStatus(drive); }
    std::string GetDeviceName(char letter) override;
    bool SetWriterByDosDevice(char letter) override { return library_->SetWriterBydosDevice(letter); }
    char GetWriterDosDevice(int index) override { return library_->GetWriterDosDevice(index); }
    int DmaEnabled(char drive) override { return library_->DmaEnabled(drive); }
    std::string GetWriterSupportedMediaList() override;
    bool IsDvdWriter() override { return library_->IsDvdWriter(); }

    // Fills `list` with the medium's write speeds ("x16", "x2.4"), each with
    // its speed value.
    void FillSpeedList(TItemList& list);
    // Selects the speed stored with item `index` of `list`.
    void SetWriteSpeedFromList(const TItemList& list, int index);

private:
    static void Dispatch(THweLibrary* library, int32_t event, intptr_t value, void* context);
    void HandleEvent(int32_t event, intptr_t value);

    std::unique_ptr<THweLibrary> library_;
};

// Display name of a medium type code; empty for a code not in the table.
std::string MediaTypeName(int code);

// Label of a speed factor: "x" and the factor with two decimals, trailing
// zeros and a trailing separator removed (16.0 -> "x16", 2.4 -> "x2.4").
std::string SpeedLabel(float factor);

} // namespace kavori
