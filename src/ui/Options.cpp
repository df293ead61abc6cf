/*
 * Builds and runs the options dialog: nine pages on a tab bar at the left, filled with controls
 * whose object names, or the dialog's own properties, match names in the settings table of
 * TKavoriSettings. Open runs Prepare, which picks the page, fills the writer and theme lists and
 * lets ExchangeIn copy each stored setting into its property or control. It then runs the modal
 * loop and, on OK, Finish, where ExchangeOut copies the values back under the table's range checks
 * and saves them. Helpers convert stored texts to typed values and back, and TListNumber ties the
 * bitrate and target-size lists to numbers. Ask, ShowError and OnApplyTheme are hooks that can be
 * replaced.
 */
#include "ui/Options.h"
#include "ui/SetSttFont.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/KavoriSettings.h"
#include "app/LanguageTable.h"
#include "support/Error.h"
#include "ui/Icons.h"
#include "ui/LanguageApply.h"
#include "ui/OptionsLanguageChoice.h"
#include "ui/OptionsMinSecSpinBox.h"
#include "ui/OptionsThemes.h"

namespace kavori {

namespace {
// The low or high end of a setting's range in the settings' table.
int LimitLow(const char* setting) { return int(SettingLimitOf(setting)->Low); }
// The result of SettingLimitOf is dereferenced without a check, so the name passed must be one the
// table has a limit entry for.
int LimitHigh(const char* setting) { return int(SettingLimitOf(setting)->High); }
} // namespace

// The fields are entry values, default, minimum, maximum and custom format. Entry values line up
// by position with the items of CbTargetSize, so item 0 reads as 4300 and item 1 as 8200. A typed
// "5000 MB" is no item, so its digits give 5000.
const TListNumber TargetSizeNumber{{4300, 8200, 4300}, 4300, LimitLow("Enc_target_size"), LimitHigh("Enc_target_size"), "%d MB"};
// The first value belongs to the "0 (Recommended)" item. Picking that item therefore yields 180000
// bps, not 0, before the setting's range clamps it.
const TListNumber MinBitrateNumber{{180000, 1000000, 2000000, 4000000}, 180000, LimitLow("Enc_min_bitrate"),
                                   LimitHigh("Enc_min_bitrate"), "%d bps"};
// Item 0, "Max (Recommended)", stands for 9100000 bps. The other items follow the texts of
// cb_max_bitrate in order.
const TListNumber MaxBitrateNumber{{9100000, 1000000, 2000000, 4000000, 8000000}, 9100000, LimitLow("Enc_max_bitrate"),
                                   LimitHigh("Enc_max_bitrate"), "%d bps"};

// Turns the text of an editable list into a setting value. An item text maps to its entry value.
// Any other text is read as its first run of digits, where spaces are skipped and the first
// non-digit after a digit ends the run. Text without digits gives the default. The result is
// always clamped to the spec's range.
int ReadListNumber(const QString& text, const QStringList& entries, const TListNumber& spec) {
    // This compares against the texts the list shows now, so a translated item still maps to its
    // entry value by position.
    int entry = entries.indexOf(text);
    long long value = spec.Default;
    // An item that has no entry value, such as "Custom (enter value in MB)" at index 2 of a
    // three-value spec, gets no value here. Its text goes through the digit scan like typed text.
    if (entry >= 0 && size_t(entry) < spec.EntryValues.size()) {
        value = spec.EntryValues[size_t(entry)];
    } else {
        long long digits = 0;
        bool any = false;
        for (QChar c : text) {
            // Spaces inside the number are dropped, so "12 000" reads as 12000.
            if (c.isSpace()) continue;
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                // The cap of 10^12 stops a long digit string from overflowing long long. The clamp
                // at the end then brings the value into the int range of the spec.
                digits = std::min<long long>(digits * 10 + (c.unicode() - '0'), 1000000000000LL);
                any = true;
            } else if (any) {
                // Only a non-digit after the first digit ends the scan. Leading words are skipped,
                // so "about 700 MB" reads as 700.
                break;
            }
        }
        if (any) value = digits;
    }
    return int(std::clamp<long long>(value, spec.Minimum, spec.Maximum));
}

namespace {

// The texts the dialog builds at run time; a language pack translates them by
// position.
const QStringList kRunTimeTexts = {
    QStringLiteral("This will reset all settings to their default values. Do you want to continue?"),
    QStringLiteral("Kavori"),
    QStringLiteral("Creating folder"),
    QStringLiteral("The folder \"%s\" doesn't exist."),
    QStringLiteral("If you continue, this folder will be created."),
    QStringLiteral("Are you sure?"),
    QStringLiteral("Select folder"),
    QStringLiteral("Please select the working folder:"),
    QStringLiteral("Subtitle font"),
};

// Design texts of the speed list, in display order. burnSpeed stores these texts, not the shown
// ones, and setBurnSpeed finds them again through the item data.
const QStringList kSpeeds = {QStringLiteral("Max"), QStringLiteral("16x"), QStringLiteral("12x"),
                             QStringLiteral("10x"), QStringLiteral("8x"),  QStringLiteral("6x"),
                             QStringLiteral("4x"),  QStringLiteral("2.4x"), QStringLiteral("2x"),
                             QStringLiteral("1x")};
// Plain items of the editable font-size list. Any other size can still be typed.
const QStringList kFontSizes = {QStringLiteral("6"),  QStringLiteral("7"),  QStringLiteral("8"),
                                QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"),
                                QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
                                QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"),
                                QStringLiteral("24"), QStringLiteral("26"), QStringLiteral("28"),
                                QStringLiteral("36"), QStringLiteral("72")};

// A tab bar on the left whose captions stay horizontal.
class TSideTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // The base hint of a west tab is tall and narrow. Swapping its sides gives room for a level
    // caption, then 8 pixels are added to the width and the height is at least 34. A hint of
    // 30×100 becomes 108×34.
    QSize tabSizeHint(int index) const override {
        QSize s = QTabBar::tabSizeHint(index);
        s.transpose();
        return QSize(s.width() + 8, std::max(s.height(), 34));
    }
    // The style draws the tab's shape as usual. The label is drawn with the painter turned a
    // quarter turn about the tab's centre and a rectangle with swapped sides, so the style's own
    // turn for west tabs is undone and the caption reads horizontally.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab opt;
            initStyleOption(&opt, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, opt);
            // save and restore keep the rotation of one tab from carrying over to the next.
            painter.save();
            QSize s = opt.rect.size();
            s.transpose();
            QRect r(QPoint(), s);
            r.moveCenter(opt.rect.center());
            opt.rect = r;
            QPoint c = tabRect(i).center();
            painter.translate(c);
            painter.rotate(90);
            painter.translate(-c);
            painter.drawControl(QStyle::CE_TabBarTabLabel, opt);
            painter.restore();
        }
    }
};

