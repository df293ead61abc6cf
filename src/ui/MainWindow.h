#pragma once
// `TFrm_KavoriMain`, the program's main window: the menu bar and its five
// menus, the "Video segments" area (the segment tree `TVSegments`, the button
// bar, the Convert button, the progress bar and status label of a running
// job), the three dockable panels (`Dkp_Preview`, `Dkp_Info`, `Dkp_Log`) and
// the status bar. It sits on the application session (app/KavoriSession.h):
// it answers the session's questions with dialogs, shows its progress and
// hands the user's actions to it. Runs on the user-interface thread, except
// the two preview calls of the converter.
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/CmdLine.h"
#include "app/KavoriSession.h"
#include "app/ProjectFile.h"
#include "app/SessionFrontEnd.h"
#include "support/LogEvent.h"
#include "ui/SegmentNodes.h"

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kavori {
class TAVAudioStreamPlayer;
class TFrm_About;
class TFrm_AddChapter;
class TFrm_Options;
class TFrm_SearchUpdate;
class TIniLanguageStore;
class TLangList;
class TLanguageApply;
class TLogListModel;
class TNetUpdater;
class TTextStorageObject;
class TProjectItemModel;
class TSessionObject;
struct TSegmentData;
} // namespace kavori

namespace kavori::ui {

class TDockLayout;
class TFrm_CheckMedia;
class TInfoPanel;
class TLayoutStore;
class TLogView;
class TPreviewPanel;
class TSegmentTreeProxy;
class TSegmentTreeView;
class TSegmentsArea;

// How the window is made: the program arguments, the folders, the session's
// choices and where the layout is kept.
struct TMainWindowSetup {
    QStringList Arguments;        // without the program path
    QString ProgramFolder;        // folder of the executable
    QString DataFolder;           // the program's data (lang, menubg.jpg, help)
    QString LayoutPath;           // layout.ini; empty: the config folder's
    TSessionSetup Session;
};

// The dialogs the window opens. Each has a default that shows the real
// dialog; tests replace them.
struct TMainDialogs {
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    std::function<void(const QString& text)> Inform;
    std::function<void(const QString& text)> Warn;
    std::function<void(const QString& text)> Critical;
    // Several files; empty when cancelled.
    std::function<QStringList(const QString& title, const QString& folder, const QString& filter)> OpenFiles;
    // The "Burn DVD" folder chooser; empty when cancelled.
    std::function<QString(const QString& startFolder)> ChooseDvdFolder;
    std::function<bool(TBurnDialogModel& model)> BurnDialog;
    // Add Chapter: proposes `position` (days); false when cancelled.
    std::function<bool(double& position)> AddChapter;
    // The options dialog on a page (-1: the page shown last).
    std::function<void(int page)> Options;
    std::function<void()> About;
    // Opens a file or address with its default application; false when no
    // application took it.
    std::function<bool(const QString& url)> OpenUrl;
    // Shows a local HTML page in a help window of the program's own; false
    // when it cannot be shown.
    std::function<bool(const QString& page)> HelpWindow;
    // The project file to load; empty when cancelled.
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> OpenProject;
    // The project file to save to (`start`: a proposed path); empty when
    // cancelled. The window asks itself before an existing file is replaced.
    std::function<QString(const QString& title, const QString& start, const QString& filter)> SaveProjectAs;
};

// Where Add Chapter proposes a new chapter: the usual proposal when it lies
// inside the clip, else a time between the last chapter and the end.
double ProposedChapterInside(const TSegmentData& segment, double proposed);

class TFrm_KavoriMain : public QMainWindow, private TSessionFrontEnd {
    Q_OBJECT
public:
    explicit TFrm_KavoriMain(const TMainWindowSetup& setup, QWidget* parent = nullptr);
    ~TFrm_KavoriMain() override;

    TMainDialogs Dialogs;

    TKavoriSession& Session();
    TSessionObject& SessionObject() { return *session_; }
    TProjectItemModel& ProjectModel() { return *model_; }
    TSegmentTreeProxy& TreeModel() { return *proxy_; }
    const TSessionProgress& Progress() const { return progress_; }

