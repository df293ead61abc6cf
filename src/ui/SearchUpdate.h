#pragma once
// The update prompt: asks whether the program may connect to the internet to
// look for a newer version, with a "Do not ask again" box.
#include <QDialog>

#include <functional>

#include "app/NetUpdater.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kavori {

class TKavoriSettings;
class TTextStorageObject;

class TFrm_SearchUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_SearchUpdate(QWidget* parent = nullptr);

    // Formats the question with "Kavori" and the tool window's caption in
    // the current language, runs the dialog modally; true for Yes.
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
    QGroupBox* tool_;
    QLabel* question_;
    QCheckBox* doNotAsk_;
    QPushButton* yes_;
    QPushButton* no_;
};

// The prompt as the update check's question (see UpdateCheckAllowed in
// app/NetUpdater.h): true for Yes, and the state of "Do not ask again".
TUpdatePromptFunction PromptWith(TFrm_SearchUpdate& prompt);

// The update check's questions and error message as message boxes over
// `parent`, titled "Kavori", with texts translated through `translate`.
void BindUpdateMessageBoxes(TNetUpdater& updater, QWidget* parent, std::function<QString(const QString&)> translate);

} // namespace kavori
