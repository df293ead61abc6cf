// The update check against an HTTP server on 127.0.0.1 run by the test: the
// due rules, the request, the report and the failures, and the control file
// that "co" writes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/KavoriSettings.h"
#include "app/NetUpdater.h"
#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "support/FileUtils.h"
#include "support/Log.h"
#include "support/Version.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Answers every request with one canned HTTP response and remembers the
// request lines. `silent` accepts connections and never answers.
class TinyHttpServer : public QObject {
public:
    // Port 0 lets the system pick a free port, which Base reports. A failure to listen throws,
    // which fails the test.
    explicit TinyHttpServer(QByteArray response, bool silent = false) : response_(std::move(response)), silent_(silent) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued connections, so the loop
            // drains them all.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnections; });
                // With the socket as context, the handler goes away with the socket. Data can
                // arrive in pieces, so it is buffered until the blank line that ends the headers.
                // Any body is ignored.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer_ += s->readAll();
                    if (!buffer_.contains("\r\n\r\n")) return;
                    // Only the request line is kept, for example "GET /update/kavori.htm
                    // HTTP/1.1".
                    requests << QString::fromLatin1(buffer_.left(buffer_.indexOf("\r\n")));
                    buffer_.clear();
                    if (silent_) return;
                    s->write(response_);
                    // Closing after the write matches the "Connection: close" header that httpOk
                    // sends.
                    s->disconnectFromHost();
                });
            }
        });
        if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int connections = 0;
    // Connections the client closed (or that were closed after answering).
    int disconnections = 0;
    QStringList requests;

private:
    QTcpServer server_;
    QByteArray response_;
    QByteArray buffer_;
    bool silent_;
};

// Content-Length lets the client tell a complete empty body from a cut reply.
QByteArray httpOk(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Eight zero-padded hex digits, then the rest. For example, 0x03000100 gives "03000100=45000.5 ;
// release\r\n". The number after '=' is a day count, as ParseControlFile reads it.
QByteArray versionLine(uint32_t version, const char* rest = "=45000.5 ; release\r\n") {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%.8x", version);
    return QByteArray(hex) + rest;
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The QApplication has to exist before the updater's Qt objects are created.
        test::EnsureGuiApp();
        // The config folder does not exist yet, as on a first start.
        ini = QString::fromStdString((dir / "config" / "settings.ini").string());
        settings = std::make_unique<TKavoriSettings>(ini.toStdString(), TKavoriSettings::NoLoad{});
        updater = std::make_unique<TNetUpdater>();
        updater->IniPath = ini;
        updater->OwnVersion = FileVersionInt("3.0.2.118");
        updater->DownloadPage = QStringLiteral("https://example.org/download");
        // Pages the updater would open are collected instead of reaching the desktop.
        updater->OpenUrl = [this](const QString& a) { opened << a; };
        // Log calls are formatted and kept, so tests can look for exact messages.
        updater->OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            logged << QString::fromStdString(FormatOrRaw(f, a));
        };
        // The prompt counts its calls, clears the tick box and returns answerYes, so a test picks
        // the user's answer.
        BindWindowHandlers(*updater, *settings, [this](bool& tick) {
            ++prompts;
            tick = false;
            return answerYes;
        }, updater->OnLogMessage);
        // No prompt by default. PromptDecidesAndItsAnswerIsStored turns the prompt back on.
        settings->Gen_BypassPromptForUpdateDialog = true;
    }
    // Runs one check to its end (or 20 s).
    bool runCheck(bool force = false) {
        // False means the updater refused to start, so there is nothing to wait for. A true result
        // only means a check was started, not that anything was fetched.
        if (!updater->StartCheck(force)) return false;
        QEventLoop loop;
        QObject::connect(updater.get(), &TNetUpdater::CheckEnded, &loop, &QEventLoop::quit);
        // The timer keeps a hung check from blocking the suite. The Running check afterwards then
        // reports it.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_FALSE(updater->Running()) << "the check did not end";
        return true;
    }
    QVariant stored(const char* name) {
        // A new QSettings on each call reads what the updater wrote to the file.
        QSettings s(ini, QSettings::IniFormat);
        return s.value(QStringLiteral("Software/Qel/Kavori/NetUpdate/") + QLatin1String(name));
    }
    void store(const char* name, const QVariant& v) {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Software/Qel/Kavori/NetUpdate/") + QLatin1String(name), v);
    }

    TempDir dir;
    QString ini;
    std::unique_ptr<TKavoriSettings> settings;
    std::unique_ptr<TNetUpdater> updater;
    QStringList opened, logged;
    int prompts = 0;
    bool answerYes = true;
};

