#pragma once
// The burn dialog's logic: writer choice, medium check, speed choice, volume
// name and the countdown that starts the burn by itself. The window shows
// this state and forwards the user's actions; the headless program drives it
// directly. Everything runs on the thread that owns the engine.
#include <cstdint>
#include <functional>
#include <string>

#include "burn/BurningEngine.h"
#include "burn/ItemList.h"

namespace kavori {

class TCheckMedia {
public:
    using TTranslate = std::function<std::string(const std::string&)>;

    // Seconds between the acceptance of a medium and the start of the burn.
    static constexpr int kCountdownSeconds = 15;

    // Hooks for the window (all optional).
    TTranslate Translate;                    // text storage lookup; identity when empty
    std::function<void()> OnChanged;         // some shown state changed
    std::function<void(bool on)> OnTimer;    // the one-second timer is switched
    std::function<void(bool confirmed)> OnClose;  // the dialog closes by itself

    // Shown state.
    std::string Caption = "Burn DVD";
    TItemList Writers;
    int WriterIndex = -1;
    TItemList Speeds;
    int SpeedIndex = -1;
    bool SpeedListVisible = false;
    bool DeleteFolder = false;   // "Delete folder after successful burn"
    bool DontEject = false;      // "Don't eject media at completion"
    std::string VolumeName;      // "Volume Name"
    std::string Title;
    std::string Status;
    bool BurnEnabled = false;    // "&Burn"
    bool TimerOn = false;
    int Countdown = kCountdownSeconds;
    uint32_t RequiredSectors = 0;
    int32_t RequestedSpeed = -1;
    bool Closed = false;
    bool Confirmed = false;

    // Runs the dialog: Begin, `showModal` (shows it until it closes; returns
    // whether it was confirmed), End. True when the burn is to start; the
    // engine then has the chosen writer and speed.
    bool Execute(TBurningEngine& engine, char writerLetter, uint32_t requiredSectors, const std::string& speedText,
                 const std::function<bool(TCheckMedia&)>& showModal);

    // The steps before the dialog is shown (binds the dialog's event handler).
    void Begin(TBurningEngine& engine, char writerLetter, uint32_t requiredSectors, const std::string& speedText);
    // The steps after it closed; gives the engine its handler back.
    bool End(bool confirmed);

    // User actions.
    void PressBurn();
    void PressCancel();
    void ChooseWriter(int index);
    void EditVolumeName(const std::string& text);
    void SelectSpeed(int index);
    // The one-second timer fired.
    void TimerTick();
    // The dialog's handler of engine events.
    void HandleEngineEvent(int32_t event, intptr_t value);

    // Speed value asked for by a speed text ("8x" -> 11160, "2.4x" -> 3348,
    // "Max" -> -1).
    static int32_t SpeedFromText(const std::string& text);

private:
    std::string Tr(const std::string& text) const { return Translate ? Translate(text) : text; }
    std::string InsertRequest(bool translateFirstLine) const;
    std::string MediumName() const;
    void SetTimer(bool on);
    void HideSpeeds(bool empty);
    void Changed() {
        if (OnChanged) OnChanged();
    }
    void Close(bool confirmed);

    TBurningEngine* engine_ = nullptr;
    TEngineEvent savedHandler_;
};

} // namespace kavori
