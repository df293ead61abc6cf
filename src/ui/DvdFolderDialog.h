#pragma once
// The "Burn DVD" folder chooser: "Select a folder containing a video DVD:".
// Its OK button is enabled only while the chosen folder holds VIDEO_TS.IFO
// or VIDEO_TS/VIDEO_TS.IFO.
#include <QDialog>

class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace kavori::ui {

class TDvdFolderDialog : public QDialog {
    Q_OBJECT
public:
    TDvdFolderDialog(const QString& startFolder, QWidget* parent = nullptr);

    // The folder chosen (the edit's text).
    QString Folder() const;
    void SetFolder(const QString& folder);
    bool OkEnabled() const;

    // A folder a DVD can be burnt from.
    static bool HoldsDvd(const QString& folder);

private:
    void update();
    QFileSystemModel* model_;
    QTreeView* tree_;
    QLineEdit* path_;
    QDialogButtonBox* buttons_;
};

} // namespace kavori::ui
