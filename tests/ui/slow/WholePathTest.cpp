// The desktop program on a real X display (Xvfb) with the real converter:
// "kavori a.mp4 b.avi" with a working folder in settings.ini, Convert pressed
// with the mouse, the button turning into Cancel, progress and caption
// moving, the segment icons following the job, the completion box, and a
// VIDEO_TS with two titles that libdvdread reads as a player does; then the
// folder burnt from the window into an ISO image.
#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QtTest/QTest>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/KavoriSession.h"
#include "app/KavoriSettings.h"
#include "app/Project.h"
#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "support/LangList.h"
#include "support/Log.h"
#include "ui/KavoriApp.h"
#include "ui/MainWindow.h"
#include "app/BurnDialogModel.h"
#include "ui/CheckMediaDialog.h"
#include "ui/DockLayout.h"
#include "ui/InfoPanel.h"
#include "ui/SegmentTree.h"
#include "ui/UiText.h"

namespace fs = std::filesystem;
using namespace kavori;
using namespace kavori::ui;
using kavori::test::WaitUntil;

namespace {

// An X server of our own for the test program's life, on the first free
// display number from 90 on; it is used once it answers on its socket.
class TXvfb {
public:
    TXvfb() {
        for (int n = 90; n < 200 && display_.empty(); ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            start(n);
        }
    }
    ~TXvfb() { stop(); }
    const std::string& Display() const { return display_; }

private:
    void start(int number) {
        const std::string name = ":" + std::to_string(number);
        pid_ = fork();
        if (pid_ == 0) {
            const char* log = std::getenv("KAVORI_XVFB_LOG");
            const int out = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return;
        const fs::path socket = fs::path("/tmp/.X11-unix") / ("X" + std::to_string(number));
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {  // the server ended: the display is taken
                pid_ = -1;
                return;
            }
            // Answering on the socket is not enough: when two test programs
            // start at once, the other's server may answer there while ours
            // is about to give up. The lock file names the server that holds
            // the display.
            if (accepts(socket) && lockHolder(number) == pid_) {
                display_ = name;
                return;
            }
            usleep(20000);
        }
        stop();
    }
    // The process id in the display's lock file, -1 when there is none.
    static pid_t lockHolder(int number) {
        std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
        long pid = -1;
        if (!(lock >> pid)) return -1;
        return pid_t(pid);
    }
    // The server answers on its socket (a socket file alone may be left over
    // from a server that is going away).
    static bool accepts(const fs::path& socket) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string display_;
};

TXvfb& Xvfb() {
    static TXvfb x;
    return x;
}

// A window manager on that display (openbox), as on a desktop: windows get
// frames, and maximizing is the window manager's business.
class TWindowManager {
public:
    TWindowManager() {
        if (Xvfb().Display().empty()) return;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", Xvfb().Display().c_str(), 1);
            const int out = open("/dev/null", O_WRONLY);
            dup2(out, 1);
            dup2(out, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(300000);
        running_ = pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    ~TWindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

TWindowManager& WindowManager() {
    static TWindowManager wm;
    return wm;
}

QApplication& XApp() {
    static int argc = 1;
    static char name[] = "kavori";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("DISPLAY", Xvfb().Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Closes the window as a user would: the question about a project that was
// never saved is answered Yes (discard); returns the question's text (empty
// when none came up).
QString CloseDiscarding(QWidget& w) {
    QString asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::Yes)) return;
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    answer.start();
    w.close();
    return asked;
}

int TitleCount(const fs::path& dvdFolder) {
    dvd_reader_t* dvd = DVDOpen(dvdFolder.c_str());
    if (!dvd) return -1;
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    int n = vmg && vmg->tt_srpt ? vmg->tt_srpt->nr_of_srpts : -1;
    if (vmg) ifoClose(vmg);
    DVDClose(dvd);
    return n;
}

} // namespace

TEST(DesktopProgram, ConvertsTwoFilesNamedOnTheCommandLineIntoADiscThatPlays) {
    ASSERT_FALSE(Xvfb().Display().empty()) << "Xvfb did not start (package xvfb)";
    test::TempDir dir;
    const fs::path work = dir / "work";
    const fs::path config = dir / "config";
    fs::create_directories(work);
    fs::create_directories(config);
    // a.mp4 and b.avi: 3 and 2 seconds of moving pictures with sound.
    fs::copy_file(test::MakeClip("ui_slow_a.mp4",
                                 "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=48000 -t 3 -c:v libx264 -preset ultrafast "
                                 "-pix_fmt yuv420p -c:a aac -b:a 64k"),
                  dir / "a.mp4");
    fs::copy_file(test::MakeClip("ui_slow_b.avi",
                                 "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                 "sine=frequency=660:sample_rate=44100 -t 2 -c:v mpeg4 -q:v 4 -c:a libmp3lame "
                                 "-b:a 64k"),
                  dir / "b.avi");
    setenv("KAVORI_CONFIG_DIR", config.c_str(), 1);
    {
        TKavoriSettings settings((config / "settings.ini").string(), TKavoriSettings::NoLoad{});
        settings.Gen_Workingfolder = work.string();
        settings.Burn_On_Dvd = false;
        settings.Gen_AddOriginalFilesToDvd = false;
        settings.Gen_CheckForUpdate = false;
        settings.Save();
    }
    XApp();
    TKavoriApp kavori({QString::fromStdString((dir / "a.mp4").string()), QString::fromStdString((dir / "b.avi").string())});
    TFrm_KavoriMain& w = kavori.MainWindow();
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.FirstActivationDone(); }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return w.Session().Project().Count() == 2 && !w.Session().AddingFiles(); }, 60000));
    EXPECT_EQ(w.TVSegments->model()->rowCount(w.TVSegments->model()->index(0, 0)), 4);
    w.Dkp_Preview->show();

    // What the window shows while the job runs, sampled every 20 ms; the
    // completion box is answered like a user would.
    std::set<QString> buttonTexts, captions;
    std::set<int> convertingIndexes;
    int maxProgress = 0;
    QString completion;
    // The image file being written, and whether it had its own name (and no
    // temporary one) when the completion box came up: -1 not seen yet.
    fs::path watchedImage;
    int imageNamedAtBox = -1;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        buttonTexts.insert(StripMnemonic(w.BtConvert->text()));
        captions.insert(w.windowTitle());
        convertingIndexes.insert(w.TreeModel().ConvertingIndex());
        if (w.PbConvert->isVisible()) maxProgress = std::max(maxProgress, w.PbConvert->value());
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            completion = box->text();
            if (!watchedImage.empty())
                imageNamedAtBox = fs::exists(watchedImage) &&
                                  !fs::exists(watchedImage.parent_path() / ("." + watchedImage.filename().string() + ".part"));
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        }
    });
    watcher.start();
    QTest::mouseClick(w.BtConvert, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w.Session().State() != TSessionState::Idle || !completion.isEmpty(); }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return !completion.isEmpty(); }, 300000)) << "no completion message";
    watcher.stop();

    EXPECT_EQ(completion, "Operation complete.");
    EXPECT_TRUE(buttonTexts.count("Cancel")) << "Convert turns into Cancel while the job runs";
    EXPECT_EQ(StripMnemonic(w.BtConvert->text()), "Convert");
    EXPECT_GT(maxProgress, 0);
    bool percentCaption = false;
    for (const QString& c : captions) percentCaption |= c.startsWith("Kavori - ") && c.endsWith("%");
    EXPECT_TRUE(percentCaption) << "the caption shows the progress";
    EXPECT_EQ(w.windowTitle(), "Kavori");
    EXPECT_TRUE(convertingIndexes.count(0) && convertingIndexes.count(1)) << "each segment was shown being converted";
    EXPECT_EQ(w.TreeModel().ConvertingIndex(), -1);

    const fs::path videoTs = work / "a" / "VIDEO_TS";
    ASSERT_TRUE(fs::exists(videoTs / "VIDEO_TS.IFO"));
    EXPECT_EQ(TitleCount(work / "a"), 2);

    // "Burn DVD" on that folder, to an image file chosen in the burn dialog:
    // the medium check enables "&Burn", the window shows the write, and the
    // image reads back with the same two titles.
    const fs::path iso = dir / "a.iso";
    watchedImage = iso;
    w.Dialogs.ChooseDvdFolder = [&](const QString&) { return QString::fromStdString((work / "a").string()); };
    w.Frm_CheckMedia->ChooseImageFile = [&](const QString&) { return QString::fromStdString(iso.string()); };
    completion.clear();
    bool imageChosen = false, burnPressed = false;
    std::set<QString> statusTexts;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        statusTexts.insert(w.StatusText->text());
        if (QApplication::activeModalWidget() != w.Frm_CheckMedia) return;
        TFrm_CheckMedia& d = *w.Frm_CheckMedia;
        if (!imageChosen && d.Model() && d.Model()->ImageTargetIndex() >= 0) {
            QListWidgetItem* item = d.WriterList()->item(d.Model()->ImageTargetIndex());
            QTest::mouseClick(d.WriterList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              d.WriterList()->visualItemRect(item).center());
            imageChosen = true;
        } else if (imageChosen && !burnPressed && d.BurnButton()->isEnabled()) {
            burnPressed = true;
            QTest::mouseClick(d.BurnButton(), Qt::LeftButton);
        }
    });
    watcher.start();
    w.ActBurnDvd->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !completion.isEmpty(); }, 120000)) << "the burn did not complete";
    watcher.stop();
    EXPECT_TRUE(imageChosen);
    EXPECT_TRUE(burnPressed);
    EXPECT_EQ(completion, "Operation complete.");
    EXPECT_EQ(imageNamedAtBox, 1) << "the image had not taken its name when the box came up";
    EXPECT_TRUE(statusTexts.count("Writing sucessfully completed"));
    EXPECT_EQ(StripMnemonic(w.ActConvert->text()), "Convert");
    EXPECT_EQ(TitleCount(iso), 2);
    // The project was never saved: closing asks before it goes.
    EXPECT_TRUE(CloseDiscarding(w).startsWith("The project has changes that are not saved."));
}

