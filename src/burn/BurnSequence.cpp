/*
 * Drives one burn of a folder from the dialog to completion, and supplies the text and size
 * helpers it needs. StartBurn proposes a volume name from the folder and measures the folder in
 * sectors. It then runs the TCheckMedia dialog, which holds the engine's event handler while open
 * and returns it on closing. After that it binds HandleEngineEvent and asks the engine to write.
 * Engine events become status texts, progress, caption and the Burning flag through the optional
 * hooks. The write-ended event, or a direct Complete call, runs CompleteStep, which records the
 * status, lets OnWriteSucceeded keep the result, shows the completion text and may remove the
 * folder.
 */
#include "burn/BurnSequence.h"

#include <locale.h>
#include <wctype.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "support/Progress.h"
#include "support/TextUtils.h"

namespace fs = std::filesystem;

namespace kavori {

namespace {

constexpr const char* kProductName = "Kavori";
// A limit in characters, not bytes, on a component found after a separator.
constexpr size_t kMaxComponent = 255;

// Indexed directly by the completion status, so the row position is the status value and the rows
// must stay in this order.
const char* const kCompletionTexts[] = {
    "Write init ok - write process has started",
    "Write Failed - No files in the folder",
    "Write Failed - IFO / BUP missing",
    "Write Failed - IFO contains invalid data. Will not work on some dvd players",
    "Write Failed - Cannot get access to files",
    "Write Failed - Files are too big to fit on a DVD+/-R(W)",
    "Write Failed - Media is not ready to be written",
    "Write Failed - Erasure of RW media failed",
    "Write Failed - Not enough space in temp folder",
    "Write Failed - Image cannot be built (out of space?)",
    "Write Failed - Media formatting failed",
    "Write Failed - Device is busy",
    "Write Failed - initialization of writing device failed",
    "Write Failed - Failed to start data buffering (out of memory?)",
    "Write Failed - Bad Media",
    "Write maybe good but finalization process has failed",
    "Write Failed - write error or aborted by user",
    "Writing sucessfully completed",
};

// Decodes one UTF-8 character at `i`; invalid bytes come back as themselves.
char32_t NextChar(const std::string& s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The leading byte sets the number of continuation bytes: 0xF0 and above take three, 0xE0 two,
    // 0xC0 one, and ASCII or a stray continuation byte none.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A sequence that would run past the end is not decoded; only the lead byte is consumed and
    // returned.
    if (extra == 0 || i + size_t(extra) >= s.size()) {
        ++i;
        return c;
    }
    // Keeps the payload bits of the lead byte (mask 0x1F, 0x0F or 0x07). For C3 A9 this gives
    // 0x03, and the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
        // A byte without the 10xxxxxx pattern breaks the sequence. Only the lead byte is consumed,
        // so decoding resumes at the next byte.
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}


// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& s, size_t count) {
    size_t i = 0;
    // Each step consumes one character, or one byte of invalid UTF-8, so the cut never splits a
    // valid sequence. A shorter text comes back whole.
    for (size_t n = 0; n < count && i < s.size(); ++n) NextChar(s, i);
    return s.substr(0, i);
}

} // namespace

std::string UpperCaseUtf8(const std::string& text) {
    // Created once per process. If the C.UTF-8 locale cannot be made, newlocale yields 0 and
    // non-ASCII characters pass through unchanged.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // ASCII is upper-cased by arithmetic, independent of any locale.
        if (c < 0x80) {
            out += (c >= 'a' && c <= 'z') ? char(c - 32) : char(c);
            ++i;
            continue;
        }
        size_t start = i;
        char32_t cp = NextChar(text, i);
        // NextChar marks an invalid byte by consuming exactly one byte and returning it; a valid
        // multibyte character always consumes two or more.
        if (i == start + 1 && cp == c) {  // not valid UTF-8: keep the byte
            out += char(c);
            continue;
        }
        if (cp == 0xDF) {  // sharp s has no single upper case letter
            out += "SS";
            continue;
        }
        char32_t up = utf8 ? char32_t(towupper_l(wint_t(cp), utf8)) : cp;
        AppendUtf8(out, up);
    }
    return out;
}

std::string WrittenVolumeName(const std::string& name) { return Utf8Prefix(name, MaxVolumeNameBytes); }

