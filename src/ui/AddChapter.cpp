/*
 * Builds the Add Chapter dialog in code: a group box holding a label, a minutes-and-seconds spin
 * box, OK and Cancel. Ask converts a position in days to whole seconds, runs the dialog modally
 * and, on OK, converts the seconds back. The group box title comes from a text table each time the
 * dialog is shown, so a language applied in the meantime shows up. Showing also fixes the size,
 * centres the dialog on its owner and selects the spin box text for typing.
 */
#include "ui/AddChapter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "ui/LanguageApply.h"
#include "ui/OptionsMinSecSpinBox.h"

namespace kavori {

TFrm_AddChapter::TFrm_AddChapter(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frm_AddChapter"));
    setWindowTitle(QStringLiteral("Add Chapter"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The tool window's caption is set when the dialog is shown, in the
    // current language.
    texts_ = new TTextStorageObject(this, QStringLiteral("Texts"), {QStringLiteral("Add a chapter")});
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    auto* tool = new QGroupBox(QStringLiteral("Add a chapter"), this);
    tool_ = tool;
    tool->setObjectName(QStringLiteral("TW_AddChapter"));
    auto* row = new QHBoxLayout(tool);
    auto* label = new QLabel(QStringLiteral("Insert a chapter at position"), tool);
    label->setObjectName(QStringLiteral("LbInsertChapter"));
    position_ = new TMinSecSpinBox(tool);
    position_->setObjectName(QStringLiteral("sp_chap_position"));
    auto* unit = new QLabel(QStringLiteral("M:S"), tool);
    unit->setObjectName(QStringLiteral("LbChapPositionUnit"));
    ok_ = new QPushButton(QStringLiteral("OK"), tool);
    ok_->setObjectName(QStringLiteral("BtOk"));
    ok_->setDefault(true);
    QFont bold = ok_->font();
    bold.setBold(true);
    ok_->setFont(bold);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), tool);
    cancel->setObjectName(QStringLiteral("BtCancel"));
    row->addWidget(label);
    row->addWidget(position_);
    row->addWidget(unit);
    row->addStretch(1);
    row->addWidget(ok_);
    row->addWidget(cancel);
    root->addWidget(tool);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The typed text is interpreted before accept, so that Position, read after exec returns,
        // holds the value shown even when OK is clicked straight from the field.
        position_->interpretText();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrm_AddChapter::Retranslate() { tool_->setTitle(texts_->Translate(QStringLiteral("Add a chapter"))); }

void TFrm_AddChapter::showEvent(QShowEvent* event) {
    Retranslate();
    QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), 362), std::max(hint.height(), 84));
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
    position_->setFocus();
    position_->selectAll();
    QDialog::showEvent(event);
}

void TFrm_AddChapter::SetPosition(int seconds) { position_->setValue(seconds); }

int TFrm_AddChapter::Position() const { return position_->value(); }

bool TFrm_AddChapter::Ask(double& days) {
    // At 86400 seconds a day, 0.5 days becomes 43200 seconds; lround takes the nearest second, so
    // 0.001 days (86.4 s) becomes 86.
    SetPosition(int(std::lround(days * 86400.0)));
    if (exec() != QDialog::Accepted) return false;
    // Floating division gives days back: 90 seconds becomes 90 / 86400, about 0.00104 days.
    days = Position() / 86400.0;
    return true;
}

} // namespace kavori
