#include "ui/SegmentEditors.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <cmath>

#include "app/LanguageTable.h"
#include "ui/SegmentTree.h"
#include "ui/UiText.h"

namespace kavori::ui {

namespace {

constexpr const char* IndexProperty = "kavoriEditIndex";
constexpr const char* FinishedProperty = "kavoriEditFinished";

void fillLanguages(QComboBox* box) {
    for (int row = 0; row < LanguageCount; ++row) box->addItem(QString::fromUtf8(LanguageName(row).c_str()));
    box->setMaxVisibleItems(16);
}

// Days <-> time of day, to the second.
QTime TimeOfDays(double days) {
    const double dayPart = days - std::floor(days);
    const int seconds = int(std::lround(dayPart * 86400.0)) % 86400;
    return QTime(0, 0).addSecs(seconds);
}
double DaysOfTime(const QTime& t) { return QTime(0, 0).secsTo(t) / 86400.0; }

QString ColourStyle(int colour) {
    // Colours travel as 0x00BBGGRR.
    const QColor c(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return QString("background-color: %1;").arg(c.name());
}

constexpr int kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 932, 936, 949, 950};

} // namespace

TSubtitleStyleEditor::TSubtitleStyleEditor(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setObjectName("SubtitleStyleEditor");
    auto* form = new QFormLayout(this);
    form->setContentsMargins(6, 4, 6, 4);
    form->setVerticalSpacing(3);
    language_ = new QComboBox(this);
    fillLanguages(language_);
    language_->setAccessibleName(UiTr("Language"));
    form->addRow(UiTr("Language"), language_);
    font_ = new QFontComboBox(this);
    font_->setAccessibleName(UiTr("Font"));
    form->addRow(UiTr("Font"), font_);
    auto* styleRow = new QHBoxLayout;
    size_ = new QSpinBox(this);
    size_->setRange(4, 200);
    size_->setAccessibleName(UiTr("Size"));
    bold_ = new QCheckBox(UiTr("Bold"), this);
    italic_ = new QCheckBox(UiTr("Italic"), this);
    colour_ = new QPushButton(UiTr("Colour..."), this);
    styleRow->addWidget(size_);
    styleRow->addWidget(bold_);
    styleRow->addWidget(italic_);
    styleRow->addWidget(colour_);
    form->addRow(UiTr("Size"), styleRow);
    codePage_ = new QComboBox(this);
    for (int cp : kCodePages) codePage_->addItem(QString::number(cp), cp);
    codePage_->setAccessibleName(UiTr("Code page"));
    form->addRow(UiTr("Code page"), codePage_);
    auto* save = new QPushButton(UiTr("Save changes"), this);
    save->setObjectName("BtSaveChanges");
    form->addRow(save);
    connect(save, &QPushButton::clicked, this, &TSubtitleStyleEditor::SaveRequested);
    connect(colour_, &QPushButton::clicked, this, [this] {
        const QColor start(colourValue_ & 0xFF, (colourValue_ >> 8) & 0xFF, (colourValue_ >> 16) & 0xFF);
        showsDialog_ = true;
        const QColor c = QColorDialog::getColor(start, this, UiTr("Subtitle colour"));
        showsDialog_ = false;
        if (!c.isValid()) return;
        colourValue_ = c.red() | (c.green() << 8) | (c.blue() << 16);
        colour_->setStyleSheet(ColourStyle(colourValue_));
    });
}

void TSubtitleStyleEditor::SetValue(const TStt& stt) {
    stt_ = stt;
    language_->setCurrentIndex(LanguageRowByCode(stt.Language));
    if (!stt.FontName.empty()) font_->setCurrentFont(QFont(QString::fromStdString(stt.FontName)));
    size_->setValue(stt.FontSize);
    bold_->setChecked(stt.Style & 1);
    italic_->setChecked(stt.Style & 2);
    colourValue_ = stt.Colour;
    colour_->setStyleSheet(ColourStyle(colourValue_));
    int cpRow = codePage_->findData(stt.CodePage);
    if (cpRow < 0) {
        codePage_->addItem(QString::number(stt.CodePage), stt.CodePage);
        cpRow = codePage_->count() - 1;
    }
    codePage_->setCurrentIndex(cpRow);
}

TStt TSubtitleStyleEditor::Value() const {
    TStt stt = stt_;
    stt.Language = LanguageCode(language_->currentIndex());
    stt.FontName = font_->currentFont().family().toStdString();
    stt.FontSize = size_->value();
    stt.Style = uint8_t((stt_.Style & ~3) | (bold_->isChecked() ? 1 : 0) | (italic_->isChecked() ? 2 : 0));
    stt.Colour = colourValue_;
    stt.CodePage = codePage_->currentData().toInt();
    return stt;
}

TSegmentEditLink::TSegmentEditLink(TSegmentTreeView* view, TSegmentEditHooks hooks)
    : QStyledItemDelegate(view), view_(view), hooks_(std::move(hooks)) {}

QWidget* TSegmentEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    const TNodeRef node = NodeOf(index);
    if (!NodeEditable(node)) return nullptr;
    QWidget* editor = nullptr;
    switch (node.Kind) {
    case TNodeKind::AudioEntry: {
        auto* box = new QComboBox(parent);
        box->setObjectName("AudioLanguageEditor");
        box->setAccessibleName(UiTr("Audio language"));
        fillLanguages(box);
        editor = box;
        break;
    }
    case TNodeKind::ChapterEntry: {
        auto* time = new QTimeEdit(parent);
        time->setObjectName("ChapterTimeEditor");
        time->setAccessibleName(UiTr("Chapter position"));
        time->setDisplayFormat("HH:mm:ss");
        editor = time;
        break;
    }
    case TNodeKind::SubtitleEntry: {
        auto* style = new TSubtitleStyleEditor(parent);
        connect(style, &TSubtitleStyleEditor::SaveRequested, this,
                [this, style] { const_cast<TSegmentEditLink*>(this)->finish(style, 0, true, false); });
        editor = style;
        break;
    }
    default: return nullptr;
    }
    editor->setProperty(IndexProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    editor->installEventFilter(const_cast<TSegmentEditLink*>(this));
    for (QWidget* child : editor->findChildren<QWidget*>()) child->installEventFilter(const_cast<TSegmentEditLink*>(this));
    return editor;
}

void TSegmentEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const TNodeRef node = NodeOf(index);
    if (auto* box = qobject_cast<QComboBox*>(editor); box && node.Kind == TNodeKind::AudioEntry) {
        const std::string code = hooks_.AudioLanguage ? hooks_.AudioLanguage(node.Segment, node.Entry) : "";
        box->setCurrentIndex(LanguageRowByCode(code));  // row 0 when not in the table
    } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
        time->setTime(TimeOfDays(hooks_.ChapterPosition ? hooks_.ChapterPosition(node.Segment, node.Entry) : 0));
    } else if (auto* style = qobject_cast<TSubtitleStyleEditor*>(editor)) {
        if (hooks_.Subtitle) style->SetValue(hooks_.Subtitle(node.Segment, node.Entry));
    }
}

