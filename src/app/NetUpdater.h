#pragma once
// The update check: at most every few days, a worker fetches the control file
// from the update server over HTTP, compares the newest version it lists with
// the program's own and reports whether an update is available; the download
// page is then opened. The user is asked first. Nothing is sent anywhere
// while the server address is empty, which is the default.
//
// Control file: lines VERSION=DATE[;comment]; VERSION a packed version in
// hexadecimal, DATE a day count (days since 1899-12-30, "." as decimal
// separator). Empty lines and lines starting with ";" are ignored; the newest
// version stands first.
//
// Values in settings.ini, group "Software/Qel/Kavori/NetUpdate":
//   NetUpdate_LastCheck       time of the last successful check (days)
//   NetUpdate_LastExeVersion  the program's packed version at that check
//   NetUpdate_Server          the update server's base address (empty: no check)
//   NetUpdate_DownloadPage    the page opened for an update (empty: none)
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

class QSettings;

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LogEvent.h"

namespace kavori {

class TKavoriSettings;
class TNetUpdater;

// The newest usable version of a control file's lines: the first line whose
// version and date are both non-zero; when none qualifies, the version of the
// last line read (0 when there was none).
uint32_t ParseControlFile(const std::vector<std::string>& lines);

// Whether a check is due.
struct TDueState {
    bool HasLastCheck = false;
    double LastCheck = 0;         // days
    uint32_t LastExeVersion = 0;  // 0 when missing
};
bool CheckIsDue(const TDueState& state, double now, uint32_t ownVersion, int daysBetweenCheck,
                bool checkIfVersionChange, bool checkOnFirstLaunch);

// What one pass of the check needs, copied from the updater when it starts:
// the worker reads nothing of the updater while it runs.
struct TCheckPass {
    QString SettingsPath;
    QString SaveGroup;
    QString Url;
    uint32_t OwnVersion = 0;
    int DaysBetweenCheck = 3;
    bool CheckIfVersionChange = true;
    bool CheckOnFirstLaunch = true;
    bool Force = false;
};

// The worker: one pass of the check (see TNetUpdater). It hands its steps to
// the owner thread as queued calls and never blocks that thread; where it
// needs the owner's answer (the owner is idle, the user allowed the check) it
// waits on its own, and Terminate() ends that wait and aborts a running
// request, so the owner can join it at once.
class TWebUpdateRequester : public QThread {
    Q_OBJECT
public:
    TWebUpdateRequester(TNetUpdater* owner, TCheckPass pass);
    // Owner thread: ends the pass at its next step; safe at any time.
    void Terminate();
    bool Terminating() const { return terminate_; }

signals:
    // Emitted by Terminate(); a running request aborts on it.
    void terminateRequested();

protected:
    void run() override;

private:
    // Runs `step` on the owner thread and waits for its answer; false when
    // the pass is terminated first.
    bool askOwner(std::function<bool(TNetUpdater&)> step, bool& answer);
    // Posts `step` to the owner thread without waiting.
    void tellOwner(std::function<void(TNetUpdater&)> step);
    // The pass's steps.
    bool isDue(QSettings& store) const;
    void remember(QSettings& store) const;
    // HTTP GET; false with the failure text and code.
    bool fetch(const QString& url, QByteArray& body, QString& failure, int& code);

    TNetUpdater* owner_;
    const TCheckPass pass_;
    std::atomic<bool> terminate_{false};
    // The owner's answer to the step asked last. Shared with the queued call,
    // which may still be inside the step (a question waiting for the user)
    // when the worker has been terminated and deleted.
    struct TAnswer {
        std::mutex Mutex;
        std::condition_variable Given;
        std::optional<bool> Value;
        bool Ended = false;  // Terminate() was called
    };
    std::shared_ptr<TAnswer> answer_ = std::make_shared<TAnswer>();
};

class TNetUpdater : public QObject {
    Q_OBJECT
public:
    explicit TNetUpdater(QObject* parent = nullptr);
    // Ends a running check: the worker's request is aborted, its wait for
    // the owner ends, and it is joined; no handler runs afterwards.
    ~TNetUpdater() override;

