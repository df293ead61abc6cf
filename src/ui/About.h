#pragma once
// The About box: the program's icon and name, the maker's web address as a
// link (opened with the system's browser) and the versions of the program and
// of the libraries it runs on.
#include <QDialog>

#include <functional>

class QLabel;
class QTreeWidget;

namespace kavori {

class TFrm_About : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_About(QWidget* parent = nullptr);

    // The address shown as a link; the link is hidden while it is empty.
    void SetWebAddress(const QString& address);
    QString WebAddress() const { return address_; }
    // Opens an address; default: QDesktopServices::openUrl. Tests replace it.
    std::function<void(const QString& address)> OpenAddress;

    QTreeWidget* Versions() const { return versions_; }
    QLabel* Link() const { return link_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString address_;
    QLabel* link_;
    QTreeWidget* versions_;
};

// The program's icon: a disc (used where no application icon is set).
QIcon KavoriIcon();

} // namespace kavori
