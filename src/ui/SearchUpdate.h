#pragma once
// The update prompt: asks whether the program may connect to the internet to
// look for a newer version, with a "Do not ask again" box.
#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kavori {

class TKavoriSettings;
class TTextStorageObject;

class TFrm_SearchUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_SearchUpdate(QWidget* parent = nullptr);

    // Formats the question with "Kavori", resets nothing else, runs the
    // dialog modally; true for Yes.
    bool Execute();
    // The question as it is shown.
    void FormatQuestion();
    bool DoNotAskAgain() const;
    void SetDoNotAskAgain(bool checked);

    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }
    QLabel* Question() const { return question_; }
    TTextStorageObject* Texts() const { return texts_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TTextStorageObject* texts_;
    QLabel* question_;
    QCheckBox* doNotAsk_;
    QPushButton* yes_;
    QPushButton* no_;
};

// The main window's answer to the update check's request: not allowed when
// Gen_CheckForUpdate is off; allowed without asking when
// Gen_BypassPromptForUpdateDialog is on; otherwise `ask` decides (the prompt:
// true for Yes, and the state of its "Do not ask again" box), the box's state
// becomes Gen_BypassPromptForUpdateDialog and the settings are saved whatever
// the answer. `ask` empty: the prompt dialog `prompt` is shown.
using TUpdatePromptFunction = std::function<bool(bool& doNotAskAgain)>;
bool UpdateCheckAllowed(TKavoriSettings& settings, const TUpdatePromptFunction& ask);
TUpdatePromptFunction PromptWith(TFrm_SearchUpdate& prompt);

} // namespace kavori
