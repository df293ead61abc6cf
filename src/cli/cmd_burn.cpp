// kavori-cli burn FOLDER [--device DEV | --iso FILE] [--speed TEXT] [--volume NAME]
// Burns a DVD folder to a writer, or writes it as an ISO image file through a
// pseudo-drive. Exits with 0 only when the write completed successfully.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "burn/BurnSequence.h"
#include "burn/BurningEngine.h"
#include "burn/LibburnEngine.h"
#include "cli/Commands.h"
#include "support/LogEvent.h"

namespace kavori::cli {

namespace {

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted = true; }

const char* SeverityWord(TSeverity s) {
    switch (s) {
    case EVT_WARNING: return "warning";
    case EVT_ERROR: return "error";
    case EVT_CRITICAL: return "critical";
    default: return "info";
    }
}

void PrintUsage() {
    std::cerr << "usage: kavori-cli burn FOLDER [--device DEV | --iso FILE] [--speed TEXT] [--volume NAME]\n"
                 "  --device DEV   writer letter (see --list-writers) or device path\n"
                 "  --iso FILE     write an ISO image file instead of a disc\n"
                 "  --speed TEXT   write speed such as Max, 8x or 2.4x (default: fastest)\n"
                 "  --volume NAME  volume name (default: from the folder name)\n";
}

// One line of the dialog's two-line texts.
std::string OneLine(std::string text) {
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " ");
    return text;
}

class TProgressLine {
public:
    void Show(const std::string& status, int position) {
        if (!isatty(STDERR_FILENO) && position == last_ && status == lastStatus_) return;
        int width = 40;
        int filled = int(int64_t(position) * width / 65535);
        std::string bar(size_t(filled), '#');
        bar.resize(size_t(width), ' ');
        char pct[16];
        std::snprintf(pct, sizeof pct, "%5.1f%%", position * 100.0 / 65535);
        if (isatty(STDERR_FILENO)) {
            std::cerr << "\r" << status << " [" << bar << "] " << pct << std::flush;
            open_ = true;
        } else if (position / 6554 != last_ / 6554 || status != lastStatus_) {
            std::cerr << status << " " << pct << "\n";
        }
        last_ = position;
        lastStatus_ = status;
    }
    void End() {
        if (open_) std::cerr << "\n";
        open_ = false;
    }

private:
    int last_ = -1;
    std::string lastStatus_;
    bool open_ = false;
};

} // namespace

