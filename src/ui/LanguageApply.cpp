/*
 * Carries language packs into the live Qt objects and writes language templates from them.
 * CollectComponents walks the top-level windows and their children and names each object
 * "window.name", starting a fresh name at every window or naming scope; BeginPack turns that list
 * into listed_, a map from case-folded name to the objects bearing it, and ApplyEntry writes one
 * pack entry's caption, hint and items into those objects. ReadComponentTexts and the setCaption,
 * setHint and setItems helpers choose the same Qt property for each kind of object, so a template
 * written by WriteTemplate holds exactly the texts a pack can replace. TIniLanguageStore keeps the
 * language list's integers in INI files.
 */
#include "ui/LanguageApply.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/KavoriSettings.h"
#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/Version.h"

namespace kavori {

namespace {

std::string toStdString(const QString& s) { return s.toStdString(); }
QString toQString(const std::string& s) { return QString::fromStdString(s); }

QStringList toQList(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& l : lines) out << toQString(l);
    return out;
}

std::vector<std::string> toStdList(const QStringList& lines) {
    std::vector<std::string> out;
    for (const QString& l : lines) out.push_back(toStdString(l));
    return out;
}

// The tab widget showing a page, with the page's index.
QTabWidget* tabOfPage(QWidget* page, int* index) {
    // A tab page sits inside the QStackedWidget that the QTabWidget owns, so the tab widget is the
    // page's grandparent.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs) return nullptr;
    int i = tabs->indexOf(page);
    if (i < 0) return nullptr;
    *index = i;
    return tabs;
}

// Windows start a fresh name: dialogs and main windows, not pop-up menus;
// so do naming scopes.
bool isWindowObject(QObject* o) {
    // An object marked with NameScopeProperty counts as a window only when it has a name to start
    // the scope with.
    if (o->property(NameScopeProperty).toBool() && !o->objectName().isEmpty()) return true;
    auto* w = qobject_cast<QWidget*>(o);
    // Menus and popups are top-level widgets too, but they stay inside the scope of the window
    // that owns them.
    if (!w || !w->isWindow() || qobject_cast<QMenu*>(w)) return false;
    Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip;
}

// QAction gives its text as tool tip when none was set.
QString actionHint(QAction* a) {
    QString tip = a->toolTip();
    QString stripped = a->text();
    stripped.remove(QLatin1Char('&'));
    if (stripped.endsWith(QLatin1String("..."))) stripped.chop(3);
    QString plain = a->text();
    plain.remove(QLatin1Char('&'));
    // For "&Open..." both "Open" and "Open..." count as the default tool tip and give an empty
    // hint; only a tool tip set on purpose is kept.
    return (tip == stripped || tip == plain) ? QString() : tip;
}

void setItems(QObject* o, const QStringList& lines) {
    // A text storage takes the whole list; the widgets below only change as many items as both the
    // list and the widget have, and extra lines are dropped.
    if (auto* storage = qobject_cast<TTextStorageObject*>(o)) {
        storage->Storage().ReplaceLines(toStdList(lines));
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        for (int i = 0; i < lines.size() && i < combo->count(); ++i) combo->setItemText(i, lines[i]);
    } else if (auto* list = qobject_cast<QListWidget*>(o)) {
        for (int i = 0; i < lines.size() && i < list->count(); ++i) list->item(i)->setText(lines[i]);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
        for (int i = 0; i < lines.size() && i < tree->columnCount(); ++i) tree->headerItem()->setText(i, lines[i]);
    }
}

void setCaption(QObject* o, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        a->setText(text);
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return;
    int tab = -1;
    // The order of these checks matches ReadComponentTexts, so a text is written back into the
    // property it was read from.
    if (auto* menu = qobject_cast<QMenu*>(w)) menu->setTitle(text);
    else if (QTabWidget* tabs = tabOfPage(w, &tab)) tabs->setTabText(tab, text);
    else if (w->isWindow() || qobject_cast<QDockWidget*>(w) || qobject_cast<QToolBar*>(w)) w->setWindowTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

void setHint(QObject* o, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        a->setToolTip(text);
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return;
    int tab = -1;
    // A tab page's hint goes to its tab, since the page itself is rarely hovered.
    if (QTabWidget* tabs = tabOfPage(w, &tab)) tabs->setTabToolTip(tab, text);
    else w->setToolTip(text);
}

int itemIndex(QObject* o) {
    if (auto* combo = qobject_cast<QComboBox*>(o)) return combo->currentIndex();
    if (auto* list = qobject_cast<QListWidget*>(o)) return list->currentRow();
    // -2 means "no item list"; -1 cannot serve, since it is a valid index for a combo or list with
    // nothing chosen.
    return -2;
}

void restoreItemIndex(QObject* o, int index) {
    if (index == -2) return;
    if (auto* combo = qobject_cast<QComboBox*>(o)) {
        if (combo->currentIndex() != index) combo->setCurrentIndex(index);
    } else if (auto* list = qobject_cast<QListWidget*>(o)) {
        if (list->currentRow() != index) list->setCurrentRow(index);
    }
}

std::string inputMethodName() {
    // The first variable set to a non-empty value wins; with none set, the result is empty.
    for (const char* var : {"QT_IM_MODULE", "GTK_IM_MODULE", "XMODIFIERS"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return {};
}

QString mainFontFamily() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Frm_KavoriMain")) return w->font().family();
    return QApplication::font().family();
}

} // namespace

// ---------------------------------------------------------------- TTextStorageObject

TTextStorageObject::TTextStorageObject(QObject* parent, const QString& name, const QStringList& designTexts)
    : QObject(parent), own_(std::make_unique<TTextStorage>()), storage_(own_.get()) {
    setObjectName(name);
    // This form owns its storage and fills it with the design texts; the form below only points at
    // storage owned elsewhere.
    for (const QString& t : designTexts) own_->Add(toStdString(t));
}

TTextStorageObject::TTextStorageObject(QObject* parent, const QString& name, TTextStorage* shared)
    : QObject(parent), storage_(shared) {
    setObjectName(name);
}

int TTextStorageObject::Add(const QString& designText) { return storage_->Add(toStdString(designText)); }

QString TTextStorageObject::Translate(const QString& text) const {
    return toQString(storage_->Translate(toStdString(text)));
}

// ---------------------------------------------------------------- component texts

TComponentTexts ReadComponentTexts(QObject* o) {
    TComponentTexts t;
    // A text storage holds only items: no caption and no hint.
    if (auto* storage = qobject_cast<TTextStorageObject*>(o)) {
        t.HasItems = true;
        t.Items = toQList(storage->Storage().Items());
        return t;
    }
    if (auto* a = qobject_cast<QAction*>(o)) {
        if (a->isSeparator()) return t;
        t.HasCaption = true;
        t.Caption = a->text();
        t.HasHint = true;
        t.Hint = actionHint(a);
        return t;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return t;
    // Every other widget has a hint; only the kinds below also have a caption, and combos, lists
    // and trees have items instead.
    t.HasHint = true;
    int tab = -1;
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        t.HasCaption = true;
        t.Caption = menu->title();
        t.Hint = menu->toolTip();
    } else if (QTabWidget* tabs = tabOfPage(w, &tab)) {
        t.HasCaption = true;
        t.Caption = tabs->tabText(tab);
        t.Hint = tabs->tabToolTip(tab);
    } else if (w->isWindow() || qobject_cast<QDockWidget*>(w) || qobject_cast<QToolBar*>(w)) {
        t.HasCaption = true;
        t.Caption = w->windowTitle();
        t.Hint = w->toolTip();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        t.HasCaption = true;
        t.Caption = b->text();
        t.Hint = b->toolTip();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        t.HasCaption = true;
        t.Caption = l->text();
        t.Hint = l->toolTip();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        t.HasCaption = true;
        t.Caption = g->title();
        t.Hint = g->toolTip();
    } else {
        t.Hint = w->toolTip();
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            t.HasItems = true;
            for (int i = 0; i < combo->count(); ++i) t.Items << combo->itemText(i);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            t.HasItems = true;
            for (int i = 0; i < list->count(); ++i) t.Items << list->item(i)->text();
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            // The column captions.
            t.HasItems = true;
            for (int i = 0; i < tree->columnCount(); ++i) t.Items << tree->headerItem()->text(i);
        }
    }
    return t;
}

TTemplateInfo DefaultTemplateInfo() {
    TTemplateInfo info;
    info.ProgramVersion = ProgramVersionInt();
    info.InputMethod = inputMethodName();
    info.FontName = toStdString(mainFontFamily());
    info.CharSet = 1;
    return info;
}

// ---------------------------------------------------------------- TLanguageApply

TLanguageApply::TLanguageApply(TLangList* list) : List(list), boundList_(list) {
    // The list calls back into this object to apply a pack; the destructor clears the callback so
    // the list never calls a destroyed object.
    if (list) list->PackApplier = [this](const std::string& file) { return ApplyPack(file); };
}

TLanguageApply::~TLanguageApply() {
    if (boundList_) boundList_->PackApplier = nullptr;
}

void TLanguageApply::log(TSeverity severity, const std::string& format, const TLogArgs& args) const {
    // The object's own log handler wins; without it, messages go to the list's handler.
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
    else if (List && List->OnLogMessage) List->OnLogMessage(this, severity, format, args);
}

bool TLanguageApply::IsExcluded(const QString& bareName, const QString& dottedName) const {
    std::string bare = toStdString(bareName), dotted = toStdString(dottedName);
    if (List && (List->IsExcluded(bare) || List->IsExcluded(dotted))) return true;
    // Extra exclusions are compared case-insensitively against both the bare and the dotted name.
    for (const std::string& e : ExtraExcluded) {
        std::string f = FoldCase(e);
        if (f == FoldCase(bare) || f == FoldCase(dotted)) return true;
    }
    return false;
}

QList<QObject*> TLanguageApply::roots() const {
    // Explicit Roots replace the scan; ApplyLastPackTo uses this to reach a single window.
    if (!Roots.isEmpty()) return Roots;
    QList<QObject*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parent() && isWindowObject(w) && !w->objectName().isEmpty()) out << w;
    // Sorting by name gives a fixed walk order, so repeated template writes list components the
    // same way.
    std::stable_sort(out.begin(), out.end(),
                     [](QObject* a, QObject* b) { return a->objectName() < b->objectName(); });
    return out;
}

