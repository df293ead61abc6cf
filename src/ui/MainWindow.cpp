/*
 * Builds the program's main window and acts as the conversion session's front end: the session
 * calls back for dialogs, progress, state changes and preview pictures. The constructor creates
 * actions, menus, the segment tree, docks and dialogs in a fixed order, because later steps look
 * up what earlier ones made. Each session state passes through ApplyWindowState, which sets
 * captions, visibility and the selection timer and then calls updateActions to enable the actions
 * from the state, the selection and the project. The first Show or application activation queues
 * FirstActivation once; it restores the layout, starts languages and the session, and acts on the
 * command line. The destructor tears things down in reverse order: updater, audio, views, models,
 * then the session.
 */
#include "ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/AudioPreview.h"
#include "app/ExtensionFilter.h"
#include "app/KavoriSettings.h"
#include "app/LogListModel.h"
#include "app/NetUpdater.h"
#include "app/Project.h"
#include "app/JobPlanning.h"
#include "app/ProjectItemModel.h"
#include "app/SegmentData.h"
#include "app/SegmentTexts.h"
#include "app/SessionObject.h"
#include "support/FileUtils.h"
#include "support/LangList.h"
#include "support/Progress.h"
#include "support/TextStorage.h"
#include "support/Etr.h"
#include "support/Log.h"
#include "support/Version.h"
#include "ui/About.h"
#include "ui/AddChapter.h"
#include "ui/AudioOut.h"
#include "ui/CheckMediaDialog.h"
#include "ui/DockLayout.h"
#include "ui/DvdFolderDialog.h"
#include "ui/Icons.h"
#include "ui/InfoPanel.h"
#include "ui/LanguageApply.h"
#include "ui/LayoutStore.h"
#include "ui/LogPanel.h"
#include "ui/MainWindowTexts.h"
#include "ui/Options.h"
#include "ui/OptionsThemes.h"
#include "ui/PreviewPanel.h"
#include "ui/SegmentEditors.h"
#include "ui/SegmentTree.h"
#include "ui/SearchUpdate.h"
#include "ui/SegmentsArea.h"
#include "ui/UiText.h"
#include "ui/VideoPreviewWidget.h"