int RunBurn(const ArgList& args) {
    std::string folder, device, iso, speed, volume;
    bool volumeGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--device") ok = value(device);
        else if (a == "--iso") ok = value(iso);
        else if (a == "--speed") ok = value(speed);
        else if (a == "--volume") ok = volumeGiven = value(volume);
        else if (a == "--help" || a == "-h") {
            PrintUsage();
            return 0;
        } else if (!a.empty() && a[0] == '-' && a != "-") ok = false;
        else if (folder.empty()) folder = a;
        else ok = false;
        if (!ok) {
            PrintUsage();
            return 2;
        }
    }
    if (folder.empty() || (!device.empty() && !iso.empty())) {
        PrintUsage();
        return 2;
    }
    folder = std::filesystem::absolute(folder).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::cerr << "kavori-cli: " << folder << " is not a folder\n";
        return 1;
    }

    if (!iso.empty()) {
        std::filesystem::path target = std::filesystem::absolute(iso).lexically_normal();
        if (std::filesystem::is_directory(target, ec) || !std::filesystem::is_directory(target.parent_path(), ec)) {
            std::cerr << "kavori-cli: cannot write an image file at " << target.string() << "\n";
            return 1;
        }
    }

    auto library = std::make_unique<TLibburnEngine>(iso.empty());
    TLibburnEngine& lib = *library;
    char letter = 0;
    bool pseudo = !iso.empty();
    if (!iso.empty()) {
        letter = lib.AddPseudoDrive(std::filesystem::absolute(iso).lexically_normal().string());
    } else if (device.size() == 1) {
        letter = char(std::toupper(static_cast<unsigned char>(device[0])));
    } else if (!device.empty()) {
        for (int i = 0; i < lib.GetDvdWritersCount(); ++i)
            if (lib.GetWriterAddress(i) == device) letter = lib.GetWriterDosDevice(i);
        if (!letter && device.rfind("stdio:", 0) == 0) {
            letter = lib.AddPseudoDrive(device.substr(6));
            pseudo = true;
        }
        if (!letter) {
            std::cerr << "kavori-cli: no writer " << device << " (see kavori-cli --list-writers)\n";
            return 1;
        }
    }
    TBurningEngine engine(std::move(library));
    engine.OnLogMessage = [](const void*, TSeverity severity, const std::string& format, const TLogArgs& a) {
        std::cerr << SeverityWord(severity) << ":" << (format.empty() || format[0] == ' ' ? "" : " ")
                  << FormatOrRaw(format, a) << "\n";
    };
    if (engine.GetDvdWritersCount() == 0) {
        std::cerr << "kavori-cli: no writer found; use --iso FILE to write an image\n";
        return 1;
    }

    TProgressLine progress;
    std::string status;
    int32_t result = -1;
    bool completed = false;
    TBurnSequence burn(engine);
    burn.BurnFolder = folder;
    burn.OnStatusText = [&](const std::string& text) {
        if (text == status) return;
        status = text;
        if (text.empty()) return;
        progress.End();
        std::cerr << text << "\n";
    };
    burn.OnProgress = [&](int position) { progress.Show(status, position); };
    burn.OnLogMessage = engine.OnLogMessage;
    burn.OnCompleted = [&](int32_t s) {
        progress.End();
        result = s;
        completed = true;
    };

    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // The dialog, without a window: the command itself is the confirmation,
    // so the burn starts as soon as the medium is accepted.
    burn.ShowCheckMedia = [&](TCheckMedia& dialog) {
        if (volumeGiven) dialog.EditVolumeName(volume);
        std::string shown;
        auto show = [&] {
            std::string text = OneLine(dialog.Title);
            if (!dialog.Status.empty()) text += " (" + OneLine(dialog.Status) + ")";
            if (text != shown) std::cerr << text << "\n";
            shown = text;
        };
        auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // An image file is ready at once; a disc may take the user a while.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gInterrupted) {
            if (pseudo && std::chrono::steady_clock::now() > giveUp) {
                std::cerr << "kavori-cli: the image file cannot be written\n";
                return false;
            }
            lib.WaitForEvents(std::chrono::milliseconds(100));
            show();
            if (dialog.BurnEnabled) return true;
            if (dialog.Title.rfind("Incorrect media", 0) == 0) return false;
            if (std::chrono::steady_clock::now() >= nextTick) {
                dialog.TimerTick();
                nextTick += std::chrono::seconds(1);
            }
        }
        return false;
    };

    TBurnSettings settings;
    settings.Burn_Writer = letter;
    settings.Burn_Speed = speed;
    settings.Burn_delete_files = false;
    settings.Burn_Send_Stats = false;
    if (!burn.StartBurn(true, settings)) {
        std::cerr << "kavori-cli: burn cancelled\n";
        return 1;
    }
    std::cerr << "Volume name: " << burn.VolumeName << "\n";
    bool abortAsked = false;
    while (!completed) {
        lib.WaitForEvents(std::chrono::milliseconds(200));
        if (gInterrupted && !abortAsked) {
            abortAsked = true;
            burn.AbortBurn();
            if (!burn.Burning) engine.AbortWrite();
        }
    }
    lib.DrainEvents();
    std::cout << CompletionText(result) << "\n";
    return result == HWE_WRITE_SUCCESS ? 0 : 1;
}

} // namespace kavori::cli