std::vector<TComponentRef> TLanguageApply::CollectComponents() const {
    std::vector<TComponentRef> out;
    std::vector<QObject*> visited;
    std::function<void(QObject*, const QString&)> walk;
    auto visitWindow = [&](QObject* window) {
        // A window may be reached both as a root and as a child; the visited list walks it once.
        if (std::find(visited.begin(), visited.end(), window) != visited.end()) return;
        visited.push_back(window);
        QString name = window->objectName();
        if (name.isEmpty()) return;
        // An excluded window is still walked, so its children can be listed.
        if (!IsExcluded(name, name)) out.push_back({name, window});
        walk(window, name);
    };
    walk = [&](QObject* parent, const QString& scope) {
        for (QObject* child : parent->children()) {
            if (isWindowObject(child)) {
                visitWindow(child);
                continue;
            }
            QString name = child->objectName();
            // The scope passed down stays the window's name, so every descendant, however deep, is
            // named "window.name".
            QString childScope = scope;
            // Objects named "qt_..." are Qt's own internals and are not listed, but their children
            // are still walked.
            if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
                QString dotted = scope + QLatin1Char('.') + name;
                if (!IsExcluded(name, dotted)) out.push_back({dotted, child});
            }
            walk(child, childScope);
        }
    };
    for (QObject* root : roots()) visitWindow(root);
    return out;
}

