/*
 * Builds the update prompt dialog, a group box holding the question, a "Do not ask again" box and
 * Yes and No buttons, and connects it and plain message boxes to the update checker. The question
 * and the group title are kept as source texts and translated each time FormatQuestion runs. That
 * happens at construction, in Execute and on every show, so a language switch between showings
 * takes effect. PromptWith wraps a dialog as the checker's prompt callback. BindUpdateMessageBoxes
 * fills the checker's Translate, Ask and ShowError hooks.
 */
#include "ui/SearchUpdate.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/KavoriSettings.h"
#include "ui/LanguageApply.h"

namespace kavori {

namespace {
// "%s" is replaced after translation, so a translated text must keep it to show the program's
// name.
const QString kQuestion = QStringLiteral("Do you allow %s to connect to the internet to search for an update?");
const QString kToolCaption = QStringLiteral("Search for update");
} // namespace

TFrm_SearchUpdate::TFrm_SearchUpdate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frm_SearchUpdate"));
    setWindowTitle(QStringLiteral("Check for update"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Registers both source strings with the text storage; the same constants are later passed to
    // Translate.
    texts_ = new TTextStorageObject(this, QStringLiteral("Texts"), {kQuestion, kToolCaption});

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    auto* tool = new QGroupBox(kToolCaption, this);
    tool_ = tool;
    tool->setObjectName(QStringLiteral("Tw_SearchUpdate"));
    auto* inner = new QVBoxLayout(tool);
    question_ = new QLabel(tool);
    question_->setObjectName(QStringLiteral("lb_searchupdatetitle"));
    question_->setWordWrap(true);
    inner->addWidget(question_);
    auto* row = new QHBoxLayout;
    doNotAsk_ = new QCheckBox(QStringLiteral("Do not ask again"), tool);
    doNotAsk_->setObjectName(QStringLiteral("CbDoNotAskAgain"));
    yes_ = new QPushButton(QStringLiteral("Yes"), tool);
    yes_->setObjectName(QStringLiteral("BtYes"));
    // As the default button, Yes is what Return triggers.
    yes_->setDefault(true);
    no_ = new QPushButton(QStringLiteral("No"), tool);
    no_->setObjectName(QStringLiteral("BtNo"));
    row->addWidget(doNotAsk_);
    row->addStretch(1);
    row->addWidget(yes_);
    row->addWidget(no_);
    inner->addLayout(row);
    root->addWidget(tool);
    // Closing the window also rejects, so Execute returns false just as for No.
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    FormatQuestion();
}

void TFrm_SearchUpdate::FormatQuestion() {
    QString text = texts_->Translate(kQuestion);
    // Replaces every "%s" in the translated text.
    text.replace(QLatin1String("%s"), QStringLiteral("Kavori"));
    question_->setText(text);
    tool_->setTitle(texts_->Translate(kToolCaption));
}

bool TFrm_SearchUpdate::Execute() {
    FormatQuestion();
    return exec() == QDialog::Accepted;
}

bool TFrm_SearchUpdate::DoNotAskAgain() const { return doNotAsk_->isChecked(); }
void TFrm_SearchUpdate::SetDoNotAskAgain(bool checked) { doNotAsk_->setChecked(checked); }

void TFrm_SearchUpdate::showEvent(QShowEvent* event) {
    FormatQuestion();
    // Sized after FormatQuestion, so the hint reflects the translated text. The dialog is fixed at
    // no less than 389x142.
    setFixedSize(sizeHint().expandedTo(QSize(389, 142)));
    // Centres the dialog over its parent's top-level window.
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
    yes_->setFocus();
    QDialog::showEvent(event);
}

TUpdatePromptFunction PromptWith(TFrm_SearchUpdate& prompt) {
    // Captures the dialog by reference, so the dialog must outlive the callback. The box state is
    // read after the dialog closes.
    return [&prompt](bool& doNotAskAgain) {
        bool yes = prompt.Execute();
        doNotAskAgain = prompt.DoNotAskAgain();
        return yes;
    };
}

} // namespace kavori

namespace kavori {

void BindUpdateMessageBoxes(TNetUpdater& updater, QWidget* parent, std::function<QString(const QString&)> translate) {
    updater.Translate = translate;
    // The title is translated each time a box opens. Without a translate function it stays
    // "Kavori".
    auto title = [translate] { return translate ? translate(QStringLiteral("Kavori")) : QStringLiteral("Kavori"); };
    updater.Ask = [parent, title](const QString& question) {
        return QMessageBox::question(parent, title(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    updater.ShowError = [parent, title](const QString& text) { QMessageBox::critical(parent, title(), text); };
}

} // namespace kavori
