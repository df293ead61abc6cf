/*
 * Lets the user pick a folder through a directory tree or by typing its path, and enables OK only
 * while that folder holds a video DVD. The tree and the line edit feed each other: picking a tree
 * node writes its path into the edit, and every change of the edit's text runs update(), which
 * checks the cleaned text with HoldsDvd and enables or disables the OK button. The accept handler
 * asks OkEnabled() again, so the dialog closes with OK only while the button is enabled.
 */
#include "ui/DvdFolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/UiText.h"

namespace kavori::ui {

bool TDvdFolderDialog::HoldsDvd(const QString& folder) {
    // An empty path is refused before QDir would treat it as the current directory.
    if (folder.isEmpty()) return false;
    const QDir dir(folder);
    // Both layouts count: the IFO directly in the folder (the folder is VIDEO_TS itself) or inside
    // its VIDEO_TS subfolder.
    return QFileInfo(dir.filePath("VIDEO_TS.IFO")).isFile() || QFileInfo(dir.filePath("VIDEO_TS/VIDEO_TS.IFO")).isFile();
}

TDvdFolderDialog::TDvdFolderDialog(const QString& startFolder, QWidget* parent) : QDialog(parent) {
    setObjectName("DvdFolderDialog");
    setWindowTitle(UiTr("Burn DVD"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(UiTr("Select a folder containing a video DVD:"), this));
    model_ = new QFileSystemModel(this);
    // Only directories and drive roots are listed; files never appear in the tree.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath("/");
    tree_ = new QTreeView(this);
    tree_->setObjectName("TvFolders");
    tree_->setAccessibleName(UiTr("Folders"));
    tree_->setModel(model_);
    // Column 0 is the name; size, type and date columns are hidden, so only names show.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->setHeaderHidden(true);
    box->addWidget(tree_, 1);
    path_ = new QLineEdit(this);
    path_->setObjectName("EdFolder");
    path_->setAccessibleName(UiTr("Folder"));
    box->addWidget(path_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        // Accept only runs while OK is enabled, so a folder without a DVD cannot close the dialog
        // with OK.
        if (OkEnabled()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
        // Writing the edit fires textChanged, which re-runs update() for the new path.
        path_->setText(model_->filePath(i));
    });
    connect(path_, &QLineEdit::textChanged, this, [this] { update(); });
    resize(460, 420);
    // With no start folder the home folder is shown.
    SetFolder(startFolder.isEmpty() ? QDir::homePath() : startFolder);
}

void TDvdFolderDialog::SetFolder(const QString& folder) {
    path_->setText(QDir::cleanPath(folder));
    const QModelIndex i = model_->index(folder);
    // The tree is only moved when the model knows the folder; setting its current index also
    // rewrites the edit through currentChanged.
    if (i.isValid()) {
        tree_->setCurrentIndex(i);
        tree_->scrollTo(i);
        tree_->expand(i);
    }
    update();
}

QString TDvdFolderDialog::Folder() const { return QDir::cleanPath(path_->text()); }

bool TDvdFolderDialog::OkEnabled() const { return buttons_->button(QDialogButtonBox::Ok)->isEnabled(); }

void TDvdFolderDialog::update() { buttons_->button(QDialogButtonBox::Ok)->setEnabled(HoldsDvd(Folder())); }

} // namespace kavori::ui
