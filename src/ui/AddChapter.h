#pragma once
// The Add Chapter dialog: one spin box of the chapter position in minutes and
// seconds. The caller sets the proposed position, shows the dialog and reads
// the position back after OK.
#include <QDialog>

class QGroupBox;
class QPushButton;

namespace kavori {

class TMinSecSpinBox;
class TTextStorageObject;

class TFrm_AddChapter : public QDialog {
    Q_OBJECT
public:
    // The tool window's title in the language applied last.
    void Retranslate();
    explicit TFrm_AddChapter(QWidget* parent = nullptr);

    // Whole seconds.
    void SetPosition(int seconds);
    int Position() const;
    // Shows `days` (a position in days), runs the dialog and, on OK, puts the
    // chosen position back into `days`.
    bool Ask(double& days);

    TMinSecSpinBox* PositionBox() const { return position_; }
    QPushButton* OkButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TTextStorageObject* texts_;
    QGroupBox* tool_;
    TMinSecSpinBox* position_;
    QPushButton* ok_;
};

} // namespace kavori