// A tab widget that uses TSideTabBar and places it on the west side. The bar must be set before
// tabs are added, which buildPages does by constructing this first.
class TSideTabWidget : public QTabWidget {
public:
    explicit TSideTabWidget(QWidget* parent) : QTabWidget(parent) {
        setTabBar(new TSideTabBar(this));
        setTabPosition(QTabWidget::West);
    }
};

QString qstr(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }

// Seconds <-> days of a time of day.
int daysToSeconds(double days) { return int(std::lround(days * 86400.0)) % 86400; }

// Formats seconds as hh:mm:ss with zero padding, so 3725 becomes "01:02:05". Hours are not
// wrapped, but daysToSeconds already keeps callers under 86400.
QString timeText(int seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int parseTimeText(const QString& text) {
    QStringList parts = text.split(QLatin1Char(':'));
    int seconds = 0;
    for (const QString& p : parts) seconds = seconds * 60 + int(p.toDouble());
    return seconds;
}

// The typed value of a setting from its stored text, and back.
QVariant storedToVariant(const TSettingInfo& info, const std::string& stored) {
    // The stored text comes from TKavoriSettings::StoredText. The branches below give the QVariant
    // type that the matching property or control expects.
    const QString s = qstr(stored);
    switch (info.Kind) {
    case TSettingKind::sk_boolean:
        // Only the exact text "True" is true. Any other spelling, including "true", reads as
        // false.
        return s == QLatin1String("True");
    case TSettingKind::sk_integer:
    case TSettingKind::sk_byte:
    case TSettingKind::sk_character:
        return s.toInt();
    case TSettingKind::sk_datetime:
        return parseTimeText(s) / 86400.0;
    // The index of the stored text among the table's values. An unknown text falls back to 0, the
    // first value.
    case TSettingKind::sk_enumeration: {
        for (size_t i = 0; i < info.Values.size(); ++i)
            if (info.Values[i] == stored) return int(i);
        return 0;
    }
    // A set is stored as a comma list of value names. Each name found sets the bit at its position
    // in the table, so with values {A,B,C} the text "A, C" gives 5. Unknown names are ignored.
    case TSettingKind::sk_set: {
        int bits = 0;
        for (const QString& member : s.split(QLatin1Char(','), Qt::SkipEmptyParts))
            for (size_t i = 0; i < info.Values.size(); ++i)
                if (qstr(info.Values[i]) == member.trimmed()) bits |= 1 << i;
        return bits;
    }
    case TSettingKind::sk_text:
        break;
    }
    return s;
}

// The inverse of storedToVariant. Its output goes to TrySetByStoredName, which may still reject
// it.
std::string variantToStored(const TSettingInfo& info, const QVariant& v) {
    switch (info.Kind) {
    case TSettingKind::sk_boolean:
        return v.toBool() ? "True" : "False";
    case TSettingKind::sk_integer:
    case TSettingKind::sk_byte:
    case TSettingKind::sk_character:
        return std::to_string(v.toInt());
    case TSettingKind::sk_datetime:
        return str(timeText(daysToSeconds(v.toDouble())));
    case TSettingKind::sk_enumeration: {
        // An index out of range is pulled to the nearest table value instead of failing, so -1
        // stores the first value.
        int i = std::clamp(v.toInt(), 0, int(info.Values.size()) - 1);
        return info.Values[size_t(i)];
    }
    // Members are written in table order, joined by "," without spaces, so bits 5 over {A,B,C}
    // give "A,C".
    case TSettingKind::sk_set: {
        std::string text;
        int bits = v.toInt();
        for (size_t i = 0; i < info.Values.size(); ++i) {
            if (!(bits & (1 << i))) continue;
            if (!text.empty()) text += ",";
            text += info.Values[i];
        }
        return text;
    }
    case TSettingKind::sk_text:
        break;
    }
    return str(v.toString());
}

bool isIntegerLike(TSettingKind k) {
    return k == TSettingKind::sk_integer || k == TSettingKind::sk_byte || k == TSettingKind::sk_character;
}

// The text of whichever widget kind the control is. Other kinds give an empty string, which the
// integer branch of ExchangeOut rejects as no number.
QString controlText(QObject* c) {
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    if (auto* cb = qobject_cast<QComboBox*>(c)) return cb->currentText();
    if (auto* sp = qobject_cast<QSpinBox*>(c)) return QString::number(sp->value());
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    return {};
}

// Puts a text into a control of any of the four kinds. Other kinds are left untouched.
void setControlText(QObject* c, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
        e->setText(text);
    } else if (auto* cb = qobject_cast<QComboBox*>(c)) {
        // An editable list selects the matching item, or none, and then always shows the text
        // itself. A value that is not in the list, such as a custom size, is therefore kept.
        if (cb->isEditable()) {
            int i = cb->findText(text);
            if (i >= 0) cb->setCurrentIndex(i);
            else cb->setCurrentIndex(-1);
            cb->setEditText(text);
        } else {
            int i = cb->findText(text);
            // A subtitle font that is not installed shows the installed one used instead.
            if (i < 0 && cb->objectName() == QLatin1String("stt_font_name"))
                i = cb->findText(InstalledFontFor(text), Qt::MatchFixedString);
            // A non-editable list with no match ends up at index -1, which shows nothing.
            cb->setCurrentIndex(i);
        }
    } else if (auto* sp = qobject_cast<QSpinBox*>(c)) {
        sp->setValue(text.toInt());
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
        l->setText(text);
    }
}

// The design text of a list entry (kept in its data), whatever a pack shows.
QString designText(const QComboBox* list, int index) {
    // addDesignItems keeps the design text in Qt::UserRole. Lists filled without it fall back to
    // the text they show.
    QVariant d = list->itemData(index, Qt::UserRole);
    return d.isValid() ? d.toString() : list->itemText(index);
}

void addDesignItems(QComboBox* list, const QStringList& texts) {
    for (const QString& t : texts) list->addItem(t, t);
}

} // namespace

