/*
 * Checks a web server for a newer program version. TNetUpdater lives on the owner thread and holds
 * the settings and callbacks. StartCheck copies what the check needs into a TCheckPass and starts
 * one TWebUpdateRequester thread. That thread reads the due state from an INI group and asks the
 * owner whether to go on, using queued calls and a condition-variable wait. It then downloads the
 * control file, parses it with ParseControlFile and posts the outcome back. worker_ is set by
 * StartCheck, cleared by workerEnded when the thread finishes, and terminated and joined by the
 * destructor.
 */
#include "app/NetUpdater.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/KavoriSettings.h"
#include "support/FileUtils.h"
#include "support/Log.h"
#include "support/Version.h"

namespace kavori {

namespace {

// Passed to setTransferTimeout for the control file request.
constexpr int kRequestTimeoutMs = 30000;
// Size cap of 1 MiB for the control file, checked both during the download and after it.
constexpr qint64 kMaxControlFileBytes = 1 << 20;

// A string made only of blanks and line ends gives an empty string.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Accepts 1 to 8 hex digits with no prefix, so every value fits in 32 bits; for example, "1A"
// gives 26. On failure `value` is left untouched.
bool parseHex(const std::string& text, uint32_t& value) {
    std::string t = trimmed(text);
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Each digit shifts in 4 bits, so eight digits fill exactly 32 bits.
        v = v << 4 | uint32_t(d);
    }
    value = v;
    return true;
}

bool parseDecimal(const std::string& text, double& value) {
    bool ok = false;
    // NaN and infinity are refused along with text that is not a number.
    double v = QString::fromStdString(trimmed(text)).toDouble(&ok); // "." whatever the locale
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Splits the body on '\n' and drops one trailing '\r', so CRLF files read the same as LF files. A
// final newline produces an empty last line, which the parser skips.
std::vector<std::string> bodyLines(const QByteArray& body) {
    std::vector<std::string> lines;
    for (const QByteArray& l : body.split('\n')) {
        QByteArray line = l;
        if (line.endsWith('\r')) line.chop(1);
        lines.emplace_back(line.constData(), size_t(line.size()));
    }
    return lines;
}

} // namespace

// Lines have the form "version=date ; comment". Blank lines, lines starting with ';' and lines
// without '=' are skipped. The first line whose hex version and decimal date are both nonzero
// wins. For example, "zz=1" followed by "01A0=45000.5" returns 0x1A0. If no line qualifies, the
// version of the last '=' line is returned, which may be 0.
uint32_t ParseControlFile(const std::vector<std::string>& lines) {
    uint32_t last = 0;
    for (const std::string& raw : lines) {
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == ';') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        uint32_t version = 0;
        // An unreadable version is not skipped: it counts as 0 and still overwrites `last`.
        if (!parseHex(line.substr(0, eq), version)) version = 0;
        std::string dateText = line.substr(eq + 1);
        // Whatever follows ';' is a comment and is cut off before the date is parsed.
        dateText = dateText.substr(0, dateText.find(';'));
        double date = 0;
        if (!parseDecimal(dateText, date)) date = 0;
        last = version;
        if (version != 0 && date != 0) return version;
    }
    return last;
}

// With no stored check, the first-launch flag decides. Otherwise whole elapsed days are compared:
// last check 100.9 and now 101.5 give trunc(0.6) = 0, which is not due when checks are 1 day
// apart. A daysBetweenCheck of 0 makes every later call due. Failing both of those, the check is
// due only when the version changed and the version-change flag is set.
bool CheckIsDue(const TDueState& state, double now, uint32_t ownVersion, int daysBetweenCheck,
                bool checkIfVersionChange, bool checkOnFirstLaunch) {
    if (!state.HasLastCheck) return checkOnFirstLaunch;
    double days = std::trunc(now - state.LastCheck);
    if (days >= daysBetweenCheck) return true;
    return checkIfVersionChange && state.LastExeVersion != ownVersion;
}

// ---------------------------------------------------------------- TNetUpdater

TNetUpdater::TNetUpdater(QObject* parent) : QObject(parent) {
    // OpenUrl is a replaceable hook; by default it hands the address to the desktop's opener.
    OwnVersion = ProgramVersionInt();
    OpenUrl = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
}

