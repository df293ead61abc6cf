#pragma once
// The burn dialog (`TFrm_CheckMedia`): the writer list (an image file is a
// target of its own), the medium check, the speed list, the volume name, the
// two options and the countdown that starts the burn by itself. It shows a
// TBurnDialogModel and forwards the user's actions to it.
#include <QDialog>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kavori {
class TBurnDialogModel;
}

namespace kavori::ui {

class TFrm_CheckMedia : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_CheckMedia(QWidget* parent = nullptr);

    // Asks for the image file when the image entry is chosen (a save
    // dialog); empty when the user cancels. Replaceable for tests.
    std::function<QString(const QString& proposed)> ChooseImageFile;
    // Says why a chosen image file cannot be written (a warning box).
    // Replaceable for tests.
    std::function<void(const QString& reason)> ShowImageError;

    // Shows the dialog for `model` until it closes; true when the burn is to
    // start.
    bool Execute(TBurnDialogModel& model);

    // Shows the model's state (also called on each change the model reports).
    void Refresh();

    QListWidget* WriterList() const { return writers_; }
    QComboBox* SpeedList() const { return speeds_; }
    QLabel* TitleLabel() const { return title_; }
    QLabel* StatusLabel() const { return status_; }
    QLineEdit* VolumeEdit() const { return volume_; }
    QPushButton* BurnButton() const { return burn_; }
    QPushButton* CancelButton() const { return cancel_; }
    QCheckBox* DeleteBox() const { return delete_; }
    QCheckBox* DontEjectBox() const { return dontEject_; }
    TBurnDialogModel* Model() const { return model_; }

private:
    void createControls();
    void bindControls();
    void writerChosen(int row);

    TBurnDialogModel* model_ = nullptr;
    QTimer timer_;
    bool refreshing_ = false;
    QListWidget* writers_;
    QLabel* speedLabel_;
    QComboBox* speeds_;
    QCheckBox* delete_;
    QCheckBox* dontEject_;
    QLineEdit* volume_;
    QLabel* title_;
    QLabel* status_;
    QPushButton* burn_;
    QPushButton* cancel_;
};

} // namespace kavori::ui