// The pages' pictures are SVG files of data/icons/pages, drawn at each size.
QIcon OptionsPageIcon(int page) {
    // The names are in TOptionsPage order and must stay so, because the index chooses the picture.
    static const char* const names[op_PageCount] = {"general",  "language",  "chapters", "authoring", "tv-format",
                                                    "burning",  "subtitles", "audio",    "encoding"};
    QIcon icon;
    // A page outside 0..op_PageCount-1 gets a null icon.
    if (page < 0 || page >= op_PageCount) return icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(ui::IconPictureImage(QStringLiteral("pages/") + QLatin1String(names[page]), size)));
    return icon;
}

// ---------------------------------------------------------------- construction

TFrm_Options::TFrm_Options(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frm_Options"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The storage holds kRunTimeTexts under the name "Texts". Translate looks these English texts
    // up in it, so each text used with Translate below must appear in that list exactly.
    texts_ = new TTextStorageObject(this, QStringLiteral("Texts"), kRunTimeTexts);
    // Default hooks. Ask answers No unless Yes is clicked, and ShowError titles its box with the
    // translated program name. Callers may replace all three before the dialog opens.
    OnApplyTheme = [](const QString& name) { ApplyTheme(name); };
    Ask = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    ShowError = [this](const QString& text) { QMessageBox::warning(this, Translate(QStringLiteral("Kavori")), text); };
    // Built last, so the hooks and the text storage exist before any page connects to them.
    buildPages();
}

TFrm_Options::~TFrm_Options() = default;

QString TFrm_Options::Translate(const QString& text) const { return texts_->Translate(text); }

