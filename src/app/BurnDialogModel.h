#pragma once
// The burn dialog as the front ends see it: the writer list (with an image
// file as a target of its own), the medium check, the speed list, the volume
// name, the two options and the countdown that starts the burn by itself.
//
// The session creates one for each burn and hands it to
// TSessionFrontEnd::RunBurnDialog. A window shows these fields, forwards the
// user's actions to the member functions below and runs a one-second timer
// while OnTimer says so; kavori-cli drives it without a window. Everything
// runs on the owner thread (the engine's events arrive there). No header of
// the disc-writing layer is needed to use it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Status.h"

namespace kavori {

class TBurningEngine;
class TCheckMedia;
class TLibburnEngine;

// The image files chosen in a session's burn dialogs, by the drive letter of
// their pseudo-drive. Each is listed under the name the image takes when it
// is whole; a later burn to it writes beside that name again.
using TImageDrives = std::map<char, std::string>;

class TBurnDialogModel {
public:
    // Built by the session around the burn dialog's logic.
    // `library` (may be null) makes image files a target.
    TBurnDialogModel(TCheckMedia& dialog, TBurningEngine& engine, TLibburnEngine* library);
    ~TBurnDialogModel();
    TBurnDialogModel(const TBurnDialogModel&) = delete;
    TBurnDialogModel& operator=(const TBurnDialogModel&) = delete;

    // --- shown state (read after OnChanged) ---
    std::string Caption() const;            // "Burn DVD"
    // Writer names in list order, then "ISO image file..." (ImageTargetIndex)
    // when images can be written: choosing that entry is the front end's cue
    // to ask for a file name and call ChooseImageFile.
    std::vector<std::string> Writers() const;
    int WriterIndex() const;
    int ImageTargetIndex() const;            // -1 when there is none
    // The image file of the selected writer when it is one (see
    // ImageSelected), else the image file chosen last; empty when none.
    std::string ImagePath() const;
    std::vector<std::string> Speeds() const; // "x16", "x2.4", ...
    int SpeedIndex() const;
    bool SpeedListVisible() const;
    bool DeleteFolder() const;               // "Delete folder after successful burn"
    bool DontEject() const;                  // "Don't eject media at completion"
    std::string VolumeName() const;          // "Volume Name"
    std::string WrittenVolumeName() const;   // the name the disc gets (cut to what a disc holds)
    std::string Title() const;               // two lines, "\r\n" between them
    std::string Status() const;
    bool BurnEnabled() const;                // "&Burn"
    bool TimerOn() const;
    int Countdown() const;                   // seconds left (15 at most)
    bool Closed() const;
    bool Confirmed() const;

    // --- hooks (all optional; set before RunBurnDialog returns control) ---
    std::function<void()> OnChanged;             // some shown state changed
    std::function<void(bool on)> OnTimer;        // switch the one-second timer
    std::function<void(bool confirmed)> OnClose; // the dialog closes by itself

    // --- user actions ---
    void PressBurn();
    void PressCancel();
    void ChooseWriter(int index);
    // Selects the image-file entry writing to `path` (a new or existing file
    // the user chose in a save dialog; the save dialog asks before an
    // existing file is chosen). The image is written beside it and takes
    // the name only when whole. False when it cannot be a target; then
    // ImageError() says why.
    bool ChooseImageFile(const std::string& path);
    std::string ImageError() const { return imageError_; }
    // True when the selected writer is an image file: the one chosen last,
    // or one of the session's image drives (SetImageDrives).
    bool ImageSelected() const;
    // True when the selected image file was chosen in this dialog's save
    // dialog, which asked before an existing file was taken.
    bool ImageChosenHere() const;
    // The session's image drives: listed writers that are image files. An
    // image file chosen here is added to them. Not owned; may be null.
    void SetImageDrives(TImageDrives* drives) { imageDrives_ = drives; }
    // Set by the session: why `path` cannot take an image (empty when it can).
    std::function<std::string(const std::string& path)> ImageCheck;
    void SelectSpeed(int index);
    void EditVolumeName(const std::string& text);
    void SetDeleteFolder(bool on);
    void SetDontEject(bool on);
    // The one-second timer fired.
    void TimerTick();

private:
    void Changed();
    TCheckMedia& dialog_;
    TBurningEngine& engine_;
    TLibburnEngine* library_;
    std::string imagePath_;
    std::string imageError_;
    char imageLetter_ = 0;
    TImageDrives* imageDrives_ = nullptr;
    char SelectedLetter() const;
};

// The speed texts of the options dialog, fastest first: "Max", "16x", "12x",
// "10x", "8x", "6x", "4x", "2.4x", "2x", "1x".
const std::vector<std::string>& BurnSpeedTexts();

// A write speed given by the user ("--speed", a stored setting): "Max" (any
// case) or a factor from 1 to 99 with an optional "x" before or after it,
// "." or "," as the decimal separator ("8x", "2.4x", "x16", "12"). A refusal
// gives the accepted forms.
TStatus CheckBurnSpeedText(const std::string& text);

// One writer as the options dialog lists it.
struct TWriterEntry {
    char Letter = 0;       // drive letter ('D' onward)
    std::string Name;      // shown name
    std::string Address;   // device path ("/dev/sr0") or the pseudo-drive's file
};

} // namespace kavori
