/*
 * Wraps the loaded THweLibrary as a TAbstractHeadlessEngine. Most calls pass straight through,
 * text results are cut to fixed buffer sizes and item lists are rebuilt from indexed queries. The
 * constructor registers the static Dispatch with this object as context and the destructor
 * unregisters it, so events arrive only while the wrapper lives. HandleEvent keeps MediaReady
 * current from media events. It turns message events into log entries with a severity taken from
 * their prefix, and forwards other events to OnEngineEvent.
 */
#include "burn/BurningEngine.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace kavori {

namespace {

// The engine hands texts over in fixed buffers: a text is cut at its first
// zero and at the buffer's size less one.
std::string FromBuffer(const std::string& text, size_t bufferSize) {
    // Cut at the first zero byte, then to bufferSize - 1: a 300-character writer name in a 256
    // buffer keeps 255.
    std::string s = text.substr(0, text.find('\0'));
    if (s.size() > bufferSize - 1) s.resize(bufferSize - 1);
    return s;
}

constexpr size_t kNameBuffer = 256;
constexpr size_t kListBuffer = 1024;
constexpr int kMaxSpeeds = 50;

struct TMessagePrefix {
    const char* prefix;
    TSeverity severity;
    size_t removed;  // characters taken off the front
};

// First matching row wins; the kept text starts with the blank after the
// colon (or with "error: " for the critical prefix).
constexpr TMessagePrefix kMessagePrefixes[] = {
    {"Error: ", EVT_ERROR, 6},
    {"Warning: ", EVT_WARNING, 8},
    {"Info: ", EVT_INFO, 5},
    {"Critical error: ", EVT_CRITICAL, 9},
};

struct TMediaTypeRow {
    int code;
    const char* name;
};

// The codes are sparse, so MediaTypeName searches the rows one by one.
constexpr TMediaTypeRow kMediaTypes[] = {
    {1, "HDD"},
    {2, "Removable HDD"},
    {3, "MO Erasable"},
    {4, "Optical WORM"},
    {5, "AS-MO"},
    {8, "CD-ROM"},
    {9, "CD-R"},
    {10, "CD-RW"},
    {16, "DVD-ROM"},
    {17, "DVD-R"},
    {18, "DVD-RAM"},
    {19, "DVD-RW"},
    {20, "DVD-RW Sequential"},
    {21, "Dual Layer DVD-R Sequential"},
    {22, "Dual Layer DVD-R Jump recording"},
    {26, "DVD+RW"},
    {27, "DVD+R"},
    {32, "DD CD-ROM"},
    {33, "DD CD-R"},
    {34, "DD CD-RW"},
    {42, "Dual Layer DVD+RW"},
    {43, "Dual Layer DVD+R"},
    {64, "BD-ROM"},
    {65, "BD-R"},
    {66, "BD-RE"},
    {128, "HD-BURN CD-ROM"},
    {129, "HD-BURN CD-R"},
    {130, "HD-BURN CD-RW"},
};

} // namespace

TBurningEngine::TBurningEngine(std::unique_ptr<THweLibrary> library) : library_(std::move(library)) {
    // Registered after library_ is set, since a callback reaches HandleEvent, which uses library_.
    library_->RegisterCallback(&TBurningEngine::Dispatch, this);
}

TBurningEngine::~TBurningEngine() {
    // Unregisters while library_ still exists, so no callback reaches a destroyed wrapper.
    library_->RegisterCallback(nullptr, nullptr);
}

void TBurningEngine::Dispatch(THweLibrary*, int32_t event, intptr_t value, void* context) {
    // Nothing a handler throws may reach the engine.
    try {
        // The context is the this pointer given at registration.
        static_cast<TBurningEngine*>(context)->HandleEvent(event, value);
    } catch (...) {
    }
}