TEST(ControlFile, NewestUsableVersionIsTheFirstDatedLine) {
    struct Case {
        std::vector<std::string> lines;
        uint32_t expected;
    } const cases[] = {
        {{"; Kavori versions", "03000210=39400.5 ; 3.0.2.16", "03000100=39000"}, 0x03000210},
        {{"03000300=0 ; not dated yet", "03000210=39400.5"}, 0x03000210},
        {{"", "   ", "; only comments"}, 0},
        {{}, 0},
        {{"no equals sign", "zz=39400"}, 0},
        {{"03000300=soon", "03000200=later"}, 0x03000200}, // none dated: the last line read
        {{"  0300020A = 39400.25  ", "03000100=39000"}, 0x0300020A},
    };
    // The rules shown here: lines without '=' or a hex key, blanks and comments are skipped. A
    // value of 0 or text counts as not dated. Surrounding spaces are trimmed. When no line is
    // dated, the last line read wins.
    for (const Case& c : cases) EXPECT_EQ(ParseControlFile(c.lines), c.expected);
}

TEST(ControlFile, DueRules) {
    // Day numbers with an interval of 3. Two days and 23 hours since the last check is not due,
    // exactly 3 days is. A stored version other than the program's makes a check due after one day
    // only when versionChange is set. A state with no stored check is due only when firstLaunch is
    // set.
    const double now = 45000.5;
    const uint32_t own = 0x03000876;
    struct Case {
        TDueState state;
        bool versionChange, firstLaunch, due;
    } const cases[] = {
        {{true, now - (2 + 23.0 / 24), own}, true, true, false},
        {{true, now - 3, own}, true, true, true},
        {{true, now - 1, 0x03000800}, true, true, true},   // after an upgrade
        {{true, now - 1, 0x03000800}, false, true, false},
        {{true, now - 1, 0}, true, true, true},            // version never stored
        {{false, 0, 0}, true, true, true},                 // first launch
        {{false, 0, 0}, true, false, false},
    };
    int n = 0;
    // n labels the failing case by its position in the table.
    for (const Case& c : cases) EXPECT_EQ(CheckIsDue(c.state, now, own, 3, c.versionChange, c.firstLaunch), c.due) << n++;
}

TEST_F(UpdateCheck, NoServerAddressMeansNoCheckAndNothingSent) {
    TinyHttpServer server(httpOk(versionLine(updater->OwnVersion)));
    // With no stored address there is nothing to fetch, so StartCheck refuses and no connection is
    // made.
    updater->LoadAddresses(); // nothing stored: empty addresses
    EXPECT_TRUE(updater->WebBaseForUpdateFiles.isEmpty());
    EXPECT_FALSE(updater->StartCheck(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(prompts, 0);

    // Once the server key is stored, LoadAddresses picks it up. It also replaces the DownloadPage
    // set in SetUp with the empty value stored for it.
    store("NetUpdate_Server", server.Base());
    updater->LoadAddresses();
    EXPECT_EQ(updater->WebBaseForUpdateFiles, server.Base());
    EXPECT_TRUE(updater->DownloadPage.isEmpty());

    updater->WebBaseForUpdateFiles = QStringLiteral("file:///etc");
    EXPECT_FALSE(updater->StartCheck(true)) << "only http and https addresses are fetched";
}

TEST_F(UpdateCheck, SameVersionIsUpToDateAndRemembered) {
    TinyHttpServer server(httpOk("; versions\r\n" + versionLine(updater->OwnVersion) + versionLine(0x03000100)));
    // The base ends in '/', and the request line still shows a single slash before "update".
    updater->WebBaseForUpdateFiles = server.Base() + "/";
    const double before = NowDays();
    ASSERT_TRUE(runCheck());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0], "GET /update/kavori.htm HTTP/1.1");
    EXPECT_TRUE(logged.contains("Version is up to date")) << logged.join('|').toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(updater->UpdateAvailable());
    // LastCheck is stored as a day count not earlier than before. The 1e-6 leaves room for
    // rounding.
    EXPECT_GE(stored("NetUpdate_LastCheck").toDouble(), before - 1e-6);
    EXPECT_EQ(stored("NetUpdate_LastExeVersion").toUInt(), updater->OwnVersion);

    // Checked just now: not due, so no request at all.
    ASSERT_TRUE(runCheck());
    // runCheck returns true because StartCheck accepted. The check ended without fetching, since
    // the one just made is not yet due.
    EXPECT_EQ(server.connections, 1);
    // Forced: asked and fetched again.
    ASSERT_TRUE(runCheck(true));
    EXPECT_EQ(server.connections, 2);
}

