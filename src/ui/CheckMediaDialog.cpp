/*
 * Builds the modal burn dialog and keeps it in step with a TBurnDialogModel. The controls forward
 * each user action to the model, and Refresh copies the model's whole state back into the
 * controls. The refreshing_ flag keeps those changes made by the code from being sent back to the
 * model as user actions. Execute wires the model's change, timer and close callbacks to the
 * dialog, runs it, and unhooks everything afterwards, so model_ is set only during Execute.
 * Choosing the image entry asks for a file through replaceable callbacks.
 */
#include "ui/CheckMediaDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/BurnDialogModel.h"
#include "ui/Icons.h"
#include "ui/UiText.h"

namespace kavori::ui {

namespace {
QString toQString(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// The controls must exist before bindControls connects their signals.
TFrm_CheckMedia::TFrm_CheckMedia(QWidget* parent) : QDialog(parent) {
    setObjectName("Frm_CheckMedia");
    SetTrText(this, "Burn DVD");
    setModal(true);
    createControls();
    resize(420, 380);
    bindControls();
}

// The title, the writer list, speed and volume name, the two options, the
// status line and the buttons, top to bottom.
void TFrm_CheckMedia::createControls() {
    auto* box = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName("LbTitle");
    title_->setWordWrap(true);
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    // The title keeps at least three text lines of height, so a shorter title leaves the controls
    // below it in place.
    title_->setMinimumHeight(title_->fontMetrics().height() * 3);
    box->addWidget(title_);
    writers_ = new QListWidget(this);
    writers_->setObjectName("LbWriters");
    SetTrText(writers_, "Writers", TTextRole::Accessible);
    writers_->setIconSize(QSize(24, 24));
    writers_->setMinimumHeight(90);
    box->addWidget(writers_);
    auto* form = new QFormLayout;
    speedLabel_ = new QLabel(this);
    SetTrText(speedLabel_, "Burning Speed");
    speeds_ = new QComboBox(this);
    speeds_->setObjectName("CbSpeed");
    SetTrText(speeds_, "Burning Speed", TTextRole::Accessible);
    form->addRow(speedLabel_, speeds_);
    volume_ = new QLineEdit(this);
    volume_->setObjectName("EdVolumeName");
    SetTrText(volume_, "Volume Name", TTextRole::Accessible);
    volume_->setMaxLength(32);
    auto* volumeLabel = new QLabel(this);
    SetTrText(volumeLabel, "Volume Name");
    // With the buddies set, a mnemonic in a label's text moves focus to its control.
    volumeLabel->setBuddy(volume_);
    speedLabel_->setBuddy(speeds_);
    form->addRow(volumeLabel, volume_);
    box->addLayout(form);
    delete_ = new QCheckBox(this);
    SetTrText(delete_, "Delete folder after successful burn");
    dontEject_ = new QCheckBox(this);
    SetTrText(dontEject_, "Don't eject media at completion");
    box->addWidget(delete_);
    box->addWidget(dontEject_);
    status_ = new QLabel(this);
    status_->setObjectName("LbStatus");
    box->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    burn_ = new QPushButton(this);
    SetTrText(burn_, "&Burn");
    burn_->setObjectName("BtBurn");
    burn_->setIcon(KavoriIcon(TIconRole::Burn));
    cancel_ = new QPushButton(this);
    SetTrText(cancel_, "&Cancel");
    cancel_->setObjectName("BtCancel");
    buttons->addWidget(burn_);
    buttons->addWidget(cancel_);
    box->addLayout(buttons);
}

// Every control hands what the user does to the model.
void TFrm_CheckMedia::bindControls() {
    // The one-second tick drives the model's countdown. The timer is started and stopped by the
    // model through OnTimer and by Refresh.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (model_) model_->TimerTick();
    });
    connect(burn_, &QPushButton::clicked, this, [this] {
        if (model_) model_->PressBurn();
    });
    // Cancel only rejects the dialog; the model hears of it through the rejected handler below,
    // like any other close.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Any close other than "&Burn" or the countdown is a cancel.
    connect(this, &QDialog::rejected, this, [this] {
        // Skipped when the model has already closed, for example when the reject came from the
        // model's own OnClose.
        if (model_ && !model_->Closed()) model_->PressCancel();
    });
    // A writer is chosen by moving to it; the image entry asks for its file
    // only when clicked or activated (Enter), never by merely getting focus.
    connect(writers_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Moving onto the image entry is ignored here, so the file dialog opens only through the
        // click and activation handlers.
        if (!refreshing_ && model_ && row != model_->ImageTargetIndex()) writerChosen(row);
    });
    auto imageEntry = [this](QListWidgetItem* item) {
        // Only the image row is handled on click or activation, so an ordinary writer is not
        // chosen a second time.
        if (!refreshing_ && model_ && writers_->row(item) == model_->ImageTargetIndex()) writerChosen(writers_->row(item));
    };
    connect(writers_, &QListWidget::itemClicked, this, imageEntry);
    connect(writers_, &QListWidget::itemActivated, this, imageEntry);
    connect(speeds_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Clearing the combo box reports index -1, which is not passed on.
        if (!refreshing_ && model_ && i >= 0) model_->SelectSpeed(i);
    });
    connect(volume_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for user edits, not for setText in Refresh, so no refreshing_
        // check is needed here.
        if (model_) model_->EditVolumeName(text.toStdString());
    });
    connect(delete_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_ && model_) model_->SetDeleteFolder(on);
    });
    connect(dontEject_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_ && model_) model_->SetDontEject(on);
    });
    // Default implementations, which tests may replace after construction.
    ChooseImageFile = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, UiTr("ISO image file"), proposed,
                                            UiTr("Disc images") + " (*.iso);;" + UiTr("All files") + " (*)");
    };
    ShowImageError = [this](const QString& reason) { QMessageBox::warning(this, UiTr("ISO image file"), reason); };
}