TNetUpdater::~TNetUpdater() {
    if (worker_) {
        // Terminate() ends the worker's wait for an answer and aborts its
        // request, so the join is short; the steps it posted to this object
        // are dropped with it.
        worker_->Terminate();
        worker_->wait();
        delete worker_.data();
    }
}

void TNetUpdater::log(TSeverity severity, const std::string& format, const TLogArgs& args) const {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

// An empty name restores the running program's version. A name without '/' is taken as relative to
// the program folder. The program's version is kept only when the path resolves to the program's
// own file and exists; any other file sets 0, so the server's version compares as newer.
void TNetUpdater::SetVersionFileName(const QString& name) {
    if (name.isEmpty()) {
        OwnVersion = ProgramVersionInt();
        return;
    }
    QString path = name.contains(QLatin1Char('/'))
                       ? name
                       : QString::fromStdString(IncludeTrailingSeparator(kavori::ProgramFolder())) + name;
    bool isProgram = QFileInfo(path).canonicalFilePath() == QFileInfo(QString::fromStdString(ProgramPath())).canonicalFilePath();
    OwnVersion = isProgram && QFileInfo::exists(path) ? ProgramVersionInt() : 0;
}

// IniPath, when set, replaces the default settings file.
QString TNetUpdater::SettingsPath() const {
    return IniPath.isEmpty() ? QString::fromStdString(TKavoriSettings::DefaultIniPath()) : IniPath;
}

// Turns a backslash-style key into a QSettings group, for example "\A\B\" into "A/B".
QString TNetUpdater::SaveGroup() const {
    QString g = SaveKey;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/'))) g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/'))) g.chop(1);
    return g;
}

// Adds a single '/' only when the base lacks one, so the base works with or without a trailing
// slash.
QString TNetUpdater::ControlFileUrl() const {
    QString base = WebBaseForUpdateFiles;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + ControlFile;
}

// Missing keys read as empty strings, and those make StartCheck and OpenDownloadPage do nothing.
void TNetUpdater::LoadAddresses() {
    QSettings s(SettingsPath(), QSettings::IniFormat);
    s.beginGroup(SaveGroup());
    WebBaseForUpdateFiles = s.value(QStringLiteral("NetUpdate_Server")).toString().trimmed();
    DownloadPage = s.value(QStringLiteral("NetUpdate_DownloadPage")).toString().trimmed();
}

bool TNetUpdater::StartCheck(bool force) {
    // Refuses to start while a worker still exists, so at most one check runs at a time.
    if (WebBaseForUpdateFiles.isEmpty() || ControlFile.isEmpty() || SaveKey.isEmpty() || worker_) return false;
    QUrl url(ControlFileUrl());
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        log(EVT_WARNING, "Update check: %s is not an http or https address", Args(ControlFileUrl().toStdString()));
        return false;
    }
    // Cleared first so that the result of an earlier check does not outlive this one.
    updateAvailable_ = false;
    // The worker reads only this copy and never the owner's members, which the owner thread may
    // change while the check runs.
    TCheckPass pass;
    pass.SettingsPath = SettingsPath();
    pass.SaveGroup = SaveGroup();
    pass.Url = ControlFileUrl();
    pass.OwnVersion = OwnVersion;
    pass.DaysBetweenCheck = DaysBetweenCheck;
    pass.CheckIfVersionChange = CheckIfVersionChange;
    pass.CheckOnFirstLaunch = CheckOnFirstLaunch;
    pass.Force = force;
    auto* worker = new TWebUpdateRequester(this, std::move(pass));
    worker_ = worker;
    // `this` lives on the owner thread, so workerEnded runs there after the thread's run() has
    // returned.
    connect(worker, &QThread::finished, this, &TNetUpdater::workerEnded);
    worker->start(QThread::IdlePriority);
    return true;
}

// deleteLater is used because the finished signal is still being delivered from the thread object.
// Once worker_ is cleared, StartCheck accepts a new check.
void TNetUpdater::workerEnded() {
    if (worker_) worker_->deleteLater();
    worker_ = nullptr;
    emit CheckEnded();
}