void TBurningEngine::HandleEvent(int32_t event, intptr_t value) {
    if (event == HWE_EVT_MEDIA_CHANGED) {
        int status = GetMediaStatus();
        // Blank or rewritable media are ready, statuses from HWE_MEDIA_NONE through
        // HWE_MEDIA_NOT_READY are not, and any other status leaves MediaReady as it was. It is set
        // before forwarding, so handlers such as TCheckMedia read the new value.
        if (status == HWE_MEDIA_BLANK || status == HWE_MEDIA_REWRITABLE) MediaReady = true;
        else if (status >= HWE_MEDIA_NONE && status <= HWE_MEDIA_NOT_READY) MediaReady = false;
    } else if (event == HWE_EVT_MEDIA_REMOVED) {
        MediaReady = false;
    } else if (event == HWE_EVT_MESSAGE && OnLogMessage) {
        // For a message event the value points to the text, and a null pointer gives an empty
        // message. Without OnLogMessage these events are not handled here and go on to
        // OnEngineEvent.
        const char* text = reinterpret_cast<const char*>(value);
        std::string message = text ? text : "";
        TSeverity severity = EVT_INFO;
        for (const auto& row : kMessagePrefixes) {
            // Example: "Warning: disc full" matches the second row and is logged as " disc full"
            // at EVT_WARNING. Text with no known prefix is logged whole at EVT_INFO.
            if (message.compare(0, std::strlen(row.prefix), row.prefix) == 0) {
                severity = row.severity;
                message.erase(0, row.removed);
                break;
            }
        }
        OnLogMessage(this, severity, message, TLogArgs{});
        // A logged message is not also forwarded as an engine event.
        return;
    }
    if (OnEngineEvent) OnEngineEvent(this, event, value);
}

std::string TBurningEngine::GetDvdWriterName(int index) {
    return FromBuffer(library_->GetDvdWriterName(index), kNameBuffer);
}

std::string TBurningEngine::GetMediaVolumeName() {
    return FromBuffer(library_->GetMediaVolumeName(), kNameBuffer);
}

std::string TBurningEngine::GetSuitableMediaList(uint32_t sectors) {
    // The sector count is widened to 64 bits before scaling to bytes, so large counts cannot
    // overflow.
    return FromBuffer(library_->GetSuitableMediaList(uint64_t(sectors) * kHweSectorSize), kListBuffer);
}

std::string TBurningEngine::GetDeviceName(char letter) {
    return FromBuffer(library_->GetDeviceName(letter), kListBuffer);
}

std::string TBurningEngine::GetWriterSupportedMediaList() {
    return FromBuffer(library_->GetWriterSupportedMediaList(), kListBuffer);
}

void TBurningEngine::ListWriters(TItemList& list) {
    TItemList items;
    int count = GetDvdWritersCount();
    // Each item pairs a writer name with its drive letter in Data. The list is built aside and
    // then replaces list entirely.
    for (int i = 0; i < count; ++i) items.push_back({GetDvdWriterName(i), GetWriterDosDevice(i)});
    list = std::move(items);
}

void TBurningEngine::ListDevices(TItemList& list) {
    TItemList items;
    // Probes letters D to Z and leaves out any letter whose device name comes back empty.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        std::string name = GetDeviceName(letter);
        if (!name.empty()) items.push_back({name, letter});
    }
    list = std::move(items);
}

std::string SpeedLabel(float factor) {
    // Always "." as the separator, whatever the locale: to_chars does not
    // look at the locale.
    char buf[64];
    // Fixed format with two decimals, then trimmed: 16.0 gives "16.00", then "x16." and finally
    // "x16".
    auto res = std::to_chars(buf, buf + sizeof buf, double(factor), std::chars_format::fixed, 2);
    std::string label = "x" + std::string(buf, res.ptr);
    while (!label.empty() && label.back() == '0') label.pop_back();
    if (!label.empty() && (label.back() == '.' || label.back() == ',')) label.pop_back();
    return label;
}

void TBurningEngine::FillSpeedList(TItemList& list) {
    // Both arrays start zeroed, so entries the library leaves unset end the list.
    float factors[kMaxSpeeds] = {};
    int32_t values[kMaxSpeeds] = {};
    library_->GetMediaWriteSpeeds(factors, kMaxSpeeds);
    library_->GetWriteSpeeds(values, kMaxSpeeds);
    TItemList items;
    // Stops at the first factor that is not positive. Factors and values are paired by position,
    // and each value becomes the item's Data.
    for (int i = 0; i < kMaxSpeeds && factors[i] > 0; ++i) items.push_back({SpeedLabel(factors[i]), values[i]});
    list = std::move(items);
}

void TBurningEngine::SetWriteSpeedFromList(const TItemList& list, int index) {
    // An index outside the list is ignored and the write speed stays as it was.
    if (index < 0 || index >= int(list.size())) return;
    library_->SetWriteSpeed(int32_t(list[size_t(index)].Data));
}

std::string MediaTypeName(int code) {
    for (const auto& row : kMediaTypes)
        if (row.code == code) return row.name;
    return {};
}

} // namespace kavori