// ---------------------------------------------------------------------------
// The window under a window manager: first start, restarts, French.
// ---------------------------------------------------------------------------

namespace {

// Where the pictures of these tests go (KAVORI_SCREENSHOT_DIR), if anywhere.
void Screenshot(const char* name) {
    const char* dir = std::getenv("KAVORI_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Widgets of one kind inside a parent must not overlap one another.
template <typename T>
QStringList Overlaps(QWidget* parent) {
    QStringList out;
    QList<T*> items;
    for (T* w : parent->findChildren<T*>())
        if (w->isVisible() && !w->geometry().isEmpty()) items << w;
    for (int i = 0; i < items.size(); ++i)
        for (int j = i + 1; j < items.size(); ++j) {
            const QRect a(items[i]->mapTo(parent, QPoint(0, 0)), items[i]->size());
            const QRect b(items[j]->mapTo(parent, QPoint(0, 0)), items[j]->size());
            if (a.intersects(b) && items[i]->parentWidget() == items[j]->parentWidget())
                out << items[i]->objectName() + "/" + items[j]->objectName();
        }
    return out;
}

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Xvfb().Display().empty()) << "Xvfb did not start (package xvfb)";
        XApp();
        ASSERT_TRUE(WindowManager().Running()) << "openbox did not start (package openbox)";
        setenv("KAVORI_CONFIG_DIR", (dir / "config").c_str(), 1);
        fs::create_directories(dir / "config");
        TKavoriSettings settings((dir / "config" / "settings.ini").string(), TKavoriSettings::NoLoad{});
        settings.Gen_Workingfolder = dir.path().string();
        settings.Gen_CheckForUpdate = false;
        settings.Save();
    }
    void TearDown() override {
        if (app) Close();
    }
    TFrm_KavoriMain& Start() {
        app = std::make_unique<TKavoriApp>(QStringList{});
        TFrm_KavoriMain& w = app->MainWindow();
        w.show();
        EXPECT_TRUE(WaitUntil([&] { return w.FirstActivationDone() && w.isActiveWindow(); }, 10000));
        QTest::qWait(400);  // the window manager's frame and placement
        return w;
    }
    void Close() {
        CloseDiscarding(app->MainWindow());
        QTest::qWait(100);
        app.reset();
    }
    test::TempDir dir;
    std::unique_ptr<TKavoriApp> app;
};

} // namespace