void TNetUpdater::OpenDownloadPage() {
    if (DownloadPage.isEmpty() || !OpenUrl) return;
    // The page comes from a settings file: only a web address goes to the
    // desktop's opener, never a local file, a script or another program's
    // scheme.
    const QUrl url(DownloadPage, QUrl::StrictMode);
    // The scheme is lowercased for the test, and an empty host rejects addresses such as
    // "http:path".
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        log(EVT_WARNING, "The download page %s is not an http or https address; it is not opened",
            Args(DownloadPage.toStdString()));
        return;
    }
    OpenUrl(DownloadPage);
}

// Without a Translate hook the English text is used unchanged.
QString TNetUpdater::tr_(const QString& text) const { return Translate ? Translate(text) : text; }

// A handler takes precedence and receives `allowed` already set to true. Without a handler, the
// Ask hook decides; with no Ask either, the answer is no.
bool TNetUpdater::requestOnOwner() {
    bool allowed = true;
    if (OnUpdateCheckRequest) OnUpdateCheckRequest(allowed);
    else allowed = Ask && Ask(tr_(QStringLiteral("Do you want to check Internet for an updated version ? ")));
    return allowed;
}

// Without a handler, the user is asked to open the download page, and only when an update exists.
void TNetUpdater::reportOnOwner(bool available) {
    updateAvailable_ = available;
    if (OnUpdateCheckReport) {
        OnUpdateCheckReport(available);
    } else if (available && Ask &&
               Ask(tr_(QStringLiteral("An updated version is available on Internet. ")) + QLatin1Char('\n') +
                   tr_(QStringLiteral("Do you want to open the download page ?")))) {
        OpenDownloadPage();
    }
}

// The failure is always logged; the handler, or failing that the error box, comes second.
void TNetUpdater::failOnOwner(const QString& text, int code) {
    log(EVT_WARNING, "Update check failed: %d : %s", Args(code, text.toStdString()));
    if (OnUpdateCheckFailure) {
        OnUpdateCheckFailure(text, code);
    } else if (ShowError) {
        ShowError(tr_(QStringLiteral("Unable to reach the Internet update site.")) +
                  QStringLiteral("\n%1 : %2").arg(code).arg(text));
    }
}

// Writes a control file that lists this version, in the program folder or the user data folder. If
// the existing file already lists a version at least as high, it is left unchanged. The new line
// goes first, since ParseControlFile takes the first complete line.
std::string TNetUpdater::WriteControlFile() {
    QString folder = ProgramFolder.isEmpty() ? QString::fromStdString(UserDataFolder()) : ProgramFolder;
    if (folder.isEmpty()) {
        log(EVT_ERROR, "Cannot create file %s: no home folder", Args(ControlFile.toStdString()));
        return {};
    }
    std::string path = IncludeTrailingSeparator(folder.toStdString()) + ControlFile.toStdString();
    std::vector<std::string> lines;
    if (FileExists(path)) ReadTextLines(path, lines);
    // A missing file gives no lines and a parsed version of 0. The FileExists test keeps that case
    // from counting as "already listed" when OwnVersion is 0.
    if (ParseControlFile(lines) >= OwnVersion && FileExists(path)) return path; // already listed: unchanged
    {
        const double now = NowDays();
        QDateTime when = QDateTime::currentDateTime();
        QLocale locale = QLocale::system();
        std::string shown = (locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                             locale.toString(when.time(), QLocale::LongFormat))
                                .toStdString();
        char head[64];
        // Eight zero-padded hex digits match the 8-digit limit of parseHex.
        std::snprintf(head, sizeof head, "%.8x=", OwnVersion);
        // The day count with "." whatever the locale.
        std::string line = head + QString::number(now, 'f', 4).rightJustified(6).toStdString() + "\t; " + shown;
        lines.insert(lines.begin(), line);
    }
    // ForceFolders creates the missing folders before writing.
    if (!ForceFolders(ExtractFileFolder(path)) || !WriteTextLines(path, lines)) {
        log(EVT_ERROR, "Cannot create file %s", Args(path));
        return {};
    }
    return path;
}

// ---------------------------------------------------------------- worker

TWebUpdateRequester::TWebUpdateRequester(TNetUpdater* owner, TCheckPass pass)
    : QThread(owner), owner_(owner), pass_(std::move(pass)) {}

