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

#include <atomic>
#include <functional>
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

// The worker: one pass of the check (see TNetUpdater).
class TWebUpdateRequester : public QThread {
    Q_OBJECT
public:
    TWebUpdateRequester(TNetUpdater* owner, bool force);
    void Terminate() { terminate_ = true; }
    bool Terminating() const { return terminate_; }

protected:
    void run() override;

private:
    bool waitForIdle();
    // HTTP GET; false with the failure text and code.
    bool fetch(const QString& url, QByteArray& body, QString& failure, int& code);

    TNetUpdater* owner_;
    bool force_;
    std::atomic<bool> terminate_{false};
};

class TNetUpdater : public QObject {
    Q_OBJECT
public:
    explicit TNetUpdater(QObject* parent = nullptr);
    // Asks a running worker to end and keeps the owner thread's events going
    // (20 ms between rounds) until it has.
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
    // Worker waits for the owner thread in steps of this many milliseconds.
    int IdleWaitMilliseconds = 5000;

    // The packed version compared with the server's; by default the running
    // program's. A bare file name is looked up beside the program; the only
    // executable whose version is known here is the program itself, so any
    // other file gives 0.
    void SetVersionFileName(const QString& name);
    uint32_t OwnVersion = 0;

    // Events, run on the owner thread while the worker waits.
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
    // Called from the worker; run on the owner thread.
    bool requestOnOwner();
    void reportOnOwner(bool available);
    void failOnOwner(const QString& text, int code);
    void workerEnded();
    void log(TSeverity severity, const std::string& format, const TLogArgs& args) const;
    QString tr_(const QString& text) const;

    QPointer<TWebUpdateRequester> worker_;
    bool updateAvailable_ = false;
    bool destroying_ = false;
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
