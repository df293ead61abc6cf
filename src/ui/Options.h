#pragma once
// The options dialog: the settings (app/KavoriSettings.h) on nine pages. The
// values go into the controls and back by name: for each setting, in
// declaration order, a value property of the dialog with that name (compared
// without regard to case) converts it; otherwise the control of that name
// shows it (check boxes, drop-down lists by position, texts); settings with
// neither are not shown. Values are saved to settings.ini only on OK.
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kavori {

class TKavoriSettings;
class TLangList;
class TLanguageChoice;
class TMinSecSpinBox;
class TTextStorageObject;
struct TSettingInfo;

// One writer of the burning engine, as the caller lists it.
struct TWriterItem {
    QString Name;
    char Letter = 0; // drive letter
};

// The nine pages, in index order.
enum TOptionsPage : int {
    op_General,
    op_Language,
    op_Chapters,
    op_Authoring,
    op_TvFormat,
    op_Burning,
    op_Subtitles,
    op_Audio,
    op_Encoding,
    op_PageCount
};
// The icon of a page (also used by the main window's Settings menu).
QIcon OptionsPageIcon(int page);

// An editable list read as a number: its entries with their values, the
// value when the text holds no digit, the range, and the text written for a
// value no entry stands for.
struct TListNumber {
    std::vector<int> EntryValues;
    int Default;
    int Minimum;
    int Maximum;
    const char* CustomFormat; // "%d MB", "%d bps"
};
extern const TListNumber TargetSizeNumber;
extern const TListNumber MinBitrateNumber;
extern const TListNumber MaxBitrateNumber;
// The entry's value when the text equals an entry; else the digits of the
// text (blanks skipped, up to the first other character after a digit), or
// the default when there are none; then clamped to the range.
int ReadListNumber(const QString& text, const QStringList& entries, const TListNumber& spec);

class TFrm_Options : public QDialog {
    Q_OBJECT
    // The twelve value properties; the exchange uses them in place of a control.
    Q_PROPERTY(QString Aud_default_language READ audDefaultLanguage WRITE setAudDefaultLanguage)
    Q_PROPERTY(QString Stt_default_language READ sttDefaultLanguage WRITE setSttDefaultLanguage)
    Q_PROPERTY(int burn_writer READ burnWriter WRITE setBurnWriter)
    Q_PROPERTY(QString burn_speed READ burnSpeed WRITE setBurnSpeed)
    Q_PROPERTY(int Enc_target_size READ encTargetSize WRITE setEncTargetSize)
    Q_PROPERTY(int Enc_min_bitrate READ encMinBitrate WRITE setEncMinBitrate)
    Q_PROPERTY(int Enc_max_bitrate READ encMaxBitrate WRITE setEncMaxBitrate)
    Q_PROPERTY(int Stt_Font_Style READ sttFontStyle WRITE setSttFontStyle)
    Q_PROPERTY(int Stt_relative_position READ sttRelativePosition WRITE setSttRelativePosition)
    Q_PROPERTY(double Chap_Duration READ chapDuration WRITE setChapDuration)
    Q_PROPERTY(double Chap_minimum_segment_duration READ chapMinimumSegmentDuration WRITE
                   setChapMinimumSegmentDuration)
    Q_PROPERTY(int Enc_Conversion_priority READ encConversionPriority WRITE setEncConversionPriority)

public:
    explicit TFrm_Options(QWidget* parent = nullptr);
    ~TFrm_Options() override;

    // Shows the settings on `page` (0 to 8; -1 keeps the page shown last),
    // runs the dialog modally and, on OK, reads the values back and saves
    // them. `writers` null: no engine, the writer list is disabled. Returns
    // whether the dialog ended with OK.
    bool Open(TKavoriSettings& settings, const std::vector<TWriterItem>* writers, int page);
    // The parts of Open, for callers that show the dialog themselves: fill and
    // show the values; then, after OK, read them back and save.
    void Prepare(TKavoriSettings& settings, const std::vector<TWriterItem>* writers, int page);
    void Finish();

    // Exchange between the settings object and the controls.
    void ExchangeIn();
    void ExchangeOut();

    // Binds the Language page to the program's language list.
    void SetLanguageList(TLangList* list);
    TLanguageChoice* LanguageChoice() const { return languageChoice_; }

    // Applies a theme to the main window; default: ApplyTheme (the whole
    // application).
    std::function<void(const QString& theme)> OnApplyTheme;
    // Asks a Yes/No question; default: a question message box. Tests replace it.
    std::function<bool(const QString& title, const QString& text)> Ask;
    // Reports an error (a failed save); default: a warning message box.
    std::function<void(const QString& text)> ShowError;

    TTextStorageObject* Texts() const { return texts_; }
    QString Translate(const QString& text) const;
    QTabWidget* Pages() const { return pages_; }
    int CurrentPage() const;

    // The OK button's rule: trailing separator removed; a missing folder is
    // confirmed (never created here). Closes with OK when it passes.
    void ConfirmOk();
    // "Reset to defaults": asks, then resets the settings in memory, shows
    // them again and applies the theme.
    void ResetToDefaults();

    // Value properties.
    QString audDefaultLanguage() const;
    void setAudDefaultLanguage(const QString& code);
    QString sttDefaultLanguage() const;
    void setSttDefaultLanguage(const QString& code);
    int burnWriter() const;
    void setBurnWriter(int letter);
    QString burnSpeed() const;
    void setBurnSpeed(const QString& speed);
    int encTargetSize() const;
    void setEncTargetSize(int megabytes);
    int encMinBitrate() const;
    void setEncMinBitrate(int bitsPerSecond);
    int encMaxBitrate() const;
    void setEncMaxBitrate(int bitsPerSecond);
    int sttFontStyle() const;
    void setSttFontStyle(int styles);
    int sttRelativePosition() const;
    void setSttRelativePosition(int percent);
    double chapDuration() const;
    void setChapDuration(double days);
    double chapMinimumSegmentDuration() const;
    void setChapMinimumSegmentDuration(double days);
    int encConversionPriority() const;
    void setEncConversionPriority(int ordinal);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One builder per page, called in page order.
    void buildPages();
    QWidget* addPage(const char* name, int index, const QString& caption);
    void buildGeneralPage();
    void buildLanguagePage();
    void buildChaptersPage();
    void buildAuthoringPage();
    void buildTvFormatPage();
    void buildBurningPage();
    void buildSubtitlesPage();
    void buildAudioPage();
    void buildEncodingPage();
    void fillLanguageLists();
    QHBoxLayout* buildButtons();
    void fillThemes();
    void fillWriters(const std::vector<TWriterItem>* writers);
    void browseFolder();
    void browseFont();
    void themeClicked();
    void minBitrateChosen();
    void maxBitrateChosen();
    void targetSizeChosen(int index);
    void fitSize();
    QObject* findControl(const QString& name) const;
    int findProperty(const QString& name) const;
    void showNumber(QComboBox* list, const TListNumber& spec, int value);
    int readNumber(const QComboBox* list, const TListNumber& spec) const;
    void raiseMaxToMin();
    void lowerMinToMax();

    TKavoriSettings* settings_ = nullptr;
    TTextStorageObject* texts_;
    QTabWidget* pages_;
    int lastPage_ = 0;
    std::vector<TWriterItem> writers_;

    // Controls the value properties and the dialog's own code use.
    QLineEdit* workingFolder_;
    QListWidget* themes_;
    TLanguageChoice* languageChoice_;
    TMinSecSpinBox* chapDuration_;
    TMinSecSpinBox* minChapDuration_;
    QComboBox* writersList_;
    QComboBox* speedList_;
    QComboBox* sttLanguage_;
    QComboBox* sttFontName_;
    QComboBox* sttFontSize_;
    QToolButton* sttBold_;
    QToolButton* sttItalic_;
    QSpinBox* sttPosition_;
    QComboBox* audLanguage_;
    QComboBox* minBitrate_;
    QComboBox* maxBitrate_;
    QComboBox* targetSize_;
    QComboBox* priority_;
    QPushButton* okButton_;
};

} // namespace kavori