void TFrm_CheckMedia::writerChosen(int row) {
    if (!model_ || row < 0) return;
    if (row == model_->ImageTargetIndex()) {
        // Proposes the previous image path. Without one, it proposes the volume name (or "DVD"
        // when that is empty) plus ".iso" in the home folder; a volume named Holiday proposes
        // Holiday.iso there.
        QString proposed = toQString(model_->ImagePath());
        if (proposed.isEmpty())
            proposed = QDir::home().filePath(
                (model_->VolumeName().empty() ? QString("DVD") : toQString(model_->VolumeName())) + ".iso");
        // Without a ChooseImageFile callback the result is empty and is handled like a cancel.
        const QString path = ChooseImageFile ? ChooseImageFile(proposed) : QString();
        if (path.isEmpty() || !model_->ChooseImageFile(path.toStdString())) {
            // A file that cannot take the image (a device, a folder, no
            // room) is refused with its reason, and nothing is written.
            if (!path.isEmpty() && !model_->ImageError().empty() && ShowImageError)
                ShowImageError(toQString(model_->ImageError()));
            Refresh();  // back to the writer chosen before
            return;
        }
    } else {
        model_->ChooseWriter(row);
    }
    Refresh();
}

// refreshing_ stays set throughout, so the signals from setCurrentRow, setCurrentIndex and
// setChecked are not sent back to the model.
void TFrm_CheckMedia::Refresh() {
    if (!model_) return;
    refreshing_ = true;
    setWindowTitle(UiTr(model_->Caption().c_str()));
    const std::vector<std::string> writers = model_->Writers();
    // The list is rebuilt only when the count changes. Otherwise the texts are updated in place,
    // keeping the items and the current row.
    if (writers_->count() != int(writers.size())) {
        writers_->clear();
        for (size_t i = 0; i < writers.size(); ++i) {
            auto* item = new QListWidgetItem(KavoriIcon(TIconRole::Writer), toQString(writers[i]), writers_);
            item->setData(Qt::AccessibleTextRole, toQString(writers[i]));
            if (int(i) == model_->ImageTargetIndex())
                item->setToolTip(UiTr("Writes an ISO image file instead of a disc"));
        }
    } else {
        for (int i = 0; i < writers_->count(); ++i) writers_->item(i)->setText(toQString(writers[size_t(i)]));
    }
    const int image = model_->ImageTargetIndex();
    // When the image entry is the chosen writer and has a path, its text shows the entry name, two
    // spaces and the file path.
    if (image >= 0 && image < writers_->count() && !model_->ImagePath().empty() && model_->WriterIndex() == image)
        writers_->item(image)->setText(toQString(writers[size_t(image)]) + "  " + toQString(model_->ImagePath()));
    writers_->setCurrentRow(model_->WriterIndex());
    const std::vector<std::string> speeds = model_->Speeds();
    QStringList speedTexts;
    for (const std::string& s : speeds) speedTexts << toQString(s);
    QStringList current;
    for (int i = 0; i < speeds_->count(); ++i) current << speeds_->itemText(i);
    // The combo box is refilled only when the texts differ, so an unchanged list keeps its items.
    if (current != speedTexts) {
        speeds_->clear();
        speeds_->addItems(speedTexts);
    }
    speeds_->setCurrentIndex(model_->SpeedIndex());
    // An image file has no speeds: no empty list is shown then.
    const bool speedsShown = model_->SpeedListVisible() && speeds_->count() > 0;
    speeds_->setVisible(speedsShown);
    speedLabel_->setVisible(speedsShown);
    delete_->setChecked(model_->DeleteFolder());
    dontEject_->setChecked(model_->DontEject());
    // setText is called only when the text differs, so a refresh while the user types does not
    // move the cursor.
    if (volume_->text() != toQString(model_->VolumeName())) volume_->setText(toQString(model_->VolumeName()));
    QString title = toQString(model_->Title());
    // Windows line breaks become single newlines for the label.
    title.replace("\r\n", "\n");
    title_->setText(title);
    status_->setText(toQString(model_->Status()));
    burn_->setEnabled(model_->BurnEnabled());
    // Starts or stops the timer only when its state differs from the model's.
    if (model_->TimerOn() != timer_.isActive()) model_->TimerOn() ? timer_.start() : timer_.stop();
    refreshing_ = false;
}

bool TFrm_CheckMedia::Execute(TBurnDialogModel& model) {
    // The callbacks are installed before the first Refresh, so every change the model reports
    // while the dialog is open reaches it.
    model_ = &model;
    model.OnChanged = [this] { Refresh(); };
    model.OnTimer = [this](bool on) { on ? timer_.start() : timer_.stop(); };
    // A close reported while the dialog is not shown is ignored; the result is then read from the
    // model directly.
    model.OnClose = [this](bool confirmed) {
        if (!isVisible()) return;
        confirmed ? accept() : reject();
    };
    // Clearing forces Refresh to rebuild both lists from this model rather than compare them with
    // a previous model's items.
    writers_->clear();
    speeds_->clear();
    Refresh();
    bool confirmed = false;
    // A model that is already closed before the dialog opens gives its result without the dialog
    // being shown.
    if (!model.Closed()) {
        exec();
        confirmed = model.Confirmed();
    } else {
        confirmed = model.Confirmed();
    }
    // Everything hooked to the dialog is removed, so the model cannot call back into it after
    // Execute returns.
    timer_.stop();
    model.OnChanged = nullptr;
    model.OnTimer = nullptr;
    model.OnClose = nullptr;
    model_ = nullptr;
    return confirmed;
}

} // namespace kavori::ui