// The flag stops any further tellOwner posts. Ended is set under the mutex, so a waiter in
// askOwner cannot miss it between testing its predicate and sleeping. The signal reaches fetch's
// reply as a queued abort.
void TWebUpdateRequester::Terminate() {
    terminate_ = true;
    {
        std::lock_guard lock(answer_->Mutex);
        answer_->Ended = true;
    }
    answer_->Given.notify_all();
    emit terminateRequested();
}

// Posts `step` to the owner thread and blocks until it answers or Terminate ends the wait. Returns
// false when ended. The lambda holds its own shared_ptr to the slot, so the TAnswer outlives
// whichever side finishes first.
bool TWebUpdateRequester::askOwner(std::function<bool(TNetUpdater&)> step, bool& answer) {
    std::shared_ptr<TAnswer> slot = answer_;
    {
        std::lock_guard lock(slot->Mutex);
        // Cleared so that an answer to an earlier question is not taken as the answer to this one.
        slot->Value.reset();
    }
    // The call carries the owner as its context: when the owner is destroyed
    // first, Qt drops it, and Terminate() has ended the wait below.
    QMetaObject::invokeMethod(
        owner_,
        [owner = owner_, slot, step = std::move(step)] {
            const bool value = step(*owner);
            {
                std::lock_guard lock(slot->Mutex);
                slot->Value = value;
            }
            slot->Given.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(slot->Mutex);
    // The predicate also guards against spurious wakeups.
    slot->Given.wait(lock, [&] { return slot->Ended || slot->Value.has_value(); });
    // Ended is checked before Value, so once Terminate has run every ask returns false, even if an
    // answer arrived.
    if (slot->Ended) return false;
    answer = *slot->Value;
    return true;
}

void TWebUpdateRequester::tellOwner(std::function<void(TNetUpdater&)> step) {
    // Fire-and-forget: nothing waits for the step, and nothing is posted after Terminate.
    if (terminate_) return;
    QMetaObject::invokeMethod(owner_, [owner = owner_, step = std::move(step)] { step(*owner); }, Qt::QueuedConnection);
}

// A missing or non-numeric last-check value means no previous check, so the first-launch rule
// applies. A missing version reads as 0.
bool TWebUpdateRequester::isDue(QSettings& store) const {
    TDueState state;
    QVariant last = store.value(QStringLiteral("NetUpdate_LastCheck"));
    bool numberOk = false;
    state.LastCheck = last.toDouble(&numberOk);
    state.HasLastCheck = last.isValid() && numberOk;
    state.LastExeVersion = store.value(QStringLiteral("NetUpdate_LastExeVersion"), 0).toUInt();
    return CheckIsDue(state, NowDays(), pass_.OwnVersion, pass_.DaysBetweenCheck, pass_.CheckIfVersionChange,
                      pass_.CheckOnFirstLaunch);
}

// sync writes the values to the file immediately.
void TWebUpdateRequester::remember(QSettings& store) const {
    store.setValue(QStringLiteral("NetUpdate_LastCheck"), NowDays());
    store.setValue(QStringLiteral("NetUpdate_LastExeVersion"), pass_.OwnVersion);
    store.sync();
}

// Uses its own network manager and a local event loop on the worker thread, and blocks until the
// reply finishes. On failure it fills `failure` and `code`.
bool TWebUpdateRequester::fetch(const QString& url, QByteArray& body, QString& failure, int& code) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Kavori/%1").arg(QString::fromStdString(ProgramVersionText())));
    request.setTransferTimeout(kRequestTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Aborts as soon as more than the cap has arrived, instead of downloading the rest.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [r = reply.get()](qint64 received, qint64) {
        if (received > kMaxControlFileBytes) r->abort();
    });
    // Terminate() runs on the owner thread: the abort comes here as a queued
    // call. The flag is read after connecting, so an earlier Terminate() is
    // not missed.
    QObject::connect(this, &TWebUpdateRequester::terminateRequested, reply.get(), &QNetworkReply::abort,
                     Qt::QueuedConnection);
    if (terminate_) reply->abort();
    // An abort that already finished the reply emitted finished before the loop existed, and exec
    // would then never return; this test skips the loop in that case.
    if (!reply->isFinished()) loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A network error with no HTTP status reports Qt's text and error number. An HTTP status other
    // than 200, for example 404, reports the reason phrase and the status.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        failure = reply->errorString();
        code = int(reply->error());
        return false;
    }
    if (status != 200) {
        failure = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        code = status;
        return false;
    }
    body = reply->readAll();
    // Covers a body that completed without the progress handler aborting it.
    if (body.size() > kMaxControlFileBytes) {
        failure = QStringLiteral("Control file too large");
        code = 100;
        return false;
    }
    return true;
}