    // Applies the window state of a running step (Convert reads "Cancel",
    // progress shown, editing refused while converting, ...). The session's
    // state changes call it.
    void ApplyWindowState(TSessionState state);
    TSessionState WindowState() const { return state_; }

    // The one-time start-up sequence; runs by itself at the first activation.
    void FirstActivation();
    bool FirstActivationDone() const { return activated_; }

    // The context menu for a node of the segment tree (invalid: empty space);
    // sets the clicked node and segment. Null when the node has no menu.
    QMenu* BuildContextMenu(const QModelIndex& index);
    TNodeRef ClickedNode() const { return clickedNode_; }
    int ClickedSegment() const { return clickedSegment_; }

    // The segment the preview and the information panel show, -1 for none.
    int PreviewSegment() const;
    // The selection timer's work (every second while no conversion or copy runs).
    void FollowSelection();

    // Whether the audio preview plays.
    bool AudioPlaying() const;

    // --- actions, named as designed ---
    QAction *ActAddSegment, *ActRemoveSegment, *ActUp, *ActDown, *ActAddStt, *ActRemoveStt, *ActEditStt,
        *ActAddChapter, *ActRemoveChapter, *ActToggleExpand;
    QAction *ActSetGeneral, *ActSetLanguage, *ActSetChapters, *ActSetAuthoring, *ActSetTvFormat, *ActSetBurning,
        *ActSetSubtitles, *ActSetAudio, *ActSetEncoding, *ActSettings;
    QAction *ActConvert, *ActPause, *ActBurnDvd, *ActPlayAudio, *ActAbout, *ActOnlinehelp, *ActLoadProject,
        *ActSaveProject, *ActSaveProjectAs, *ActExit;
    QAction *ActIdle, *ActLowest, *ActLower, *ActNormal, *ActHigher, *ActHighest, *ActTimeCritical;
    QMenu* PriorityMenu = nullptr;

    // --- controls ---
    TSegmentTreeView* TVSegments = nullptr;
    QToolButton* BtConvert = nullptr;
    QProgressBar* PbConvert = nullptr;
    QLabel* LbConvert = nullptr;   // the status label under the tree
    QLabel* StatusText = nullptr;  // the status bar's text field
    QPushButton* BtOpenResult = nullptr;  // opens the last result's folder
    QDockWidget *Dkp_Preview = nullptr, *Dkp_Info = nullptr, *Dkp_Log = nullptr;
    TPreviewPanel* PreviewPanel = nullptr;
    TInfoPanel* InfoPanel = nullptr;
    TLogView* LogView = nullptr;
    // The dialogs, made with the window in this order and living as long as it.
    TFrm_CheckMedia* Frm_CheckMedia = nullptr;
    TFrm_Options* Frm_Options = nullptr;
    TFrm_AddChapter* Frm_AddChapter = nullptr;
    TFrm_SearchUpdate* Frm_SearchUpdate = nullptr;
    TFrm_About* Frm_About = nullptr;

    // Language packs and the update check.
    TLangList& LanguageList() { return *langList_; }
    TLanguageApply& LanguageApply() { return *langApply_; }
    TNetUpdater& Updater() { return *updater_; }
    // The window's run-time texts ("TsMain"), translated by the packs.
    TTextStorageObject* Texts() const { return texts_; }

    TLayoutStore& LayoutStore() { return *layoutStore_; }
    TDockLayout& DockLayout() { return *dockLayout_; }

    // --- the project file ---
    // Loads a project file in place of the project (no question asked);
    // false when nothing was loaded.
    bool LoadProject(const QString& path);
    // Saves to `path` (no question asked); false when the file was not written.
    bool SaveProjectTo(const QString& path);
    // The project file the window shows ("" for none), and whether the
    // project differs from it.
    QString ProjectFilePath() const;
    bool ProjectModified() const;
    // Asks before unsaved changes are dropped; true when they may go.
    bool ConfirmDiscard();

    // The actions of the settings pages 0..8 in order.
    QList<QAction*> SettingsPageActions() const;
    QList<QAction*> PriorityActions() const;