TEST_F(UpdateCheck, NewerVersionOpensTheDownloadPage) {
    // The newer version is the first dated line, so it is the one compared with OwnVersion.
    TinyHttpServer server(httpOk(versionLine(FileVersionInt("3.0.3.1")) + versionLine(updater->OwnVersion)));
    updater->WebBaseForUpdateFiles = server.Base();
    ASSERT_TRUE(runCheck());
    EXPECT_TRUE(updater->UpdateAvailable());
    EXPECT_EQ(opened, QStringList{"https://example.org/download"});
    EXPECT_FALSE(logged.contains("Version is up to date"));
}

// The download page comes from a settings file: only web addresses reach
// the desktop's opener; anything else is a warning in the log.
TEST_F(UpdateCheck, OnlyWebAddressesAreOpenedAsTheDownloadPage) {
    const struct {
        const char* page;
        bool opened;
    } cases[] = {
        {"https://example.org/download", true},
        {"http://example.org/kavori/", true},
        {"HTTPS://Example.org/Download", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/etc/passwd", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org/kavori.zip", false},
        {"smb://server/share", false},
        {"https:///no-host", false},
        {"example.org/download", false},
    };
    // Each case starts with empty lists, so opened and logged show only that call.
    for (const auto& c : cases) {
        opened.clear();
        logged.clear();
        updater->DownloadPage = QString::fromUtf8(c.page);
        updater->OpenDownloadPage();
        if (c.opened) {
            EXPECT_EQ(opened, QStringList{QString::fromUtf8(c.page)}) << c.page;
            EXPECT_TRUE(logged.isEmpty()) << c.page;
        } else {
            EXPECT_TRUE(opened.isEmpty()) << c.page << " was handed to the opener";
            ASSERT_EQ(logged.size(), 1) << c.page;
            EXPECT_EQ(logged[0].toStdString(), std::string("The download page ") + c.page +
                                                   " is not an http or https address; it is not opened");
        }
    }
    // The same after a check that finds a newer version.
    TinyHttpServer server(httpOk(versionLine(FileVersionInt("3.0.3.1"))));
    updater->WebBaseForUpdateFiles = server.Base();
    updater->DownloadPage = QStringLiteral("file:///etc/passwd");
    opened.clear();
    ASSERT_TRUE(runCheck());
    EXPECT_TRUE(updater->UpdateAvailable());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateCheck, PromptDecidesAndItsAnswerIsStored) {
    TinyHttpServer server(httpOk(versionLine(updater->OwnVersion)));
    updater->WebBaseForUpdateFiles = server.Base();
    settings->Gen_BypassPromptForUpdateDialog = false;
    // Answering No fetches nothing and stores no LastCheck, so the check stays due.
    answerYes = false;
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(server.connections, 0) << "No: nothing is fetched";
    EXPECT_FALSE(stored("NetUpdate_LastCheck").isValid());

    // With checking switched off, no prompt is shown and no request is sent.
    settings->Gen_CheckForUpdate = false;
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(prompts, 1) << "checking switched off: not allowed, not asked";
    EXPECT_EQ(server.connections, 0);
}

TEST_F(UpdateCheck, RefusedConnectionIsAFailureAndTheNextStartChecksAgain) {
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    QStringList failures;
    // Each failure is recorded as "code:text" so the error code can be matched.
    updater->OnUpdateCheckFailure = [&](const QString& text, int code) { failures << QString::number(code) + ":" + text; };
    updater->WebBaseForUpdateFiles = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    ASSERT_TRUE(runCheck());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QString::number(int(QNetworkReply::ConnectionRefusedError)) + ":"))
        << failures[0].toStdString();
    // Nothing is stored on failure, so the next start checks again.
    EXPECT_FALSE(stored("NetUpdate_LastCheck").isValid());
    EXPECT_TRUE(opened.isEmpty());

    // Without a failure handler the user sees the error message.
    updater->OnUpdateCheckFailure = nullptr;
    QStringList shown;
    updater->ShowError = [&](const QString& text) { shown << text; };
    ASSERT_TRUE(runCheck());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Unable to reach the Internet update site.\n")) << shown[0].toStdString();
}