void TSegmentEditLink::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    const TNodeRef node = NodeOf(index);
    if (auto* box = qobject_cast<QComboBox*>(editor); box && node.Kind == TNodeKind::AudioEntry) {
        if (hooks_.SetAudioLanguage) hooks_.SetAudioLanguage(node.Segment, node.Entry, LanguageCode(box->currentIndex()));
    } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
        if (hooks_.SetChapter) hooks_.SetChapter(node.Segment, node.Entry, DaysOfTime(time->time()));
    } else if (auto* style = qobject_cast<TSubtitleStyleEditor*>(editor)) {
        if (hooks_.SetSubtitle) hooks_.SetSubtitle(node.Segment, node.Entry, style->Value());
    }
}

void TSegmentEditLink::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    QRect r = option.rect;
    if (qobject_cast<TSubtitleStyleEditor*>(editor)) {
        // The style editor is taller than a row: it opens below the entry's top.
        r.setHeight(std::max(r.height(), editor->sizeHint().height()));
        r.setWidth(std::max(r.width(), editor->sizeHint().width()));
    } else {
        r.setWidth(std::max(r.width(), 160));
    }
    editor->setGeometry(r);
}

void TSegmentEditLink::finish(QWidget* editor, int direction, bool commit, bool startNext) {
    QWidget* top = editor;
    while (top && !top->property(IndexProperty).isValid()) top = top->parentWidget();
    if (!top) return;
    if (top->property(FinishedProperty).toBool()) return;
    top->setProperty(FinishedProperty, true);
    const QPersistentModelIndex index = top->property(IndexProperty).value<QPersistentModelIndex>();
    if (commit) emit commitData(top);
    emit closeEditor(top, commit ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
    if (direction != 0 && index.isValid()) view_->MoveFocusFromEditor(index, direction, startNext);
    else view_->setFocus();
}

bool TSegmentEditLink::eventFilter(QObject* object, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return false;
    if (event->type() != QEvent::KeyPress) {
        // Focus moving out of the editor ends it (the item view's rule); only
        // the editor itself is watched for that, not its inner controls, and
        // not once it has finished or while it shows a dialog of its own.
        if (!widget->property(IndexProperty).isValid() || widget->property(FinishedProperty).toBool()) return false;
        if (auto* style = qobject_cast<TSubtitleStyleEditor*>(widget); style && style->ShowsDialog()) return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // An open drop-down list handles its own keys.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* box = qobject_cast<QComboBox*>(w); box && box->view() && box->view()->isVisible()) return false;
        if (w->property(IndexProperty).isValid()) break;
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish(widget, +1, true, true);
        return true;
    case Qt::Key_Escape:
        finish(widget, 0, false, false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
        finish(widget, key->key() == Qt::Key_Up ? -1 : +1, true, false);
        return true;
    default: return false;
    }
}

} // namespace kavori::ui
