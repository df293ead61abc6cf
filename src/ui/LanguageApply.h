#pragma once
// Language packs applied to the Qt windows. Every named object of a window is
// a component, known by its dotted name: the window's object name, a dot and
// the object's name ("Frm_KavoriMain.ActConvert"). Objects in between (layouts,
// containers, Qt's own "qt_" objects) add nothing to the name, except objects
// marked as naming scopes (property NameScopeProperty = true: a frame created
// wherever it is needed), which are named like windows, by their own name,
// wherever they sit ("Frame_SetSttFont.bt_bold").
//
// What a pack may translate on a component:
//   caption  action/button/label text, menu and group-box title, tab text of a
//            tab page, window title of windows, docks and toolbars
//   hint     tool tip
//   items    combo-box and list-widget entries, tree-widget column captions,
//            the lines of a text storage
// Edit boxes and spin boxes are never touched: they hold the user's values.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/LangList.h"
#include "support/LanguageRecord.h"
#include "support/LogEvent.h"
#include "support/TextStorage.h"

namespace kavori {

inline constexpr const char* NameScopeProperty = "kavoriNameScope";

// A window's text storage as a named component of it, so that a pack reaches
// its lines. It owns its table, or shares one that lives elsewhere (a
// window-less session's messages). Texts are single lines: a pack carries the
// lines separated by line breaks, so a message of several lines is built from
// several texts.
class TTextStorageObject : public QObject {
    Q_OBJECT
public:
    TTextStorageObject(QObject* parent, const QString& name, const QStringList& designTexts = {});
    TTextStorageObject(QObject* parent, const QString& name, TTextStorage* shared);

    TTextStorage& Storage() { return *storage_; }
    const TTextStorage& Storage() const { return *storage_; }
    int Add(const QString& designText);
    QString Translate(const QString& text) const;

private:
    std::unique_ptr<TTextStorage> own_;
    TTextStorage* storage_;
};

// The texts a pack may change on one object.
struct TComponentTexts {
    bool HasCaption = false;
    QString Caption;
    bool HasHint = false;
    QString Hint;
    bool HasItems = false;
    QStringList Items;
    int PropertyCount() const { return int(HasCaption) + int(HasHint) + int(HasItems); }
};
TComponentTexts ReadComponentTexts(QObject* object);

struct TComponentRef {
    QString Name;
    QPointer<QObject> Object;
};

// What the template records about the system it was written on.
struct TTemplateInfo {
    uint32_t ProgramVersion = 0;
    std::string InputMethod;
    std::string FontName;
    uint8_t CharSet = 1;
};
// The running program's version, the input method of the environment and
// the main window's (else the application's) font.
TTemplateInfo DefaultTemplateInfo();

class TLanguageApply : public TPackTarget {
public:
    // Binds itself as the list's pack applier (when a list is given) and
    // takes the list's excluded components.
    explicit TLanguageApply(TLangList* list = nullptr);
    ~TLanguageApply() override;
    TLanguageApply(const TLanguageApply&) = delete;
    TLanguageApply& operator=(const TLanguageApply&) = delete;

    // Roots of the walk; empty: every named top-level window of the
    // application.
    QList<QObject*> Roots;
    // Excluded names (bare or dotted, any case); the list's when one is bound.
    const TLangList* List = nullptr;
    std::vector<std::string> ExtraExcluded;
    TLogMessageEvent OnLogMessage;

    bool IsExcluded(const QString& bareName, const QString& dottedName) const;
    // Every listed component, windows first, in creation order.
    std::vector<TComponentRef> CollectComponents() const;

    // Applies a pack to the windows (see TLanguageRecord::ApplyPack).
    bool ApplyPack(const std::string& file);
    // Applies the last pack applied to one window or frame created since
    // (the segment tree's subtitle style editor). False when none was applied.
    bool ApplyLastPackTo(QObject* root);
    const std::string& LastPackFile() const { return lastPack_; }
    // Writes the template: revision 4, language 0, empty names, then every
    // component with a caption, a hint or items, none marked translated.
    // Throws KavoriError when the file cannot be written.
    void WriteTemplate(const std::string& file, const TTemplateInfo& info);

    // TPackTarget
    void BeginPack(const TPackHeader& header) override;
    bool IsListed(const std::string& name) override;
    void ApplyEntry(const TPackEntry& entry, const TPackHeader& header) override;

private:
    void log(TSeverity severity, const std::string& format, const TLogArgs& args) const;
    QList<QObject*> roots() const;

    TLangList* boundList_ = nullptr;
    std::string lastPack_;
    std::unordered_map<std::string, std::vector<QPointer<QObject>>> listed_;
};

// True when an argument, lower-cased and with its first "/" turned into "-",
// begins with "-co" (the switch that writes the template and the update
// control file).
bool HasTemplateSwitch(const QStringList& arguments);
// The start-up step of that switch: a beep, ScanLanguages and the template
// "KVR_ORIGINAL.SPK" in the language folder (the folder is created when
// missing). Failures are logged; start-up goes on. Returns the file written,
// empty on failure.
std::string WriteLanguageTemplate(TLangList& list, TLanguageApply& apply);

// The main window's list: key "Software\\Qel\\Kavori", the excluded
// components, the choice kept in `store`.
void SetUpProgramLanguageList(TLangList& list, TLanguageValueStore* store);
// The first activation's language steps: when an argument is the "-co"
// switch, the template is written first; then the packs are listed and, with
// Autoload, the stored choice (else the user's language) is applied.
void StartLanguages(TLangList& list, TLanguageApply& apply, const QStringList& arguments);

// The user's language choice: read from the user layout store (layout.ini),
// else from the machine settings store (settings.ini); written to the user
// layout store, so the choice made in the options dialog is the one read at
// the next start.
class TIniLanguageStore : public TLanguageValueStore {
public:
    // configDir empty: TKavoriSettings::ConfigDir().
    explicit TIniLanguageStore(const std::string& configDir = {});
    bool ReadInteger(const std::string& keyPath, const std::string& name, int32_t& value) override;
    void WriteInteger(const std::string& keyPath, const std::string& name, int32_t value) override;
    std::string LayoutPath() const { return dir_ + "/layout.ini"; }
    std::string SettingsPath() const { return dir_ + "/settings.ini"; }

private:
    std::string dir_;
};

} // namespace kavori
