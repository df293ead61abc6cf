/*
 * Adapts a TCheckMedia dialog state to a front end. The getters read the dialog's fields, the
 * actions forward to it, and its OnChanged, OnTimer and OnClose callbacks are relayed to the
 * model's own handlers. When a TLibburnEngine is given, an "ISO image file..." target is listed
 * after the writers. Choosing a file registers it as a pseudo-drive whose letter is remembered
 * here and, if set, in the imageDrives_ map shared with other users. The model refers to the
 * dialog, engine and library without owning them.
 */
#include "app/BurnDialogModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/SessionChecks.h"
#include "burn/BurnSequence.h"
#include "burn/BurningEngine.h"
#include "burn/CheckMedia.h"
#include "burn/LibburnEngine.h"

namespace kavori {

// Built once; "Max" comes first, followed by speeds in falling order.
const std::vector<std::string>& BurnSpeedTexts() {
    static const std::vector<std::string> texts = {"Max", "16x", "12x", "10x", "8x", "6x", "4x", "2.4x", "2x", "1x"};
    return texts;
}

// Traced examples: "16X" becomes "16" and passes; "x8" passes; "2,4x" becomes "2.4" and passes;
// "0.5x", "100x", "", ".5" and "1.2.3" fail. An empty TStatus means the text is accepted.
TStatus CheckBurnSpeedText(const std::string& text) {
    std::string t;
    for (char c : text) t += char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "max") return {};
    std::string number = t;
    // Only one x is removed, from the end or else the front, so "x8x" keeps an x and fails the
    // digit check.
    if (!number.empty() && number.back() == 'x') number.pop_back();
    else if (!number.empty() && number.front() == 'x') number.erase(0, 1);
    for (char& c : number)
        if (c == ',') c = '.';
    // Digits and one decimal point only: no sign, exponent, "nan" or "inf".
    bool plain = !number.empty() && number.front() != '.' && number.back() != '.' &&
                 std::count(number.begin(), number.end(), '.') <= 1;
    for (char c : number) plain = plain && (std::isdigit(static_cast<unsigned char>(c)) || c == '.');
    double factor = 0;
    if (plain) {
        // The whole string must be consumed; a value too large for a double leaves ec set and
        // fails.
        auto res = std::from_chars(number.data(), number.data() + number.size(), factor);
        plain = res.ec == std::errc() && res.ptr == number.data() + number.size();
    }
    if (plain && factor >= 1 && factor <= 99) return {};
    return TStatus::Failed("Invalid write speed \"" + text +
                           "\": give Max or a speed from 1x to 99x such as 16x, 8x or 2.4x");
}

TBurnDialogModel::TBurnDialogModel(TCheckMedia& dialog, TBurningEngine& engine, TLibburnEngine* library)
    : dialog_(dialog), engine_(engine), library_(library) {
    dialog_.OnChanged = [this] { Changed(); };
    dialog_.OnTimer = [this](bool on) {
        if (OnTimer) OnTimer(on);
    };
    dialog_.OnClose = [this](bool confirmed) {
        if (OnClose) OnClose(confirmed);
    };
}

// Clears the relayed callbacks so the dialog cannot call into a destroyed model.
TBurnDialogModel::~TBurnDialogModel() {
    dialog_.OnChanged = nullptr;
    dialog_.OnTimer = nullptr;
    dialog_.OnClose = nullptr;
}

void TBurnDialogModel::Changed() {
    if (OnChanged) OnChanged();
}

std::string TBurnDialogModel::Caption() const { return dialog_.Caption; }

// The image entry is appended last, so its index equals Writers.size(), the value ImageTargetIndex
// returns.
std::vector<std::string> TBurnDialogModel::Writers() const {
    std::vector<std::string> names;
    for (const TListItem& item : dialog_.Writers) names.push_back(item.Text);
    if (library_) names.push_back(dialog_.Translate ? dialog_.Translate("ISO image file...") : "ISO image file...");
    return names;
}

int TBurnDialogModel::WriterIndex() const { return dialog_.WriterIndex; }
int TBurnDialogModel::ImageTargetIndex() const { return library_ ? int(dialog_.Writers.size()) : -1; }
// Prefers the path recorded in the shared map for the selected pseudo-drive, falling back to the
// file last chosen through this model.
std::string TBurnDialogModel::ImagePath() const {
    const char letter = SelectedLetter();
    if (imageDrives_ && letter) {
        auto it = imageDrives_->find(letter);
        if (it != imageDrives_->end()) return it->second;
    }
    return imagePath_;
}