TEST_F(DesktopWindow, FirstStartShowsTheTreeThePanelsAndConvertWithoutOverlapAndRestartsWhereItWas) {
    TFrm_KavoriMain& w = Start();
    EXPECT_EQ(w.size(), FirstStartSize(w.screen()->availableGeometry()));
    for (QDockWidget* d : {w.Dkp_Preview, w.Dkp_Info, w.Dkp_Log}) EXPECT_TRUE(d->isVisible()) << d->objectName().toStdString();
    // Tree, buttons and Convert side by side; the information lines one under the other.
    QWidget* area = w.centralWidget();
    EXPECT_TRUE(Overlaps<QToolButton>(area).isEmpty()) << Overlaps<QToolButton>(area).join(", ").toStdString();
    const QRect tree(w.TVSegments->mapTo(area, QPoint(0, 0)), w.TVSegments->size());
    const QRect convert(w.BtConvert->mapTo(area, QPoint(0, 0)), w.BtConvert->size());
    EXPECT_FALSE(tree.intersects(convert));
    EXPECT_TRUE(area->rect().contains(convert));
    EXPECT_TRUE(Overlaps<QLabel>(w.InfoPanel).isEmpty()) << Overlaps<QLabel>(w.InfoPanel).join(", ").toStdString();
    EXPECT_GE(w.InfoPanel->height(), w.InfoPanel->minimumSizeHint().height());
    Screenshot("first_start");

    // 1280 x 800 of window, then a restart: exactly the same place and size.
    w.resize(1280 - 40, 800 - 60);
    QTest::qWait(300);
    const QRect before = w.geometry();
    Screenshot("size_1280x800");
    Close();
    for (int run = 0; run < 2; ++run) {
        TFrm_KavoriMain& again = Start();
        EXPECT_EQ(again.geometry(), before) << "run " << run;
        Close();
    }
    // Maximized comes back maximized, the status bar on the screen.
    TFrm_KavoriMain& big = Start();
    big.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return big.isMaximized(); }, 5000));
    QTest::qWait(300);
    Close();
    TFrm_KavoriMain& restored = Start();
    EXPECT_TRUE(WaitUntil([&] { return restored.isMaximized(); }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(restored.screen()->geometry().contains(
        QRect(restored.statusBar()->mapToGlobal(QPoint(0, 0)), restored.statusBar()->size())));
    Screenshot("maximized");
    restored.showNormal();
    EXPECT_TRUE(WaitUntil([&] { return restored.geometry() == before; }, 5000)) << "the normal size is kept";
}

TEST_F(DesktopWindow, AStoredFrenchChoiceTranslatesTheMainWindowAndTheBurnDialogAtStart) {
    // The shipped packs beside the program, as installed.
    const fs::path program = QCoreApplication::applicationDirPath().toStdString();
    const fs::path packs = program.parent_path() / "lang";
    ASSERT_TRUE(fs::exists(packs / "KVR_0000040C.SPK")) << "the build makes the packs";
    fs::create_directories(program / "lang");
    for (const char* pack : {"KVR_0000040C.SPK", "KVR_00000409.SPK"})
        fs::copy_file(packs / pack, program / "lang" / pack, fs::copy_options::overwrite_existing);
    {
        TFrm_KavoriMain& w = Start();
        w.LanguageList().ScanLanguages();
        ASSERT_TRUE(w.LanguageList().SelectByKey(0x040C));
        Close();
    }
    TFrm_KavoriMain& w = Start();
    EXPECT_EQ(w.LanguageList().LoadedLanguageName(), "Français");
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << StripMnemonic(a->text());
    EXPECT_EQ(menus, QStringList({"Fichier", "Action", "Réglages", "Fenêtre", "Aide"}));
    EXPECT_EQ(StripMnemonic(w.ActConvert->text()), "Convertir");
    EXPECT_EQ(StripMnemonic(w.ActAddSegment->text()), "Ajouter une vidéo...");
    EXPECT_EQ(w.Dkp_Info->windowTitle(), "Informations");
    // The log's first lines were written before the pack was read, and are
    // French all the same.
    const TLog& log = w.Session().Log();
    ASSERT_GT(log.Count(), 3);
    EXPECT_EQ(log.Entry(log.Count() - 1).Text, "********** Début de la session **********");
    bool systemLanguage = false;
    for (int i = 0; i < log.Count(); ++i) systemLanguage |= log.Entry(i).Text.rfind("Langue du système : ", 0) == 0;
    EXPECT_TRUE(systemLanguage);
    Screenshot("french_main");
    w.Frm_CheckMedia->show();
    QTest::qWait(300);
    EXPECT_EQ(w.Frm_CheckMedia->windowTitle(), "Graver un DVD");
    EXPECT_EQ(StripMnemonic(w.Frm_CheckMedia->BurnButton()->text()), "Graver");
    Screenshot("french_burn_dialog");
    w.Frm_CheckMedia->hide();
    // Back to English for whatever runs next.
    ASSERT_TRUE(w.LanguageList().SelectByKey(0x0409));
    Close();
    fs::remove_all(program / "lang");
}

TEST_F(DesktopWindow, TheSubtitleStyleEditorFitsItsRowAtTheFirstStartSize) {
    const fs::path clip = dir / "clip.mp4";
    fs::copy_file(test::MakeClip("ui_slow_style.mp4",
                                 "-f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v libx264 -preset ultrafast "
                                 "-pix_fmt yuv420p"),
                  clip);
    {
        std::ofstream srt(dir / "clip.srt");
        srt << "1\n00:00:00,100 --> 00:00:00,900\nHello\n\n";
    }
    TFrm_KavoriMain& w = Start();
    w.Session().AddFiles({clip.string()});
    ASSERT_TRUE(WaitUntil([&] { return w.Session().Project().Count() == 1 && !w.Session().AddingFiles(); }, 30000));
    ASSERT_TRUE(w.Session().Project().AddSubtitleFiles(0, {(dir / "clip.srt").string()}));
    TSegmentTreeView* tree = w.TVSegments;
    tree->expandAll();
    const QModelIndex entry = tree->model()->index(0, 0, tree->model()->index(1, 0, tree->model()->index(0, 0)));
    tree->setCurrentIndex(entry);
    ASSERT_TRUE(tree->EditNode(entry));
    QTest::qWait(300);
    QWidget* editor = tree->indexWidget(entry);
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->geometry().left(), 0);
    EXPECT_LE(editor->geometry().right(), tree->viewport()->width() - 1);
    EXPECT_GE(editor->width(), editor->sizeHint().width()) << "nothing cut off";
    EXPECT_GE(tree->visualRect(entry).height(), editor->height());
    Screenshot("style_editor");
    tree->EndEditing();
}
