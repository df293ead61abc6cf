/*
 * The Language page's chooser: a bold caption with the loaded language's name, a raised line, and
 * one row per language, drawn by the delegate as a framed flag and the display name.
 * SetLanguageList scans the list, chains a callback into its AfterLanguageSwitch and fills the
 * rows. A click switches the language through the list, and the callback then reselects the row,
 * updates the caption and emits LanguageSwitched. The callback holds a shared QPointer that the
 * destructor nulls, so it skips a destroyed widget.
 */
#include "ui/OptionsLanguageChoice.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

#include "support/LangList.h"

namespace kavori {

namespace {

constexpr int kRowHeight = 32;
constexpr int kFlagWidth = 36;
constexpr int kFlagHeight = 24;
const QColor kCream(0xFF, 0xF8, 0xDC);

// Flag in a one-pixel cream frame, then the display name.
class TLanguageRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Width adds the flag column and its gap (36 + 12); the height is fixed at 32 whatever the
    // text needs.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return QSize(s.width() + kFlagWidth + 12, kRowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Text and icon are cleared so the style draws only the background and selection; flag and
        // name are painted by hand below.
        opt.text.clear();
        opt.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        // The frame is 37 by 25, centred and one pixel up: in a 32-pixel row its top is (32 - 24)
        // / 2 - 1 = 3 below the row's top.
        QRect frame(opt.rect.left() + 4, opt.rect.top() + (opt.rect.height() - kFlagHeight) / 2 - 1, kFlagWidth + 1,
                    kFlagHeight + 1);
        painter->save();
        painter->setPen(kCream);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(frame);
        QImage flag = index.data(Qt::DecorationRole).value<QImage>();
        // The flag goes inside the frame's top-left border line; a row without a decodable flag
        // gets the window colour there instead.
        QRect inner = frame.adjusted(1, 1, 0, 0);
        if (!flag.isNull()) painter->drawImage(inner, flag);
        else painter->fillRect(inner, option.palette.window());
        // The name starts 48 pixels in, after the flag column, and is elided at the right to fit.
        QRect textRect = opt.rect.adjusted(kFlagWidth + 12, 0, -2, 0);
        painter->setPen(option.palette.color((opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                     textRect.width()));
        painter->restore();
    }
};

} // namespace

TLanguageChoice::TLanguageChoice(QWidget* parent) : QWidget(parent) {
    self_ = std::make_shared<QPointer<TLanguageChoice>>(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel(this);
    QFont f = caption_->font();
    f.setBold(true);
    caption_->setFont(f);
    caption_->setText(QStringLiteral("English"));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    rows_ = new QListWidget(this);
    rows_->setItemDelegate(new TLanguageRowDelegate(rows_));
    rows_->setUniformItemSizes(true);
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(caption_);
    layout->addWidget(line);
    layout->addWidget(rows_, 1);
    // itemClicked fires on clicks only, so keyboard moves change the selection without switching
    // the language.
    connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ChooseRow(rows_->row(item)); });
}

TLanguageChoice::~TLanguageChoice() { *self_ = nullptr; }

void TLanguageChoice::SetLanguageList(TLangList* list) {
    list_ = list;
    if (!list_) {
        rows_->clear();
        return;
    }
    list_->ScanLanguages();
    // The previous callback runs after this one, so other listeners keep working; each call adds
    // one more link to the chain.
    std::function<void()> previous = list_->AfterLanguageSwitch;
    std::shared_ptr<QPointer<TLanguageChoice>> self = self_;
    list_->AfterLanguageSwitch = [self, previous] {
        if (TLanguageChoice* c = self->data()) c->afterSwitch();
        if (previous) previous();
    };
    Refresh();
}

void TLanguageChoice::Refresh() {
    rows_->clear();
    if (!list_) return;
    for (int i = 0; i < list_->Count(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(list_->Entry(i).DisplayName), rows_);
        std::vector<uint8_t> bytes = list_->FlagImage(i);
        QImage flag;
        // Empty bytes or data Qt cannot decode leave a null image, stored as such for the
        // delegate.
        if (!bytes.empty()) flag.loadFromData(bytes.data(), int(bytes.size()));
        if (!flag.isNull())
            flag = flag.scaled(kFlagWidth, kFlagHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        item->setData(Qt::DecorationRole, flag);
        item->setSizeHint(QSize(0, kRowHeight));
    }
    // A negative index leaves no row selected.
    if (list_->LanguageIndex() >= 0) rows_->setCurrentRow(list_->LanguageIndex());
    showCaption();
}

void TLanguageChoice::ChooseRow(int row) {
    // Calls without a list or with a row out of range do nothing.
    if (!list_ || row < 0 || row >= list_->Count()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list_->SetLanguageIndex(row);
    QApplication::restoreOverrideCursor();
    showCaption();
}

void TLanguageChoice::showCaption() {
    // An empty loaded name keeps the current caption, which starts as "English".
    if (list_ && !list_->LoadedLanguageName().empty())
        caption_->setText(QString::fromStdString(list_->LoadedLanguageName()));
}

void TLanguageChoice::afterSwitch() {
    // The row is selected only when the index lies within the rows shown.
    if (list_ && list_->LanguageIndex() >= 0 && list_->LanguageIndex() < rows_->count())
        rows_->setCurrentRow(list_->LanguageIndex());
    showCaption();
    emit LanguageSwitched();
}

} // namespace kavori