    // Properties (values on the main window).
    bool CheckOnFirstLaunch = true;
    bool CheckIfVersionChange = true;
    QString DownloadPage;
    QString WebBaseForUpdateFiles;
    QString ControlFile = QStringLiteral("update/kavori.htm");
    int DaysBetweenCheck = 3;
    QString SaveKey = QStringLiteral("Software\\Qel\\Kavori\\NetUpdate");
    // settings.ini; empty: the program's settings file.
    QString IniPath;
    // The folder of the control file that "co" writes; empty: the user's
    // data folder ($XDG_DATA_HOME/kavori), never the executable's folder.
    QString ProgramFolder;

    // The packed version compared with the server's; by default the running
    // program's. A bare file name is looked up beside the program; the only
    // executable whose version is known here is the program itself, so any
    // other file gives 0.
    void SetVersionFileName(const QString& name);
    uint32_t OwnVersion = 0;

    // Events, run on the owner thread.
    std::function<void(bool& allowed)> OnUpdateCheckRequest;
    std::function<void(bool updateAvailable)> OnUpdateCheckReport;
    std::function<void(const QString& text, int code)> OnUpdateCheckFailure;
    // Without handlers: a Yes/No question and an error message (bound by the
    // user interface; absent, the answer is No and the error is only logged).
    std::function<bool(const QString& question)> Ask;
    std::function<void(const QString& text)> ShowError;
    // Translates the texts shown to the user (the window's text table).
    std::function<QString(const QString& english)> Translate;
    // Opens an address; default: the desktop's handler.
    std::function<void(const QString& address)> OpenUrl;
    TLogMessageEvent OnLogMessage;

    // Reads NetUpdate_Server and NetUpdate_DownloadPage from settings.ini.
    void LoadAddresses();
    // Starts the worker; nothing when the server address, the control file or
    // the key is empty, or a check runs. `force` asks even when not due.
    bool StartCheck(bool force = false);
    bool Running() const { return worker_ != nullptr; }
    bool UpdateAvailable() const { return updateAvailable_; }
    void OpenDownloadPage();
    // "co": puts the program's version first in the control file beside the
    // program when the file lists an older one. Returns the file's path, empty
    // when it could not be written.
    std::string WriteControlFile();

    QString SettingsPath() const;
    QString SaveGroup() const;
    QString ControlFileUrl() const;

signals:
    void CheckEnded();

private:
    friend class TWebUpdateRequester;
    // The worker's steps, run on the owner thread.
    bool requestOnOwner();
    void reportOnOwner(bool available);
    void failOnOwner(const QString& text, int code);
    void workerEnded();
    void log(TSeverity severity, const std::string& format, const TLogArgs& args) const;
    QString tr_(const QString& text) const;

    QPointer<TWebUpdateRequester> worker_;
    bool updateAvailable_ = false;
};

// The main window's answer to the request: not allowed when
// Gen_CheckForUpdate is off; allowed without asking when
// Gen_BypassPromptForUpdateDialog is on; otherwise `ask` decides (true for
// Yes; it sets the state of the "Do not ask again" box), the box's state
// becomes Gen_BypassPromptForUpdateDialog and the settings are saved whatever
// the answer.
using TUpdatePromptFunction = std::function<bool(bool& doNotAskAgain)>;
bool UpdateCheckAllowed(TKavoriSettings& settings, const TUpdatePromptFunction& ask);

// Binds the main window's handlers: the request through UpdateCheckAllowed,
// the report opening the download page at once, or logging "Version is up to
// date".
void BindWindowHandlers(TNetUpdater& updater, TKavoriSettings& settings, TUpdatePromptFunction ask,
                        TLogMessageEvent log);

} // namespace kavori