bool TLanguageApply::ApplyPack(const std::string& file) {
    TLanguageRecord record;
    bool ok = false;
    try {
        ok = record.ApplyPack(file, *this);
    } catch (...) {
        // The name map is emptied on both paths, so no QPointers outlive the pack; the exception
        // is passed on unchanged.
        listed_.clear();
        throw;
    }
    listed_.clear();
    if (ok) lastPack_ = file;
    return ok;
}

bool TLanguageApply::ApplyLastPackTo(QObject* root) {
    if (lastPack_.empty() || !root) return false;
    // Roots is narrowed to the one root only for this call and restored afterwards, even when
    // applying fails with a std::exception.
    QList<QObject*> saved = Roots;
    Roots = {root};
    bool ok = false;
    try {
        TLanguageRecord record;
        ok = record.ApplyPack(lastPack_, *this);
    } catch (const std::exception& e) {
        // Failures are logged rather than thrown, and false is returned.
        log(EVT_ERROR, "Cannot apply the language file %s: %s", Args(lastPack_, e.what()));
    }
    listed_.clear();
    Roots = saved;
    return ok;
}

void TLanguageApply::BeginPack(const TPackHeader& header) {
    listed_.clear();
    for (const TComponentRef& c : CollectComponents()) {
        // Revision 0 reaches the windows and the components they own directly.
        if (header.Revision == 0 && c.Name.count(QLatin1Char('.')) > 1) continue;
        // Names are folded, so one key can collect several objects that differ only in case.
        listed_[FoldCase(toStdString(c.Name))].push_back(c.Object);
    }
    if (header.Revision == 0) return;
    const QString packFont = toQString(header.FontName);
    const QString mainFont = mainFontFamily();
    for (auto& [name, objects] : listed_) {
        for (const QPointer<QObject>& o : objects) {
            auto* w = qobject_cast<QWidget*>(o.data());
            if (!w) continue;
            QFont f = w->font();
            bool changed = false;
            // Only widgets still using the main window's font family take the pack's font; fonts
            // chosen on purpose are left alone.
            if (!packFont.isEmpty() && f.family() == mainFont && packFont != mainFont) {
                f.setFamily(packFont);
                changed = true;
            }
            // A pixel-sized font reports pointSize() -1, so it is skipped; only point sizes below
            // the minimum are raised.
            if (header.Revision >= 4 && header.MinFontSize > 0 && f.pointSize() > 0 &&
                f.pointSize() < header.MinFontSize) {
                f.setPointSize(header.MinFontSize);
                changed = true;
            }
            if (changed) w->setFont(f);
        }
    }
}