std::string VolumeNameFromFolder(const std::string& path) {
    std::string p = path;
    // The root is the drive part; a trailing separator names no component.
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    while (!p.empty() && p.back() == '/') p.pop_back();
    // Example: "Films/My holiday/VIDEO_TS" finds the separator at 16 and takes "VIDEO_TS". It
    // shortens p to "Films/My holiday", finds the separator at 5 and returns "MY HOLIDAY".
    for (;;) {
        if (p.empty()) return {};
        size_t sep = std::string::npos;
        // Scans backwards from the second-to-last byte down to index 1, since the last byte is no
        // separator after trimming. With no separator the whole remaining path is the component.
        for (size_t i = p.size() >= 2 ? p.size() - 2 : 0; i >= 1 && i < p.size(); --i) {
            if (p[i] == '/') {
                sep = i;
                break;
            }
        }
        // Only a component found after a separator is cut to kMaxComponent characters; a path
        // without a separator is used whole.
        std::string component = sep == std::string::npos ? p : FirstChars(p.substr(sep + 1), kMaxComponent);
        size_t lead = component.find_first_not_of('/');
        component = lead == std::string::npos ? std::string() : component.substr(lead);
        // Exact, case-sensitive match, so "video_ts" is kept as a name.
        if (component == "VIDEO_TS") {
            // With no separator left the path empties, and the next pass returns an empty name.
            p = sep == std::string::npos ? std::string() : p.substr(0, sep);
            continue;
        }
        return UpperCaseUtf8(component);
    }
}

std::string CompletionText(int32_t status) {
    // Negative or too-large statuses get a fixed fallback text; status 1 gives the "No files in
    // the folder" row.
    if (status >= 0 && status < int32_t(std::size(kCompletionTexts))) return kCompletionTexts[status];
    return "Unknown write completion status";
}

uint32_t FolderSectors(const std::string& folder) {
    uint64_t total = 0;
    std::error_code ec;
    // All bits set covers a path that is missing, is not a directory or cannot be read. StartBurn
    // passes it on unchanged as the required size.
    if (!fs::is_directory(folder, ec)) return 0xFFFFFFFFu;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec) return 0xFFFFFFFFu;
    // The error-code overload keeps filesystem errors from throwing; any error during the walk
    // discards the partial total.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return 0xFFFFFFFFu;
        std::error_code fec;
        // Only regular files count, and one whose size cannot be read is skipped rather than
        // failing the walk.
        if (it->is_regular_file(fec)) {
            uint64_t size = it->file_size(fec);
            if (!fec) total += size;
        }
    }
    if (ec) return 0xFFFFFFFFu;
    // Integer division rounds down: 5000 bytes give 2 sectors.
    return uint32_t(total / 2048);
}

TBurnSequence::TBurnSequence(TBurningEngine& engine) : engine_(engine) {}

void TBurnSequence::BindEngineHandler() {
    // The lambda holds this, so the sequence must outlive the engine's use of the handler; it
    // replaces any handler already set.
    engine_.SetOnEngineEvent([this](const void*, int32_t event, intptr_t value) { HandleEngineEvent(event, value); });
}

bool TBurnSequence::StartBurn(bool byAction, const TBurnSettings& settings) {
    TCheckMedia dialog;
    dialog.Translate = Translate;
    // A burn started by the action never preselects deletion; otherwise the setting does.
    dialog.DeleteFolder = byAction ? false : settings.Burn_delete_files;
    dialog.DontEject = settings.Burn_Dont_Eject_At_Completion;
    dialog.VolumeName = VolumeNameFromFolder(BurnFolder);
    if (OnStatusText) OnStatusText("");

    // Measured before the dialog so that the dialog can refuse media with too little free space.
    uint32_t sectors = FolderSectors(BurnFolder);
    // While the dialog runs it owns the engine's event handler. A cancel, or a missing
    // ShowCheckMedia hook, ends here with nothing started.
    if (!dialog.Execute(engine_, settings.Burn_Writer, sectors, settings.Burn_Speed, ShowCheckMedia)) return false;

    // The confirmed name may exceed the disc limit; the shortened name is what gets written and
    // remembered.
    VolumeName = WrittenVolumeName(dialog.VolumeName);
    if (VolumeName != dialog.VolumeName)
        Log(EVT_WARNING, "The volume name \"%s\" is longer than a disc holds (%d bytes); it is cut to \"%s\"",
            Args(MessageValue(dialog.VolumeName), int(MaxVolumeNameBytes), VolumeName));
    DeleteFolderAfterBurn = dialog.DeleteFolder;
    Status("Burn sequence started...");
    // Bound only now because the dialog restored the earlier handler on closing, and the write's
    // events must reach HandleEngineEvent.
    BindEngineHandler();
    // Both options are set before StartWriting so that they apply to this write.
    engine_.SetSendWebStats(settings.Burn_Send_Stats);
    engine_.SetDontAutoEject(dialog.DontEject);
    Log(EVT_INFO, "Burned folder: \"%s\"", Args(BurnFolder));
    Log(EVT_INFO, "Media name: \"%s\"", Args(VolumeName));
    // A nonzero result means no write began: Burning stays false and no completion step will run.
    if (engine_.StartWriting(BurnFolder, VolumeName) != 0) {
        // The engine refused to start (a write already runs): nothing will
        // end this burn, so say so at once.
        Status("Write Failed - Device is busy");
        return false;
    }
    return true;
}

