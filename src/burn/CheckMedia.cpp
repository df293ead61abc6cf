/*
 * Holds the burn dialog's state and logic, kept apart from its widgets. Begin resets the state,
 * lists the writers, selects the one matching the configured letter, and takes over the engine's
 * event handler after saving the old one. The view is then shown modally. End applies the chosen
 * speed and restores the saved handler; Execute runs these three steps in order. While the dialog
 * is open, media events enable or disable burning, fill the speed list and start a countdown,
 * which TimerTick advances until it closes the dialog as confirmed. User actions update the same
 * fields and report through Changed, OnTimer and OnClose.
 */
#include "burn/CheckMedia.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/LogEvent.h"
#include "support/TextUtils.h"

namespace kavori {

namespace {

constexpr const char* kCrLf = "\r\n";
// DVD 1x in the speed unit of the engine, used to turn a speed text into a
// speed value.
constexpr double kSpeedTextUnit = 1395.0;

} // namespace

int32_t TCheckMedia::SpeedFromText(const std::string& text) {
    // Digits stay, both separators become the decimal point, everything else
    // goes; the number is read independently of the locale.
    std::string number;
    // Example: "2.4x" keeps "2.4" and "16x" keeps "16"; "Max" keeps nothing and returns -1.
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) number += c;
        else if (c == ',' || c == '.') number += '.';
    }
    if (number.empty()) return -1;
    double factor = 0;
    auto res = std::from_chars(number.data(), number.data() + number.size(), factor);
    // Text that does not read as a single number, such as "1.2.3", is rejected as a whole.
    if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return -1;
    // Scaled and rounded: 16 gives 22320 and 2.4 gives 3348.
    double value = std::round(factor * kSpeedTextUnit);
    // Values beyond int32 range are rejected; -1 later means no speed was requested.
    if (value > 2147483647.0) return -1;
    return int32_t(value);
}

std::string TCheckMedia::InsertRequest(bool translateFirstLine) const {
    std::string first = "Please insert a writable media in the selected device.";
    // The second line is always translated; TimerTick passes false so the first line stays
    // untranslated.
    return (translateFirstLine ? Tr(first) : first) + kCrLf + Tr("The burning process will start automatically.");
}

std::string TCheckMedia::MediumName() const { return engine_ ? MediaTypeName(engine_->GetMediaType()) : std::string(); }

void TCheckMedia::SetTimer(bool on) {
    TimerOn = on;
    if (OnTimer) OnTimer(on);
}

void TCheckMedia::HideSpeeds(bool empty) {
    // With false, the list and its selection survive while hidden; with true, both are discarded
    // and SpeedIndex becomes -1.
    SpeedListVisible = false;
    if (empty) {
        Speeds.clear();
        SpeedIndex = -1;
    }
}

void TCheckMedia::Close(bool confirmed) {
    // Only the first close counts; later ones neither change Confirmed nor call OnClose again.
    if (Closed) return;
    Closed = true;
    Confirmed = confirmed;
    SetTimer(false);
    if (OnClose) OnClose(confirmed);
}

bool TCheckMedia::Execute(TBurningEngine& engine, char writerLetter, uint32_t requiredSectors,
                          const std::string& speedText, const std::function<bool(TCheckMedia&)>& showModal) {
    Begin(engine, writerLetter, requiredSectors, speedText);
    // Without a showModal hook the dialog counts as cancelled, and End still runs so the engine
    // handler is restored.
    bool confirmed = showModal ? showModal(*this) : false;
    return End(confirmed);
}

void TCheckMedia::Begin(TBurningEngine& engine, char writerLetter, uint32_t requiredSectors,
                        const std::string& speedText) {
    engine_ = &engine;
    Closed = false;
    Confirmed = false;
    BurnEnabled = false;
    HideSpeeds(true);
    RequiredSectors = requiredSectors;
    engine.ListWriters(Writers);
    RequestedSpeed = SpeedFromText(speedText);

    // Defaults to the first writer when none matches the letter, and to -1 when there are no
    // writers.
    WriterIndex = Writers.empty() ? -1 : 0;
    for (size_t i = 0; i < Writers.size(); ++i) {
        // Letters are compared case-insensitively; each item holds its letter in Data.
        if (std::toupper(static_cast<unsigned char>(char(Writers[i].Data))) ==
            std::toupper(static_cast<unsigned char>(writerLetter))) {
            WriterIndex = int(i);
            break;
        }
    }
    // The engine switches to the matched writer, by its upper-case letter, before any media event
    // is handled.
    if (WriterIndex >= 0)
        engine.SetWriterByDosDevice(char(std::toupper(static_cast<unsigned char>(char(Writers[size_t(WriterIndex)].Data)))));

    Title = InsertRequest(true);
    // The sector count times 2048, in 64 bits, gives the minimum size in bytes.
    Status = RequiredSectors > 0
                 ? FormatOrRaw(Tr("Min. Media size %s"), Args(SizeText(uint64_t(RequiredSectors) * 2048)))
                 : std::string();

    // The previous handler is saved before the dialog installs its own, so End can put it back.
    savedHandler_ = engine.GetOnEngineEvent();
    engine.SetOnEngineEvent([this](const void*, int32_t event, intptr_t value) { HandleEngineEvent(event, value); });
    SetTimer(false);
    Changed();
}