bool TLanguageApply::IsListed(const std::string& name) { return listed_.count(FoldCase(name)) != 0; }

void TLanguageApply::ApplyEntry(const TPackEntry& entry, const TPackHeader& header) {
    auto it = listed_.find(FoldCase(entry.Name));
    if (it == listed_.end()) return;
    for (const QPointer<QObject>& p : it->second) {
        QObject* o = p.data();
        if (!o) continue;
        // The current item is saved before the item texts are replaced and restored afterwards, so
        // translating leaves the selection where it was.
        int remembered = itemIndex(o);
        if (header.Revision >= 3 && entry.Alignment != 0) {
            if (auto* label = qobject_cast<QLabel*>(o)) {
                // Alignment 1 sets right and top and 2 sets left and vertically centred; other
                // values, or any value before revision 3, leave the label as it is.
                if (entry.Alignment == 1) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
                else if (entry.Alignment == 2) label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
        // Each part is only written when the entry marks it as translated, so untranslated parts
        // keep their current text.
        if (entry.Caption.Translated()) setCaption(o, toQString(entry.Caption.Text));
        if (entry.Hint.Translated()) setHint(o, toQString(entry.Hint.Text));
        if (entry.Items.Translated()) setItems(o, toQList(SplitPackLines(entry.Items.Text)));
        restoreItemIndex(o, remembered);
    }
}

void TLanguageApply::WriteTemplate(const std::string& file, const TTemplateInfo& info) {
    TPackHeader header;
    header.LanguageId = 0;
    header.ProgramVersion = info.ProgramVersion;
    header.InputMethod = info.InputMethod;
    header.FontName = info.FontName;
    header.CharSet = info.CharSet;
    header.MinFontSize = 0;
    std::vector<TPackEntry> entries;
    int number = 0;
    for (const TComponentRef& c : CollectComponents()) {
        // The number counts every collected component, skipped ones included, so the logged number
        // matches the walk order.
        ++number;
        try {
            // The object may have been destroyed since it was collected.
            if (!c.Object) continue;
            TComponentTexts t = ReadComponentTexts(c.Object);
            bool caption = t.HasCaption && !t.Caption.trimmed().isEmpty();
            bool hint = t.HasHint && !t.Hint.trimmed().isEmpty();
            bool items = t.HasItems && !t.Items.isEmpty();
            // A component with only blank texts gets no entry.
            if (!caption && !hint && !items) continue;
            TPackEntry e;
            e.Name = toStdString(c.Name);
            // The name tag grows with the number of properties the component has texts for.
            e.NameTag = packtag::NameBase + uint32_t(t.PropertyCount());
            e.Alignment = 0;
            if (caption) e.Caption = {packtag::TemplateCaption, toStdString(t.Caption)};
            if (hint) e.Hint = {packtag::TemplateHint, toStdString(t.Hint)};
            if (items) e.Items = {packtag::TemplateItems, JoinPackLines(toStdList(t.Items))};
            entries.push_back(std::move(e));
        } catch (const std::exception& ex) {
            // A failing component is logged and skipped; the rest of the template is still
            // written.
            log(EVT_ERROR, "Exception %s - component No %d", Args(ex.what(), number));
        }
    }
    TLanguageRecord::WritePack(file, header, entries);
}

// ---------------------------------------------------------------- the "-co" switch

bool HasTemplateSwitch(const QStringList& arguments) {
    // The first argument is skipped, so the list is expected to start with the program path.
    for (int i = 1; i < arguments.size(); ++i) {
        QString a = arguments[i].toLower();
        int slash = a.indexOf(QLatin1Char('/'));
        // Only the first slash becomes a dash and the test is case-insensitive, so "/CO" becomes
        // "-co" and matches; any argument starting with "-co" counts.
        if (slash >= 0) a[slash] = QLatin1Char('-');
        if (a.startsWith(QLatin1String("-co"))) return true;
    }
    return false;
}

std::string WriteLanguageTemplate(TLangList& list, TLanguageApply& apply) {
    QApplication::beep();
    // The list is scanned first so that its user language folder is known.
    list.ScanLanguages();
    // In the user's own data folder: never beside the program.
    std::string folder = list.UserLanguageFolder();
    // The folder is expected to end with a separator, since the prefix is appended directly.
    std::string file = folder + list.FilePrefix + "ORIGINAL.SPK";
    try {
        if (folder.empty()) throw KavoriError("Cannot create file " + file + ": no home folder");
        if (!ForceFolders(ExcludeTrailingSeparator(folder))) throw KavoriError("Cannot create file " + file);
        apply.WriteTemplate(file, DefaultTemplateInfo());
    } catch (const std::exception& e) {
        if (list.OnLogMessage) list.OnLogMessage(&list, EVT_ERROR, e.what(), {});
        // Failures are logged through the list and give an empty file name instead of an
        // exception.
        return {};
    }
    if (list.OnLogMessage) list.OnLogMessage(&list, EVT_INFO, "Language template written to %s", Args(file));
    return file;
}

void SetUpProgramLanguageList(TLangList& list, TLanguageValueStore* store) {
    list.RegKey = "Software\\Qel\\Kavori";
    list.SetExcludedComps(DefaultExcludedComps());
    list.Store = store;
}

void StartLanguages(TLangList& list, TLanguageApply& apply, const QStringList& arguments) {
    // The template is written before the scan below, so the new file is part of the language list
    // it builds.
    if (HasTemplateSwitch(arguments)) WriteLanguageTemplate(list, apply);
    list.ScanLanguages();
    // A saved language is only restored when Autoload is set.
    if (list.Autoload) list.RestoreLanguage();
}

// ---------------------------------------------------------------- TIniLanguageStore

TIniLanguageStore::TIniLanguageStore(const std::string& configDir)
    : dir_(configDir.empty() ? TKavoriSettings::ConfigDir() : configDir) {}

namespace {
QString groupOf(const std::string& keyPath) {
    QString g = QString::fromStdString(keyPath);
    // A key path such as "Software\\Qel\\Kavori" becomes the INI group "Software/Qel/Kavori";
    // leading and trailing slashes are dropped.
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/'))) g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/'))) g.chop(1);
    return g;
}