void TBurnSequence::SetBurning(bool on) {
    Burning = on;
    if (OnBurningChanged) OnBurningChanged(on);
}

void TBurnSequence::HandleEngineEvent(int32_t event, intptr_t value) {
    switch (event) {
    case HWE_EVT_BROWSING:
        // Burning turns true only when the engine reports browsing, not when StartWriting returns,
        // so AbortBurn does nothing before this event.
        SetBurning(true);
        if (OnEstimatorStop) OnEstimatorStop();
        Status("Browsing files...");
        break;
    case HWE_EVT_CACHING: Status("Caching files..."); break;
    case HWE_EVT_ERASING: Status("Erasing..."); break;
    case HWE_EVT_FORMATTING:
        Status("Formatting...");
        if (OnProgress) OnProgress(int(value));
        break;
    case HWE_EVT_WRITING: {
        if (OnEstimatorStart) OnEstimatorStart();
        Status("Writing...");
        if (OnProgress) OnProgress(int(value));
        if (OnCaption) {
            char buf[64];
            // A percentage of kDeviceProgressMax with one decimal; a value at half of it gives the
            // product name followed by " - 50.0%".
            std::snprintf(buf, sizeof buf, "%s - %2.1f%%", kProductName, double(value) * 100.0 / kDeviceProgressMax);
            OnCaption(buf);
        }
        break;
    }
    case HWE_EVT_FINALIZING:
        // Returns the caption to the plain product name once the percentage no longer applies.
        if (OnCaption) OnCaption(kProductName);
        Status("Finalizing...");
        if (OnProgress) OnProgress(int(value));
        if (OnEstimatorStop) OnEstimatorStop();
        break;
    case HWE_EVT_WRITE_ENDED:
        if (OnEstimatorStop) OnEstimatorStop();
        // The value carries the completion status; passing true lets a success show "Burn
        // completed..." before its text.
        CompleteStep(int32_t(value), true);
        break;
    case HWE_EVT_DEVICES_CHANGED:
        Log(EVT_INFO, "Number of CD/DVD devices changed. Now %d", Args(int64_t(value)));
        break;
    default: break;
    }
}

// Completes without the engine's ended event, so no "Burn completed..." text appears.
void TBurnSequence::Complete(int32_t status) { CompleteStep(status, false); }

void TBurnSequence::CompleteStep(int32_t status, bool showEnded) {
    // The status is recorded and Burning cleared before any hook runs, so hooks see the burn as
    // over.
    LastStatus = status;
    SetBurning(false);
    if (status == HWE_WRITE_SUCCESS && OnWriteSucceeded) {
        // A TStatus that tests false means keeping failed. Its cause replaces the status text
        // untranslated, and OnCompleted still gets the success status, with no message box and no
        // removal.
        if (const TStatus kept = OnWriteSucceeded(); !kept) {
            if (OnStatusText) OnStatusText(kept.Cause());
            if (OnCompleted) OnCompleted(status);
            return;
        }
    }
    // Only a write that ended well and was kept reads as completed: a failed
    // or cancelled one goes straight to its own text.
    if (showEnded && status == HWE_WRITE_SUCCESS) Status("Burn completed...");
    Status(CompletionText(status));
    if (status == HWE_WRITE_SUCCESS) {
        if (OnOperationComplete) OnOperationComplete();
        // Paths shorter than four bytes, such as "/" or "/a", are never removed. A removal error
        // is ignored; only success is logged.
        if (DeleteFolderAfterBurn && BurnFolder.size() >= 4) {
            std::error_code ec;
            fs::remove_all(BurnFolder, ec);
            if (!ec) Log(EVT_INFO, "Folder %s has been removed", Args(BurnFolder));
        }
    }
    // Reached on every path except the early return above, which calls OnCompleted itself.
    if (OnCompleted) OnCompleted(status);
}

void TBurnSequence::AbortBurn() {
    // Acts only while Burning; the completion then arrives through the engine's write-ended event,
    // not from here.
    if (!Burning) return;
    Status("Aborting burn sequence...");
    engine_.AbortWrite();
}

} // namespace kavori