namespace kavori::ui {

namespace {

// Q and S convert between std::string and QString for the session's std::string interfaces.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Name of the dynamic property holding an action's menu category ("File", "Action", "Settings",
// "Help", "Conversion priority").
constexpr const char* CategoryProperty = "category";

// mm:ss (hh:mm:ss from an hour on) of a position in days.
std::string ChapterTimeText(double days) {
    // The position is in days and is rounded to whole seconds. For example, 0.05 days is 4320 s,
    // which gives "1:12:00"; 0.01 days is 864 s, which gives "14:24".
    const long long total = std::llround(days * 86400.0);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace

// The proposed position of a new chapter, inside the clip: the usual
// proposal when it is before the end, else halfway between the last chapter
// and the end (whole seconds).
double ProposedChapterInside(const TSegmentData& segment, double proposed) {
    const double duration = segment.Duration;
    // A duration of zero or less is treated as unknown, and the proposal is kept as it is.
    if (duration <= 0 || proposed < duration) return proposed;
    const TChaptersList& chapters = segment.Chapters;
    // With no chapters the midpoint is taken from the start, 0.
    const double last = chapters.Count() ? chapters.Items(chapters.Count() - 1) : 0.0;
    // For example, with a duration of 0.001 days (86.4 s) and a last chapter at 0.0005 days (43.2
    // s): (43.2 + 86.4) / 2 = 64.8 s, floored to 64 s and returned as 64/86400 days.
    return std::max(0.0, std::floor((last + duration) / 2 * 86400.0)) / 86400.0;
}

namespace {

QAction* MakeAction(QObject* owner, const char* name, const char* caption, const char* category,
                    const QKeySequence& shortcut = {}) {
    auto* a = new QAction(owner);
    // The caption is set through SetTrText, so the English key stays with the action and can be
    // translated again after a language switch.
    SetTrText(a, caption);
    a->setObjectName(name);
    a->setProperty(CategoryProperty, QString::fromLatin1(category));
    // An empty sequence leaves the action with no shortcut, rather than setting an empty one.
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

// A button of the button bar: the action's image only, its caption as tool
// tip and accessible name.
QToolButton* BarButton(QWidget* parent, QAction* action) {
    auto* b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setFixedSize(30, 30);
    // Drops the first three characters of the action's name, so "ActAddSegment" gives
    // "BtAddSegment"; the action names here all begin with "Act".
    b->setObjectName("Bt" + action->objectName().mid(3));
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TFrm_KavoriMain::TFrm_KavoriMain(const TMainWindowSetup& setup, QWidget* parent)
    : QMainWindow(parent), setup_(setup), cmdLine_([&] {
          // Runs in the member initializer, so cmdLine_ is built from the setup's arguments before
          // the constructor's body reads it.
          std::vector<std::string> args;
          for (const QString& a : setup.Arguments) args.push_back(S(a));
          return TCmdLine(args);
      }()) {
    setObjectName("Frm_KavoriMain");
    setWindowTitle("Kavori");
    setWindowIcon(KavoriIcon(TIconRole::App));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
    // An empty LayoutPath means layout.ini in the program's config folder.
    layoutStore_ = setup.LayoutPath.isEmpty() ? std::make_unique<TLayoutStore>()
                                              : std::make_unique<TLayoutStore>(setup.LayoutPath);

    // The run-time texts, so that everything shown below is translatable.
    texts_ = new TTextStorageObject(this, "TsMain", MainWindowRunTimeTexts());
    SetUiTranslator([texts = QPointer<TTextStorageObject>(texts_)](const std::string& english) {
        // The QPointer turns null once texts_ is destroyed; from then on the English text is
        // returned unchanged.
        if (!texts) return english;
        // Keys are compared without regard to case; a line that is the same
        // English text in another case keeps the text asked for.
        const std::string line = texts->Translate(QString::fromStdString(english)).toStdString();
        // For example, with "Convert" asked for and a translation line of "convert", "Convert" is
        // returned.
        return FoldCase(line) == FoldCase(english) ? english : line;
    });
    // The Dialogs callbacks are set before the session exists, because the session gets this
    // window as its front end and the front end's AskYesNo, Inform and Warn call them.
    installDefaultDialogs();
    // The session: settings, log, project, converter, copier, burn engine.
    session_ = std::make_unique<TSessionObject>(static_cast<TSessionFrontEnd&>(*this), setup.Session);
    // A copy of the setting; it is read again when the options dialog closes.
    previewFlip_ = Session().Settings().Gen_FlipPreview;

    // The order matters: menus add the actions, the button bar wraps them, and createDocks finds
    // the "MnWindow" menu by name to list the panels.
    createActions();
    createMenus();
    createSegmentsArea();
    createDocks();
    statusBar()->setObjectName("StatusBar");
    // Stretch factor 1, so the text takes the width left over by the permanent widgets.
    StatusText = new QLabel(statusBar());
    StatusText->setObjectName("StatusBarText");
    statusBar()->addWidget(StatusText, 1);
    // After a completed job: a button that opens the result's folder in the
    // desktop's file manager.
    BtOpenResult = new QPushButton(statusBar());
    BtOpenResult->setObjectName("BtOpenResult");
    SetTrText(BtOpenResult, "Open folder");
    BtOpenResult->setFlat(true);
    BtOpenResult->hide();
    statusBar()->addPermanentWidget(BtOpenResult);
    connect(BtOpenResult, &QPushButton::clicked, this, [this] {
        // resultFolder_ is set only in Finished, after a successful conversion, when the button is
        // also shown.
        if (!resultFolder_.isEmpty() && !Dialogs.OpenUrl(resultFolder_))
            Dialogs.Warn(UiFmt("No program to open the folder %s was found.", {S(resultFolder_)}));
    });

    // createDialogs needs the session (the updater reads its settings). createLanguages needs
    // Frm_Options, which gets the language list, so it must come after.
    createDialogs();
    createLanguages();

    // Comes after createSegmentsArea, because it connects to TVSegments, its selection model and
    // proxy_.
    bindActions();
    // FollowSelection is polled once a second; the timer is started only in FirstActivation.
    selectionTimer_.setInterval(1000);
    connect(&selectionTimer_, &QTimer::timeout, this, &TFrm_KavoriMain::FollowSelection);
    // activated_ is still false here, so this sets captions and enabling without touching the
    // timer, the menu texts or the unfinished-conversion marker.
    ApplyWindowState(TSessionState::Idle);
    resize(500, 300);
    // F10 opens the menu bar's first menu, as on other desktop programs.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName("ScMenuBar");
    connect(f10, &QShortcut::activated, this, [this] {
        const QList<QAction*> menus = menuBar()->actions();
        // Opens the first menu of the menu bar; with no menus, it does nothing.
        if (!menus.isEmpty()) menuBar()->setActiveAction(menus.front());
    });
    // Runs last, once every widget in the chain exists.
    setTabOrderChain();
    // Application-wide, so that eventFilter sees QEvent::ApplicationActivate; it is removed first
    // thing in the destructor.
    qApp->installEventFilter(this);
}

TFrm_KavoriMain::~TFrm_KavoriMain() {
    // Removed before anything is torn down, so no event reaches a half-destroyed window.
    qApp->removeEventFilter(this);
    delete updater_;  // waits for a running check
    updater_ = nullptr;
    // Set so that the docks' visibilityChanged handlers do not save visibility while the docks go
    // away, and so that ConversionEnded leaves the marker file in place.
    closing_ = true;
    // The docks stop reporting to the window and stop feeding its event filter before its members
    // are released.
    for (QDockWidget* d : {Dkp_Preview, Dkp_Info, Dkp_Log}) {
        d->disconnect(this);
        d->removeEventFilter(this);
    }
    selectionTimer_.stop();
    // Releasing the player stops playback before the session it logs to is gone.
    audio_.reset();
    // The views go before the models, the models before the session they show.
    TVSegments->setModel(nullptr);
    LogView->setModel(nullptr);
    // The proxy is deleted before the source model it wraps.
    delete proxy_;
    delete model_;
    delete logModel_;
    proxy_ = nullptr;
    model_ = nullptr;
    logModel_ = nullptr;
    // The preview lets go of its input before the session is reset.
    PreviewPanel->ClosePreviewInput();
    session_.reset();
}

// Valid only while session_ exists, that is, from the constructor's session creation until the
// destructor resets it.
TKavoriSession& TFrm_KavoriMain::Session() { return session_->Session(); }

void TFrm_KavoriMain::installDefaultDialogs() {
    Dialogs.AskYesNo = [this](const QString& caption, const QString& text) {
        // An empty caption or "Kavori" gives a warning icon, and any other caption a question
        // icon. An empty caption is shown as "Kavori". No is the default button, so Enter does not
        // confirm.
        const bool warning = caption.isEmpty() || caption == "Kavori";
        QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, caption.isEmpty() ? "Kavori" : caption,
                        text, QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    Dialogs.Inform = [this](const QString& text) { QMessageBox::information(this, "Kavori", text); };
    Dialogs.Warn = [this](const QString& text) { QMessageBox::warning(this, "Kavori", text); };
    Dialogs.Critical = [this](const QString& text) { QMessageBox::critical(this, "Kavori", text); };
    Dialogs.OpenFiles = [this](const QString& title, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileNames(this, title, folder, filter);
    };
    Dialogs.ChooseDvdFolder = [this](const QString& start) {
        TDvdFolderDialog dialog(start, this);
        // An empty string means the dialog was cancelled.
        return dialog.exec() == QDialog::Accepted ? dialog.Folder() : QString();
    };
    Dialogs.BurnDialog = [this](TBurnDialogModel& model) { return Frm_CheckMedia->Execute(model); };
    Dialogs.AddChapter = [this](double& position) { return Frm_AddChapter->Ask(position); };
    Dialogs.Options = [this](int page) {
        // The writer list is rebuilt from the session each time, so the dialog shows the drives
        // known at that moment.
        std::vector<TWriterItem> writers;
        for (const TWriterEntry& w : Session().Writers()) writers.push_back({Q(w.Name), w.Letter});
        Frm_Options->Open(Session().Settings(), &writers, page);
    };
    Dialogs.About = [this] { Frm_About->exec(); };
    Dialogs.OpenUrl = [](const QString& url) {
        // Text containing "://" is opened as a URL, anything else as a local file path.
        return QDesktopServices::openUrl(url.contains("://") ? QUrl(url) : QUrl::fromLocalFile(url));
    };
    Dialogs.HelpWindow = [this](const QString& page) {
        QDialog window(this);
        window.setObjectName("Frm_Help");
        window.setWindowTitle(UiTr("Online Help"));
        auto* box = new QVBoxLayout(&window);
        auto* browser = new QTextBrowser(&window);
        browser->setOpenExternalLinks(true);
        browser->setSource(QUrl::fromLocalFile(page));
        // A page that loads empty returns false before the window is shown, so showHelp can fall
        // back to its warning.
        if (browser->document()->isEmpty()) return false;
        box->addWidget(browser);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
        connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
        box->addWidget(buttons);
        window.resize(720, 560);
        window.exec();
        return true;
    };
    Dialogs.OpenProject = [this](const QString& title, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, title, folder, filter);
    };
    Dialogs.SaveProjectAs = [this](const QString& title, const QString& start, const QString& filter) {
        // Overwriting is not confirmed here; saveProjectAsAction asks itself, after it has added
        // the file extension.
        return QFileDialog::getSaveFileName(this, title, start, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    };
}

void TFrm_KavoriMain::createDialogs() {
    Frm_CheckMedia = new TFrm_CheckMedia(this);
    Frm_Options = new TFrm_Options(this);
    Frm_AddChapter = new TFrm_AddChapter(this);
    Frm_SearchUpdate = new TFrm_SearchUpdate(this);
    Frm_About = new TFrm_About(this);
    // A theme chosen in the options dialog shows at once; the settings it
    // saves are read again where the window keeps a copy.
    connect(Frm_Options, &QDialog::finished, this, [this] {
        previewFlip_ = Session().Settings().Gen_FlipPreview;
        PreviewPanel->Flip = previewFlip_;
    });

    updater_ = new TNetUpdater;
    // The updater is given its settings file, its log and its addresses before BindWindowHandlers
    // wires it to the search-update dialog.
    updater_->IniPath = Q(Session().Settings().IniPath());
    updater_->OnLogMessage = Session().Log().MessageEvent();
    updater_->LoadAddresses();
    BindWindowHandlers(*updater_, Session().Settings(), PromptWith(*Frm_SearchUpdate), Session().Log().MessageEvent());
    // Texts in the updater's message boxes are translated through the main window's text storage.
    BindUpdateMessageBoxes(*updater_, this, [this](const QString& text) { return texts_->Translate(text); });
}

void TFrm_KavoriMain::createLanguages() {
    // The language choice is kept beside the layout.
    const QString layoutFolder = QFileInfo(layoutStore_->IniPath()).absolutePath();
    // The folder of layout.ini, so the language choice is stored beside the layout.
    langStore_ = std::make_unique<TIniLanguageStore>(S(layoutFolder));
    langList_ = std::make_unique<TLangList>();
    SetUpProgramLanguageList(*langList_, langStore_.get());
    langList_->ProgramFolder = S(setup_.ProgramFolder);
    langList_->OnLogMessage = Session().Log().MessageEvent();
    // Each language switch then comes back to languageSwitched.
    langList_->AfterLanguageSwitch = [this] { languageSwitched(); };
    // The applier binds itself to the list as the pack applier and takes the list's excluded
    // components.
    langApply_ = std::make_unique<TLanguageApply>(langList_.get());
    langApply_->OnLogMessage = Session().Log().MessageEvent();
    Frm_Options->SetLanguageList(langList_.get());
}

void TFrm_KavoriMain::languageSwitched() {
    // Texts the window sets by state follow the new language.
    ApplyWindowState(state_);
    // The caption is set only once audio has been played; otherwise it is still the one set in
    // createActions and is retranslated as a keyed text.
    if (audioPlayed_) SetTrText(ActPlayAudio, AudioPlaying() ? "Stop Audio" : "Play Audio");
    // Keyed texts are retranslated and mnemonics assigned again, since the captions' letters
    // change with the language.
    RefreshMenuTexts(true);
    Frm_AddChapter->Retranslate();
    Frm_SearchUpdate->FormatQuestion();
    PreviewPanel->Retranslate();
    // The estimator's unit words.
    TEtrWords::Hours = UiTranslate("hours");
    TEtrWords::Hour = UiTranslate("hour");
    TEtrWords::Minutes = UiTranslate("minutes");
    TEtrWords::Seconds = UiTranslate("seconds");
    // The log's severity words and banners, for its file lines and for the
    // banners it writes from now on; English keeps the log's own texts.
    const TLogTexts english;
    // A key that comes back unchanged has no translation, so the log's own English text is kept.
    // For example, "info" with no pack line stays english.Info.
    auto logText = [](const char* key, const std::string& own) {
        const std::string t = UiTranslate(key);
        return t == key ? own : t;
    };
    TLogTexts& logTexts = LogTexts();
    logTexts.Info = logText("info", english.Info);
    logTexts.Warning = logText("warning", english.Warning);
    logTexts.Error = logText("error", english.Error);
    logTexts.Critical = logText("critical", english.Critical);
    logTexts.Misc = logText("misc", english.Misc);
    logTexts.SessionStarted = logText(SessionStartedKey, english.SessionStarted);
    logTexts.SessionClosed = logText(SessionClosedKey, english.SessionClosed);
    InfoPanel->Retranslate();
    // Sets the same segment again, so the panel's labels are redrawn in the new language.
    InfoPanel->SetSegment(previewSegment_);
    LogView->Retranslate();
    // With nothing being previewed and no conversion feeding pictures, the start-up picture is
    // shown again.
    if (!previewSegment_ && state_ != TSessionState::Converting) PreviewPanel->ShowStartupPicture();
    // Column 0 of every top-level row is marked changed, so the tree asks for its texts again; it
    // is skipped when the project is empty.
    if (proxy_->rowCount() > 0)
        emit proxy_->dataChanged(proxy_->index(0, 0), proxy_->index(proxy_->rowCount() - 1, 0), {Qt::DisplayRole});
    TVSegments->viewport()->update();
}

void TFrm_KavoriMain::createActions() {
    ActAddSegment = MakeAction(this, "ActAddSegment", "Add video file", "File", Qt::Key_Insert);
    ActAddSegment->setIcon(KavoriIcon(TIconRole::Add));
    ActRemoveSegment = MakeAction(this, "ActRemoveSegment", "Remove video file", "File", Qt::Key_Delete);
    ActRemoveSegment->setIcon(KavoriIcon(TIconRole::Remove));
    ActUp = MakeAction(this, "ActUp", "Move video up", "Action", Qt::CTRL | Qt::Key_Up);
    ActUp->setIcon(KavoriIcon(TIconRole::Up));
    ActDown = MakeAction(this, "ActDown", "Move video down", "Action", Qt::CTRL | Qt::Key_Down);
    ActDown->setIcon(KavoriIcon(TIconRole::Down));
    ActAddStt = MakeAction(this, "ActAddStt", "Add Subtitle channel", "Action");
    ActAddStt->setIcon(KavoriIcon(TIconRole::SubtitlesGroup));
    ActRemoveStt = MakeAction(this, "ActRemoveStt", "Remove Subtitle channel", "Action");
    ActEditStt = MakeAction(this, "ActEditStt", "Edit subtitles", "Action");
    ActAddChapter = MakeAction(this, "ActAddChapter", "Add Chapter", "Action");
    ActAddChapter->setIcon(KavoriIcon(TIconRole::ChaptersGroup));
    ActRemoveChapter = MakeAction(this, "ActRemoveChapter", "Remove Chapter", "Action");
    ActToggleExpand = MakeAction(this, "ActToggleExpand", "Expand/Collapse tree", "Action");
    ActToggleExpand->setIcon(KavoriIcon(TIconRole::ExpandCollapse));

    struct Page {
        // One row per options page: the pointer to fill, the object name, the English caption and
        // the icon.
        QAction** Target;
        const char* Name;
        const char* Caption;
        TIconRole Icon;
    };
    const Page pages[] = {
        {&ActSetGeneral, "ActSetGeneral", "General", TIconRole::PageGeneral},
        {&ActSetLanguage, "ActSetLanguage", "Language", TIconRole::PageLanguage},
        {&ActSetChapters, "ActSetChapters", "Chapters", TIconRole::PageChapters},
        {&ActSetAuthoring, "ActSetAuthoring", "Authoring", TIconRole::PageAuthoring},
        {&ActSetTvFormat, "ActSetTvFormat", "TV Format", TIconRole::PageTvFormat},
        {&ActSetBurning, "ActSetBurning", "Burning", TIconRole::PageBurning},
        {&ActSetSubtitles, "ActSetSubtitles", "Subtitles", TIconRole::PageSubtitles},
        {&ActSetAudio, "ActSetAudio", "Audio", TIconRole::PageAudio},
        {&ActSetEncoding, "ActSetEncoding", "Encoding", TIconRole::PageEncoding},
    };
    // The row order gives the page index. OptionsPageIcon(i) and showOptions(i) in bindActions
    // both rely on it, and it must match SettingsPageActions.
    for (int i = 0; i < 9; ++i) {
        const Page& p = pages[i];
        *p.Target = MakeAction(this, p.Name, p.Caption, "Settings");
        // The icon of the options page.
        (*p.Target)->setIcon(OptionsPageIcon(i));
    }
    ActSettings = MakeAction(this, "ActSettings", "Settings", "Settings");
    ActSettings->setIcon(KavoriIcon(TIconRole::Settings));

    ActConvert = MakeAction(this, "ActConvert", "Convert", "Action");
    ActConvert->setIcon(KavoriIcon(TIconRole::ConvertIdle));
    ActPause = MakeAction(this, "ActPause", "Pause", "Action");
    ActPause->setCheckable(true);
    ActPause->setIcon(KavoriIcon(TIconRole::Pause));

    // Exclusive, so only one priority is checked at a time.
    priorityGroup_ = new QActionGroup(this);
    priorityGroup_->setExclusive(true);
    const char* priorities[][2] = {{"ActIdle", "Idle"},       {"ActLowest", "Lowest"},   {"ActLower", "Below normal"},
                                   {"ActNormal", "Normal"},   {"ActHigher", "Higher"},   {"ActHighest", "Highest"},
                                   {"ActTimeCritical", "Time critical"}};
    QAction** priorityTargets[] = {&ActIdle, &ActLowest, &ActLower, &ActNormal, &ActHigher, &ActHighest,
                                   &ActTimeCritical};
    for (int i = 0; i < 7; ++i) {
        QAction* a = MakeAction(this, priorities[i][0], priorities[i][1], "Conversion priority");
        a->setCheckable(true);
        // The row, 0 to 6, is the priority that the session is given. ProgressChanged maps it back
        // through PriorityActions(), whose order must stay the same.
        a->setData(i);
        priorityGroup_->addAction(a);
        *priorityTargets[i] = a;
    }
    SetTrText(ActTimeCritical, "Caution: This priority may freeze other applications during the conversion",
              TTextRole::Hint);
    // The default is Normal, index 3.
    ActNormal->setChecked(true);

    ActBurnDvd = MakeAction(this, "ActBurnDvd", "Burn DVD", "Action");
    ActBurnDvd->setIcon(KavoriIcon(TIconRole::Burn));
    SetTrText(ActBurnDvd, "Create a video DVD from hard disk", TTextRole::Hint);
    ActPlayAudio = MakeAction(this, "ActPlayAudio", "Play audio", "Action");
    ActPlayAudio->setIcon(KavoriIcon(TIconRole::Play));
    ActAbout = MakeAction(this, "ActAbout", "About...", "Help");
    ActAbout->setIcon(KavoriIcon(TIconRole::About));
    ActOnlinehelp = MakeAction(this, "ActOnlinehelp", "Online Help", "Help", QKeySequence::HelpContents);
    ActOnlinehelp->setIcon(KavoriIcon(TIconRole::Help));
    ActLoadProject = MakeAction(this, "ActLoadProject", "Load Project", "File", QKeySequence::Open);
    ActSaveProject = MakeAction(this, "ActSaveProject", "Save Project", "File", QKeySequence::Save);
    ActSaveProjectAs = MakeAction(this, "ActSaveProjectAs", "Save Project As...", "File", QKeySequence::SaveAs);
    ActExit = MakeAction(this, "ActExit", "Exit", "File", QKeySequence::Quit);
    // Items that open a dialog end in "..." in the menus.
    for (QAction* a : SettingsPageActions() +
                          QList<QAction*>{ActAddSegment, ActAddStt, ActAddChapter, ActBurnDvd, ActSettings, ActLoadProject})
        a->setProperty(OpensDialogProperty, true);
    // Every action answers its shortcut anywhere in the window.
    addActions(findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly));
    // Delete removes videos only where the videos are (not in the log or an
    // edit box elsewhere).
    removeAction(ActRemoveSegment);
    ActRemoveSegment->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

QList<QAction*> TFrm_KavoriMain::SettingsPageActions() const {
    // The order is the page order of the options dialog; bindActions passes each action's position
    // as the page.
    return {ActSetGeneral,  ActSetLanguage, ActSetChapters,  ActSetAuthoring, ActSetTvFormat,
            ActSetBurning, ActSetSubtitles, ActSetAudio, ActSetEncoding};
}

QList<QAction*> TFrm_KavoriMain::PriorityActions() const {
    // The order is the priority number, 0 to 6, as set in setData.
    return {ActIdle, ActLowest, ActLower, ActNormal, ActHigher, ActHighest, ActTimeCritical};
}

void TFrm_KavoriMain::setTabOrderChain() {
    // Tab visits the tree, the button bar, Convert, then the panels.
    QList<QWidget*> chain{TVSegments};
    // The bar's buttons in the order findChildren returns them, with BtConvert held back so it
    // comes after them.
    for (QToolButton* b : segmentsArea_->findChildren<QToolButton*>())
        if (b != BtConvert) chain << b;
    chain << BtConvert;
    for (QWidget* panel : {static_cast<QWidget*>(PreviewPanel), static_cast<QWidget*>(InfoPanel),
                           static_cast<QWidget*>(LogView)})
        for (QWidget* w : panel->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus) chain << w;
    chain << LogView;
    // Given Tab focus explicitly, so the chain reaches it.
    BtConvert->setFocusPolicy(Qt::StrongFocus);
    // Links each widget to the next; for example, a chain of A, B, C sets A to B and B to C.
    for (int i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TFrm_KavoriMain::RefreshMenuTexts(bool retranslate) {
    // The texts set from their English keys, in the language chosen now.
    if (retranslate) RetranslateKeyed(this);
    // Assigns mnemonics to the menu bar's titles, then to the items of every menu under it.
    AssignMnemonics(menuBar()->actions());
    for (QMenu* m : menuBar()->findChildren<QMenu*>()) AssignMnemonics(m->actions());
}

void TFrm_KavoriMain::createMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("TbMenu");
    SetTrText(bar, "Kavori Menu", TTextRole::Accessible);
    // Created with an empty title; SetTrText then sets the English key, so the title can be
    // retranslated.
    QMenu* file = bar->addMenu(QString());
    SetTrText(file, "File");
    file->setObjectName("MnFile");
    file->addAction(ActLoadProject);
    file->addAction(ActSaveProject);
    file->addAction(ActSaveProjectAs);
    file->addSeparator();
    file->addAction(ActAddSegment);
    file->addAction(ActAddStt);
    file->addAction(ActRemoveSegment);
    file->addSeparator();
    file->addAction(ActExit);

    QMenu* action = bar->addMenu(QString());
    SetTrText(action, "Action");
    action->setObjectName("MnAction");
    action->addAction(ActConvert);
    action->addAction(ActPause);
    PriorityMenu = action->addMenu(QString());
    SetTrText(PriorityMenu, "Conversion priority");
    PriorityMenu->setObjectName("MnPriority");
    PriorityMenu->addActions(PriorityActions());
    action->addSeparator();
    action->addAction(ActUp);
    action->addAction(ActDown);
    action->addSeparator();
    action->addAction(ActBurnDvd);

    QMenu* settings = bar->addMenu(QString());
    SetTrText(settings, "Settings");
    settings->setObjectName("MnSettings");
    settings->addActions(SettingsPageActions());

    QMenu* window = bar->addMenu(QString());
    SetTrText(window, "Window");
    window->setObjectName("MnWindow");
    // The Window menu starts empty; createDocks finds it by its name "MnWindow" and adds the
    // panels' toggle actions.
    window->setProperty("kavoriWindowMenu", true);

    QMenu* help = bar->addMenu(QString());
    SetTrText(help, "Help");
    help->setObjectName("MnHelp");
    help->addAction(ActOnlinehelp);
    help->addSeparator();
    help->addAction(ActAbout);
}

void TFrm_KavoriMain::createSegmentsArea() {
    segmentsArea_ = new TSegmentsArea(this);
    setCentralWidget(segmentsArea_);

    TVSegments = new TSegmentTreeView(segmentsArea_);
    // The tree shows the project through the proxy; the model and the proxy are owned by the
    // window and deleted in the destructor.
    model_ = new TProjectItemModel(Session());
    proxy_ = new TSegmentTreeProxy;
    proxy_->setSourceModel(model_);
    proxy_->SetProject(&Session().Project());
    TVSegments->setModel(proxy_);
    TSegmentEditHooks hooks;
    hooks.AudioLanguage = [this](int segment, int k) -> std::string {
        TProject& p = Session().Project();
        // An out-of-range segment, or an audio entry with no stream language, gives an empty code.
        if (segment < 0 || segment >= p.Count()) return {};
        const TSegmentData& seg = p.Segment(segment);
        const int stream = seg.AudioStreamIndex(k);
        return stream >= 0 && stream < int(seg.Languages.size()) ? seg.Languages[size_t(stream)] : std::string();
    };
    hooks.SetAudioLanguage = [this](int segment, int k, const std::string& code) {
        Session().Project().SetAudioLanguage(segment, k, code);
    };
    hooks.ChapterPosition = [this](int segment, int index) {
        TProject& p = Session().Project();
        // Out-of-range indices give position 0.0.
        if (segment < 0 || segment >= p.Count() || index < 0 || index >= p.Segment(segment).Chapters.Count()) return 0.0;
        return p.Segment(segment).Chapters.Items(index);
    };
    hooks.SetChapter = [this](int segment, int index, double position) {
        // (the time picker holds the time of day; the chapter is its fraction)
        if (!chapterInside(segment, position - std::trunc(position))) return;
        Session().Project().ChangeChapter(segment, index, position);
    };
    hooks.Subtitle = [this](int segment, int index) {
        TProject& p = Session().Project();
        if (segment < 0 || segment >= p.Count() || index < 0 || index >= p.Segment(segment).Subtitles.Count())
            return TStt{};
        return p.Segment(segment).Subtitles.Items(index);
    };
    hooks.SetSubtitle = [this](int segment, int index, const TStt& stt) {
        // The session takes the font size as text.
        Session().Project().ChangeSubtitle(segment, index, stt.Language, stt.FontName, std::to_string(stt.FontSize),
                                           stt.Style, stt.Colour, stt.CodePage);
    };
    hooks.MainFontName = [this] { return Q(Session().Settings().Stt_font_name); };
    hooks.EditorCreated = [this](QWidget* editor) {
        // A newly created editor has not been through any pack, so the last pack is applied to it;
        // nothing is done before a pack has been applied.
        if (langApply_ && !langApply_->LastPackFile().empty()) langApply_->ApplyLastPackTo(editor);
    };
    TVSegments->setItemDelegate(new TSegmentEditLink(TVSegments, std::move(hooks)));

    auto* bar = new QWidget(segmentsArea_);
    // A vertical bar, 30 pixels wide, to fit its 30-by-30 buttons.
    bar->setObjectName("TbSegments");
    auto* barBox = new QVBoxLayout(bar);
    barBox->setContentsMargins(0, 0, 0, 0);
    barBox->setSpacing(2);
    for (QAction* a : {ActAddSegment, ActRemoveSegment, ActToggleExpand, ActUp, ActDown})
        barBox->addWidget(BarButton(bar, a));
    barBox->addSpacing(12);  // the blank separator
    barBox->addWidget(BarButton(bar, ActSettings));
    bar->setFixedWidth(30);

    BtConvert = new QToolButton(segmentsArea_);
    BtConvert->setObjectName("BtConvert");
    BtConvert->setDefaultAction(ActConvert);
    BtConvert->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtConvert->setIconSize(QSize(32, 32));
    QFont f = BtConvert->font();
    f.setBold(true);
    // For example, a 9-point font becomes 11.25 points.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    BtConvert->setFont(f);
    BtConvert->setMinimumSize(128, 44);

    PbConvert = new QProgressBar(segmentsArea_);
    PbConvert->setObjectName("PbConvert");
    SetTrText(PbConvert, "Progress", TTextRole::Accessible);
    // The bar runs from 0 to kProgressMax; ProgressChanged clamps positions into that range.
    PbConvert->setRange(0, kProgressMax);
    PbConvert->setTextVisible(false);
    LbConvert = new QLabel(segmentsArea_);
    LbConvert->setObjectName("LbConvert");

    // The segments area lays these widgets out itself; Relayout is called on each state change.
    segmentsArea_->SetTree(TVSegments);
    segmentsArea_->SetButtonBar(bar);
    segmentsArea_->SetConvertButton(BtConvert);
    segmentsArea_->SetProgress(PbConvert, LbConvert);
    // With the context set in createActions, Delete works only while focus is inside this area.
    segmentsArea_->addAction(ActRemoveSegment);
}

void TFrm_KavoriMain::createDocks() {
    dockLayout_ = std::make_unique<TDockLayout>(*this, *layoutStore_);
    auto makeDock = [this](const char* name, const char* caption, QWidget* content) {
        auto* d = new QDockWidget(this);
        SetTrText(d, caption);
        // The caption is also the accessible name.
        SetTrText(d, caption, TTextRole::Accessible);
        d->setObjectName(name);
        d->setAllowedAreas(Qt::AllDockWidgetAreas);
        d->setWidget(content);
        // A stable object name, "Dkp_Preview_Toggle" for example, for the toggle action that the
        // Window menu lists.
        d->toggleViewAction()->setObjectName(QString(name) + "_Toggle");
        // The filter reports moves and resizes of floating panels to the dock layout.
        d->installEventFilter(this);
        return d;
    };
    PreviewPanel = new TPreviewPanel;
    PreviewPanel->Flip = previewFlip_;
    // The preview's log lines go to the session log.
    PreviewPanel->OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        log(s, f, a);
    };
    PreviewPanel->setMinimumSize(120, 120);
    InfoPanel = new TInfoPanel;
    // At least its lines: the labels never overlap, however small the window.
    InfoPanel->setMinimumWidth(120);
    LogView = new TLogView;
    LogView->setMinimumSize(120, 20);
    // The log view shows the session log through its translating proxy.
    logModel_ = new TLogListModel(Session().Log());
    LogView->setModel(logModel_);

    Dkp_Preview = makeDock("Dkp_Preview", "Video Preview", PreviewPanel);
    Dkp_Info = makeDock("Dkp_Info", "Information", InfoPanel);
    Dkp_Log = makeDock("Dkp_Log", "Log", LogView);
    // Preview on the right with Information below it, and the log along the bottom; restoring the
    // layout may move them.
    addDockWidget(Qt::RightDockWidgetArea, Dkp_Preview);
    splitDockWidget(Dkp_Preview, Dkp_Info, Qt::Vertical);
    addDockWidget(Qt::BottomDockWidgetArea, Dkp_Log);
    // On a first start the panels are hidden.
    for (QDockWidget* d : {Dkp_Preview, Dkp_Info, Dkp_Log}) d->hide();

    // Restore order: Log, Information, Video Preview.
    dockLayout_->AddPanel({Dkp_Log, Qt::BottomDockWidgetArea, 192, 82, 160, 230, 250, 0});
    dockLayout_->AddPanel({Dkp_Info, Qt::RightDockWidgetArea, 181, 0, 240, 320, 93, 146});
    dockLayout_->AddPanel({Dkp_Preview, Qt::RightDockWidgetArea, 181, 0, 160, 320, 142, 0});

    if (QMenu* window = menuBar()->findChild<QMenu*>("MnWindow")) {
        for (QDockWidget* d : {Dkp_Preview, Dkp_Info, Dkp_Log}) window->addAction(d->toggleViewAction());
    }
    for (QDockWidget* d : {Dkp_Preview, Dkp_Info, Dkp_Log}) {
        // Visibility is stored only after the layout was restored and not while closing, so
        // restoring or tearing down the docks does not overwrite the stored choice.
        connect(d, &QDockWidget::visibilityChanged, this, [this, d](bool) {
            // visibilityChanged also fires for tabbing; the stored value is
            // whether the panel is shown at all.
            if (!activated_ || closing_) return;
            dockLayout_->SaveVisible(d);
            // The session is told whether preview pictures are wanted.
            if (d == Dkp_Preview) previewVisibilityChanged(!d->isHidden());
        });
    }
    connect(PreviewPanel, &TPreviewPanel::FloatingSizeWanted, this,
            [this](const QSize& size) { dockLayout_->SetFloatingSize(Dkp_Preview, size); });
}

void TFrm_KavoriMain::bindActions() {
    connect(ActAddSegment, &QAction::triggered, this, &TFrm_KavoriMain::addSegmentAction);
    connect(ActRemoveSegment, &QAction::triggered, this, &TFrm_KavoriMain::removeSegments);
    connect(ActUp, &QAction::triggered, this, [this] { moveSegments(-1); });
    connect(ActDown, &QAction::triggered, this, [this] { moveSegments(+1); });
    connect(ActAddStt, &QAction::triggered, this, &TFrm_KavoriMain::addSubtitleChannel);
    connect(ActRemoveStt, &QAction::triggered, this, &TFrm_KavoriMain::removeSubtitleChannel);
    connect(ActEditStt, &QAction::triggered, this, &TFrm_KavoriMain::editSubtitles);
    connect(ActAddChapter, &QAction::triggered, this, &TFrm_KavoriMain::addChapter);
    connect(ActRemoveChapter, &QAction::triggered, this, &TFrm_KavoriMain::removeChapter);
    connect(ActToggleExpand, &QAction::triggered, this, &TFrm_KavoriMain::toggleExpand);
    const QList<QAction*> pages = SettingsPageActions();
    // i is the page index, for example ActSetSubtitles gives page 6.
    for (int i = 0; i < pages.size(); ++i) connect(pages[i], &QAction::triggered, this, [this, i] { showOptions(i); });
    // -1 opens the last page shown.
    connect(ActSettings, &QAction::triggered, this, [this] { showOptions(-1); });
    connect(ActConvert, &QAction::triggered, this, &TFrm_KavoriMain::convertClicked);
    connect(ActPause, &QAction::triggered, this, [this] {
        Session().SetPaused(!Session().Paused());
        // The check mark is set from the session after the toggle, so it shows the session's
        // actual state.
        ActPause->setChecked(Session().Paused());
    });
    connect(priorityGroup_, &QActionGroup::triggered, this,
            [this](QAction* a) { Session().SetPriority(a->data().toInt()); });
    connect(ActBurnDvd, &QAction::triggered, this, &TFrm_KavoriMain::burnDvd);
    connect(ActPlayAudio, &QAction::triggered, this, &TFrm_KavoriMain::playAudio);
    connect(ActAbout, &QAction::triggered, this, [this] { Dialogs.About(); });
    connect(ActOnlinehelp, &QAction::triggered, this, &TFrm_KavoriMain::showHelp);
    connect(ActExit, &QAction::triggered, this, &QWidget::close);
    connect(ActLoadProject, &QAction::triggered, this, &TFrm_KavoriMain::loadProjectAction);
    connect(ActSaveProject, &QAction::triggered, this, &TFrm_KavoriMain::saveProjectAction);
    connect(ActSaveProjectAs, &QAction::triggered, this, &TFrm_KavoriMain::saveProjectAsAction);

    connect(TVSegments, &TSegmentTreeView::NodeContextMenu, this, &TFrm_KavoriMain::showContextMenu);
    connect(TVSegments, &TSegmentTreeView::SegmentDoubleClicked, this, &TFrm_KavoriMain::segmentDoubleClicked);
    connect(TVSegments, &TSegmentTreeView::SegmentsMoved, this, [this](const QSet<int>& rows, int target, bool after) {
        if (converting()) return;
        std::set<int> selection(rows.begin(), rows.end());
        TProject& p = Session().Project();
        // A negative target means the drop was past the rows, so the segments go after the last
        // one. The returned row, when not negative, is scrolled into view.
        const int moved = target < 0 ? p.MoveTo(selection, p.Count() - 1, true) : p.MoveTo(selection, target, after);
        if (moved >= 0) TVSegments->scrollTo(proxy_->index(moved, 0));
    });
    connect(TVSegments, &TSegmentTreeView::FilesDropped, this, [this](int segment, const QStringList& paths) {
        if (converting()) return;
        std::vector<std::string> files;
        QString project;
        for (const QString& p : paths) {
            // A project file dropped on the window opens it, in place of the project.
            if (IsProjectFileName(S(p))) project = project.isEmpty() ? p : project;
            else files.push_back(S(p));
        }
        if (!project.isEmpty()) {
            // A project file is loaded only when idle and after unsaved changes are confirmed;
            // otherwise the whole drop is dropped.
            if (state_ != TSessionState::Idle || !ConfirmDiscard() || !LoadProject(project)) return;
            // The drop row belonged to the old project, so it is cleared.
            segment = -1;
        }
        if (files.empty()) return;
        Session().AddFiles(files, segment);
    });
    auto changed = [this] { updateActions(); };
    // Enabling is recomputed on any change of selection, current node or model rows.
    connect(TVSegments->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed);
    connect(TVSegments->selectionModel(), &QItemSelectionModel::currentChanged, this, changed);
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(proxy_, &QAbstractItemModel::modelReset, this, changed);
    connect(proxy_, &QAbstractItemModel::rowsMoved, this, changed);
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, changed);
}

// ---------------------------------------------------------------------------
// Start-up and close
// ---------------------------------------------------------------------------

bool TFrm_KavoriMain::event(QEvent* e) {
    // Restored on the first Show, before the window is mapped, so that it appears where it was.
    if (e->type() == QEvent::Show && !geometryRestored_) {
        // Before the window is mapped, so that it appears where it was.
        geometryRestored_ = true;
        dockLayout_->RestoreWindow();
    }
    if (e->type() == QEvent::Show && !activated_)
        QTimer::singleShot(0, this, [this] {
            if (!activated_) FirstActivation();
        });
    return QMainWindow::event(e);
}

bool TFrm_KavoriMain::eventFilter(QObject* object, QEvent* e) {
    // Activation of the application while the window is visible also triggers the first
    // activation.
    if (e->type() == QEvent::ApplicationActivate && !activated_ && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (!activated_) FirstActivation();
        });
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
        (object == Dkp_Preview || object == Dkp_Info || object == Dkp_Log))
        dockLayout_->NoteFloatingGeometry(static_cast<QDockWidget*>(object));
    return QMainWindow::eventFilter(object, e);
}

void TFrm_KavoriMain::FirstActivation() {
    if (activated_) return;
    // Set first, so a second queued call returns at once.
    activated_ = true;
    // Layout: the window, then the panels; then the theme.
    if (!geometryRestored_) {
        geometryRestored_ = true;
        dockLayout_->RestoreWindow();
    }
    // The panels are restored after the window, inside its geometry; the preview state is then
    // passed to the session.
    dockLayout_->RestorePanels();
    previewVisibilityChanged(!Dkp_Preview->isHidden());
    ApplyTheme(Q(Session().Settings().Gen_Theme));

    // The chosen language first, so that the log's start-up lines are in it
    // (the language steps read the arguments with the program path first).
    StartLanguages(*langList_, *langApply_, QStringList{QApplication::applicationFilePath()} + setup_.Arguments);
    std::string critical;
    // When start-up fails, the user sees the reason, the window closes and no command-line work is
    // done.
    if (!Session().Startup(&critical)) {
        Dialogs.Critical(Q(critical));
        close();
        return;
    }
    // Checked before anything can start a conversion, since entering Converting rewrites the
    // marker.
    noteUnfinishedConversion();
    PreviewPanel->ShowStartupPicture();
    // Preview selection begins only now that the session is running.
    selectionTimer_.start();
    // "co": the update control file; the language packs write their template
    // for the same switch, then the chosen language is applied.
    if (cmdLine_.HasOption("co")) updater_->WriteControlFile();
    // The empty project's summary and the hint in the status bar.
    SummaryChanged(Session().Project().Summary());
    // Mnemonics only; the texts were set by the language step.
    RefreshMenuTexts(false);

    std::vector<std::string> files = CmdLinePendingFiles(cmdLine_);
    if (cmdLine_.HasOption("fl")) {
        // A list file that cannot be read adds nothing: the log says why.
        std::vector<std::string> listed;
        if (TStatus read = ReadListFile(cmdLine_.OptionValue("fl"), listed); !read) Session().Log().AddError(read.Cause());
    }
    // A project file named on the command line (or opened from the file
    // manager) is loaded first; other files join it.
    const auto project = std::find_if(files.begin(), files.end(), [](const std::string& f) { return IsProjectFileName(f); });
    // Only the first project file is loaded; every project file name is then removed from the
    // list.
    if (project != files.end()) {
        const std::string path = *project;
        std::erase_if(files, [](const std::string& f) { return IsProjectFileName(f); });
        LoadProject(Q(path));
    }
    autoConvert_ = CmdLineAutoConvert(cmdLine_);
    // With files, the conversion waits for FilesAdded. Without files, Convert runs now, and
    // RequestAddFiles may then ask for files.
    if (!files.empty()) {
        Session().AddFiles(files);
    } else if (autoConvert_) {
        autoConvert_ = false;
        convertClicked();
    }
    if (Session().Settings().Gen_CheckForUpdate) updater_->StartCheck();
}

void TFrm_KavoriMain::closeEvent(QCloseEvent* e) {
    // (set first: a conversion this close cancels did not end with the window open)
    closing_ = true;
    // The session may refuse to close (for example while a job runs), and the user may keep
    // unsaved changes. Either way closing_ is reset and the close is ignored.
    if (!Session().CloseRequest() || !ConfirmDiscard()) {
        closing_ = false;
        e->ignore();
        return;
    }
    stopAudio();
    // The layout is saved only after FirstActivation has restored it.
    if (activated_) dockLayout_->Save();
    selectionTimer_.stop();
    e->accept();
}

// ---------------------------------------------------------------------------
// The session's front end
// ---------------------------------------------------------------------------

bool TFrm_KavoriMain::AskYesNo(const std::string& caption, const std::string& text) {
    return Dialogs.AskYesNo(Q(caption), Q(text));
}
void TFrm_KavoriMain::Inform(const std::string& text) { Dialogs.Inform(Q(text)); }
void TFrm_KavoriMain::Warn(const std::string& text) { Dialogs.Warn(Q(text)); }
bool TFrm_KavoriMain::RunBurnDialog(TBurnDialogModel& dialog) { return Dialogs.BurnDialog(dialog); }

void TFrm_KavoriMain::RequestAddFiles() {
    // Convert with an empty project: the file dialog, then the conversion.
    QTimer::singleShot(0, this, [this] {
        const QString filter = Q(QtFilterText(VideoFilterText(MakeVideoFilter(UiTranslate))));
        const QStringList files =
            Dialogs.OpenFiles(UiTr("Select a multimedia file"), Q(DocumentsFolder()), filter);
        if (files.isEmpty()) {
            Session().CancelAutoConvert();
            return;
        }
        std::vector<std::string> list;
        for (const QString& f : files) list.push_back(S(f));
        Session().AddFiles(list);
    });
}

void TFrm_KavoriMain::StateChanged(TSessionState state) { ApplyWindowState(state); }

void TFrm_KavoriMain::ProgressChanged(const TSessionProgress& progress) {
    progress_ = progress;
    // The state is applied first, so captions and visibility match the progress shown below.
    if (progress.State != state_) ApplyWindowState(progress.State);
    PbConvert->setValue(std::clamp(progress.Position, 0, kProgressMax));
    // A pause counts only while converting.
    const bool paused = progress.Paused && progress.State == TSessionState::Converting;
    // A paused job says so in the caption and the status bar (the estimate
    // under the progress bar stands still meanwhile).
    if (progress.State == TSessionState::Idle) {
        updateCaption();
    } else {
        QString caption = Q(progress.Caption.empty() ? std::string("Kavori") : progress.Caption);
        if (paused) caption += " - " + UiTr("Paused");
        setWindowTitle(caption);
    }
    // "Paused" takes precedence over everything else. Otherwise the status text is shown when
    // there is one. When a pause has just ended and there is no status text, the mode text
    // replaces "Paused".
    if (paused) showStatus(UiTr("Paused"));
    else if (!progress.StatusText.empty()) showStatus(Q(progress.StatusText));
    else if (pausedShown_) showStatus(Q(progress.ModeText));
    pausedShown_ = paused;
    LbConvert->setText(Q(progress.RemainingText));
    // The tree marks the segment being converted, and -1 clears the mark in any other state.
    proxy_->SetConvertingIndex(progress.State == TSessionState::Converting ? progress.CurrentSegment : -1);
    if (ActPause->isChecked() != progress.Paused) ActPause->setChecked(progress.Paused);
    // Priorities outside 0 to 6 leave the menu unchanged.
    if (progress.State == TSessionState::Converting && progress.Priority >= 0 && progress.Priority < 7) {
        QAction* p = PriorityActions()[progress.Priority];
        if (!p->isChecked()) p->setChecked(true);
    }
}

void TFrm_KavoriMain::SegmentStarted(int index) {
    if (converting()) proxy_->SetConvertingIndex(index);
}

void TFrm_KavoriMain::ConversionEnded(bool, const std::string&) {
    // While closing, the marker stays, so the next start names the folder the interrupted
    // conversion left.
    if (!closing_) QFile::remove(unfinishedMarkerPath());
}

QString TFrm_KavoriMain::unfinishedMarkerPath() const {
    // unfinished-conversion.txt beside layout.ini.
    return QFileInfo(layoutStore_->IniPath()).absoluteDir().filePath("unfinished-conversion.txt");
}

void TFrm_KavoriMain::noteUnfinishedConversion() {
    QFile marker(unfinishedMarkerPath());
    if (!marker.exists()) return;
    QString folder;
    // The file holds the output folder. It is removed whether or not it could be read, and an
    // empty folder logs nothing.
    if (marker.open(QIODevice::ReadOnly)) folder = QString::fromUtf8(marker.readAll()).trimmed();
    marker.close();
    marker.remove();
    if (folder.isEmpty()) return;
    log(EVT_WARNING, UiTranslate("The last conversion was interrupted when Kavori closed: the folder %s is incomplete."),
        {S(QDir::toNativeSeparators(folder))});
}

void TFrm_KavoriMain::FilesAdded(int added, bool) {
    updateActions();
    if (added > 0 && !TVSegments->currentIndex().isValid()) {
        // Assuming the added rows come last, for example 2 rows added to make 5 gives row 3.
        // NoUpdate moves focus without changing the selection.
        const QModelIndex first = proxy_->index(proxy_->rowCount() - added, 0);
        TVSegments->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
    if (autoConvert_) {
        // "auto" on the command line: convert once the files are in.
        autoConvert_ = false;
        // Only once, and only if the project has any video.
        if (Session().Project().Count() > 0) Session().StartConversion();
    }
}

void TFrm_KavoriMain::Finished(const TSessionResult& result) {
    ApplyWindowState(Session().State());
    if (!result.Text.empty()) showStatus(Q(result.Text));
    // Where the disc is: the folder that holds VIDEO_TS, one click to open.
    if (result.Success && result.Converted && !result.OutputFolder.empty()) {
        QDir videoTs(Q(result.OutputFolder));
        // For example, "/out/Disc/VIDEO_TS" gives "/out/Disc". If moving up fails, or the folder
        // is not VIDEO_TS, the output folder itself is used.
        const QString folder = videoTs.dirName().compare("VIDEO_TS", Qt::CaseInsensitive) == 0 && videoTs.cdUp()
                                   ? videoTs.absolutePath()
                                   : QDir(Q(result.OutputFolder)).absolutePath();
        // The button is shown only for a folder that exists.
        if (QFileInfo(folder).isDir()) {
            resultFolder_ = folder;
            showStatus(UiFmt("The DVD folder is %s", {S(QDir::toNativeSeparators(folder))}));
            BtOpenResult->show();
        }
    }
    // Inputs that ended early made short titles: the user hears it once more
    // at the end, not only in the log.
    if (!result.InputWarnings.empty()) {
        QStringList lines;
        for (const std::string& warning : result.InputWarnings) lines << Q(warning);
        // All warnings are shown together in one box.
        Dialogs.Warn(lines.join("\n"));
    }
}

void TFrm_KavoriMain::SummaryChanged(const TProjectSummary& summary) {
    InfoPanel->SetSummary(summary);
    // The summary's hint replaces the status text only while idle, so job status is not
    // overwritten.
    if (state_ == TSessionState::Idle && !summary.StatusText.empty()) showStatus(Q(summary.StatusText));
    updateActions();
}

void TFrm_KavoriMain::SetBackgroundPicture(const QImage& picture) { TVSegments->SetBackgroundPicture(picture); }

std::string TFrm_KavoriMain::Translate(const std::string& text) { return UiTranslate(text); }

void TFrm_KavoriMain::PreviewInit(int width, int height, int rate, int aspectNum, int aspectDen) {
    // For example, 16 and 9 give 1.777...; if either part is not positive, the aspect is 0.
    const double aspect = aspectNum > 0 && aspectDen > 0 ? double(aspectNum) / aspectDen : 0;
    // A flipped preview is passed as a negative height.
    PreviewPanel->Video()->Open(width, previewFlip_ ? -height : height, aspect,
                                TVideoPreviewWidget::TPixelOrder::BGRA);
    // The floating preview panel is sized from the picture size.
    dockLayout_->SetFloatingSize(Dkp_Preview, TPreviewPanel::FloatingSizeFor(width, height));
}

void TFrm_KavoriMain::PreviewFrame(const uint8_t* bgra, int64_t) {
    ++previewPictures_;
    PreviewPanel->Video()->Push(bgra);
}

// ---------------------------------------------------------------------------
// Window states and enabling
// ---------------------------------------------------------------------------

void TFrm_KavoriMain::ApplyWindowState(TSessionState state) {
    // before is used to detect transitions into and out of Converting.
    const TSessionState before = state_;
    state_ = state;
    const bool running = state != TSessionState::Idle;
    // While any job runs, the Convert action reads Cancel.
    SetTrText(ActConvert, running ? "Cancel" : "Convert");
    ActConvert->setIcon(KavoriIcon(running ? TIconRole::ConvertRunning : TIconRole::ConvertIdle));
    BtConvert->setAccessibleName(StripMnemonic(ActConvert->text()));
    // Before the first activation, menu texts are left to FirstActivation.
    if (activated_) RefreshMenuTexts(false);
    PbConvert->setVisible(running);
    if (running && BtOpenResult) BtOpenResult->hide();
    LbConvert->setVisible(running);
    // The priority menu is available only during a conversion.
    PriorityMenu->setEnabled(state == TSessionState::Converting);
    // The selection timer stops while a conversion or a copy runs, so the
    // preview shows the conversion's pictures.
    if (activated_) {
        if (state == TSessionState::Converting || state == TSessionState::Copying)
            selectionTimer_.stop();
        else if (!selectionTimer_.isActive())
            selectionTimer_.start();
    }
    // Written on entering Converting. ConversionEnded removes it unless the window is closing. An
    // empty output folder, or a file that cannot be opened, writes nothing.
    if (state == TSessionState::Converting && before != TSessionState::Converting && activated_) {
        // Noted until the conversion ends with the window open: a folder
        // left half-written by a close is named at the next start.
        QFile marker(unfinishedMarkerPath());
        const std::string folder = Session().OutputFolder();
        if (!folder.empty() && marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) marker.write(folder.c_str());
    }
    // A conversion takes over the preview: the selected file is closed, the audio stops, and
    // FollowSelection pauses until the conversion ends.
    if (state == TSessionState::Converting) {
        TVSegments->SetConverting(true);
        PreviewPanel->ClosePreviewInput();
        previewSegment_ = nullptr;
        previewFile_.clear();
        previewPictures_ = 0;
        stopAudio();
    } else {
        TVSegments->SetConverting(false);
    }
    if (before == TSessionState::Converting && state != TSessionState::Converting) proxy_->SetConvertingIndex(-1);
    // On returning to idle the caption, the progress and the pause mark are reset.
    if (!running) {
        updateCaption();
        PbConvert->setValue(0);
        LbConvert->clear();
        ActPause->setChecked(false);
    }
    updateActions();
    segmentsArea_->Relayout();
}

void TFrm_KavoriMain::updateActions() {
    const bool conv = converting();
    // No selection model, or an empty selection, counts as nothing selected.
    const bool selected = TVSegments->selectionModel() && TVSegments->selectionModel()->hasSelection();
    ActAddSegment->setEnabled(!conv);
    ActRemoveSegment->setEnabled(!conv && selected);
    // Up needs a selected video below the first rows, down one above the last.
    const QSet<int> rows = selected ? TVSegments->SelectedSegments() : QSet<int>();
    int lowest = INT32_MAX, highest = -1;
    for (int r : rows) {
        if (r < 0) continue;
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    const int count = Session().Project().Count();
    const int n = int(rows.size());
    // Up is enabled unless the n selected rows are already rows 0 to n-1. For example, {0, 1}
    // disables it; {0, 2} enables it, since 2 >= 2.
    ActUp->setEnabled(!conv && highest >= n);
    // Down is enabled unless the selection is the last n rows. For example, with 5 videos, {3, 4}
    // disables it, since 3 < 3 is false.
    ActDown->setEnabled(!conv && highest >= 0 && lowest < count - n);
    ActAddStt->setEnabled(!conv && TVSegments->currentIndex().isValid());
    for (QAction* a : {ActRemoveStt, ActEditStt, ActAddChapter, ActRemoveChapter}) a->setEnabled(!conv);
    for (QAction* a : SettingsPageActions()) a->setEnabled(!conv);
    ActPause->setEnabled(conv);
    ActBurnDvd->setEnabled(!conv && state_ != TSessionState::Burning);
    // The project file: never while a job runs; nothing to save in an empty project.
    const bool idle = state_ == TSessionState::Idle;
    ActLoadProject->setEnabled(idle);
    ActSaveProject->setEnabled(idle && Session().Project().Count() > 0);
    ActSaveProjectAs->setEnabled(idle && Session().Project().Count() > 0);
    // While idle the caption follows the project's modified state.
    if (idle) updateCaption();
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

void TFrm_KavoriMain::addSegmentAction() {
    if (converting()) return;
    const QString filter = Q(QtFilterText(VideoFilterText(MakeVideoFilter(UiTranslate))));
    const QStringList files = Dialogs.OpenFiles(UiTr("Select a multimedia file"), Q(DocumentsFolder()), filter);
    if (files.isEmpty()) {
        // Cancelling the file dialog also ends a pending command-line conversion.
        autoConvert_ = false;
        Session().CancelAutoConvert();
        return;
    }
    std::vector<std::string> list;
    for (const QString& f : files) list.push_back(S(f));
    Session().AddFiles(list);
}

// ---------------------------------------------------------------------------
// The project file
// ---------------------------------------------------------------------------

QString TFrm_KavoriMain::ProjectFilePath() const { return Q(projectFile_.Path()); }

bool TFrm_KavoriMain::ProjectModified() const {
    // Session() is non-const, so the const cast is needed to read the project and settings.
    auto& self = const_cast<TFrm_KavoriMain&>(*this);
    return projectFile_.Modified(self.Session().Project(), self.Session().Settings());
}

void TFrm_KavoriMain::updateCaption() {
    // "name.kavori[*] - Kavori": Qt shows the mark while the project differs from its file.
    if (projectFile_.Path().empty()) {
        setWindowTitle("Kavori");
        setWindowModified(false);
        return;
    }
    setWindowTitle(Q(ExtractFileName(projectFile_.Path())) + "[*] - Kavori");
    setWindowModified(ProjectModified());
}

bool TFrm_KavoriMain::ConfirmDiscard() {
    // An unmodified project needs no question.
    if (!ProjectModified()) return true;
    return Dialogs.AskYesNo(UiTr("Unsaved changes"), UiTr("The project has changes that are not saved.") + "\n" +
                                                          UiTr("Do you want to discard them?"));
}

QString TFrm_KavoriMain::projectDialogFolder() const {
    const QString folder = layoutStore_->ReadString("ProjectFolder", QString());
    // The stored folder is used when it exists, otherwise the documents folder.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : Q(DocumentsFolder());
}

void TFrm_KavoriMain::rememberProjectFolder(const QString& path) {
    layoutStore_->WriteString("ProjectFolder", QFileInfo(path).absolutePath());
}

bool TFrm_KavoriMain::LoadProject(const QString& path) {
    // Loading is refused while any job runs or files are still being added.
    if (state_ != TSessionState::Idle || Session().AddingFiles()) return false;
    TProjectParse parse = ReadProjectFile(S(path));
    if (!parse.Ok) {
        log(EVT_ERROR, "%s", Args(parse.Error));
        Dialogs.Warn(UiTr("The project was not loaded.") + "\n" + Q(parse.Error));
        return false;
    }
    // The segments the preview and the information panel show go with the old project.
    PreviewPanel->ClosePreviewInput();
    previewSegment_ = nullptr;
    previewFile_.clear();
    InfoPanel->SetSegment(nullptr);
    stopAudio();
    // Shown only around the load itself, and restored before any message box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TProjectLoadReport report = LoadProjectDocument(Session().Project(), Session().Settings(), parse.Document);
    QApplication::restoreOverrideCursor();
    if (!report.Loaded) {
        Dialogs.Warn(Q(report.MessageText(UiTranslate)));
        return false;
    }
    const std::string absolute = S(QFileInfo(path).absoluteFilePath());
    // An incomplete load differs from its file until it is saved again.
    projectFile_.SetSaved(absolute, report.Complete() ? ProjectFileText(ProjectDocumentOf(Session().Project(),
                                                                                           Session().Settings()),
                                                                         absolute)
                                                      : std::string());
    rememberProjectFolder(path);
    log(EVT_INFO, "Project \"%s\" loaded (%d video segments)", Args(absolute, report.Segments));
    // Each missing file and each problem gets its own log line, then one warning box sums them up.
    for (const std::string& missing : report.MissingFiles) log(EVT_WARNING, "File \"%s\" not found", Args(missing));
    for (const std::string& problem : report.Problems) log(EVT_WARNING, "%s", Args(problem));
    if (!report.Complete()) Dialogs.Warn(Q(report.MessageText(UiTranslate)));
    updateActions();
    return true;
}

bool TFrm_KavoriMain::SaveProjectTo(const QString& path) {
    const std::string absolute = S(QFileInfo(path).absoluteFilePath());
    // The text is built once; the same text is written and recorded as saved.
    const std::string text = ProjectFileText(ProjectDocumentOf(Session().Project(), Session().Settings()), absolute);
    if (TStatus saved = WriteFileSafely(absolute, text); !saved) {
        log(EVT_ERROR, "%s", Args(saved.Cause()));
        Dialogs.Warn(UiTr("The project was not saved.") + "\n" + Q(saved.Cause()));
        return false;
    }
    projectFile_.SetSaved(absolute, text);
    // The project also keeps the absolute path it was saved to.
    Session().Project().FileName = absolute;
    rememberProjectFolder(Q(absolute));
    log(EVT_INFO, "Project saved to \"%s\"", Args(absolute));
    updateActions();
    return true;
}

void TFrm_KavoriMain::loadProjectAction() {
    if (state_ != TSessionState::Idle || !ConfirmDiscard()) return;
    const QString filter = UiTr("Kavori projects") + " (*.kavori)";
    const QString path = Dialogs.OpenProject(UiTr("Load Project"), projectDialogFolder(), filter);
    if (!path.isEmpty()) LoadProject(path);
}

void TFrm_KavoriMain::saveProjectAction() {
    if (state_ != TSessionState::Idle || Session().Project().Count() == 0) return;
    // With no project file yet, saving falls back to Save As.
    if (projectFile_.Path().empty()) saveProjectAsAction();
    else SaveProjectTo(Q(projectFile_.Path()));
}

void TFrm_KavoriMain::saveProjectAsAction() {
    if (state_ != TSessionState::Idle || Session().Project().Count() == 0) return;
    // A new project is proposed with a name taken from the first video's file, plus the extension,
    // in the project folder.
    const QString start = projectFile_.Path().empty()
                              ? QDir(projectDialogFolder()).filePath(Q(ProjectNameFromFile(Session().Project().Segment(0).File)) +
                                                                     ProjectFileExtension)
                              : Q(projectFile_.Path());
    const QString filter = UiTr("Kavori projects") + " (*.kavori)";
    QString path = Dialogs.SaveProjectAs(UiTr("Save Project As..."), start, filter);
    if (path.isEmpty()) return;
    // The extension is added when missing, so "film" becomes "film" plus ProjectFileExtension; the
    // overwrite check then uses the final name.
    if (!IsProjectFileName(S(path))) path += ProjectFileExtension;
    if (QFileInfo::exists(path)) {
        // The translated text keeps "%s", which is replaced by the path.
        const QString question = UiTr("The file \"%s\" does already exist.").replace("%s", path) + "\n" +
                                 UiTr("Do you want to replace it?");
        if (!Dialogs.AskYesNo(UiTr("Overwriting file"), question)) return;
    }
    SaveProjectTo(path);
}

void TFrm_KavoriMain::removeSegments() {
    if (converting()) return;
    const QSet<int> rows = TVSegments->SelectedSegments();
    if (rows.isEmpty()) return;
    // Any removal may include the previewed segment, so the preview is closed first, before the
    // project drops it.
    if (previewSegment_) {
        // The preview's segment may be among them: the preview lets go of
        // its file and shows the start-up picture until the selection
        // timer picks the next one.
        PreviewPanel->ClosePreviewInput();
        previewSegment_ = nullptr;
        previewFile_.clear();
        InfoPanel->SetSegment(nullptr);
        PreviewPanel->ShowStartupPicture();
    }
    Session().Project().RemoveSegments(std::set<int>(rows.begin(), rows.end()));
    updateActions();
}

void TFrm_KavoriMain::moveSegments(int direction) {
    if (converting()) return;
    const QSet<int> rows = TVSegments->SelectedSegments();
    if (rows.isEmpty()) return;
    const std::set<int> selection(rows.begin(), rows.end());
    TProject& p = Session().Project();
    // MoveUp and MoveDown return the row to scroll to, or a negative value when nothing moved.
    const int moved = direction < 0 ? p.MoveUp(selection) : p.MoveDown(selection);
    if (moved >= 0) TVSegments->scrollTo(proxy_->index(moved, 0));
}

void TFrm_KavoriMain::addSubtitleChannel() {
    // From the menu bar or the keyboard: the selected (focused) segment; a
    // segment right-clicked earlier plays no part.
    addSubtitleChannelTo(SegmentIndexOf(TVSegments->currentIndex()).row(), true);
}

void TFrm_KavoriMain::addSubtitleChannelTo(int segment, bool firstOnly) {
    if (converting()) return;
    TProject& p = Session().Project();
    // Checked again after the dialog, since the project can change while it is open.
    if (segment < 0 || segment >= p.Count()) return;
    const QString folder = Q(ExtractFileFolder(p.Segment(segment).File));
    const QString filter = Q(QtFilterText(SubtitleFilterText(MakeSubtitleFilter(UiTranslate))));
    QStringList files = Dialogs.OpenFiles(UiTr("Select a subtitle file"), folder, filter);
    if (files.isEmpty() || segment >= p.Count()) return;
    if (firstOnly) files = files.mid(0, 1);
    // A file that is already a channel of this video is not added again.
    const TSegmentData& seg = p.Segment(segment);
    auto samePath = [](const QString& a, const std::string& b) {
        const QFileInfo fa(a), fb(Q(b));
        const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
        // Compares canonical paths when the first file exists, otherwise absolute paths. For
        // example, "./a.srt" and "/home/x/a.srt" match when run from /home/x.
        return !ca.isEmpty() ? ca == cb : fa.absoluteFilePath() == fb.absoluteFilePath();
    };
    std::vector<std::string> list;
    QStringList duplicates;
    for (const QString& f : files) {
        bool present = false;
        for (int i = 0; i < seg.Subtitles.Count() && !present; ++i) present = samePath(f, seg.Subtitles.Items(i).File);
        // Files picked twice in the same dialog are also caught.
        for (const std::string& chosen : list) present = present || samePath(f, chosen);
        if (present) duplicates << QFileInfo(f).fileName();
        else list.push_back(S(f));
    }
    if (!duplicates.isEmpty())
        Dialogs.Warn(UiFmt("The subtitle file %s is already a channel of this video.", {S(duplicates.join(", "))}));
    if (!list.empty()) p.AddSubtitleFiles(segment, list);
}

void TFrm_KavoriMain::removeSubtitleChannel() {
    // Works on the node that the last context menu was opened on, and clears it afterwards so a
    // later call does nothing.
    if (converting() || clickedNode_.Kind != TNodeKind::SubtitleEntry) return;
    Session().Project().RemoveSubtitle(clickedNode_.Segment, clickedNode_.Entry);
    clickedNode_ = {};
}

void TFrm_KavoriMain::editSubtitles() {
    if (converting() || clickedNode_.Kind != TNodeKind::SubtitleEntry) return;
    TProject& p = Session().Project();
    if (clickedNode_.Segment >= p.Count()) return;
    const TSegmentData& seg = p.Segment(clickedNode_.Segment);
    if (clickedNode_.Entry >= seg.Subtitles.Count()) return;
    // The subtitle file is opened with the desktop's program for it.
    Dialogs.OpenUrl(Q(seg.Subtitles.Items(clickedNode_.Entry).File));
}

void TFrm_KavoriMain::addChapter() {
    if (converting()) return;
    int segment = clickedSegment_;
    // A segment set by the context menu wins; otherwise the focused node's segment is used.
    if (segment < 0) segment = SegmentIndexOf(TVSegments->currentIndex()).row();
    TProject& p = Session().Project();
    if (segment < 0 || segment >= p.Count()) return;
    double position = ProposedChapterInside(p.Segment(segment), p.ProposedChapterPosition(segment));
    if (!Dialogs.AddChapter(position)) return;
    // A time typed past the end is refused with a warning.
    if (!chapterInside(segment, position)) return;
    p.AddChapter(segment, position);
}

bool TFrm_KavoriMain::chapterInside(int segment, double position) {
    TProject& p = Session().Project();
    if (segment < 0 || segment >= p.Count()) return false;
    const double duration = p.Segment(segment).Duration;
    // Unknown durations (zero or less) accept any position.
    if (duration <= 0 || position < duration) return true;
    Dialogs.Warn(UiFmt("The chapter at %s is past the end of the video (%s).",
                       {ChapterTimeText(position), ChapterTimeText(duration)}));
    return false;
}

void TFrm_KavoriMain::removeChapter() {
    if (converting() || clickedNode_.Kind != TNodeKind::ChapterEntry) return;
    Session().Project().RemoveChapter(clickedNode_.Segment, clickedNode_.Entry);
    clickedNode_ = {};
}

void TFrm_KavoriMain::toggleExpand() {
    // Each call flips between expanding and collapsing every video row.
    expandFlag_ = !expandFlag_;
    for (int row = 0; row < proxy_->rowCount(); ++row) {
        const QModelIndex segment = proxy_->index(row, 0);
        if (expandFlag_)
            TVSegments->expand(segment);
        else
            TVSegments->collapse(segment);
    }
}

void TFrm_KavoriMain::convertClicked() {
    // Before a conversion starts, audio is stopped and an open editor commits its value. While a
    // job runs, the action reads Cancel.
    if (state_ == TSessionState::Idle) {
        stopAudio();
        TVSegments->EndEditing();
    }
    Session().ConvertAction();
}

void TFrm_KavoriMain::burnDvd() {
    if (converting() || state_ == TSessionState::Burning) return;
    // The folder picker starts in the working folder; cancelling returns an empty string and
    // nothing is burned.
    const QString folder = Dialogs.ChooseDvdFolder(Q(Session().Settings().Gen_Workingfolder));
    if (folder.isEmpty()) return;
    Session().BurnFolderAction(S(folder));
}

bool TFrm_KavoriMain::AudioPlaying() const { return audio_ && audio_->Playing(); }

void TFrm_KavoriMain::stopAudio() {
    if (!audio_) return;
    audio_->Stop();
    // Releasing the player stops it for good; the caption goes back to "Play Audio".
    audio_.reset();  // waits for the worker
    SetTrText(ActPlayAudio, "Play Audio");
}

void TFrm_KavoriMain::playAudio() {
    // The same action stops playback while audio plays.
    if (AudioPlaying()) {
        stopAudio();
        return;
    }
    // Plays the audio entry of the last context menu; anything else is ignored.
    if (clickedNode_.Kind != TNodeKind::AudioEntry) return;
    TProject& p = Session().Project();
    if (clickedNode_.Segment >= p.Count()) return;
    audio_.reset();
    audio_ = std::make_unique<TAVAudioStreamPlayer>(
        p.Segment(clickedNode_.Segment).File, clickedNode_.Entry, [] { return std::make_unique<TMCI_Out>(); },
        [this](const void* sender, TSeverity s, const std::string& f, const TLogArgs& a) {
            Session().Log().AddEventFmt(sender, s, f, a);
        });
    QPointer<TFrm_KavoriMain> self(this);
    audio_->OnPlayEnd = [self] {
        // The end callback is posted to the application's thread. The QPointer makes the caption
        // update skip a window already destroyed.
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) SetTrText(self->ActPlayAudio, "Play Audio");
        }, Qt::QueuedConnection);
    };
    SetTrText(ActPlayAudio, "Stop Audio");
    audioPlayed_ = true;
    audio_->Play();
}

void TFrm_KavoriMain::showHelp() {
    // The help page shipped with the program: in the desktop's browser, else
    // in a help window; when neither can show it, the user is told why.
    const QString folder = setup_.DataFolder.isEmpty() ? setup_.ProgramFolder : setup_.DataFolder;
    const QString page = QDir(folder).filePath("help/index.html");
    const std::string shown = S(QDir::toNativeSeparators(page));
    if (!QFileInfo(page).isFile()) {
        Dialogs.Warn(UiFmt("The help page %s is missing.", {shown}));
        return;
    }
    if (Dialogs.OpenUrl(page)) return;
    // HelpWindow is tried only when it is set; it returns false for a page it cannot show.
    if (Dialogs.HelpWindow && Dialogs.HelpWindow(page)) return;
    Dialogs.Warn(UiFmt("The help page %s could not be shown: no program to open it was found.", {shown}));
}

void TFrm_KavoriMain::showOptions(int page) {
    // A page is remembered even when a conversion refuses it. -1 reopens the last page and is
    // allowed during a conversion.
    if (page >= 0) lastOptionsPage_ = page;
    if (converting() && page >= 0) return;
    Dialogs.Options(page < 0 ? lastOptionsPage_ : page);
}

// ---------------------------------------------------------------------------
// Context menus, double click, editing
// ---------------------------------------------------------------------------

QMenu* TFrm_KavoriMain::BuildContextMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    menu->setObjectName("PmSegments");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // During a conversion the menu offers only the priorities.
    if (converting()) {
        menu->addActions(PriorityActions());
        return menu;
    }
    const TNodeRef node = NodeOf(index);
    // Remembered for the actions the menu triggers: remove, edit, play and start editing.
    clickedNode_ = node;
    clickedIndex_ = index;
    clickedSegment_ = node.Segment;
    // An item that triggers an action, with the menu's own caption.
    auto item = [menu](const char* caption, QAction* action) {
        QAction* a = menu->addAction(action->icon(), UiTr(caption));
        a->setEnabled(action->isEnabled());
        a->setProperty(OpensDialogProperty, action->property(OpensDialogProperty));
        QObject::connect(a, &QAction::triggered, action, &QAction::trigger);
        return a;
    };
    auto optionsItem = [this, menu](const char* caption, int page) {
        QAction* a = menu->addAction(UiTr(caption));
        connect(a, &QAction::triggered, this, [this, page] { showOptions(page); });
    };
    switch (node.Kind) {
    case TNodeKind::None:
    case TNodeKind::Segment: {
        QAction* toggle = Dkp_Preview->toggleViewAction();
        QAction* preview = menu->addAction(UiTr("Video Preview"));
        preview->setCheckable(true);
        preview->setChecked(!Dkp_Preview->isHidden());
        preview->setEnabled(toggle->isEnabled());
        connect(preview, &QAction::triggered, toggle, &QAction::trigger);
        menu->addSeparator();
        item("Remove Video File", ActRemoveSegment);
        item("Move Video Up", ActUp);
        item("Move Video Down", ActDown);
        menu->addSeparator();
        QAction* addStt = menu->addAction(ActAddStt->icon(), UiTr("Add Subtitle channel"));
        addStt->setProperty(OpensDialogProperty, true);
        addStt->setEnabled(!converting() && (node.Segment >= 0 || TVSegments->currentIndex().isValid()));
        // On a segment: that segment, every chosen file; on empty space the
        // focused node's segment and the first file.
        const int target = node.Segment;
        connect(addStt, &QAction::triggered, this, [this, target] {
            // On a segment, every chosen file goes to that segment; on empty space only the first
            // file goes to the focused segment.
            if (target >= 0) addSubtitleChannelTo(target, false);
            else addSubtitleChannel();
        });
        break;
    }
    case TNodeKind::SubtitlesGroup:
    {
        QAction* addStt = menu->addAction(ActAddStt->icon(), UiTr("Add Subtitle Channel"));
        addStt->setProperty(OpensDialogProperty, true);
        const int target = node.Segment;
        connect(addStt, &QAction::triggered, this, [this, target] { addSubtitleChannelTo(target, false); });
    }
        menu->addSeparator();
        // Page 6 is Subtitles in the options page order.
        optionsItem("Subtitles Options...", 6);
        break;
    case TNodeKind::ChaptersGroup:
        item("Add Chapter", ActAddChapter);
        menu->addSeparator();
        // Page 2 is Chapters.
        optionsItem("Chapter Options...", 2);
        break;
    case TNodeKind::AudioEntry: {
        QAction* setLanguage = menu->addAction(UiTr("Set Language"));
        connect(setLanguage, &QAction::triggered, this, [this] { startEditing(clickedIndex_); });
        item(AudioPlaying() ? "Stop Audio" : "Play Audio", ActPlayAudio);
        menu->addSeparator();
        // Page 7 is Audio.
        optionsItem("Audio Options ...", 7);
        break;
    }
    case TNodeKind::SubtitleEntry: {
        item("Edit Subtitles", ActEditStt);
        QAction* style = menu->addAction(UiTr("Change settings for this subtitle"));
        connect(style, &QAction::triggered, this, [this] { startEditing(clickedIndex_); });
        menu->addSeparator();
        item("Remove Subtitle Channel", ActRemoveStt);
        break;
    }
    case TNodeKind::ChapterEntry:
        item("Remove Chapter", ActRemoveChapter);
        item("Add Chapter", ActAddChapter);
        menu->addSeparator();
        optionsItem("Chapters Options...", 2);
        break;
    case TNodeKind::AudioGroup:
    case TNodeKind::DetailsGroup:
    case TNodeKind::DetailEntry:
        // These nodes have no menu: nullptr is returned and showContextMenu shows nothing.
        delete menu;
        return nullptr;
    }
    // Mnemonics are assigned after all captions are set, so no two items share a letter.
    AssignMnemonics(menu->actions());
    return menu;
}

void TFrm_KavoriMain::showContextMenu(const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = BuildContextMenu(index)) menu->popup(globalPos);
}

void TFrm_KavoriMain::startEditing(const QModelIndex& index) {
    if (converting() || !index.isValid()) return;
    // The node becomes current before its editor opens.
    TVSegments->setCurrentIndex(index);
    TVSegments->EditNode(index);
}

void TFrm_KavoriMain::segmentDoubleClicked() {
    // A double click shows or hides the preview panel.
    Dkp_Preview->toggleViewAction()->trigger();
}

void TFrm_KavoriMain::previewVisibilityChanged(bool visible) {
    Session().SetPreviewEnabled(visible);
}

// ---------------------------------------------------------------------------
// Preview selection
// ---------------------------------------------------------------------------

int TFrm_KavoriMain::PreviewSegment() const {
    // The index is found by the segment's address, so -1 results once that segment is no longer in
    // the project.
    if (!previewSegment_) return -1;
    TProject& p = const_cast<TFrm_KavoriMain*>(this)->Session().Project();
    for (int i = 0; i < p.Count(); ++i)
        if (&p.Segment(i) == previewSegment_) return i;
    return -1;
}

void TFrm_KavoriMain::FollowSelection() {
    // The preview belongs to the job while converting or copying.
    if (state_ == TSessionState::Converting || state_ == TSessionState::Copying) return;
    QItemSelectionModel* sel = TVSegments->selectionModel();
    const QModelIndexList rows = sel ? sel->selectedRows() : QModelIndexList();
    TProject& p = Session().Project();
    if (!rows.isEmpty()) {
        // With several rows selected, the focused node's segment is previewed.
        const QModelIndex node = rows.size() > 1 ? TVSegments->currentIndex() : rows.front();
        const int row = SegmentIndexOf(node).row();
        if (row < 0 || row >= p.Count()) return;
        const TSegmentData* seg = &p.Segment(row);
        // The same segment with the same file is not opened again on each tick.
        if (seg == previewSegment_ && seg->File == previewFile_) return;
        previewSegment_ = seg;
        previewFile_ = seg->File;
        InfoPanel->SetSegment(seg);
        PreviewPanel->OpenPreviewFile(seg->File);
        return;
    }
    // With no selection, a preview that is open is closed and the start-up picture is shown.
    if (previewSegment_) {
        PreviewPanel->ClosePreviewInput();
        previewSegment_ = nullptr;
        previewFile_.clear();
        InfoPanel->SetSegment(nullptr);
        PreviewPanel->ShowStartupPicture();
    }
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void TFrm_KavoriMain::log(TSeverity severity, const std::string& format, const TLogArgs& args) {
    Session().Log().AddEventFmt(this, severity, format, args);
}

void TFrm_KavoriMain::showStatus(const QString& text) {
    // "&&" in a caption text stands for one "&".
    QString shown = text;
    // For example, "Tom && Jerry" is shown as "Tom & Jerry".
    shown.replace("&&", "&");
    StatusText->setText(shown);
}

} // namespace kavori::ui