TEST_F(UpdateCheck, MalformedControlFileAndHttpErrorsFail) {
    struct Case {
        QByteArray response;
        QString expected;
    } const cases[] = {
        {httpOk("<html><body>Welcome</body></html>\r\n"), QStringLiteral("100:Tx error: Irrelevant update data")},
        {httpOk(""), QStringLiteral("100:Tx error: Irrelevant update data")},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", QStringLiteral("404:Not Found")},
        {"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", QStringLiteral("503:Busy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TinyHttpServer server(c.response);
        QStringList failures;
        updater->OnUpdateCheckFailure = [&](const QString& text, int code) {
            failures << QString::number(code) + ":" + text;
        };
        updater->WebBaseForUpdateFiles = server.Base();
        // Forced, so each case fetches even if the due rules would skip it.
        ASSERT_TRUE(runCheck(true));
        EXPECT_EQ(failures, QStringList{c.expected});
        EXPECT_FALSE(stored("NetUpdate_LastCheck").isValid());
    }
}

// The destructor ends a running check by itself: it aborts the request and
// joins the worker, without running the owner thread's events, and nothing
// of the check reaches a handler afterwards.
TEST_F(UpdateCheck, DestroyingTheUpdaterEndsARunningCheck) {
    // The silent server accepts the request and never answers, so the check stays running.
    TinyHttpServer server(QByteArray(), /*silent=*/true);
    updater->WebBaseForUpdateFiles = server.Base();
    QStringList failures;
    updater->OnUpdateCheckFailure = [&](const QString& text, int code) { failures << QString::number(code) + ":" + text; };
    ASSERT_TRUE(updater->StartCheck(true));
    // The worker is a QThread child of the updater. The QPointer becomes null once that thread
    // object is deleted.
    QPointer<QThread> worker = updater->findChild<QThread*>();
    ASSERT_TRUE(worker);
    QElapsedTimer clock;
    clock.start();
    while (server.requests.isEmpty() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.requests.size(), 1);
    updater.reset();
    // Deleting a QThread that still runs would end the program: the worker
    // was joined before the destructor returned.
    EXPECT_TRUE(worker.isNull());
    clock.restart();
    while (server.disconnections == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.disconnections, 1) << "the request was left open";
    // Events still queued are run here, so a late failure would be recorded and caught by the
    // check below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
}

// Destroyed before the owner thread ever ran its events (the worker still
// waits for it to be idle), or while the user is still to be asked: the
// destructor neither waits for the owner nor asks.
TEST_F(UpdateCheck, DestroyingTheUpdaterWhileTheWorkerWaitsForTheOwnerAsksNothing) {
    TinyHttpServer server(httpOk(versionLine(updater->OwnVersion)));
    updater->WebBaseForUpdateFiles = server.Base();
    settings->Gen_BypassPromptForUpdateDialog = false;
    // The prompt is on, and the updater is destroyed before any event runs, so the worker has not
    // yet asked or fetched.
    ASSERT_TRUE(updater->StartCheck(true));
    QPointer<QThread> worker = updater->findChild<QThread*>();
    ASSERT_TRUE(worker);
    updater.reset();
    EXPECT_TRUE(worker.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(server.connections, 0);
}

// "co" writes into the user's data folder, never beside the program.
TEST_F(UpdateCheck, ControlFileGoesToTheUserDataFolder) {
    // XDG_DATA_HOME is pointed at dir/data for this test, so the expected path is fixed.
    test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const std::string path = (dir / "data" / "kavori" / "update" / "kavori.htm").string();
    EXPECT_EQ(updater->WriteControlFile(), path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(ProgramFolder()) / "update" / "kavori.htm"));
}

TEST_F(UpdateCheck, ControlFileWrittenForCoListsTheProgramVersionFirst) {
    // With the ProgramFolder member set, the control file goes to its "update" subfolder.
    updater->ProgramFolder = QString::fromStdString(dir.path().string());
    const std::string path = (dir / "update" / "kavori.htm").string();
    ASSERT_EQ(updater->WriteControlFile(), path);
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextLines(path, lines));
    ASSERT_EQ(lines.size(), 1u);
    // The first nine characters are the eight hex digits of the version and '='. A tab and "; "
    // start the comment after the date.
    EXPECT_EQ(lines[0].substr(0, 9), "03000876=");
    EXPECT_NE(lines[0].find("\t; "), std::string::npos);
    EXPECT_EQ(ParseControlFile(lines), updater->OwnVersion);

    // The same version again: the file stays as it is.
    std::ifstream before(path, std::ios::binary);
    std::stringstream a;
    a << before.rdbuf();
    ASSERT_EQ(updater->WriteControlFile(), path);
    std::ifstream after(path, std::ios::binary);
    std::stringstream b;
    b << after.rdbuf();
    EXPECT_EQ(a.str(), b.str());

    // A newer program puts its line in front of the older ones.
    updater->OwnVersion = FileVersionInt("3.0.3.0");
    ASSERT_EQ(updater->WriteControlFile(), path);
    ASSERT_TRUE(ReadTextLines(path, lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(ParseControlFile(lines), updater->OwnVersion);
    EXPECT_EQ(lines[1].substr(0, 9), "03000876=");
}

} // namespace
} // namespace kavori