// Order of steps: wait for the owner's event loop, open the INI group, test whether a check is
// due, ask permission, fetch, parse, store the check time, and report. Each early return simply
// ends the thread.
void TWebUpdateRequester::run() {
    // The check starts once the owner thread handles its events.
    bool idle = false;
    // The trivial step returns only once the owner thread is processing events; it returns false
    // if Terminate came first.
    if (!askOwner([](TNetUpdater&) { return true; }, idle)) return;
    // The folder of the INI file is created first so that QSettings can write the file.
    QDir().mkpath(QFileInfo(pass_.SettingsPath).absolutePath()); // the key is created when missing
    QSettings store(pass_.SettingsPath, QSettings::IniFormat);
    if (!store.isWritable() || store.status() != QSettings::NoError) return; // no rights: end silently
    store.beginGroup(pass_.SaveGroup);
    // A forced check skips the due test but still asks for permission.
    if (!isDue(store) && !pass_.Force) return;

    bool allowed = false;
    // A refusal ends the check without storing a check time, so the next start finds the check
    // still due.
    if (!askOwner([](TNetUpdater& u) { return u.requestOnOwner(); }, allowed) || !allowed) return;

    QByteArray body;
    QString failure;
    int code = 0;
    if (!fetch(pass_.Url, body, failure, code)) {
        tellOwner([failure, code](TNetUpdater& u) { u.failOnOwner(failure, code); });
        return;
    }
    // A result of 0 means no usable version line, which is reported as a failure with code 100.
    const uint32_t newest = ParseControlFile(bodyLines(body));
    if (newest == 0) {
        tellOwner([](TNetUpdater& u) { u.failOnOwner(QStringLiteral("Tx error: Irrelevant update data"), 100); });
        return;
    }
    // The check time is stored only after a usable control file.
    remember(store);
    // The versions are compared as signed 32-bit values; with OwnVersion 0, any newest version
    // from 1 to 0x7FFFFFFF counts as newer.
    const bool available = int32_t(newest) > int32_t(pass_.OwnVersion);
    tellOwner([available](TNetUpdater& u) { u.reportOnOwner(available); });
}

// ---------------------------------------------------------------- window handlers

bool UpdateCheckAllowed(TKavoriSettings& settings, const TUpdatePromptFunction& ask) {
    // With checking turned off, no check is allowed; once the prompt has been bypassed, the check
    // is allowed without asking.
    if (!settings.Gen_CheckForUpdate) return false;
    if (settings.Gen_BypassPromptForUpdateDialog) return true;
    bool doNotAskAgain = false;
    // Without a prompt function the answer is no. The "do not ask again" choice is stored whatever
    // the answer.
    bool allowed = ask ? ask(doNotAskAgain) : false;
    settings.Gen_BypassPromptForUpdateDialog = doNotAskAgain;
    // A failed save is ignored, so the choice is simply asked again on a later run.
    try {
        settings.Save();
    } catch (const std::exception&) {
        // The answer still holds for this run.
    }
    return allowed;
}

// The handlers capture `settings` and `updater` by reference, so both must outlive any check that
// calls them. When an update exists, the report handler opens the download page without asking;
// otherwise it logs that the version is up to date.
void BindWindowHandlers(TNetUpdater& updater, TKavoriSettings& settings, TUpdatePromptFunction ask,
                        TLogMessageEvent log) {
    updater.OnUpdateCheckRequest = [&settings, ask](bool& allowed) { allowed = UpdateCheckAllowed(settings, ask); };
    updater.OnUpdateCheckReport = [&updater, log](bool available) {
        if (available) updater.OpenDownloadPage();
        else if (log) log(&updater, EVT_INFO, "Version is up to date", {});
    };
}

} // namespace kavori