    // Sets the keyed texts again (retranslate) and gives every menu item its
    // mnemonic and its "..." when it opens a dialog.
    void RefreshMenuTexts(bool retranslate);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // TSessionFrontEnd
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void Inform(const std::string& text) override;
    void Warn(const std::string& text) override;
    bool RunBurnDialog(TBurnDialogModel& dialog) override;
    void RequestAddFiles() override;
    void StateChanged(TSessionState state) override;
    void ProgressChanged(const TSessionProgress& progress) override;
    void SegmentStarted(int index) override;
    void FilesAdded(int added, bool allAccepted) override;
    void ConversionEnded(bool success, const std::string& outputFolder) override;
    void Finished(const TSessionResult& result) override;
    void SummaryChanged(const TProjectSummary& summary) override;
    void SetBackgroundPicture(const QImage& picture) override;
    std::string Translate(const std::string& text) override;
    void PreviewInit(int width, int height, int rate, int aspectNum, int aspectDen) override;
    void PreviewFrame(const uint8_t* bgra, int64_t counter) override;

    void createActions();
    void createMenus();
    void createSegmentsArea();
    void createDocks();
    void createDialogs();
    void createLanguages();
    void setTabOrderChain();
    // A file beside the layout naming the folder a conversion writes, while
    // it runs; left behind when the window closes during the conversion.
    QString unfinishedMarkerPath() const;
    void noteUnfinishedConversion();
    void languageSwitched();
    void installDefaultDialogs();
    void bindActions();

    void updateActions();
    void updateCaption();
    void loadProjectAction();
    void saveProjectAction();
    void saveProjectAsAction();
    QString projectDialogFolder() const;
    void rememberProjectFolder(const QString& path);
    bool converting() const { return state_ == TSessionState::Converting; }

    // Action effects.
    void addSegmentAction();
    void removeSegments();
    void moveSegments(int direction);
    void addSubtitleChannel();
    void addSubtitleChannelTo(int segment, bool firstOnly);
    // False, after telling the user, when the position is not before the
    // segment's end.
    bool chapterInside(int segment, double position);
    void removeSubtitleChannel();
    void editSubtitles();
    void addChapter();
    void removeChapter();
    void toggleExpand();
    void convertClicked();
    void burnDvd();
    void playAudio();
    void stopAudio();
    void showOptions(int page);
    void showHelp();
    void showContextMenu(const QModelIndex& index, const QPoint& globalPos);
    void segmentDoubleClicked();
    void previewVisibilityChanged(bool visible);
    void startEditing(const QModelIndex& index);

    void log(TSeverity severity, const std::string& format, const TLogArgs& args = {});
    void showStatus(const QString& text);

    TMainWindowSetup setup_;
    TCmdLine cmdLine_;
    std::unique_ptr<TLayoutStore> layoutStore_;
    std::unique_ptr<TDockLayout> dockLayout_;
    std::unique_ptr<TSessionObject> session_;
    TProjectItemModel* model_ = nullptr;
    TSegmentTreeProxy* proxy_ = nullptr;
    TLogListModel* logModel_ = nullptr;
    TSegmentsArea* segmentsArea_ = nullptr;
    QActionGroup* priorityGroup_ = nullptr;

    TProjectFileState projectFile_;
    TSessionState state_ = TSessionState::Idle;
    TSessionProgress progress_;
    bool activated_ = false;
    bool geometryRestored_ = false;
    bool pausedShown_ = false;
    QString resultFolder_;  // the status bar says "Paused"
    bool closing_ = false;
    bool autoConvert_ = false;
    bool expandFlag_ = false;
    TNodeRef clickedNode_;
    int clickedSegment_ = -1;
    QPersistentModelIndex clickedIndex_;
    int lastOptionsPage_ = 0;

    // Preview state.
    const TSegmentData* previewSegment_ = nullptr;
    std::string previewFile_;
    QTimer selectionTimer_;
    std::atomic<int64_t> previewPictures_{0};
    std::atomic<bool> previewFlip_{false};

    std::unique_ptr<TAVAudioStreamPlayer> audio_;
    bool audioPlayed_ = false;  // the Play audio caption now follows the player

    std::unique_ptr<TIniLanguageStore> langStore_;
    std::unique_ptr<TLangList> langList_;
    std::unique_ptr<TLanguageApply> langApply_;
    TTextStorageObject* texts_ = nullptr;
    TNetUpdater* updater_ = nullptr;
};

} // namespace kavori::ui
