#pragma once
// The language chooser of the options dialog: a caption line, a raised line
// and a list of the installed language packs, one 32-pixel row each with the
// language's flag in a cream frame and its display name. A click switches the
// program's language.
#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace kavori {

class TLangList;

class TLanguageChoice : public QWidget {
    Q_OBJECT
public:
    explicit TLanguageChoice(QWidget* parent = nullptr);
    ~TLanguageChoice() override;

    // Binds the control to a list: ScanLanguages, one row per pack, and the
    // control put in front of the list's AfterLanguageSwitch (bind the main
    // window's handler first; it still runs after this control's).
    void SetLanguageList(TLangList* list);
    TLangList* LanguageList() const { return list_; }
    // Fills the rows again from the list (after a new scan).
    void Refresh();

    QListWidget* Rows() const { return rows_; }
    QLabel* CaptionLine() const { return caption_; }
    // Clicks a row (what a mouse click does).
    void ChooseRow(int row);

signals:
    // After a switch to another language (texts may have grown).
    void LanguageSwitched();

private:
    void afterSwitch();
    void showCaption();

    TLangList* list_ = nullptr;
    QLabel* caption_;
    QListWidget* rows_;
    // Shared with the list's chained handler, which outlives no control.
    std::shared_ptr<QPointer<TLanguageChoice>> self_;
};

} // namespace kavori