namespace {

QLabel* namedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QCheckBox* namedCheck(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QComboBox* namedCombo(QWidget* parent, const char* name, bool editable) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(editable);
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

} // namespace

// The order of the build calls below fixes the tab indices. Prepare and CurrentPage use these
// indices as TOptionsPage values, so a page added out of order would open the wrong page.
void TFrm_Options::buildPages() {
    auto* root = new QVBoxLayout(this);
    pages_ = new TSideTabWidget(this);
    pages_->setObjectName(QStringLiteral("PcOptions"));
    pages_->setIconSize(QSize(24, 24));
    root->addWidget(pages_, 1);
    // In page index order (TOptionsPage).
    buildGeneralPage();
    buildLanguagePage();
    buildChaptersPage();
    buildAuthoringPage();
    buildTvFormatPage();
    buildBurningPage();
    buildSubtitlesPage();
    buildAudioPage();
    buildEncodingPage();
    // This must follow the subtitle and audio pages, because it fills the language lists those
    // pages create.
    fillLanguageLists();
    root->addLayout(buildButtons());
    // The dialog gets its fixed size only once every page and the button row are in the layout.
    fitSize();
}

// The index only chooses the icon. The tab's position comes from the order of the addPage calls.
QWidget* TFrm_Options::addPage(const char* name, int index, const QString& caption) {
    auto* w = new QWidget(pages_);
    w->setObjectName(QLatin1String(name));
    pages_->addTab(w, OptionsPageIcon(index), caption);
    return w;
}

void TFrm_Options::buildGeneralPage() {
    QWidget* w = addPage("TsGeneral", op_General, QStringLiteral("General"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedLabel(w, "LbWorkingFolder", QStringLiteral("Working Folder:")), 0, 0, 1, 2);
    workingFolder_ = new QLineEdit(w);
    // The object name is the link to the setting of the same name, matched without regard to case,
    // for ExchangeIn and ExchangeOut. Renaming any named control below cuts it off from its
    // setting.
    workingFolder_->setObjectName(QStringLiteral("Gen_WorkingFolder"));
    auto* browse = new QToolButton(w);
    browse->setObjectName(QStringLiteral("BtBrowseFolder"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &TFrm_Options::browseFolder);
    g->addWidget(workingFolder_, 1, 0);
    g->addWidget(browse, 1, 1);
    g->addWidget(namedCheck(w, "Gen_FlipPreview", QStringLiteral("Flip preview")), 2, 0, 1, 2);
    g->addWidget(namedCheck(w, "Gen_CheckForUpdate", QStringLiteral("Check internet for updates regularly")), 3, 0, 1, 2);
    g->addWidget(namedCheck(w, "Gen_BypassPromptForUpdateDialog", QStringLiteral("Do not prompt for updates")), 4, 0, 1,
                 2);
    g->addWidget(namedLabel(w, "LbTheme", QStringLiteral("Theme")), 5, 0, 1, 2);
    themes_ = new QListWidget(w);
    themes_->setObjectName(QStringLiteral("Gen_Theme"));
    // A click applies the theme at once through OnApplyTheme, before OK or Cancel. The stored
    // choice moves only through ExchangeOut.
    connect(themes_, &QListWidget::itemClicked, this, &TFrm_Options::themeClicked);
    g->addWidget(themes_, 6, 0, 1, 2);
    g->setRowStretch(6, 1);
}

void TFrm_Options::buildLanguagePage() {
    QWidget* w = addPage("TsLanguage", op_Language, QStringLiteral("Language"));
    auto* l = new QVBoxLayout(w);
    languageChoice_ = new TLanguageChoice(w);
    l->addWidget(languageChoice_);
    // A language switch retranslates the captions, so the fixed size is computed again.
    connect(languageChoice_, &TLanguageChoice::LanguageSwitched, this, &TFrm_Options::fitSize);
}

void TFrm_Options::buildChaptersPage() {
    QWidget* w = addPage("TsChapters", op_Chapters, QStringLiteral("Chapters"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedCheck(w, "chap_autoinsertchapter", QStringLiteral("Insert Chapter every")), 0, 0);
    chapDuration_ = new TMinSecSpinBox(w);
    chapDuration_->setObjectName(QStringLiteral("sp_chap_duration"));
    // The spin box works in seconds between the table's limits. The setting itself reaches it
    // through the chapDuration property, in days.
    chapDuration_->setRange(LimitLow("Chap_Duration"), LimitHigh("Chap_Duration"));
    g->addWidget(chapDuration_, 0, 1);
    g->addWidget(namedLabel(w, "LbChapDurationUnit", QStringLiteral("M:S")), 0, 2);
    g->addWidget(namedCheck(w, "Chap_dont_insert_in_small_segments", QStringLiteral("For videos longer than")), 1, 0);
    minChapDuration_ = new TMinSecSpinBox(w);
    minChapDuration_->setObjectName(QStringLiteral("sp_min_chap_duration"));
    minChapDuration_->setRange(LimitLow("Chap_minimum_segment_duration"), LimitHigh("Chap_minimum_segment_duration"));
    g->addWidget(minChapDuration_, 1, 1);
    g->addWidget(namedLabel(w, "LbMinChapDurationUnit", QStringLiteral("M:S")), 1, 2);
    g->setColumnStretch(3, 1);
    g->setRowStretch(2, 1);
}

void TFrm_Options::buildAuthoringPage() {
    QWidget* w = addPage("TsAuthoring", op_Authoring, QStringLiteral("Authoring"));
    auto* l = new QVBoxLayout(w);
    QCheckBox* autoStart = namedCheck(w, "Auth_Auto_Start", QStringLiteral("Auto-start playback"));
    QCheckBox* loop = namedCheck(w, "Auth_Loop_Playback", QStringLiteral("Loop playback"));
    // Disabled controls still take part in ExchangeIn and ExchangeOut, because both go by name and
    // never check whether a control is enabled.
    autoStart->setEnabled(false);
    loop->setEnabled(false);
    l->addWidget(autoStart);
    l->addWidget(loop);
    l->addStretch(1);
}

void TFrm_Options::buildTvFormatPage() {
    QWidget* w = addPage("TsTvFormat", op_TvFormat, QStringLiteral("TV Format"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedLabel(w, "LbVideoStandard", QStringLiteral("Video Standard")), 0, 0);
    QComboBox* standard = namedCombo(w, "TvFmt_video_standard", false);
    // For an enumeration, ExchangeIn sets the list index to the value's position in the settings
    // table. These items must therefore follow the order of that setting's values.
    addDesignItems(standard, {QStringLiteral("Automatic"), QStringLiteral("PAL (Europe)"),
                              QStringLiteral("NTSC (US, Asia)")});
    g->addWidget(standard, 1, 0);
    g->addWidget(namedLabel(w, "LbTvScreen", QStringLiteral("TV Screen")), 2, 0);
    QComboBox* screen = namedCombo(w, "TvFmt_tv_screen", false);
    addDesignItems(screen, {QStringLiteral("Automatic"), QStringLiteral("4:3 (Fullscreen)"),
                            QStringLiteral("16:9 (Widescreen)")});
    g->addWidget(screen, 3, 0);
    g->addWidget(namedLabel(w, "LbResize", QStringLiteral("Resize")), 4, 0);
    QComboBox* resize = namedCombo(w, "TvFmt_resize", false);
    addDesignItems(resize, {QStringLiteral("Automatic"), QStringLiteral("Letterbox"), QStringLiteral("Pan & Scan")});
    resize->setEnabled(false);
    g->addWidget(resize, 5, 0);
    g->setRowStretch(6, 1);
}

void TFrm_Options::buildBurningPage() {
    QWidget* w = addPage("TsBurning", op_Burning, QStringLiteral("Burning"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedCheck(w, "Burn_On_Dvd", QStringLiteral("Burn result to DVD")), 0, 0, 1, 2);
    writersList_ = namedCombo(w, "dvd_writers_list", false);
    speedList_ = namedCombo(w, "dvd_speed_list", false);
    speedList_->setToolTip(QStringLiteral("Writing speed "));
    addDesignItems(speedList_, kSpeeds);
    g->addWidget(writersList_, 1, 0);
    g->addWidget(speedList_, 1, 1);
    g->setColumnStretch(0, 1);
    g->addWidget(namedCheck(w, "Gen_AddOriginalFilesToDvd", QStringLiteral("Add original files to DVD (if possible)")),
                 2, 0, 1, 2);
    g->addWidget(namedCheck(w, "Burn_Delete_Files", QStringLiteral("Delete folder after successful burn")), 3, 0, 1, 2);
    g->addWidget(namedCheck(w, "Burn_Send_Stats", QStringLiteral("Send burn statistics to Qel online database")), 4, 0,
                 1, 2);
    g->addWidget(namedCheck(w, "Burn_Dont_Eject_At_Completion", QStringLiteral("Do not eject media when burn is complete")),
                 5, 0, 1, 2);
    g->setRowStretch(6, 1);
}

void TFrm_Options::buildSubtitlesPage() {
    QWidget* w = addPage("TsSubtitles", op_Subtitles, QStringLiteral("Subtitles"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedLabel(w, "LbSttLanguage", QStringLiteral("Default language")), 0, 0, 1, 5);
    // Editable, so languageCodeOf must match a typed name against the items instead of trusting
    // the current index.
    sttLanguage_ = namedCombo(w, "cb_stt_language", true);
    g->addWidget(sttLanguage_, 1, 0, 1, 5);
    g->addWidget(namedLabel(w, "LbSttFont", QStringLiteral("Font")), 2, 0, 1, 5);
    sttFontName_ = namedCombo(w, "stt_font_name", true);
    sttFontSize_ = namedCombo(w, "stt_font_size", true);
    sttFontSize_->addItems(kFontSizes);
    sttFontSize_->setMinimumContentsLength(3);
    sttBold_ = new QToolButton(w);
    sttBold_->setObjectName(QStringLiteral("BtSttBold"));
    sttBold_->setText(QStringLiteral("Bold"));
    sttBold_->setCheckable(true);
    QFont bf = sttBold_->font();
    bf.setBold(true);
    sttBold_->setFont(bf);
    sttItalic_ = new QToolButton(w);
    sttItalic_->setObjectName(QStringLiteral("BtSttItalic"));
    sttItalic_->setText(QStringLiteral("Italic"));
    sttItalic_->setCheckable(true);
    QFont itf = sttItalic_->font();
    itf.setItalic(true);
    sttItalic_->setFont(itf);
    auto* fontButton = new QToolButton(w);
    fontButton->setObjectName(QStringLiteral("BtSttFont"));
    fontButton->setText(QStringLiteral("..."));
    connect(fontButton, &QToolButton::clicked, this, &TFrm_Options::browseFont);
    g->addWidget(sttFontName_, 3, 0, 1, 5);
    g->addWidget(sttFontSize_, 4, 0);
    g->addWidget(sttBold_, 4, 1);
    g->addWidget(sttItalic_, 4, 2);
    g->addWidget(fontButton, 4, 3);
    g->addWidget(namedLabel(w, "LbSttPosition", QStringLiteral("Relative position of the subtitle text bottom")), 5, 0, 1,
                 5);
    sttPosition_ = new QSpinBox(w);
    sttPosition_->setObjectName(QStringLiteral("sp_stt_relative_position"));
    sttPosition_->setRange(LimitLow("Stt_relative_position"), LimitHigh("Stt_relative_position"));
    sttPosition_->setSuffix(QStringLiteral("%"));
    g->addWidget(sttPosition_, 6, 0);
    QCheckBox* autoSelect = namedCheck(w, "stt_auto_select_on_dvd", QStringLiteral("Auto-select DVD player's default subtitle"));
    autoSelect->setEnabled(false);
    g->addWidget(autoSelect, 7, 0, 1, 5);
    g->setColumnStretch(4, 1);
    g->setRowStretch(8, 1);
    // Fills the font list after it and the size list exist. setControlText later selects or types
    // a name in it.
    AddInstalledFonts(sttFontName_);
}

void TFrm_Options::buildAudioPage() {
    QWidget* w = addPage("TsAudio", op_Audio, QStringLiteral("Audio"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedLabel(w, "LbAudLanguage", QStringLiteral("Default language")), 0, 0);
    audLanguage_ = namedCombo(w, "cb_aud_language", false);
    g->addWidget(audLanguage_, 1, 0);
    g->addWidget(namedLabel(w, "LbAudFormat", QStringLiteral("Audio format")), 2, 0);
    QComboBox* format = namedCombo(w, "aud_format", false);
    addDesignItems(format, {QStringLiteral("Automatic"), QStringLiteral("AC-3 (up to 6 Ch.)"),
                            QStringLiteral("MPEG (up to 2 Ch.)"), QStringLiteral("PCM (lossless, up to 6 Ch.)")});
    format->setEnabled(false);
    g->addWidget(format, 3, 0);
    QCheckBox* autoSelect = namedCheck(w, "aud_auto_select_on_dvd", QStringLiteral("Auto-select DVD player's default audio"));
    autoSelect->setEnabled(false);
    g->addWidget(autoSelect, 4, 0);
    g->setRowStretch(5, 1);
}

void TFrm_Options::buildEncodingPage() {
    QWidget* w = addPage("TsEncoding", op_Encoding, QStringLiteral("Encoding"));
    auto* g = new QGridLayout(w);
    g->addWidget(namedLabel(w, "LbMinBitrate", QStringLiteral("Minimum bitrate")), 0, 0);
    minBitrate_ = namedCombo(w, "cb_min_bitrate", true);
    // These lists carry no design data. readNumber matches the texts shown here against the entry
    // values of MinBitrateNumber by position.
    minBitrate_->addItems({QStringLiteral("0 (Recommended)"), QStringLiteral("1 Mbps"), QStringLiteral("2 Mbps"),
                           QStringLiteral("4 Mbps")});
    g->addWidget(minBitrate_, 1, 0);
    g->addWidget(namedLabel(w, "LbMaxBitrate", QStringLiteral("Maximum bitrate")), 2, 0);
    maxBitrate_ = namedCombo(w, "cb_max_bitrate", true);
    maxBitrate_->addItems({QStringLiteral("Max (Recommended)"), QStringLiteral("1 Mbps"), QStringLiteral("2 Mbps"),
                           QStringLiteral("4 Mbps"), QStringLiteral("8 Mbps")});
    g->addWidget(maxBitrate_, 3, 0);
    g->addWidget(namedLabel(w, "LbTargetSize", QStringLiteral("Target size")), 4, 0);
    targetSize_ = namedCombo(w, "CbTargetSize", true);
    targetSize_->addItems({QStringLiteral("DVD-5 (4400 MB)"), QStringLiteral("DVD-9 (8200 MB)"),
                           QStringLiteral("Custom (enter value in MB)")});
    g->addWidget(targetSize_, 5, 0);
    g->addWidget(namedLabel(w, "LbConvPriority", QStringLiteral("Conversion priority")), 6, 0);
    priority_ = namedCombo(w, "Cb_Conv_Priority", false);
    addDesignItems(priority_, {QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Below normal"),
                               QStringLiteral("Normal"), QStringLiteral("Above normal"), QStringLiteral("Highest"),
                               QStringLiteral("TimeCritical")});
    g->addWidget(priority_, 7, 0);
    g->setRowStretch(8, 1);
    // Choosing an item or finishing typing in either bitrate list pushes the other list so that
    // the maximum never shows less than the minimum.
    connect(minBitrate_, &QComboBox::activated, this, [this](int) { minBitrateChosen(); });
    connect(minBitrate_->lineEdit(), &QLineEdit::editingFinished, this, &TFrm_Options::minBitrateChosen);
    connect(maxBitrate_, &QComboBox::activated, this, [this](int) { maxBitrateChosen(); });
    connect(maxBitrate_->lineEdit(), &QLineEdit::editingFinished, this, &TFrm_Options::maxBitrateChosen);
    // Picking the custom entry puts a starting number in the edit field.
    connect(targetSize_, &QComboBox::activated, this, &TFrm_Options::targetSizeChosen);
}

// The language lists: the table's names, each carrying its row.
void TFrm_Options::fillLanguageLists() {
    // Every row of the language table gets an item whose data is the row. languageCodeOf and
    // showLanguageCode rely on that data, not on item positions.
    for (int row = 0; row < LanguageCount; ++row) {
        sttLanguage_->addItem(qstr(LanguageName(row)), row);
        audLanguage_->addItem(qstr(LanguageName(row)), row);
    }
    ui::HideRepeatedLanguages(sttLanguage_);
    ui::HideRepeatedLanguages(audLanguage_);
}

// OK goes through ConfirmOk, which checks the working folder, and Cancel rejects at once. Reset
// changes the settings object right away.
QHBoxLayout* TFrm_Options::buildButtons() {
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset to defaults"), this);
    reset->setObjectName(QStringLiteral("BtReset"));
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("BtOk"));
    okButton_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("BtCancel"));
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancel);
    connect(reset, &QPushButton::clicked, this, &TFrm_Options::ResetToDefaults);
    connect(okButton_, &QPushButton::clicked, this, &TFrm_Options::ConfirmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return buttons;
}

// The old fixed size is lifted first, since setFixedSize sets both limits. Without this, the hint
// could never grow past the size set earlier. The size never drops below 520×409.
void TFrm_Options::fitSize() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize hint = layout() ? layout()->totalSizeHint() : sizeHint();
    setFixedSize(std::max(hint.width(), 520), std::max(hint.height(), 409));
}

void TFrm_Options::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitSize();
}

void TFrm_Options::showEvent(QShowEvent* event) {
    fitSize();
    // Centres the dialog on the available area of its screen every time it is shown, after its
    // size is fixed.
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFrm_Options::SetLanguageList(TLangList* list) { languageChoice_->SetLanguageList(list); }

int TFrm_Options::CurrentPage() const { return pages_->currentIndex(); }

// ---------------------------------------------------------------- open

bool TFrm_Options::Open(TKavoriSettings& settings, const std::vector<TWriterItem>* writers, int page) {
    // Prepare must run before exec, because it fills the lists and controls exec then shows.
    // Finish runs only on accept, so a cancelled dialog writes no values back.
    Prepare(settings, writers, page);
    if (exec() != QDialog::Accepted) return false;
    Finish();
    return true;
}

void TFrm_Options::Prepare(TKavoriSettings& settings, const std::vector<TWriterItem>* writers, int page) {
    settings_ = &settings;
    // A page outside the valid range, such as -1, keeps the page that was open last.
    if (page >= 0 && page < op_PageCount) lastPage_ = page;
    pages_->setCurrentIndex(lastPage_);
    // The writer and theme lists are filled before ExchangeIn. setBurnWriter does nothing with an
    // empty list, and the theme is chosen from the list's items.
    fillWriters(writers);
    fillThemes();
    ExchangeIn();
    fitSize();
}

void TFrm_Options::Finish() {
    // Kept even when settings_ is null, so the next Open with page -1 returns to this page.
    lastPage_ = pages_->currentIndex();
    if (!settings_) return;
    ExchangeOut();
    try {
        // An error in Save is only reported. The dialog has already been accepted, so Open still
        // returns true.
        settings_->Save();
    } catch (const std::exception& e) {
        if (ShowError) ShowError(QString::fromStdString(e.what()));
    }
}

void TFrm_Options::fillWriters(const std::vector<TWriterItem>* writers) {
    writers_ = writers ? *writers : std::vector<TWriterItem>{};
    writersList_->clear();
    // The letter passes through uint8_t, so a char above 127 is stored as a positive code and not
    // a negative one.
    for (const TWriterItem& w : writers_) writersList_->addItem(w.Name, int(uint8_t(w.Letter)));
    // Disabled when no list is given or when it is empty.
    writersList_->setEnabled(writers && !writers_.empty());
}

void TFrm_Options::fillThemes() {
    themes_->clear();
    themes_->addItems(ThemeNames());
    if (settings_) {
        // Matched without regard to case. A stored theme that is not among ThemeNames leaves no
        // item selected.
        QList<QListWidgetItem*> found = themes_->findItems(qstr(settings_->Gen_Theme), Qt::MatchFixedString);
        if (!found.isEmpty()) themes_->setCurrentItem(found.first());
    }
}

// ---------------------------------------------------------------- exchange

int TFrm_Options::findProperty(const QString& name) const {
    const QMetaObject* mo = metaObject();
    // The search starts after QDialog's properties, so only properties added by this dialog can
    // take a setting. Names are compared without regard to case.
    for (int i = QDialog::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
        if (name.compare(QLatin1String(mo->property(i).name()), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QObject* TFrm_Options::findControl(const QString& name) const {
    // Searches all descendants in findChildren order. The first name that matches without regard
    // to case wins.
    for (QObject* o : findChildren<QObject*>())
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
    return nullptr;
}

// A property with the setting's name takes precedence over a control. A setting with neither is
// skipped. The control's kind decides how the typed value is shown, and a kind that does not match
// does nothing.
void TFrm_Options::ExchangeIn() {
    if (!settings_) return;
    for (const TSettingInfo& info : TKavoriSettings::Infos()) {
        const QString name = qstr(info.Name);
        const std::string stored = settings_->StoredText(info.Name);
        int prop = findProperty(name);
        if (prop >= 0) {
            metaObject()->property(prop).write(this, storedToVariant(info, stored));
            continue;
        }
        QObject* c = findControl(name);
        if (!c) continue;
        const QVariant v = storedToVariant(info, stored);
        switch (info.Kind) {
        case TSettingKind::sk_boolean:
            if (auto* b = qobject_cast<QAbstractButton*>(c)) b->setChecked(v.toBool());
            break;
        case TSettingKind::sk_enumeration:
            if (auto* cb = qobject_cast<QComboBox*>(c)) cb->setCurrentIndex(v.toInt());
            break;
        case TSettingKind::sk_datetime:
            // The time of day is rebuilt from the fraction of a day, so 0.5 shows 12:00:00.
            if (auto* dt = qobject_cast<QDateTimeEdit*>(c)) dt->setTime(QTime(0, 0).addSecs(daysToSeconds(v.toDouble())));
            break;
        case TSettingKind::sk_text:
            if (auto* list = qobject_cast<QListWidget*>(c)) {
                // An empty text or an unknown name clears both the current row and the selection.
                // ExchangeOut then reads the empty text back.
                QList<QListWidgetItem*> found =
                    v.toString().isEmpty() ? QList<QListWidgetItem*>() : list->findItems(v.toString(), Qt::MatchExactly);
                if (found.isEmpty()) {
                    list->setCurrentRow(-1);
                    list->clearSelection();
                } else {
                    list->setCurrentItem(found.first());
                }
            } else {
                setControlText(c, v.toString());
            }
            break;
        default:
            // Integer-like settings appear as decimal text. A set-kind setting reaches only a
            // property, because no branch here handles a control for it.
            if (isIntegerLike(info.Kind)) setControlText(c, QString::number(v.toInt()));
            break;
        }
    }
}

void TFrm_Options::ExchangeOut() {
    if (!settings_) return;
    for (const TSettingInfo& info : TKavoriSettings::Infos()) {
        const QString name = qstr(info.Name);
        QVariant v;
        int prop = findProperty(name);
        if (prop >= 0) {
            v = metaObject()->property(prop).read(this);
        } else {
            QObject* c = findControl(name);
            if (!c) continue;
            switch (info.Kind) {
            case TSettingKind::sk_boolean:
                if (auto* b = qobject_cast<QAbstractButton*>(c)) v = b->isChecked();
                break;
            case TSettingKind::sk_enumeration:
                // An unselected list counts as the first value.
                if (auto* cb = qobject_cast<QComboBox*>(c)) v = std::max(cb->currentIndex(), 0);
                break;
            case TSettingKind::sk_datetime:
                // Seconds since midnight as a fraction of a day, so 06:00:00 gives 0.25.
                if (auto* dt = qobject_cast<QDateTimeEdit*>(c)) v = QTime(0, 0).secsTo(dt->time()) / 86400.0;
                break;
            case TSettingKind::sk_text:
                if (auto* list = qobject_cast<QListWidget*>(c)) {
                    QList<QListWidgetItem*> selected = list->selectedItems();
                    // The text of the first selected item. With no selection the value is an empty
                    // string, which is still valid and gets written.
                    v = selected.isEmpty() ? QString() : selected.first()->text();
                } else {
                    v = controlText(c);
                }
                break;
            default:
                if (isIntegerLike(info.Kind)) {
                    // A text that is no number keeps the setting's value.
                    bool ok = false;
                    int n = controlText(c).trimmed().toInt(&ok);
                    if (ok) v = n;
                }
                break;
            }
        }
        // An invalid variant means the control did not fit the kind, or its number text could not
        // be read.
        if (!v.isValid()) continue;
        // Only values the settings' table allows: a number out of its range
        // comes to its nearest end, anything else keeps the value it had (or,
        // when that was no allowed value either, takes the default).
        const std::string before = settings_->StoredText(info.Name);
        (void)settings_->TrySetByStoredName(info.Name, variantToStored(info, v));
        // When ClampSettingValue reports true, the new value is accepted as allowed or pulled into
        // range, and nothing more is done for this setting.
        if (ClampSettingValue(*settings_, info.Name)) continue;
        (void)settings_->TrySetByStoredName(info.Name, before);
        if (!CheckSettingValue(*settings_, info.Name)) {
            // A settings object built with an empty path and NoLoad holds the built-in defaults,
            // which supply the fallback text.
            const TKavoriSettings defaults(std::string(), TKavoriSettings::NoLoad{});
            (void)settings_->TrySetByStoredName(info.Name, defaults.StoredText(info.Name));
        }
    }
}

// ---------------------------------------------------------------- value properties

namespace {
QString languageCodeOf(const QComboBox* list) {
    int i = list->currentIndex();
    // On an editable list, a typed name that differs from the current item is looked up again. A
    // name that matches no item gives an empty code.
    if (list->isEditable() && i >= 0 && list->itemText(i) != list->currentText()) i = list->findText(list->currentText());
    if (i < 0) return QString();
    return qstr(LanguageCode(list->itemData(i).toInt()));
}

void showLanguageCode(QComboBox* list, const QString& code) {
    if (list->count() == 0) return;
    // The code maps to a table row and then to the first row of that language, whose item carries
    // that row as data. An unknown code selects the first item.
    int row = FirstRowOfLanguage(LanguageRowByCode(str(code)));
    int i = list->findData(row);
    list->setCurrentIndex(i < 0 ? 0 : i);
}
} // namespace

QString TFrm_Options::audDefaultLanguage() const { return languageCodeOf(audLanguage_); }
void TFrm_Options::setAudDefaultLanguage(const QString& code) { showLanguageCode(audLanguage_, code); }
QString TFrm_Options::sttDefaultLanguage() const { return languageCodeOf(sttLanguage_); }
void TFrm_Options::setSttDefaultLanguage(const QString& code) { showLanguageCode(sttLanguage_, code); }

// Returns the drive letter code held as item data. It returns 0 when there are no writers, and the
// first writer when none is selected.
int TFrm_Options::burnWriter() const {
    if (writersList_->count() == 0) return 0;
    int i = writersList_->currentIndex();
    return writersList_->itemData(i < 0 ? 0 : i).toInt();
}

void TFrm_Options::setBurnWriter(int letter) {
    if (writersList_->count() == 0) return;
    const QChar wanted = QChar(letter).toUpper();
    for (int i = 0; i < writersList_->count(); ++i) {
        // Letters are compared as capitals, so 'd' selects D. A letter of 0 never matches and
        // falls through to the first writer.
        if (QChar(writersList_->itemData(i).toInt()).toUpper() == wanted && letter != 0) {
            writersList_->setCurrentIndex(i);
            return;
        }
    }
    writersList_->setCurrentIndex(0);
}

QString TFrm_Options::burnSpeed() const {
    int i = speedList_->currentIndex();
    // No selection counts as "Max", the first speed.
    return i < 0 ? QStringLiteral("Max") : designText(speedList_, i);
}

void TFrm_Options::setBurnSpeed(const QString& speed) {
    // Looks up the design text in the item data, so a translated item is still found. An unknown
    // speed selects "Max".
    int i = speedList_->findData(speed);
    speedList_->setCurrentIndex(i < 0 ? 0 : i);
}

// Clamps to the spec's range, then shows the first entry whose value matches. With target size,
// 4300 selects "DVD-5 (4400 MB)" at index 0, not the custom item. A value with no entry, such as
// 3000000 bps, clears the selection and types "3000000 bps".
void TFrm_Options::showNumber(QComboBox* list, const TListNumber& spec, int value) {
    value = std::clamp(value, spec.Minimum, spec.Maximum);
    for (size_t i = 0; i < spec.EntryValues.size() && int(i) < list->count(); ++i) {
        if (spec.EntryValues[i] == value) {
            list->setCurrentIndex(int(i));
            // The edit text is set as well, because an earlier custom text would otherwise stay in
            // the editable field.
            list->setEditText(list->itemText(int(i)));
            return;
        }
    }
    list->setCurrentIndex(-1);
    list->setEditText(QString::asprintf(spec.CustomFormat, value));
}

int TFrm_Options::readNumber(const QComboBox* list, const TListNumber& spec) const {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return ReadListNumber(list->currentText(), entries, spec);
}

void TFrm_Options::raiseMaxToMin() {
    int min = readNumber(minBitrate_, MinBitrateNumber);
    // With a minimum of "4 Mbps" and a maximum of "2 Mbps", the maximum is shown as 4000000, which
    // selects its own "4 Mbps" item.
    if (readNumber(maxBitrate_, MaxBitrateNumber) < min) showNumber(maxBitrate_, MaxBitrateNumber, min);
}

void TFrm_Options::lowerMinToMax() {
    int max = readNumber(maxBitrate_, MaxBitrateNumber);
    if (readNumber(minBitrate_, MinBitrateNumber) > max) showNumber(minBitrate_, MinBitrateNumber, max);
}

int TFrm_Options::encTargetSize() const { return readNumber(targetSize_, TargetSizeNumber); }
void TFrm_Options::setEncTargetSize(int megabytes) { showNumber(targetSize_, TargetSizeNumber, megabytes); }
int TFrm_Options::encMinBitrate() const { return readNumber(minBitrate_, MinBitrateNumber); }
// Each setter corrects the other list right away. Whichever bitrate property ExchangeIn writes
// last wins, and the pair ends with the minimum not above the maximum.
void TFrm_Options::setEncMinBitrate(int bitsPerSecond) {
    showNumber(minBitrate_, MinBitrateNumber, bitsPerSecond);
    raiseMaxToMin();
}
int TFrm_Options::encMaxBitrate() const { return readNumber(maxBitrate_, MaxBitrateNumber); }
void TFrm_Options::setEncMaxBitrate(int bitsPerSecond) {
    showNumber(maxBitrate_, MaxBitrateNumber, bitsPerSecond);
    lowerMinToMax();
}

void TFrm_Options::minBitrateChosen() { raiseMaxToMin(); }
void TFrm_Options::maxBitrateChosen() { lowerMinToMax(); }

void TFrm_Options::targetSizeChosen(int index) {
    // Index 2 is the custom entry. Its text has no entry value, so "4300" is read back through the
    // digit scan as 4300 MB.
    if (index == 2) targetSize_->setEditText(QStringLiteral("4300"));
}

int TFrm_Options::sttFontStyle() const {
    // Bold and italic are combined as FontStyleBit flags into one int, the form stored for the
    // setting.
    return (sttBold_->isChecked() ? FontStyleBit(fsBold) : 0) | (sttItalic_->isChecked() ? FontStyleBit(fsItalic) : 0);
}

void TFrm_Options::setSttFontStyle(int styles) {
    sttBold_->setChecked(styles & FontStyleBit(fsBold));
    sttItalic_->setChecked(styles & FontStyleBit(fsItalic));
}

int TFrm_Options::sttRelativePosition() const { return sttPosition_->value(); }
void TFrm_Options::setSttRelativePosition(int percent) { sttPosition_->setValue(percent); }

// The spin box holds seconds and the setting holds days, so 90 s becomes 90/86400. The setter goes
// through daysToSeconds, which drops whole days.
double TFrm_Options::chapDuration() const { return chapDuration_->value() / 86400.0; }
void TFrm_Options::setChapDuration(double days) { chapDuration_->setValue(daysToSeconds(days)); }
double TFrm_Options::chapMinimumSegmentDuration() const { return minChapDuration_->value() / 86400.0; }
void TFrm_Options::setChapMinimumSegmentDuration(double days) { minChapDuration_->setValue(daysToSeconds(days)); }

// The index follows the order Idle..TimeCritical of the list. No selection counts as 0, Idle.
int TFrm_Options::encConversionPriority() const { return std::max(priority_->currentIndex(), 0); }
void TFrm_Options::setEncConversionPriority(int ordinal) { priority_->setCurrentIndex(ordinal); }

// ---------------------------------------------------------------- buttons

void TFrm_Options::themeClicked() {
    QListWidgetItem* item = themes_->currentItem();
    if (item && OnApplyTheme) OnApplyTheme(item->text());
}

void TFrm_Options::browseFolder() {
    QFileDialog dialog(this, Translate(QStringLiteral("Select folder")));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::LookIn, Translate(QStringLiteral("Please select the working folder:")));
    const QString current = workingFolder_->text();
    // Starts in the current folder only when it exists. Otherwise the file dialog picks its own
    // start.
    if (!current.isEmpty() && QFileInfo(current).isDir()) dialog.setDirectory(current);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        workingFolder_->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TFrm_Options::browseFont() {
    bool ok = false;
    // The size comes from the typed text, then from the stored setting when that text is no
    // number. The font dialog opens at 18 points when the result is not positive.
    int size = sttFontSize_->currentText().trimmed().toInt(&ok);
    if (!ok && settings_) size = settings_->Stt_font_size;
    QFont initial(sttFontName_->currentText(), size > 0 ? size : 18);
    initial.setBold(sttBold_->isChecked());
    initial.setItalic(sttItalic_->isChecked());
    QFont chosen = QFontDialog::getFont(&ok, initial, this, Translate(QStringLiteral("Subtitle font")));
    if (!ok) return;
    sttBold_->setChecked(chosen.bold());
    sttItalic_->setChecked(chosen.italic());
    // Sets the text of both editable lists directly, so a family or size that is not in the lists
    // is still kept.
    sttFontName_->setEditText(chosen.family());
    sttFontSize_->setEditText(QString::number(chosen.pointSize()));
}

void TFrm_Options::ResetToDefaults() {
    // Without a prior Prepare there is nothing to reset, so no question is asked.
    if (!settings_) return;
    if (Ask && !Ask(Translate(QStringLiteral("Kavori")),
                    Translate(QStringLiteral(
                        "This will reset all settings to their default values. Do you want to continue?"))))
        return;
    // Resets the settings object itself. The themes are refilled and ExchangeIn shows the
    // defaults, and the default theme is applied at once.
    settings_->ResetToDefaults();
    fillThemes();
    ExchangeIn();
    if (OnApplyTheme) OnApplyTheme(qstr(settings_->Gen_Theme));
}

void TFrm_Options::ConfirmOk() {
    QString folder = workingFolder_->text();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    workingFolder_->setText(folder);
    if (QFileInfo(folder).isDir()) {
        accept();
        return;
    }
    QString first = Translate(QStringLiteral("The folder \"%s\" doesn't exist."));
    // The translated text keeps the "%s" marker, which is replaced here by the folder.
    first.replace(QLatin1String("%s"), folder);
    QString text = first + QLatin1Char('\n') + Translate(QStringLiteral("If you continue, this folder will be created.")) +
                   QLatin1Char('\n') + Translate(QStringLiteral("Are you sure?"));
    // ConfirmOk creates nothing; it only accepts. Without an Ask hook, a missing folder is
    // accepted without a question.
    if (!Ask || Ask(Translate(QStringLiteral("Creating folder")), text)) accept();
}

} // namespace kavori
