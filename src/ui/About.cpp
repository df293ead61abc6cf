/*
 * Builds the About dialog in code: icon, product name, a link label, a two-column list of
 * component versions and a Close button. A click on the link goes through OpenAddress with the
 * stored address, so tests can replace the opener. SetWebAddress keeps the address and the label
 * in step. The constructor calls it with an empty address, so the link stays hidden until a caller
 * sets one. When shown, the dialog fixes its size and centres itself on the owner's window.
 */
#include "ui/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/VersionInfo.h"

namespace kavori {

QIcon KavoriIcon() {
    // The application's window icon is used when one is set; otherwise a 64x64 disc with a white
    // centre and a red triangle is drawn on a transparent pixmap.
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shine(QPointF(24, 22), 40);
    shine.setColorAt(0, QColor(235, 240, 250));
    shine.setColorAt(0.6, QColor(170, 190, 225));
    shine.setColorAt(1, QColor(120, 130, 170));
    p.setPen(QPen(QColor(50, 60, 90), 2));
    p.setBrush(shine);
    p.drawEllipse(QPointF(32, 32), 29, 29);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 7, 7);
    p.setBrush(QColor(220, 60, 50));
    p.drawPolygon(QPolygonF({QPointF(44, 40), QPointF(60, 50), QPointF(44, 60)}));
    return QIcon(pm);
}

TFrm_About::TFrm_About(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frm_About"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    OpenAddress = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImgIcon"));
    icon->setPixmap(KavoriIcon().pixmap(48, 48));
    auto* names = new QVBoxLayout;
    auto* product = new QLabel(QStringLiteral("Kavori"), this);
    product->setObjectName(QStringLiteral("LbProduct"));
    QFont f = product->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    product->setFont(f);
    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("LbWebAddress"));
    link_->setCursor(Qt::PointingHandCursor);
    link_->setTextFormat(Qt::RichText);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link_, &QLabel::linkActivated, this, [this](const QString&) {
        // The label's href is not used; nothing happens while OpenAddress is unset or the address
        // is empty.
        if (OpenAddress && !address_.isEmpty()) OpenAddress(address_);
    });
    names->addWidget(product);
    names->addWidget(link_);
    top->addWidget(icon);
    top->addLayout(names, 1);
    root->addLayout(top);

    versions_ = new QTreeWidget(this);
    versions_->setObjectName(QStringLiteral("LvVersions"));
    versions_->setRootIsDecorated(false);
    versions_->setColumnCount(2);
    versions_->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Version")});
    versions_->setColumnWidth(0, 150);
    versions_->setColumnWidth(1, 80);
    for (const TComponentVersion& v : ComponentVersions()) {
        QString version = QString::fromStdString(v.Version);
        // Version texts may separate their numbers with commas; they are shown with dots.
        version.replace(QLatin1Char(','), QLatin1Char('.'));
        new QTreeWidgetItem(versions_, {QString::fromStdString(v.File), version});
    }
    // Leaves room for five rows plus the header.
    versions_->setMinimumHeight(versions_->sizeHintForRow(0) * 5 + versions_->header()->sizeHint().height());
    root->addWidget(versions_);

    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("BtClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);
    SetWebAddress(QString());
}

void TFrm_About::SetWebAddress(const QString& address) {
    address_ = address;
    link_->setVisible(!address.isEmpty());
    // The address is HTML-escaped both as the href and as the visible text, so characters such as
    // & or < show as typed and cannot break the markup.
    link_->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%2</a>")
                       .arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
}

void TFrm_About::showEvent(QShowEvent* event) {
    // The size is fixed when the dialog is shown, once its contents are laid out, with a width of
    // at least 300 pixels.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
    // Centres on the parent's top-level window; without a parent, the position is left to the
    // window system.
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

} // namespace kavori