bool readIni(const std::string& path, const QString& group, const QString& name, int32_t& value) {
    // A missing file is not opened, so reading never creates it.
    if (!QFileInfo::exists(QString::fromStdString(path))) return false;
    QSettings s(QString::fromStdString(path), QSettings::IniFormat);
    s.beginGroup(group);
    QVariant v = s.value(name);
    if (!v.isValid()) return false;
    bool ok = false;
    int n = v.toInt(&ok);
    // A value that is not an integer counts as absent and leaves `value` untouched.
    if (!ok) return false;
    value = n;
    return true;
}
} // namespace

bool TIniLanguageStore::ReadInteger(const std::string& keyPath, const std::string& name, int32_t& value) {
    QString group = groupOf(keyPath), n = toQString(name);
    // The layout file is read first, so a value written there wins over the settings file.
    return readIni(LayoutPath(), group, n, value) || readIni(SettingsPath(), group, n, value);
}

void TIniLanguageStore::WriteInteger(const std::string& keyPath, const std::string& name, int32_t value) {
    // The folder is created before writing, since the layout file may not exist yet.
    QDir().mkpath(QString::fromStdString(dir_));
    QSettings s(QString::fromStdString(LayoutPath()), QSettings::IniFormat);
    s.beginGroup(groupOf(keyPath));
    s.setValue(toQString(name), value);
    s.endGroup();
    // Syncing writes the value to disk now instead of when the QSettings object is destroyed.
    s.sync();
}

} // namespace kavori