// A writer's Data holds its drive letter; -1, or the image entry's index, gives 0.
char TBurnDialogModel::SelectedLetter() const {
    int i = dialog_.WriterIndex;
    return i >= 0 && i < int(dialog_.Writers.size()) ? char(dialog_.Writers[size_t(i)].Data) : char(0);
}

std::vector<std::string> TBurnDialogModel::Speeds() const {
    std::vector<std::string> labels;
    for (const TListItem& item : dialog_.Speeds) labels.push_back(item.Text);
    return labels;
}

int TBurnDialogModel::SpeedIndex() const { return dialog_.SpeedIndex; }
bool TBurnDialogModel::SpeedListVisible() const { return dialog_.SpeedListVisible; }
bool TBurnDialogModel::DeleteFolder() const { return dialog_.DeleteFolder; }
bool TBurnDialogModel::DontEject() const { return dialog_.DontEject; }
std::string TBurnDialogModel::VolumeName() const { return dialog_.VolumeName; }
std::string TBurnDialogModel::WrittenVolumeName() const { return kavori::WrittenVolumeName(dialog_.VolumeName); }
std::string TBurnDialogModel::Title() const { return dialog_.Title; }
std::string TBurnDialogModel::Status() const { return dialog_.Status; }
bool TBurnDialogModel::BurnEnabled() const { return dialog_.BurnEnabled; }
bool TBurnDialogModel::TimerOn() const { return dialog_.TimerOn; }
int TBurnDialogModel::Countdown() const { return dialog_.Countdown; }
bool TBurnDialogModel::Closed() const { return dialog_.Closed; }
bool TBurnDialogModel::Confirmed() const { return dialog_.Confirmed; }

void TBurnDialogModel::PressBurn() { dialog_.PressBurn(); }
void TBurnDialogModel::PressCancel() { dialog_.PressCancel(); }

// Indexes past the writers, including the image entry, are ignored.
void TBurnDialogModel::ChooseWriter(int index) {
    // The image entry itself is no writer: the front end asks for a file.
    if (index >= 0 && index < int(dialog_.Writers.size())) dialog_.ChooseWriter(index);
}

// An ImageCheck result that is not empty rejects the file. A letter is reused from this model's
// last file, then from the shared map; otherwise the library adds a pseudo-drive, and 0 from it
// means no letter is left.
bool TBurnDialogModel::ChooseImageFile(const std::string& path) {
    imageError_.clear();
    if (!library_ || path.empty()) return false;
    if (ImageCheck) {
        imageError_ = ImageCheck(path);
        if (!imageError_.empty()) return false;
    }
    char letter = 0;
    // The same file again keeps its pseudo-drive.
    if (path == imagePath_ && imageLetter_) letter = imageLetter_;
    if (!letter && imageDrives_)
        for (const auto& [known, knownPath] : *imageDrives_)
            if (knownPath == path) letter = known;
    if (!letter) letter = library_->AddPseudoDrive(ImageTemporaryName(path), path);
    if (!letter) {
        imageError_ = "No drive letter is left for another image file";
        return false;
    }
    if (imageDrives_) (*imageDrives_)[letter] = path;
    imagePath_ = path;
    imageLetter_ = letter;
    // Relisting refills dialog_.Writers so the new pseudo-drive appears and can be selected; false
    // if it is not listed.
    engine_.ListWriters(dialog_.Writers);
    for (size_t i = 0; i < dialog_.Writers.size(); ++i) {
        if (char(dialog_.Writers[i].Data) == letter) {
            dialog_.ChooseWriter(int(i));
            return true;
        }
    }
    return false;
}

// True for an image chosen through any model that shares the map, unlike ImageChosenHere.
bool TBurnDialogModel::ImageSelected() const {
    const char letter = SelectedLetter();
    if (!letter) return false;
    return letter == imageLetter_ || (imageDrives_ && imageDrives_->count(letter) != 0);
}

bool TBurnDialogModel::ImageChosenHere() const {
    const char letter = SelectedLetter();
    return letter && letter == imageLetter_;
}

void TBurnDialogModel::SelectSpeed(int index) { dialog_.SelectSpeed(index); }
void TBurnDialogModel::EditVolumeName(const std::string& text) { dialog_.EditVolumeName(text); }

// The field is set directly, so Changed is raised here to let the front end refresh.
void TBurnDialogModel::SetDeleteFolder(bool on) {
    dialog_.DeleteFolder = on;
    Changed();
}

void TBurnDialogModel::SetDontEject(bool on) {
    dialog_.DontEject = on;
    Changed();
}

void TBurnDialogModel::TimerTick() { dialog_.TimerTick(); }

} // namespace kavori