bool TCheckMedia::End(bool confirmed) {
    SetTimer(false);
    if (!engine_) return false;
    // The speed is applied only on confirm and only when an entry is selected; index -1 leaves the
    // engine's speed untouched.
    if (confirmed && SpeedIndex >= 0) engine_->SetWriteSpeedFromList(Speeds, SpeedIndex);
    engine_->SetOnEngineEvent(savedHandler_);
    savedHandler_ = nullptr;
    // Clearing engine_ makes later events and timer ticks do nothing.
    engine_ = nullptr;
    Closed = true;
    Confirmed = confirmed;
    return confirmed;
}

void TCheckMedia::PressBurn() {
    // Ignored until a large enough medium has enabled burning.
    if (BurnEnabled) Close(true);
}

void TCheckMedia::PressCancel() { Close(false); }

void TCheckMedia::SelectSpeed(int index) {
    // An index of -1 is allowed and means no speed. Other out-of-range indices are ignored, but
    // Changed runs either way.
    if (index >= -1 && index < int(Speeds.size())) SpeedIndex = index;
    Changed();
}

void TCheckMedia::HandleEngineEvent(int32_t event, intptr_t value) {
    if (!engine_ || Closed) return;
    if (event == HWE_EVT_MEDIA_CHANGED) {
        if (engine_->MediaReady) {
            uint32_t freeSectors = engine_->EmptyMediaSize();
            // A medium with less free space than required is refused: the suitable media are
            // listed, the tray opens, and the speed list is hidden but kept.
            if (RequiredSectors > 0 && freeSectors < RequiredSectors) {
                Title = Tr("Incorrect media. Use one of these :") + kCrLf + engine_->GetSuitableMediaList(RequiredSectors);
                engine_->OpenTray();
                BurnEnabled = false;
                HideSpeeds(false);
                Changed();
                return;
            }
            BurnEnabled = true;
            SpeedListVisible = true;
            engine_->FillSpeedList(Speeds);
            SpeedIndex = -1;
            if (!Speeds.empty()) {
                // Picks the first entry whose value does not exceed the requested one, otherwise
                // the last entry. With values 22320, 11160, 5580, a request of 16740 picks index
                // 1; a request of 2790 matches none and picks index 2.
                if (RequestedSpeed > 0) {
                    SpeedIndex = int(Speeds.size()) - 1;
                    for (size_t i = 0; i < Speeds.size(); ++i) {
                        if (Speeds[i].Data <= RequestedSpeed) {
                            SpeedIndex = int(i);
                            break;
                        }
                    }
                } else {
                    // With no requested speed, the first entry is selected.
                    SpeedIndex = 0;
                }
            }
            // A suitable medium starts the countdown to the automatic start.
            Countdown = kCountdownSeconds;
            SetTimer(true);
            std::string name = MediumName();
            Title = FormatOrRaw(Tr("%s media inserted"), Args(name));
            Status = FormatOrRaw(Tr("%s - %s bytes free"), Args(name, SizeText(uint64_t(freeSectors) * 2048)));
        } else {
            BurnEnabled = false;
            // A medium that is not ready disables burning and hides the speed list without
            // discarding it.
            HideSpeeds(false);
        }
        Changed();
    } else if (event == HWE_EVT_MEDIA_REMOVED) {
        Status = Tr("No media in device");
        BurnEnabled = false;
        HideSpeeds(true);
        Changed();
    }
    // Every other event is ignored while the dialog is open.
}

void TCheckMedia::TimerTick() {
    if (!engine_ || Closed || !TimerOn) return;
    if (engine_->MediaReady) {
        // Each tick counts down by one; at zero the dialog closes as confirmed, which starts the
        // burn.
        --Countdown;
        if (Countdown > 0) {
            Title = FormatOrRaw(Tr("%s media inserted, burning will start in %d seconds"), Args(MediumName(), Countdown));
            Changed();
        } else {
            Changed();
            Close(true);
        }
    } else {
        // If the medium is no longer ready, the countdown restarts from full and the insert
        // request returns.
        Countdown = kCountdownSeconds;
        Title = InsertRequest(false);
        Changed();
    }
}

void TCheckMedia::ChooseWriter(int index) {
    if (!engine_ || index < 0 || index >= int(Writers.size())) return;
    WriterIndex = index;
    // Here the engine is told the writer by list index, whereas Begin selects by drive letter. The
    // dialog then goes back to waiting for a medium.
    engine_->SetWriter(index);
    SetTimer(false);
    Countdown = kCountdownSeconds;
    Title = InsertRequest(true);
    Status.clear();
    BurnEnabled = false;
    HideSpeeds(true);
    Changed();
}

void TCheckMedia::EditVolumeName(const std::string& text) {
    VolumeName = text;
    // Typing while the countdown runs restarts it, so the burn does not start in the middle of an
    // edit.
    if (TimerOn) {
        Countdown = kCountdownSeconds;
        Title = FormatOrRaw(Tr("Burning will start in %d seconds"), Args(kCountdownSeconds));
    }
    Changed();
}

} // namespace kavori
